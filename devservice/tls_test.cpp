// The stand-in over TLS, with a certificate authority and certificates made for the run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "devservice/pages.h"
#include "devservice/service_child_process.h"

namespace vorn::devservice {
namespace {

using namespace std::chrono_literals;

// The certificates are made once for the suite and shared through one temporary folder, while each
// test starts its own service process on them.
class DevServiceTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the six X characters in place with the unique
        // folder name.
        char pattern[] = "/tmp/vorn-tls-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // MAKE_TEST_CERTIFICATES is a string literal from the build, joined to its neighbours at
        // compile time; the script gets the new folder as its only argument.
        const std::string command = "bash " MAKE_TEST_CERTIFICATES " " + folder_;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    static std::string File(const std::string& name) { return folder_ + "/" + name; }

    // Takes bare file names and places them in the suite's folder, so a name that was never
    // created there gives a path to a missing file.
    static std::vector<std::string> TlsArgs(const std::string& certificate, const std::string& key) {
        std::vector<std::string> args = ServeArgs("30");
        args.insert(args.end(), {"--certificate", File(certificate), "--key", File(key)});
        return args;
    }

    // Static because the suite's set-up runs before any fixture object exists.
    static inline std::string folder_;
};

// Three clients try the same port in turn: one without TLS, one that lacks the test authority and
// one that trusts it. The last must still be served after the first two have failed.
TEST_F(DevServiceTls, ServesHttpsOnlyAndTheSignInPageVerifiesAgainstTheAuthority) {
    ChildProcess child(TlsArgs("service.pem", "service.key"));
    const auto line = child.ReadLine(5s);
    ASSERT_TRUE(line);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(line->rfind("listening on https://127.0.0.1:", 0), 0u) << *line;
    const int port = PortOf(*line);
    ASSERT_GT(port, 0);

    // Plain HTTP gets no page, and costs the service nothing.
    httplib::Client plain("127.0.0.1", port);
    plain.set_read_timeout(5, 0);
    auto refused = plain.Get(kSignInPath);
    // Either outcome passes: no response at all, or a response with a status other than 200.
    EXPECT_TRUE(!refused || refused->status != 200);

    // A client that trusts only the system's authorities refuses the certificate.
    httplib::SSLClient untrusting("127.0.0.1", port);
    // The result is empty when the handshake fails, so EXPECT_FALSE checks that no response came
    // back, not that a status was bad.
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Get(kSignInPath));

    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(File("ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    for (int i = 0; i < 2; ++i) {  // the second over the kept-alive TLS connection
        auto page = client.Get(kSignInPath);
        ASSERT_TRUE(page) << httplib::to_string(page.error());
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("UserName"), std::string::npos);
    }
    // Exit code 0 shows that the signal was handled as an orderly stop; a process killed by it
    // would not exit normally.
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(5s), 0);
}

// Clients that connect and never begin the handshake hold no one up, and stopping ends them.
TEST_F(DevServiceTls, SilentClientsNeitherBlockTheHandshakeOfOthersNorTheStop) {
    ChildProcess child(TlsArgs("service.pem", "service.key"));
    const auto line = child.ReadLine(5s);
    ASSERT_TRUE(line);
    const int port = PortOf(*line);
    ASSERT_GT(port, 0) << *line;
    // These sockets stay open until after the service has exited, so both the page request and the
    // stop are timed with all eight still connected.
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Success means only that the TCP connection is made; no byte of a TLS handshake is ever
        // sent on it.
        ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(sock);
    }
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(File("ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    const auto begin = std::chrono::steady_clock::now();
    auto page = client.Get(kSignInPath);
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    // The time covers the handshake as well as the page, since the client connects on its first
    // request.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    const auto stopAsked = std::chrono::steady_clock::now();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 2s);
    for (int sock : silent) ::close(sock);
}

// Five bad set-ups: a certificate alone, a key alone, a key from another pair, a key file that
// does not exist, and a key file given as the certificate. Each must end the process by itself,
// without a signal.
TEST_F(DevServiceTls, ACertificateWithoutItsKeyOrUnreadableExitsWith2) {
    const std::vector<std::vector<std::string>> cases = {
        [] { auto a = ServeArgs("5"); a.insert(a.end(), {"--certificate", File("service.pem")}); return a; }(),
        [] { auto a = ServeArgs("5"); a.insert(a.end(), {"--key", File("service.key")}); return a; }(),
        TlsArgs("service.pem", "expired.key"),
        TlsArgs("service.pem", "missing.key"),
        TlsArgs("service.key", "service.key"),
    };
    for (const auto& args : cases) {
        // Labels a failure with the last argument, the key path in all but the first case; the
        // second and fifth cases share the same label.
        SCOPED_TRACE(args.at(args.size() - 1));
        ChildProcess child(args);
        EXPECT_EQ(child.Wait(5s), 2);
        // Empty standard output means that the listening line was never printed, so the bad files
        // were found before the service announced itself.
        EXPECT_EQ(child.Stdout(), "");
        const std::string error = child.Stderr();
        EXPECT_NE(error.find("vorn-devservice: "), std::string::npos);
        // The message may name the key's path, but text from a PEM key's header must not appear in
        // it.
        EXPECT_EQ(error.find("PRIVATE KEY"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vorn::devservice
