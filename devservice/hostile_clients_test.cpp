// The stand-in service against clients that trickle their requests, send far too much, or
// arrive while it stops; and a second service on a port in use. Everything binds 127.0.0.1,
// every loop is bounded and every client stops by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devservice/dev_service.h"
#include "devservice/service_child_process.h"
#include "devservice/service_data.h"
#include "engine/template_keys.h"
#include "settings/provisioning.h"

namespace vorn::devservice {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kSignIn[] = "/EntryManagerAccount/LogOn?version=20220418";

// Clock is the steady clock, so setting the system time during a test does not distort the result.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The service in this process on a free port, until destroyed.
class RunningService {
public:
    // Failures throw because ASSERT cannot be used in a constructor. The thread is started last:
    // if an earlier step throws, the destructor does not run and there is no thread left to join.
    explicit RunningService(ConnectionLimits limits = {}) {
        auto provisioning = LoadProvisioning(DEV_PROVISIONING_FILE);
        if (!provisioning.provisioning) throw std::runtime_error(provisioning.error);
        InstallBuiltinKeys(provisioning.provisioning->keys);
        auto data = LoadServiceData(DEMO_DATA_FILE);
        if (!data.data) throw std::runtime_error(data.error);
        m_service = std::make_unique<DevService>(provisioning.provisioning->listCommandToken,
                                                 std::move(*data.data), limits);
        m_port = m_service->Bind(0);
        if (m_port <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
        m_serving = std::thread([this] { m_service->Serve(); });
    }

    ~RunningService() {
        // Works even if the thread has not reached Serve yet, since the request to stop is
        // remembered; without it the join would wait for good.
        m_service->Stop();
        m_serving.join();
    }

    int Port() const { return m_port; }

private:
    std::unique_ptr<DevService> m_service;
    int m_port = 0;
    std::thread m_serving;
};

// The sign-in page as a browser asks for it; the status, or -1 without an answer within 5 s.
int SignInPageStatus(int port, long long* milliseconds = nullptr) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto start = Clock::now();
    auto res = client.Get(kSignIn);
    // Also filled in when no answer came, so the test can print how long it waited.
    if (milliseconds) *milliseconds = MillisecondsSince(start);
    return res ? res->status : -1;
}

// A raw TCP connection, for requests no well-behaved client sends.
class RawConnection {
public:
    // SOCK_CLOEXEC keeps the socket out of programs started later; a copy held by a child would
    // keep the connection open after the close here.
    explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to 127.0.0.1");
        }
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends all of `data`; false once the service has closed or reset the connection, or has
    // read nothing for 10 s.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            pollfd ready{m_fd, POLLOUT, 0};
            // The 10 s apply to each wait and not to the whole call, so a long send goes on as
            // long as the service keeps reading.
            if (::poll(&ready, 1, 10000) <= 0) return false;
            // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE
            // would end the test program. With MSG_DONTWAIT the kernel may take just a part, which
            // is removed from `data` before the next round.
            const ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (sent > 0) data.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    struct Reply {
        std::string text;
        bool closed = false;  // the service closed (or reset) the connection
    };

    // What arrives until the service closes the connection, or until `timeout`.
    Reply Receive(std::chrono::milliseconds timeout) {
        Reply reply;
        const auto deadline = Clock::now() + timeout;
        while (!reply.closed && Clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is looked at again even when nothing
            // arrives.
            if (::poll(&ready, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) reply.text.append(buffer, static_cast<size_t>(got));
            // 0 is an orderly close and an error such as ECONNRESET a hard one; both end the loop.
            // EAGAIN and EINTR mean no more than that there was nothing to read this time.
            reply.closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        }
        return reply;
    }

private:
    int m_fd;
};

// "HTTP/1.1 408 ..." gives 408; anything else -1.
int StatusOf(const std::string& reply) {
    // `HTTP/1.1 ` has 9 characters, so the status is at positions 9 to 11 and the reply needs at
    // least 12.
    return reply.rfind("HTTP/1.1 ", 0) == 0 && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : -1;
}

// Ways of sending a request slowly: the opening, then one piece every 300 ms.
struct TrickleCase {
    const char* name;
    std::string opening;
    std::string piece;
};

std::vector<TrickleCase> TrickleCases() {
    const std::string post = std::string("POST ") + kSignIn + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // One case for each stage of reading a request, none of which gets finished. The declared body
    // would take 1000 pieces at 300 ms, or 300 s; the chunked one goes on without the final chunk
    // of size 0. As some data keeps coming, a time limit on single reads would not end them.
    return {
        {"the request line", "GET /", "a"},
        {"header lines", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: 1\r\n"},
        {"a declared body", post + "Content-Type: text/plain\r\nContent-Length: 1000\r\n\r\n", "a"},
        {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n"},
    };
}

// `count` connections trickling one request each, for at most 20 s or until destroyed.
class Tricklers {
public:
    // The openings are sent before the constructor returns, so the service has been sent the start
    // of each slow request when the test goes on.
    Tricklers(int port, const TrickleCase& how, int count) {
        for (int i = 0; i < count; ++i) {
            m_connections.push_back(std::make_unique<RawConnection>(port));
            m_connections.back()->Send(how.opening);
        }
        // `piece` is copied into the lambda because the thread outlives the constructor, and `how`
        // may be a temporary, as in the test that passes `TrickleCases()[0]`.
        m_thread = std::thread([this, piece = how.piece] {
            const auto end = Clock::now() + 20s;
            std::unique_lock lock(m_mutex);
            while (!m_stop && Clock::now() < end) {
                // The result is ignored on purpose: once the service has cut a connection off,
                // sending fails, and the other connections must still get their pieces.
                for (auto& connection : m_connections) connection->Send(piece);
                // Releases the mutex while waiting, which lets the destructor set `m_stop` and end
                // the pause at once.
                m_stopChanged.wait_for(lock, 300ms, [this] { return m_stop; });
            }
        });
    }

    ~Tricklers() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopChanged.notify_all();
        // Joined here, before the members are destroyed, because the thread still uses the
        // connections and the mutex.
        m_thread.join();
    }

    // A test may read replies here while the thread sends: the two use opposite directions of a
    // socket, and the vector does not change after construction.
    std::vector<std::unique_ptr<RawConnection>>& Connections() { return m_connections; }

private:
    std::vector<std::unique_ptr<RawConnection>> m_connections;
    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stop = false;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------
// Slow clients.

TEST(SlowClients, DoNotStallTheSignInPage) {
    RunningService service;
    for (const auto& how : TrickleCases()) {
        SCOPED_TRACE(how.name);
        // 16 is well below the default of 64 workers, so a free one should remain for the sign-in
        // page.
        Tricklers slow(service.Port(), how, 16);
        long long milliseconds = 0;
        const int status = SignInPageStatus(service.Port(), &milliseconds);
        // SignInPageStatus gives up after 5 s, less than the default request time of 10 s. An
        // answer therefore cannot be owed to the slow clients having been cut off first.
        EXPECT_EQ(status, 200);
        std::printf("16 clients trickling %s: the sign-in page %s after %lld ms\n", how.name,
                    status == 200 ? "answered" : "had no answer", milliseconds);
    }
}

TEST(SlowClients, AreAnswered408AndCutOffAfterTheRequestTime) {
    ConnectionLimits limits;
    // Shortened from 10 s to keep the test quick. The clients would go on for 20 s, so a
    // connection closed within the 6 s below was ended by the service.
    limits.requestTime = 1s;
    RunningService service(limits);
    for (const auto& how : TrickleCases()) {
        SCOPED_TRACE(how.name);
        const auto start = Clock::now();
        Tricklers slow(service.Port(), how, 4);
        int cutOff = 0;
        for (auto& connection : slow.Connections()) {
            // Read one after another, but the request times run side by side, so the later
            // connections are usually closed by the time their turn comes.
            const auto reply = connection->Receive(6s);
            EXPECT_TRUE(reply.closed);
            EXPECT_EQ(StatusOf(reply.text), 408) << reply.text.substr(0, 40);
            cutOff += reply.closed;
        }
        std::printf("4 clients trickling %s: %d cut off within %lld ms\n", how.name, cutOff,
                    MillisecondsSince(start));
    }
}

// ---------------------------------------------------------------------------------------------
// Oversized requests.

TEST(OversizedRequests, AreRefusedOnceTheyPassTheBound) {
    RunningService service;
    constexpr size_t kFlood = 100 * 1024 * 1024;
    // `Connection: close` makes the service close after accepted requests too; otherwise Receive
    // would have to wait for a kept-alive connection to end.
    const std::string head = std::string(" ") + kSignIn + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // 65536 bytes, which is 10000 in hex, the chunk size written in front of it below. The flood
    // takes 1600 of these blocks.
    const std::string block(64 * 1024, 'a');
    std::string headerLines;
    // The 900 lines come to 59290 bytes, so one set fits under the 65536 allowed together with the
    // request line, and the flood repeats it.
    for (int i = 0; i < 900; ++i) headerLines += "X-Filler-" + std::to_string(i) + ": " + std::string(50, 'v') + "\r\n";
    // 32 bytes, hence the chunk size 20 (hex) in the chunked sign-in. With the 5 of `&Pad=` and
    // 8156 of filler the long form has 8193 bytes, one more than 8 KiB.
    const std::string credentials = "UserName=demo&Password=vorn-demo";
    // The HTTP library holds a form to 8 KiB, well within the body bound.
    const std::string longForm = credentials + "&Pad=" + std::string(8 * 1024 + 1 - credentials.size() - 5, 'p');
    // A request is `head`, then `piece` sent `pieces` times, then `tail`. The body of exactly 64
    // KiB shows that the bound itself is still allowed; it carries no form fields, so it gets the
    // sign-in form again with 200.
    const struct {
        const char* name;
        std::string head;
        std::string piece;
        size_t pieces;
        std::string tail;
        int status;
    } cases[] = {
        {"100 MiB chunked body", "POST" + head + "Transfer-Encoding: chunked\r\n\r\n",
         "10000\r\n" + block + "\r\n", kFlood / block.size(), "0\r\n\r\n", 413},
        {"100 MiB declared body", "POST" + head + "Content-Length: " + std::to_string(kFlood) + "\r\n\r\n",
         block, kFlood / block.size(), "", 413},
        {"100 MiB of header lines", "GET" + head, headerLines, kFlood / headerLines.size(), "\r\n", 413},
        {"a sign-in form of 8 KiB and a byte", "POST" + head + "Content-Type: application/x-www-form-urlencoded\r\n"
                                                           "Content-Length: 8193\r\n\r\n",
         longForm, 1, "", 413},
        // Within the bounds: answered as before.
        {"chunked sign-in", "POST" + head + "Content-Type: application/x-www-form-urlencoded\r\n"
                                            "Transfer-Encoding: chunked\r\n\r\n",
         "20\r\n" + credentials + "\r\n", 1, "0\r\n\r\n", 303},
        {"a body of exactly 64 KiB", "POST" + head + "Content-Type: text/plain\r\nContent-Length: 65536\r\n\r\n",
         block, 1, "", 200},
        {"a header block just under 64 KiB", "GET" + head, headerLines, 1, "\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(service.Port());
        std::atomic<size_t> sent{0};
        // Sending has its own thread because the answer to a flood comes while the client is still
        // writing. When the service closes the connection, Send returns false and the thread ends.
        std::thread sender([&] {
            if (!connection.Send(c.head)) return;
            for (size_t i = 0; i < c.pieces; ++i) {
                if (!connection.Send(c.piece)) return;
                sent += c.piece.size();
            }
            connection.Send(c.tail);
        });
        const auto reply = connection.Receive(30s);
        sender.join();
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(StatusOf(reply.text), c.status) << reply.text.substr(0, 40);
        if (c.status == 413) {
            // Counts what the kernel accepted, which includes data in the socket buffers that the
            // service did not read. The limit is therefore far above the 64 KiB bound and the 1
            // MiB read after it.
            EXPECT_LT(sent, 32u * 1024 * 1024) << "read far past the bound";
            std::printf("%s: answered after the client had sent %.1f MiB\n", c.name,
                        static_cast<double>(sent) / (1024 * 1024));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The program.

TEST(DevServiceProgramUnderLoad, StopsAtOnceWhileSlowClientsAreConnected) {
    const struct {
        const char* name;
        int signal;  // 0: stop by --max-seconds
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"--max-seconds", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a signal to come the program gets 60 s, so its own limit cannot end it first;
        // without one it is to stop after 2 s.
        ChildProcess child(ServeArgs(c.signal ? "60" : "2"));
        const auto line = child.ReadLine(5s);
        ASSERT_TRUE(line);
        const int port = PortOf(*line);
        ASSERT_GT(port, 0) << *line;
        // When the program should stop by itself, counted from its first line. For the signal
        // cases it is replaced by the moment of sending.
        auto stopAsked = Clock::now() + 2s;
        // Fewer than any worker pool has, so that what is measured is the stop alone.
        Tricklers slow(port, TrickleCases()[0], 6);
        // Shows that the service is answering with the slow clients connected, so the stop is
        // measured on a working program.
        ASSERT_EQ(SignInPageStatus(port), 200);
        if (c.signal) {
            child.Signal(c.signal);
            stopAsked = Clock::now();
        }
        // Far less than the 20 s the slow clients would keep going.
        const auto margin = std::chrono::duration_cast<std::chrono::milliseconds>(stopAsked + 5s - Clock::now());
        const auto exitCode = child.Wait(margin);
        // An exit code of 0 rules out that the signal simply killed the program; it has to have
        // ended in its own way.
        EXPECT_EQ(exitCode, 0);
        std::printf("%s with 6 slow clients connected: %s %lld ms after it was due\n", c.name,
                    exitCode ? "stopped" : "still running", MillisecondsSince(stopAsked));
    }
}

TEST(DevServiceProgramUnderLoad, ASecondServiceOnAPortInUseExitsWith1) {
    ChildProcess first(ServeArgs("30"));
    const auto line = first.ReadLine(5s);
    ASSERT_TRUE(line);
    const int port = PortOf(*line);
    ASSERT_GT(port, 0) << *line;

    // Gets the first program's port explicitly. Its arguments are otherwise valid, so the port is
    // the one thing that can make it fail.
    ChildProcess second({"--port", std::to_string(port), "--data", DEMO_DATA_FILE, "--provision",
                         DEV_PROVISIONING_FILE, "--max-seconds", "30"});
    // Not the 2 given for bad arguments or files, so a caller can tell the two apart.
    EXPECT_EQ(second.Wait(5s), 1);
    EXPECT_EQ(second.Stdout(), "");
    EXPECT_NE(second.Stderr().find("cannot listen on 127.0.0.1:" + std::to_string(port) + " (port in use?)"),
              std::string::npos);
    // The first program must still hold the port undisturbed. If both sockets had SO_REUSEPORT,
    // Linux could let the second bind succeed and share the connections out between the two.
    EXPECT_EQ(SignInPageStatus(port), 200);
}

}  // namespace
}  // namespace vorn::devservice
