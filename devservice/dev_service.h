// The stand-in protection web service: sign-in, a home page, the template step and the
// template list, on 127.0.0.1 only, over HTTP or HTTPS.
#pragma once

#include <memory>
#include <string>

#include "devservice/connection_limits.h"
#include "devservice/service_data.h"

namespace vorn::devservice {

class DevService {
public:
    // `listCommandToken` is the value the list request must carry in `cmd`.
    DevService(std::string listCommandToken, ServiceData data, ConnectionLimits limits = {});
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Serves HTTPS with this PEM certificate chain and private key instead of HTTP; call before
    // Serve. An error message, or empty.
    std::string UseTls(const std::string& certificateFile, const std::string& keyFile);

    // Binds 127.0.0.1:`port`; 0 picks a free port. Returns the bound port, or -1.
    int Bind(int port);

    // Serves on the bound port until Stop. False when it could not serve.
    bool Serve();

    // Makes Serve return soon, ending every connection, also a slow client's in the middle of
    // its request; safe from any thread, also before Serve has begun.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vorn::devservice
