// Nanoseconds per decrypted block, one thread, on a block that stays in the cache: the
// cost of the 592 lookups and their calls, as a cipher pass pays it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "sweat house/whitebox_aes.h"

namespace {

void BM_WhiteboxAesDecryptBlock(benchmark::State &state) {
    std::array<uint8_t, 16> in = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                  0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    std::array<uint8_t, 16> out{};
    for (auto _ : state) {
        whitebox_aes_decryptor(in.data(), out.data());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_WhiteboxAesDecryptBlock);

}  // namespace

BENCHMARK_MAIN();
