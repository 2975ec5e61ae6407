// Loading a full-screen 8-bit BMP picture (1920 x 1200, 256 colours) with
// the screen's own reader, beside netpbm's bmptopnm reading the same file
// in the same run. A sanity bound, not a race: the reader copies each row
// straight into the bitmap, so it should stay well within the peer's time,
// which includes starting a process and writing the picture out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PeerMain.h"
#include "grafix/BitmapReader.h"

namespace {
constexpr int kWidth = 1920;
constexpr int kHeight = 1200;

void Put(std::string *b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *b += char((v >> (8 * i)) & 0xFF);
}

// A Windows-header 8-bit file of a diagonal colour ramp.
const std::string &Picture()
{
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / ("morva-bench-bmp-" + std::to_string(::getpid()))).string();
        std::string b;
        const uint32_t offset = 54 + 256 * 4;
        Put(&b, 0x4D42, 2);
        Put(&b, offset + kWidth * kHeight, 4);
        Put(&b, 0, 4);
        Put(&b, offset, 4);
        for (uint32_t v : {40u, uint32_t(kWidth), uint32_t(kHeight)})
            Put(&b, v, 4);
        Put(&b, 1, 2);
        Put(&b, 8, 2);
        for (int i = 0; i < 6; ++i)
            Put(&b, 0, 4);
        for (int k = 0; k < 256; ++k)
            Put(&b, uint32_t(k | (255 - k) << 8 | (7 * k % 256) << 16), 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                b += char((x + y) & 0xFF);
        std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
        return p;
    }();
    return path;
}

struct Cleanup {
    ~Cleanup() { std::filesystem::remove(Picture()); }
} cleanup;

void BM_LoadBmp(benchmark::State &state)
{
    std::vector<platform::rgb_color> palette(grafix::kPaletteEntries);
    for (auto _ : state) {
        auto bitmap = grafix::load_bmp(Picture().c_str(), palette.data());
        if (!bitmap || bitmap->Row(0)[0] != uint8_t((kHeight - 1) & 0xFF)) {
            state.SkipWithError("load_bmp failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap->Bits());
    }
}

void BM_Bmptopnm(benchmark::State &state)
{
    std::string command = "bmptopnm " + Picture() + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("bmptopnm failed (netpbm installed?)");
            return;
        }
}
}  // namespace

BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bmptopnm)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv, {{"1920x1200 BMP load / bmptopnm", "BM_LoadBmp", "BM_Bmptopnm", 1.0}});
}
