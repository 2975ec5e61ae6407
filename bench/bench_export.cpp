// The export's interleave of a 192 kHz track (4 physical sub-tracks, 24-bit
// samples, one audio cluster each) into file order, beside memcpy of the
// same bytes in the same run: the interleave should stay within a small
// factor of a plain copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "archiver/Archiver.h"

namespace {

constexpr int kRatio = 4;
constexpr int kBytes = 3;
constexpr long long kSamples = 43680;  // a 131,072-byte cluster's 24-bit samples

void BM_InterleaveFourSubTracks24Bit(benchmark::State &state)
{
    std::vector<std::vector<unsigned char>> subs(kRatio, std::vector<unsigned char>(size_t(kSamples) * kBytes));
    for (int s = 0; s < kRatio; ++s)
        for (size_t i = 0; i < subs[size_t(s)].size(); ++i)
            subs[size_t(s)][i] = (unsigned char)(i * 7 + size_t(s));
    const unsigned char *in[kRatio] = {subs[0].data(), subs[1].data(), subs[2].data(), subs[3].data()};
    std::vector<unsigned char> out(size_t(kSamples) * kBytes * kRatio);
    for (auto _ : state) {
        Archiver::InterleaveSamples(out.data(), in, kRatio, kBytes, kSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (long long)out.size());
}
BENCHMARK(BM_InterleaveFourSubTracks24Bit);

// The floor: the same bytes copied as they are.
void BM_MemcpySameBytes(benchmark::State &state)
{
    std::vector<unsigned char> in(size_t(kSamples) * kBytes * kRatio, 0x5A);
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (long long)out.size());
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
