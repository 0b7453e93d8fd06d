// How much one connection may take from the stand-in service.
#pragma once

#include <chrono>
#include <cstddef>

namespace vorn::devservice {

struct ConnectionLimits {
    // From a request's first byte to its last: a client that trickles its request is cut off
    // (408) instead of holding a worker for as long as it likes.
    std::chrono::milliseconds requestTime{10000};
    // The request line and headers, and the body as sent; past either the request gets 413 and
    // the connection is closed (at most 1 MiB more is read and dropped, so that the client gets
    // the answer rather than a reset).
    size_t maxHeaderBytes = 64 * 1024;
    size_t maxBodyBytes = 64 * 1024;
    // Connections served at once; more wait for a free worker. Well above what a browser opens,
    // so a few slow clients leave room for everyone else.
    size_t workers = 64;
};

}  // namespace vorn::devservice
