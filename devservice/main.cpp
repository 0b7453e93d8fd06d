// vorn-devservice: the stand-in protection web service for development, the demo and the tests.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "devservice/dev_service.h"
#include "devservice/password.h"
#include "devservice/service_data.h"
#include "engine/hex_text.h"
#include "engine/template_keys.h"
#include "settings/provisioning.h"

namespace {

// Exit codes separate a wrong setup from a failed run: kExitUsage covers bad arguments, an empty
// password and provisioning, data or certificate files that cannot be used, while kExitFailed
// covers a port that cannot be bound, a server error or an exception.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr long kMaxSeconds = 86400;

constexpr const char* kUsage =
    "usage:\n"
    "  vorn-devservice --port N --data FILE --provision FILE [--max-seconds S]\n"
    "                  [--certificate FILE --key FILE]   (HTTPS; HTTP without them)\n"
    "  vorn-devservice --hash-password [--iterations N]   (password on stdin)\n";

// The port starts at -1 to mean "not given", because 0 is a valid argument. The other required
// options use an empty string for the same purpose.
struct Options {
    long port = -1;
    std::string data;
    std::string provision;
    std::string certificate;
    std::string key;
    long maxSeconds = 3600;
    bool hashPassword = false;
    long iterations = vorn::devservice::kDefaultIterations;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vorn-devservice: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// The whole text must be one number: from_chars takes no leading spaces or plus sign, and `stop ==
// end` refuses "80x". `out` may already be overwritten when this returns false, as with 70000 for
// a port, so callers must give up rather than go on with it.
bool ParseLong(const std::string& text, long low, long high, long& out) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end && !text.empty() && out >= low && out <= high;
}

// Fills `options`; returns an error message, or empty.
std::string ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hash-password") {
            options.hashPassword = true;
            continue;
        }
        // The last argument has no value after it, so it is either an option cut short or an
        // unknown word. --hash-password is handled before this point because it takes no value.
        if (i + 1 >= argc) return arg == "--port" || arg == "--data" || arg == "--provision" ||
                                          arg == "--max-seconds" || arg == "--iterations" ||
                                          arg == "--certificate" || arg == "--key"
                                      ? arg + " needs a value"
                                      : "unknown argument '" + arg + "'";
        const std::string value = argv[++i];
        if (arg == "--port") {
            if (!ParseLong(value, 0, 65535, options.port)) return "--port must be 0 to 65535";
        } else if (arg == "--data") {
            options.data = value;
        } else if (arg == "--provision") {
            options.provision = value;
        } else if (arg == "--certificate") {
            options.certificate = value;
        } else if (arg == "--key") {
            options.key = value;
        } else if (arg == "--max-seconds") {
            if (!ParseLong(value, 1, kMaxSeconds, options.maxSeconds)) {
                return "--max-seconds must be 1 to " + std::to_string(kMaxSeconds);
            }
        } else if (arg == "--iterations") {
            if (!ParseLong(value, vorn::devservice::kMinIterations,
                           vorn::devservice::kMaxIterations, options.iterations)) {
                return "--iterations must be " + std::to_string(vorn::devservice::kMinIterations) +
                       " to " + std::to_string(vorn::devservice::kMaxIterations);
            }
        } else {
            return "unknown argument '" + arg + "'";
        }
    }
    // Hashing needs none of the service's options, so the required ones are checked only when the
    // service is to run.
    if (options.hashPassword) return {};
    if (options.port < 0) return "--port is required";
    if (options.data.empty()) return "--data is required";
    if (options.provision.empty()) return "--provision is required";
    if (options.certificate.empty() != options.key.empty()) {
        return "--certificate and --key go together";
    }
    return {};
}

// Reads one line from stdin without echo when it is a terminal; prints the data file's lines.
int RunHashPassword(const Options& options) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        // Only ECHO is cleared, so line editing and Enter work as usual. TCSAFLUSH also discards
        // whatever was typed before the prompt. The prompt goes to stderr, which leaves stdout
        // with nothing but the lines for the data file.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs("password: ", stderr);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // A line piped in with a CRLF ending keeps its '\r' after getline; hashed along with the rest,
    // it would make a later sign-in with the same password fail.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::fputs("vorn-devservice: the password is empty\n", stderr);
        return kExitUsage;
    }
    // The cast to int cannot lose anything, since the value is either the default or was held to
    // kMaxIterations by ParseArguments.
    const auto hash = vorn::devservice::HashPassword(password, static_cast<int>(options.iterations));
    vorn::SecureWipe(password.data(), password.size());
    // These are three of the four entries that ReadAccount requires in an [account NAME] section;
    // Templates has to be added by hand.
    std::printf("Salt=%s\nHash=%s\nIterations=%d\n",
                vorn::ToHexText(hash.salt).c_str(),
                vorn::ToHexText(hash.hash).c_str(), hash.iterations);
    return kExitOk;
}

int RunService(const Options& options) {
    // Signals are taken by sigtimedwait below, never by a handler, so every thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This has to come before the serving thread starts, because a new thread inherits the mask of
    // its creator. A thread without the mask could receive SIGTERM and end the process at once,
    // skipping the orderly stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A browser that drops a connection mid-reply must not end the service.
    signal(SIGPIPE, SIG_IGN);

    auto provisioning = vorn::LoadProvisioning(options.provision);
    if (!provisioning.provisioning) {
        std::fprintf(stderr, "vorn-devservice: %s\n", provisioning.error.c_str());
        return kExitUsage;
    }
    // The keys must be installed before the data is loaded: ReadTemplate turns each content key
    // into key text under the installed table, and refuses the file if that fails.
    vorn::InstallBuiltinKeys(provisioning.provisioning->keys);
    auto data = vorn::devservice::LoadServiceData(options.data);
    if (!data.data) {
        std::fprintf(stderr, "vorn-devservice: %s\n", data.error.c_str());
        return kExitUsage;
    }

    // The token and the data are moved into the service, so neither `provisioning` nor `data` may
    // be read for them afterwards.
    vorn::devservice::DevService service(std::move(provisioning.provisioning->listCommandToken),
                                         std::move(*data.data));
    const bool tls = !options.certificate.empty();
    if (tls) {
        const std::string error = service.UseTls(options.certificate, options.key);
        if (!error.empty()) {
            std::fprintf(stderr, "vorn-devservice: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    const int port = service.Bind(static_cast<int>(options.port));
    if (port < 0) {
        std::fprintf(stderr, "vorn-devservice: cannot listen on 127.0.0.1:%ld (port in use?)\n",
                     options.port);
        return kExitFailed;
    }
    // With --port 0 the number to print is the one Bind returned, not the option. The tests'
    // PortOf matches this exact wording. The flush matters because stdout into a pipe is fully
    // buffered, and a parent waiting for the line would otherwise not see it while the service
    // runs.
    std::printf("listening on %s://127.0.0.1:%d\n", tls ? "https" : "http", port);
    std::fflush(stdout);

    // `serveEnded` is atomic because the loop below polls it while the thread runs. `served` can
    // be a plain bool, as it is read only after join().
    std::atomic<bool> serveEnded{false};
    bool served = false;
    std::thread serving([&] {
        served = service.Serve();
        serveEnded = true;
    });

    // The steady clock keeps the time limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
    const char* reason = "the time limit was reached";
    // Each wait lasts at most 200 ms, so the loop soon notices a server that ended by itself or a
    // deadline that has passed. On a timeout sigtimedwait returns -1, which matches neither
    // signal, and the loop goes round again.
    while (!serveEnded && std::chrono::steady_clock::now() < deadline) {
        const timespec tick{0, 200 * 1000 * 1000};
        const int received = sigtimedwait(&stopSignals, nullptr, &tick);
        if (received == SIGINT || received == SIGTERM) {
            reason = received == SIGINT ? "interrupted" : "terminated";
            break;
        }
    }
    // Stop comes before join, which would otherwise wait for a Serve that is still running. The
    // join cannot be left out: the thread uses locals of this function by reference, and
    // destroying a joinable std::thread terminates the program.
    service.Stop();
    serving.join();
    if (!served) {
        std::fputs("vorn-devservice: the server stopped with an error\n", stderr);
        return kExitFailed;
    }
    std::fprintf(stderr, "vorn-devservice: stopped (%s)\n", reason);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options options;
    const std::string error = ParseArguments(argc, argv, options);
    if (!error.empty()) return UsageError(error);
    // Exceptions from either mode, such as HashPassword's when the random source fails, become a
    // message and exit code 1.
    try {
        return options.hashPassword ? RunHashPassword(options) : RunService(options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorn-devservice: %s\n", failure.what());
        return kExitFailed;
    }
}
