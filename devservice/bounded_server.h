// An HTTP server whose clients cannot stall it: each connection reads its requests through a
// stream that enforces ConnectionLimits, and Halt ends every connection at once. With a TLS
// context the same stream speaks TLS, the handshake within the request's time bound.
#pragma once

#include <httplib.h>

#include "devservice/connection_limits.h"
#include "devservice/tls_context.h"

namespace vorn::devservice {

// Why the request in hand was cut short.
enum class RequestFault { None, TooLarge, TimedOut };

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits);
    ~BoundedServer() override;

    // Binds `host`:`port` (0: a free port) with room for a burst of connections. Returns the
    // bound port, or -1.
    int Bind(const std::string& host, int port);

    // Serves HTTPS with `tls` from now on; call before listening.
    void UseTls(TlsContext tls) { m_tls = std::move(tls); }

    // Ends every connection, also one in the middle of a request, and makes listening return.
    // Safe from any thread and to repeat.
    void Halt();

    // The fault of the request being answered on this thread, for its error page.
    static RequestFault CurrentFault();

private:
    bool process_and_close_socket(socket_t sock) override;

    const ConnectionLimits m_limits;
    TlsContext m_tls;
    int m_halted = -1;  // an eventfd that becomes readable, and stays so, on Halt
};

}  // namespace vorn::devservice
