// Throughput of each cipher path (masked encryption in place, as the file writer calls it, and
// decryption in place, as verify calls it) and of OpenSSL's AES-256-ECB as the yardstick, then a summary in MB/s with the ratios to it and to
// the byte-table reference.
//   vorn-cipher-bench [--benchmark_filter=...]      sizes: 16 KiB (the writer's runs) and 1 MiB
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_dispatch.h"

namespace {

using vorn::cipher::CipherPath;

// A fixed seed gives the same bytes on every run, so paths are compared on equal keys and data.
// Each byte is the low 8 bits of one draw.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Times one path in one direction. Key setup stays outside the timed loop, and the call counts
// blocks of 32 bytes: 16384 bytes are 512 blocks.
void BM_CipherPath(benchmark::State& state, CipherPath path, bool decrypt) {
    // The forced path is not tied to the cipher object below, so it is set first and released at
    // the end. A path skipped here has no rate and so no row in the summary.
    if (!vorn::cipher::ForceCipherPath(path)) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    const auto keyBytes = RandomBytes(32, 1), maskBytes = RandomBytes(32, 2);
    vorn::Key256 key{}, maskSource{};
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    std::copy(maskBytes.begin(), maskBytes.end(), maskSource.begin());
    vorn::BlockCipher cipher;
    cipher.SetKey(key, decrypt);
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> buffer = RandomBytes(size, 3);
    // Each pass works on the output of the one before; the contents change but the amount of work
    // does not.
    for (auto _ : state) {
        if (decrypt) {
            cipher.DecryptMaskedBlocks(buffer.data(), buffer.data(), size / 32, maskSource);
        } else {
            cipher.EncryptMaskedBlocks(buffer.data(), buffer.data(), size / 32, maskSource);
        }
        // Keeps the compiler from dropping writes to a buffer that nothing reads afterwards.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // The library derives the bytes_per_second counter from this total, and ReportRuns reads that
    // counter. 1000 passes over 16384 bytes count as 16,384,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    vorn::cipher::ForceCipherPath(std::nullopt);
}

// Uses the same seeds and buffer sizes as BM_CipherPath, so the two rates can be divided by each
// other.
void BM_OpenSslAes256Ecb(benchmark::State& state) {
    const auto key = RandomBytes(32, 1);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    // Both sizes are whole 16-byte blocks, so without padding each update writes exactly as many
    // bytes as it reads.
    EVP_CIPHER_CTX_set_padding(context, 0);
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> buffer = RandomBytes(size, 3);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(context, buffer.data(), &written, buffer.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    EVP_CIPHER_CTX_free(context);
}

// Collects bytes per second per benchmark, then prints MB/s and the ratio to OpenSSL per size.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs and aggregates such as means are left out. When a benchmark is repeated,
            // the last repetition's rate stays.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) m_rates[run.benchmark_name()] = rate->second.value;
        }
    }
    // Call after the benchmarks have run. The sizes are text because they are the suffixes of the
    // benchmark names, and must match the Arg values in main.
    void PrintSummary() const {
        for (const char* size : {"16384", "1048576"}) {
            // Returns 0.0 for a benchmark that was filtered out or skipped; the checks below take
            // that as not measured.
            auto rateOf = [&](const std::string& name) {
                const auto found = m_rates.find(name + "/" + size);
                return found == m_rates.end() ? 0.0 : found->second;
            };
            const double yardstick = rateOf("openssl-aes-256-ecb");
            const double reference = rateOf("vorn-reference");
            const double inverseReference = rateOf("vorn-decrypt-reference");
            // Without the yardstick there is no ratio to print, so a filter that excludes it
            // suppresses the table for this size.
            if (yardstick == 0.0) continue;
            std::printf("\nBuffers of %s bytes        MB/s   x AES-256-ECB   x reference\n", size);
            for (const std::string& name : m_order) {
                const double rate = rateOf(name);
                if (rate == 0.0) continue;
                // Decryption is compared with the decrypting reference, everything else, OpenSSL
                // included, with the encrypting one.
                const double base = name.starts_with("vorn-decrypt-") ? inverseReference : reference;
                // A rate of 2e9 against a yardstick of 4e9 and a reference of 5e7 prints 2000,
                // 0.50 and 40.0. A missing reference prints 0.0.
                std::printf("  %-24s %8.0f   %8.2f      %8.1f\n", name.c_str(), rate / 1e6,
                            rate / yardstick, base > 0.0 ? rate / base : 0.0);
            }
        }
    }
    void AddName(std::string name) { m_order.push_back(std::move(name)); }

private:
    // Keyed by full name with size, such as "openssl-aes-256-ecb/16384".
    std::map<std::string, double> m_rates;
    // Names without size, in registration order, which the sorted map would lose.
    std::vector<std::string> m_order;
};

}  // namespace

int main(int argc, char** argv) {
    SummaryReporter reporter;
    for (const bool decrypt : {false, true}) {
        for (CipherPath path : vorn::cipher::kAllCipherPaths) {
            const std::string name = std::string(decrypt ? "vorn-decrypt-" : "vorn-") +
                                     std::string(vorn::cipher::CipherPathName(path));
            // The same name goes to the library and to AddName, or PrintSummary would not find its
            // rates.
            benchmark::RegisterBenchmark(name.c_str(), BM_CipherPath, path, decrypt)
                ->Arg(16 << 10)
                ->Arg(1 << 20);
            reporter.AddName(name);
        }
    }
    benchmark::RegisterBenchmark("openssl-aes-256-ecb", BM_OpenSslAes256Ecb)
        ->Arg(16 << 10)
        ->Arg(1 << 20);
    reporter.AddName("openssl-aes-256-ecb");
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags, so whatever is left is unknown and ends the
    // run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
