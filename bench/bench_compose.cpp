// Composing and presenting a 1920 x 1080 screen headless, beside a memcpy
// of the same 8.3 MB in the same run: the composition clears the frame and
// copies one full-screen window's backing store into it, so it should cost
// a small multiple of one copy. Only the ratio of the medians is judged.
#include <cstring>
#include <vector>

#include "PeerRun.h"
#include "platform/view/Compositor.h"
#include "platform/view/Window.h"

namespace pv = platform::view;

int main()
{
    constexpr int kWidth = 1920, kHeight = 1080, kFramesPerSample = 20;
    pv::Compositor screen(platform::kExternalMonitorBit, {kWidth, kHeight});
    pv::Compositor::SetCurrent(&screen);
    pv::HeadlessPresenter presenter(&screen);
    screen.SetPresenter(&presenter);
    pv::Window window(platform::Rect{0, 0, kWidth - 1, kHeight - 1}, "MORVA 6", pv::WindowKind::FullScreen);
    window.Lock();
    auto *view = new pv::View(window.Bounds(), "page");
    view->SetViewColor(pv::MakeColor(30, 60, 90));
    window.AddChild(view);
    window.UpdateIfNeeded();
    window.Unlock();
    window.Show();

    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    peerrun::Side composeSide, copySide;
    peerrun::Interleave(
        9,
        [&] {
            return peerrun::Time([&] {
                for (int i = 0; i < kFramesPerSample; ++i)
                    if (screen.WaitForRetrace() != B_OK)
                        return false;
                return true;
            });
        },
        [&] {
            return peerrun::Time([&] {
                for (int i = 0; i < kFramesPerSample; ++i) {
                    std::memcpy(to.data(), from.data(), bytes);
                    asm volatile("" : : "r"(to.data()) : "memory");
                }
                return true;
            });
        },
        &composeSide, &copySide);
    std::printf("compose and present %dx%d headless: %.2f ms a frame; memcpy of %.1f MB: %.2f ms\n", kWidth, kHeight,
                composeSide.MedianSeconds() * 1e3 / kFramesPerSample, double(bytes) / 1e6,
                copySide.MedianSeconds() * 1e3 / kFramesPerSample);
    const bool met =
        peerrun::Verdict("compose+present / memcpy", composeSide.MedianSeconds() / copySide.MedianSeconds(), 4.0);
    screen.SetPresenter(nullptr);
    window.Quit();
    return met ? 0 : 1;
}
