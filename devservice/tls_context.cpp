/*
 * Builds the server's OpenSSL context in a fixed order: protocol settings, certificate chain,
 * private key, then a check that the two match. Each failing step fills the caller's error text
 * and returns null, and the shared pointer's deleter frees the half-built context.
 */
#include "devservice/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vorn::devservice {

namespace {

// Takes the earliest queued error, usually the root cause, and empties this thread's queue so that
// a later failure cannot report a stale one.
std::string LastOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

TlsContext LoadTlsContext(const std::string& certificateFile, const std::string& keyFile,
                          std::string& error) {
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        error = "cannot make a TLS context: " + LastOpenSslError();
        return nullptr;
    }
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Lets a write that must be retried pass the same bytes from a different address; OpenSSL
    // otherwise rejects the retry.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1) {
        error = "cannot use the certificate " + certificateFile + ": " + LastOpenSslError();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the private key " + keyFile + ": " + LastOpenSslError();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the private key " + keyFile + " does not belong to the certificate " + certificateFile;
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

}  // namespace vorn::devservice
