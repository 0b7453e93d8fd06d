#include "devservice/bounded_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace vorn::devservice {

namespace {

using Clock = std::chrono::steady_clock;

// After a refused request, how much of the rest is read and dropped before closing, so that the
// client reads the 413 instead of a reset from unread data.
constexpr size_t kDiscardBytes = 1024 * 1024;
constexpr std::chrono::seconds kDiscardTime{1};

// The library listens with a queue of 5: a burst of connections overflows it, and a client whose
// connection request is dropped retries only a second later.
constexpr int kListenBacklog = 128;

enum class Readiness { Ready, TimedOut, Halted, Failed };

void AddressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int got = peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length);
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (got != 0 || ::getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    port = std::atoi(service);
}

// One accepted connection as the library's Stream. Every wait also watches the server's halt
// descriptor, and reads stop at the request's deadline and size bounds.
class SocketConnection final : public httplib::Stream {
public:
    SocketConnection(int sock, int halted, const ConnectionLimits& limits, Clock::duration readTimeout,
                     Clock::duration writeTimeout)
        : m_sock(sock), m_halted(halted), m_limits(limits), m_readTimeout(readTimeout),
          m_writeTimeout(writeTimeout) {
        AddressOf(sock, true, m_remoteIp, m_remotePort);
        AddressOf(sock, false, m_localIp, m_localPort);
    }

    ~SocketConnection() override {
        if (m_tls) SSL_free(m_tls);
    }

    // Completes the TLS handshake by `deadline`; false when it failed, timed out or the server
    // halted. Every read and write goes through TLS afterwards.
    bool StartTls(SSL_CTX* context, Clock::time_point deadline) {
        const int flags = ::fcntl(m_sock, F_GETFL);
        if (flags < 0 || ::fcntl(m_sock, F_SETFL, flags | O_NONBLOCK) != 0) return false;
        m_tls = SSL_new(context);
        if (!m_tls || SSL_set_fd(m_tls, m_sock) != 1) return false;
        for (;;) {
            const int accepted = SSL_accept(m_tls);
            if (accepted == 1) return true;
            const short wanted = TlsWait(accepted);
            if (wanted == 0 || WaitFor(wanted, deadline) != Readiness::Ready) return false;
        }
    }

    // Waits up to `idle` for the next request to begin and starts its clock and byte counts.
    // False when none came, the client left or the server halted.
    bool AwaitRequest(Clock::duration idle) {
        m_fault = RequestFault::None;
        m_headerBytes = 0;
        m_bodyBytes = 0;
        m_lastFour = 0;
        m_headersDone = false;
        m_answered = false;
        if (m_begin == m_end && !TlsPending() &&
            WaitFor(POLLIN, Clock::now() + idle) != Readiness::Ready) {
            return false;
        }
        m_requestDeadline = Clock::now() + m_limits.requestTime;
        return true;
    }

    RequestFault Fault() const { return m_fault; }

    // Whether any of an answer to the current request was sent.
    bool Answered() const { return m_answered; }

    void Close() {
        if (m_fault == RequestFault::TooLarge) {
            ::shutdown(m_sock, SHUT_WR);
            const auto deadline = Clock::now() + kDiscardTime;
            size_t discarded = 0;
            while (discarded < kDiscardBytes && WaitFor(POLLIN, deadline) == Readiness::Ready) {
                const ssize_t got = ::recv(m_sock, m_buffer, sizeof m_buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
                if (got > 0) discarded += static_cast<size_t>(got);
            }
        }
        // One try at telling a TLS client the connection ends; it may not be listening any more.
        if (m_tls && SSL_is_init_finished(m_tls)) SSL_shutdown(m_tls);
        ::shutdown(m_sock, SHUT_RDWR);
        ::close(m_sock);
    }

    bool is_readable() const override {
        return m_begin < m_end || TlsPending() || WaitFor(POLLIN, Clock::now()) == Readiness::Ready;
    }

    bool is_writable() const override {
        return WaitFor(POLLOUT, Clock::now() + m_writeTimeout) == Readiness::Ready;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_fault != RequestFault::None) return -1;
        if (m_begin == m_end) {
            const ssize_t filled = Fill();
            if (filled <= 0) return filled;
        }
        size_t n = 0;
        while (n < size && m_begin < m_end) {
            if (!Admit(static_cast<unsigned char>(m_buffer[m_begin]))) break;
            ptr[n++] = m_buffer[m_begin++];
        }
        return n > 0 ? static_cast<ssize_t>(n) : -1;
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + m_writeTimeout;
        if (m_tls) {
            for (;;) {
                const int sent = SSL_write(m_tls, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
                if (sent > 0) {
                    m_answered = true;
                    return sent;
                }
                const short wanted = TlsWait(sent);
                if (wanted == 0 || WaitFor(wanted, deadline) != Readiness::Ready) return -1;
            }
        }
        for (;;) {
            if (WaitFor(POLLOUT, deadline) != Readiness::Ready) return -1;
            const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) m_answered = true;
            if (sent >= 0) return sent;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_remoteIp;
        port = m_remotePort;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_localIp;
        port = m_localPort;
    }

    socket_t socket() const override { return m_sock; }

private:
    bool TlsPending() const { return m_tls && SSL_pending(m_tls) > 0; }

    // What a TLS call that returned `result` waits for: POLLIN, POLLOUT, or 0 when it failed.
    short TlsWait(int result) const {
        switch (SSL_get_error(m_tls, result)) {
            case SSL_ERROR_WANT_READ: return POLLIN;
            case SSL_ERROR_WANT_WRITE: return POLLOUT;
            default: return 0;
        }
    }

    Readiness WaitFor(short events, Clock::time_point deadline) const {
        for (;;) {
            pollfd fds[2] = {{m_sock, events, 0}, {m_halted, POLLIN, 0}};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const int timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return Readiness::Failed;
            }
            if (fds[1].revents != 0) return Readiness::Halted;
            // An error or hang-up counts as ready: the recv or send that follows reports it.
            if (fds[0].revents != 0) return Readiness::Ready;
            if (Clock::now() >= deadline) return Readiness::TimedOut;
        }
    }

    // Refills the buffer: the bytes read, 0 when the client closed, -1 on a fault or failure.
    ssize_t Fill() {
        const auto deadline = std::min(m_requestDeadline, Clock::now() + m_readTimeout);
        if (m_tls) return FillFromTls(deadline);
        for (;;) {
            const Readiness readiness = WaitFor(POLLIN, deadline);
            if (readiness == Readiness::TimedOut) m_fault = RequestFault::TimedOut;
            if (readiness != Readiness::Ready) return -1;
            const ssize_t got = ::recv(m_sock, m_buffer, sizeof m_buffer, MSG_DONTWAIT);
            if (got >= 0) {
                m_begin = 0;
                m_end = static_cast<size_t>(got);
                return got;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    ssize_t FillFromTls(Clock::time_point deadline) {
        for (;;) {
            const int got = SSL_read(m_tls, m_buffer, sizeof m_buffer);
            if (got > 0) {
                m_begin = 0;
                m_end = static_cast<size_t>(got);
                return got;
            }
            if (SSL_get_error(m_tls, got) == SSL_ERROR_ZERO_RETURN) return 0;
            const short wanted = TlsWait(got);
            if (wanted == 0) return -1;
            const Readiness readiness = WaitFor(wanted, deadline);
            if (readiness == Readiness::TimedOut) m_fault = RequestFault::TimedOut;
            if (readiness != Readiness::Ready) return -1;
        }
    }

    // Counts one byte against the request's bounds; the headers end at the first blank line.
    bool Admit(unsigned char byte) {
        if (!m_headersDone) {
            if (++m_headerBytes > m_limits.maxHeaderBytes) m_fault = RequestFault::TooLarge;
            m_lastFour = (m_lastFour << 8) | byte;
            m_headersDone = m_lastFour == 0x0d0a0d0a;  // "\r\n\r\n"
        } else if (++m_bodyBytes > m_limits.maxBodyBytes) {
            m_fault = RequestFault::TooLarge;
        }
        return m_fault == RequestFault::None;
    }

    const int m_sock;
    const int m_halted;
    const ConnectionLimits& m_limits;
    const Clock::duration m_readTimeout;
    const Clock::duration m_writeTimeout;
    std::string m_remoteIp, m_localIp;
    int m_remotePort = -1, m_localPort = -1;

    char m_buffer[4096];
    size_t m_begin = 0, m_end = 0;

    Clock::time_point m_requestDeadline;
    size_t m_headerBytes = 0, m_bodyBytes = 0;
    uint32_t m_lastFour = 0;
    bool m_headersDone = false;
    bool m_answered = false;
    RequestFault m_fault = RequestFault::None;
    SSL* m_tls = nullptr;
};

thread_local const SocketConnection* t_connection = nullptr;

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : m_limits(limits) {
    m_halted = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_halted < 0) throw std::runtime_error("cannot create an eventfd");
    const size_t workers = std::max<size_t>(1, m_limits.workers);
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // SO_REUSEADDR only: a restarted service binds beside connections still closing, but a
    // second one on a port in use fails instead of sharing it, as SO_REUSEPORT would let it.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(m_limits.maxBodyBytes);
}

BoundedServer::~BoundedServer() { ::close(m_halted); }

int BoundedServer::Bind(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // Listening again on a listening socket only changes its queue length.
    if (bound > 0) ::listen(svr_sock_, kListenBacklog);
    return bound;
}

void BoundedServer::Halt() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_halted, &one, sizeof one);
    stop();
}

RequestFault BoundedServer::CurrentFault() {
    return t_connection ? t_connection->Fault() : RequestFault::None;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    SocketConnection connection(sock, m_halted, m_limits,
                                seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                                seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    if (m_tls && !connection.StartTls(m_tls.get(), Clock::now() + m_limits.requestTime)) {
        connection.Close();
        return false;
    }
    t_connection = &connection;
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!connection.AwaitRequest(seconds(keep_alive_timeout_sec_))) break;
        bool closedByClient = false;
        served = process_request(connection, left == 1, closedByClient, nullptr);
        // The library gives up silently on a request line that never ends, so its error handler
        // never runs: the client is told here, as for slow headers or a slow body.
        if (connection.Fault() == RequestFault::TimedOut && !connection.Answered()) {
            static constexpr char kTimedOut[] =
                "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            for (size_t sent = 0; sent < sizeof kTimedOut - 1;) {
                const ssize_t n = connection.write(kTimedOut + sent, sizeof kTimedOut - 1 - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
        if (!served || closedByClient || connection.Fault() != RequestFault::None) break;
    }
    t_connection = nullptr;
    connection.Close();
    return served;
}

}  // namespace vorn::devservice
