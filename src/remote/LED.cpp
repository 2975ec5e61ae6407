#include "remote/LED.h"

namespace {
std::atomic<bool> gReady{false};
}

// The light tables are filled in with the panel's light protocol; until
// then start-up only marks them built.
void LED::Init() { gReady = true; }
void LED::Quit() { gReady = false; }
bool LED::Ready() { return gReady; }

void LED::ButtonLight(unsigned code, int on)
{
    if (code >= kKeyCodes)
        return;
    lights[code].store(on ? 1 : 0, std::memory_order_relaxed);
    writes.fetch_add(1, std::memory_order_relaxed);
}

int LED::ButtonLight(unsigned code) const
{
    return code < kKeyCodes ? lights[code].load(std::memory_order_relaxed) : 0;
}

void LED::DigitLight(int value)
{
    digit.store(value >= 0 && value <= 99 ? value : kDigitBlank, std::memory_order_relaxed);
}

void LED::ScrollDigitLight(int value, int mode)
{
    scrollValue.store(value, std::memory_order_relaxed);
    scrollMode.store(mode, std::memory_order_relaxed);
}

std::vector<unsigned> LED::LitKeys() const
{
    std::vector<unsigned> lit;
    for (unsigned code = 0; code < kKeyCodes; ++code)
        if (lights[code].load(std::memory_order_relaxed))
            lit.push_back(code);
    return lit;
}
