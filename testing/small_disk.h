// A 1 MiB tmpfs mounted for one test and detached again, even when the test fails. Mounting
// needs root; Problem() says why there is no disk, so the test can skip with that reason. Windows
// (and wine) mounts no such disk for a process: there the problem is said from the start.
#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vorn::test {

class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at) : m_path(at) {
        std::filesystem::create_directories(m_path);
#ifdef _WIN32
        m_problem = "no small disk can be mounted on Windows";
#else
        if (::geteuid() != 0) {
            m_problem = "not root";
        } else if (::mount("vorn-test", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
            m_problem = std::strerror(errno);
        }
#endif
    }
    ~SmallDisk() {
#ifndef _WIN32
        if (m_problem.empty()) ::umount2(m_path.c_str(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& Problem() const { return m_problem; }

private:
    std::filesystem::path m_path;
    std::string m_problem;
};

}  // namespace vorn::test
