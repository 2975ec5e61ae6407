// The tracks area at 1920 x 1080: a full redraw of the 24 rows over the
// tracks view's width (1504 x 744 pixels, every row a region with a
// signal's levels and an edit range) beside memset of the same bitmap, and
// one scrolling tick at zoom level 0 at 192 kHz (6000 samples, a strip of
// 12 columns drawn after the kit's copy), in the same run. The view sits on
// an off-screen bitmap, so the copy and the strip's draw happen at once on
// the benchmark's thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "PeerMain.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "platform/view/Bitmap.h"
#include "views/NamedColors.h"
#include "views/TracksScrollView.h"
#include "views/ZoomModels.h"

namespace {

using platform::Rect;

constexpr int kWidth = 1504, kHeight = 744;
constexpr long long kBias = SampleNumber::ZeroBias();

struct Engine : RI8 {};

struct Rig {
    Rig() : cache(24), canvas(Rect{0, 0, kWidth - 1, kHeight - 1})
    {
        views::InitNamedColors();
        theRI8 = &engine;
        views::gHorizontalZoom = new views::HorizontalZoom(kWidth);
        views::gHorizontalZoom->Level(0);
        views::gVerticalZoom = new views::VerticalZoom(kHeight);
        cache.AllocateTrackBuffers(0, 131072, 1);
        waveFormCache = &cache;
        for (int t = 0; t < 24; ++t) {
            lists[t] = std::make_unique<RegionList>(10);
            lists[t]->PublishFlag(1);
            // Regions of 4000 pixels with 20-pixel gaps, over 200,000 pixels.
            for (long long p = 0; p < 200000; p += 4020)
                lists[t]->AddTail(
                    new Region(SampleNumber(kBias + 512 * p), FileID(1), SampleNumber(0), SampleNumber(512 * 4000)),
                    DelRegion);
            lists[t]->Publish();
            (void)engine.SetRegionList(t, lists[t].get());
            if (unsigned char *levels = cache.TrackWaveData(t))
                for (int i = 0; i < 200000 && i <= cache.TrackSize(t); ++i)
                    levels[i] = (unsigned char)((i * 7 + t * 13) % 254);
        }
        view = new views::TracksScrollView(Rect{0, 0, kWidth - 1, kHeight - 1}, "", 0);
        canvas.Lock();
        canvas.AddChild(view);
        view->SetFrame(Rect{0, 0, kWidth - 1, kHeight - 1});
        view->UpdateMarkStatus(SampleNumber(kBias + 512 * 1000), SampleNumber(kBias + 512 * 90000),
                               SampleNumber::Invalid(), SampleNumber::Invalid(), SampleNumber::Invalid());
        canvas.Unlock();
    }
    Engine engine;
    WaveFormCache cache;
    std::unique_ptr<RegionList> lists[24];
    platform::view::Bitmap canvas;
    views::TracksScrollView *view;
    long long position = 512LL * 2000;
};

Rig &TheRig()
{
    static Rig rig;
    return rig;
}

void BM_FullRedraw(benchmark::State &state)
{
    Rig &rig = TheRig();
    rig.canvas.Lock();
    for (auto _ : state)
        rig.view->Draw(rig.view->Bounds());
    rig.canvas.Unlock();
}

void BM_Memset(benchmark::State &state)
{
    Rig &rig = TheRig();
    const platform::view::Bitmap *bitmap = rig.view->OffscreenBitmap();
    auto *bits = const_cast<uint8_t *>(bitmap->Bits());
    const size_t bytes = size_t(bitmap->BytesPerRow()) * size_t(bitmap->Height());
    for (auto _ : state) {
        std::memset(bits, int(state.iterations() & 0xFF), bytes);
        benchmark::ClobberMemory();
    }
}

void BM_ScrollTick192k(benchmark::State &state)
{
    Rig &rig = TheRig();
    rig.canvas.Lock();
    for (auto _ : state) {
        rig.position += 6000;  // 192,000 samples a second at 32 ticks a second
        if (rig.position > 512LL * 150000)
            rig.position = 512LL * 2000;
        rig.view->Animate(SampleNumber(rig.position));
    }
    rig.canvas.Unlock();
}

}  // namespace

BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrollTick192k)->Unit(benchmark::kMicrosecond)->UseRealTime();
int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv, {{"tracks full redraw / memset of the bitmap", "BM_FullRedraw", "BM_Memset", 0}});
}
