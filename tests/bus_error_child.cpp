// One case of the SIGBUS guard's dispositions, in a process of its own:
//   bus_error_child CASE SCRATCH_FOLDER
// A previous handler writes 'h' to standard output per call; the exit code is 0 when every fault
// in an armed range was caught and nothing was touched unguarded.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "block_cipher.h"
#include "bus_error_guard.h"
#include "protected_file.h"

namespace {

namespace fs = std::filesystem;
using vorn::TouchCatchingBusError;
using vorn::TouchResult;

void CountingHandler(int) {
    const char mark = 'h';
    [[maybe_unused]] const auto written = ::write(1, &mark, 1);
}

void InstallOtherHandler(int flags) {
    struct sigaction action {};
    action.sa_handler = CountingHandler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

void WriteBytes(const fs::path& path, size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

void Touch(void* context) {
    const auto* bytes = static_cast<const volatile uint8_t*>(context);
    unsigned sum = 0;
    for (size_t i = 0; i < 64 * 1024; i += 4096) sum += bytes[i];
    (void)sum;
}

// A map of a file cut to nothing: every read of it faults.
TouchResult TouchCutMap(const fs::path& folder) {
    const fs::path path = folder / "cut";
    WriteBytes(path, 64 * 1024);
    const int fd = ::open(path.c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, 64 * 1024, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || ::truncate(path.c_str(), 0) != 0) return TouchResult::Completed;
    return TouchCatchingBusError(map, 64 * 1024, Touch, map);
}

void ArmOnce() {
    uint8_t byte = 0;
    TouchCatchingBusError(&byte, 1, [](void*) {}, nullptr);
}

// A large input cut while the writer reads it through its map.
class CutAt : public vorn::JobNotifyTarget {
public:
    explicit CutAt(fs::path path) : m_path(std::move(path)) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == vorn::JN_PROGRESS && *value >= 20 && !m_cut) {
            m_cut = true;
            std::filesystem::resize_file(m_path, 1 << 20);
        }
        return 1;
    }
private:
    fs::path m_path;
    bool m_cut = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    const std::string name = argv[1];
    const fs::path folder = argv[2];
    const std::map<std::string, std::function<int()>> cases = {
        {"sent-default",
         [] {
             ArmOnce();
             ::kill(::getpid(), SIGBUS);
             return 1;
         }},
        {"sent-ignored-then-fault",
         [&] {
             std::signal(SIGBUS, SIG_IGN);
             ArmOnce();
             ::kill(::getpid(), SIGBUS);
             return TouchCutMap(folder) == TouchResult::Faulted ? 0 : 1;
         }},
        {"sent-to-previous-then-faults",
         [&] {
             InstallOtherHandler(0);
             ArmOnce();
             ::kill(::getpid(), SIGBUS);
             return TouchCutMap(folder) == TouchResult::Faulted && TouchCutMap(folder) == TouchResult::Faulted ? 0 : 1;
         }},
        {"one-shot-previous",
         [&] {
             InstallOtherHandler(SA_RESETHAND);
             ArmOnce();
             ::kill(::getpid(), SIGBUS);
             if (TouchCutMap(folder) != TouchResult::Faulted) return 1;
             ::kill(::getpid(), SIGBUS);  // the one shot is spent: the default action ends us
             return 2;
         }},
        {"handler-installed-after",
         [] {
             ArmOnce();
             InstallOtherHandler(0);
             bool touched = false;
             uint8_t byte = 0;
             (void)byte;
             const auto result = TouchCatchingBusError(&byte, 1, [](void* t) { *static_cast<bool*>(t) = true; }, &touched);
             return result == TouchResult::Unguarded && !touched ? 0 : 1;
         }},
        {"handler-installed-after-writer",
         [&] {
             // The writer reads instead of mapping: a cut input fails its job, and the other
             // handler never sees a fault.
             ArmOnce();
             InstallOtherHandler(0);
             vorn::ContentCipher.SetKey(vorn::Key256{}, false);
             WriteBytes(folder / "in", 4 << 20);
             CutAt target(folder / "in");
             vorn::FailReason reason{};
             const std::array<uint8_t, 32> mask{};
             const int result = vorn::EncryptFile((folder / "in").string(), (folder / "out").string(),
                                                  vorn::ProtectionTrailer{}, mask, &target, &reason);
             return result == vorn::ENCRYPT_FAILED && reason == vorn::FailReason::InputChanged ? 0 : 1;
         }},
    };
    const auto found = cases.find(name);
    return found == cases.end() ? 100 : found->second();
}
