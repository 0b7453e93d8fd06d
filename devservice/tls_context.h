// The server side of TLS for the stand-in service: one OpenSSL context holding the certificate
// chain and its private key, shared by every connection.
#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

namespace vorn::devservice {

using TlsContext = std::shared_ptr<ssl_ctx_st>;

// Loads a PEM certificate chain (the service's certificate first) and its PEM private key.
// Null with `error` set when either cannot be read or they do not belong together.
TlsContext LoadTlsContext(const std::string& certificateFile, const std::string& keyFile,
                          std::string& error);

}  // namespace vorn::devservice
