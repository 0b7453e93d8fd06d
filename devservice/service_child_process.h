// The service program run as a child process, for the tests of its command line and stopping.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vorn::devservice {

// Runs the program with its three standard streams on pipes. The constructor starts it and
// delivers all of its input; a test then reads the first line, sends signals, waits and collects
// the remaining output. The object owns the process and the two reading ends, and the destructor
// kills a child that has not been reaped.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> args, const std::string& input = "") {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // File actions run in the order they were added, so the child closes the original
        // descriptors only after they have been duplicated onto 0, 1 and 2. A child that kept
        // in[1] open would never see the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        args.insert(args.begin(), DEVSERVICE_EXE);
        std::vector<char*> argv;
        // The pointers refer to the strings in `args`, which must not change until posix_spawn
        // returns.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, DEVSERVICE_EXE, &actions, nullptr, argv.data(), environ);
        // The parent then closes its copies of the child's ends; while it held out[1] or err[1]
        // open, ReadAll would never reach end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " DEVSERVICE_EXE);
        // A short write fails the test without throwing. The writing end is closed even when there
        // is no input, so a child reading stdin gets end of file instead of waiting.
        if (!input.empty()) {
            EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        }
        ::close(in[1]);
        m_out = out[0];
        m_err = err[0];
    }

    ~ChildProcess() {
        // Once Wait has reaped the child, its process number may belong to another process, so no
        // signal may be sent to it.
        if (m_pid > 0 && !m_exitCode) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // The first line of stdout, or nothing after `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_out, POLLIN, 0};
            // Waiting in steps of 50 ms lets the loop check the deadline even when the child
            // prints nothing.
            if (::poll(&ready, 1, 50) <= 0) continue;
            char ch;
            // Reading single bytes leaves everything after the newline in the pipe for a later
            // Stdout(). If the output ends before a newline, the partial line is dropped.
            if (::read(m_out, &ch, 1) != 1) return std::nullopt;
            if (ch == '\n') return line;
            line += ch;
        }
        return std::nullopt;
    }

    // Blocks until the writing end is closed, normally when the child exits, and drains the pipe,
    // so a second call returns an empty string.
    std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    std::string Stdout() { return ReadAll(m_out); }
    std::string Stderr() { return ReadAll(m_err); }

    // The exit code, or nothing when the process is still running after `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exitCode) {
            int status = 0;
            // The process is polled before the deadline is checked, so even a zero timeout notices
            // a child that has already ended. A later call returns the stored code without calling
            // waitpid again.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Death by a signal is reported the way shells do, as 128 plus its number:
                // SIGKILL, 9, gives 137.
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return m_exitCode;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::optional<int> m_exitCode;
};

// Port 0 lets tests run side by side without competing for one port; PortOf finds the real one in
// the first line of output.
inline std::vector<std::string> ServeArgs(const std::string& maxSeconds) {
    return {"--port", "0", "--data", DEMO_DATA_FILE, "--provision", DEV_PROVISIONING_FILE,
            "--max-seconds", maxSeconds};
}

inline int PortOf(const std::string& line) {
    std::smatch match;
    static const std::regex pattern("^listening on https?://127\\.0\\.0\\.1:([0-9]+)$");
    return std::regex_match(line, match, pattern) ? std::stoi(match[1]) : -1;
}

}  // namespace vorn::devservice
