// Events from the window system: any bytes as an SDL event through the
// presenter's translation, and the translated message delivered to a
// composed screen with one window. A finger's point stays on the screen.
#include <SDL2/SDL.h>

#include <cstring>

#include "platform/view/SdlPresenter.h"
#include "platform/view/Window.h"

namespace pv = platform::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static pv::Compositor *screen = [] {
        auto *s = new pv::Compositor(platform::kExternalMonitorBit, {64, 48});
        pv::Compositor::SetCurrent(s);
        return s;
    }();
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    std::memcpy(&event, data, size < sizeof event ? size : sizeof event);
    const pv::TranslatedEvent t = pv::SdlPresenter::Translate(event, 64, 48);
    if (t.kind == pv::TranslatedEvent::Touch) {
        platform::Point where;
        if (t.message.FindPoint("where", &where) != B_OK || where.x < 0 || where.x > 63 || where.y < 0 || where.y > 47)
            __builtin_trap();
    }
    if (t.kind == pv::TranslatedEvent::Input)
        screen->DeliverInput(t.message);
    return 0;
}
