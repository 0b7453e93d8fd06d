// Protect-then-decrypt of random content and sizes through EncryptFile on real files.
// Input: content key (32 bytes), mask source (32), repeat count and marker (2), then the
// content, which may be repeated into a larger file. The output must be N + 64 bytes, end
// in the trailer, report rising percentages ending in 100, and decrypt back to the input.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/protected_file.h"

namespace {

std::string g_folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

const std::string& Folder() {
    if (g_folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        g_folder = pattern;
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

class ProgressCheck : public vorn::JobNotifyTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        if (code != vorn::JN_PROGRESS || *value < 1 || *value > 100 || *value < last) std::abort();
        last = *value;
        return 1;
    }
    int last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 66) return 0;
    vorn::Key256 contentKey{}, maskSource{};
    std::memcpy(contentKey.data(), data, 32);
    std::memcpy(maskSource.data(), data + 32, 32);
    // Mostly small files; a marker byte asks for the content repeated to at most 64 KiB. (Larger
    // sizes cost seconds per run under the sanitizers; the writer's 1 MiB chunk boundaries are
    // crossed by the size table of the unit tests.)
    const size_t length = size - 66;
    const size_t repeat = data[65] == 0xFF && length > 0
        ? std::min<size_t>(1 + size_t{data[64]} * 8, (64 << 10) / length) : 1;
    std::vector<uint8_t> input;
    for (size_t r = 0; r < repeat; ++r) input.insert(input.end(), data + 66, data + size);

    const std::string in = Folder() + "/in.bin";
    const std::string out = Folder() + "/out.bin";
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));

    vorn::ProtectionTrailer trailer;
    std::memcpy(&trailer.templateValue, data, 4);
    std::memcpy(&trailer.templateNumber, data + 4, 4);
    std::memcpy(trailer.templateCode.data(), data + 8, 16);
    vorn::g_stopRequested = false;
    vorn::ContentCipher.SetKey(contentKey, false);
    ProgressCheck progress;
    if (vorn::EncryptFile(in, out, trailer, maskSource, &progress) != vorn::ENCRYPT_OK) std::abort();
    if (progress.last != 100) std::abort();

    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> output{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (output.size() != input.size() + vorn::kTrailerSize) std::abort();
    const auto trailerBytes = trailer.Serialize();
    if (std::memcmp(output.data() + input.size(), trailerBytes.data(), vorn::kTrailerSize) != 0) std::abort();

    vorn::BlockCipher decryptor;
    decryptor.SetKey(contentKey, true);
    decryptor.DecryptMaskedBlocks(output.data(), output.data(), input.size() / 32, maskSource);
    if (!std::equal(input.begin(), input.end(), output.begin())) std::abort();
    return 0;
}
