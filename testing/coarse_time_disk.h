// A file system whose file times are whole seconds, as on ext3, FAT or HFS+: ext4 with 128-byte
// inodes, made in an image file, loop-mounted for one test and unmounted again even when the
// test fails. Needs root, loop devices, mkfs.ext4 and mount; Problem() says why there is no such
// disk, so the test can skip with that reason.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/test_support.h"

namespace vorn::test {

class CoarseTimeDisk {
public:
    // The image and the mount point go into `folder`, which outlives the disk.
    explicit CoarseTimeDisk(const std::filesystem::path& folder) : m_path(folder / "coarse") {
        const auto image = folder / "coarse.img";
        std::filesystem::create_directories(m_path);
        if (::geteuid() != 0) {
            m_problem = "not root";
            return;
        }
        WriteFile(image, {});
        std::filesystem::resize_file(image, 64 << 20);
        if (const auto made = RunProgram("mkfs.ext4", {"-q", "-I", "128", "-F", image.string()}); made.exitCode != 0) {
            m_problem = "mkfs.ext4 failed: " + made.output;
            return;
        }
        if (const auto mounted = RunProgram("mount", {"-o", "loop", image.string(), m_path.string()});
            mounted.exitCode != 0) {
            m_problem = "mount -o loop failed: " + mounted.output;
            return;
        }
        m_mounted = true;
        WriteFile(m_path / "probe", {1});
        struct stat probe {};
        if (::stat((m_path / "probe").c_str(), &probe) != 0 || probe.st_mtim.tv_nsec != 0 ||
            probe.st_ctim.tv_nsec != 0) {
            m_problem = "ext4 with 128-byte inodes keeps times finer than a second here";
        }
        std::filesystem::remove(m_path / "probe");
    }
    ~CoarseTimeDisk() {
        // A file still open (a failed test's) keeps the file system busy: then detach it lazily.
        if (m_mounted && ::umount2(m_path.c_str(), 0) != 0) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    CoarseTimeDisk(const CoarseTimeDisk&) = delete;
    CoarseTimeDisk& operator=(const CoarseTimeDisk&) = delete;

    const std::string& Problem() const { return m_problem; }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    std::string m_problem;
    bool m_mounted = false;
};

// Returns just after the real-time clock has passed a whole second, so that what a test does in
// the next few hundred milliseconds falls into one second of a file's times.
inline void WaitForNextSecond() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec next = {now.tv_sec + 1, 20'000'000};
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
}

}  // namespace vorn::test
