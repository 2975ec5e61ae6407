// A macro port for tests: it records the keys the player sends and answers
// what the test sets (root page or not, the shown path, a jammed queue);
// hooks let a test run a dialog manager by hand on each send or sleep.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/MacroPort.h"
#include "panel/MorvaEvent.h"

namespace macrotest {

class PortDouble : public MacroPort {
public:
    bool QueueFull() override { return full; }
    bool Send(const MorvaEvent &event) override
    {
        sent.emplace_back(event.Type(), event.Button());
        return onSend ? onSend(event) : true;
    }
    void Sleep(int ticks) override
    {
        sleptTicks += ticks;
        if (onSleep)
            onSleep();
    }
    void WaitController() override
    {
        ++controllerWaits;
        if (onSleep)
            onSleep();
    }
    void WaitHandled() override
    {
        ++handledWaits;
        if (onSleep)
            onSleep();
    }
    Top Published() override { return published ? published() : Top{root, path}; }

    // The keys pressed (type 1), in order.
    std::vector<unsigned> Presses() const
    {
        std::vector<unsigned> keys;
        for (const auto &[type, key] : sent)
            if (type == 1)
                keys.push_back(key);
        return keys;
    }

    bool full = false;
    bool root = true;
    std::string path;
    int sleptTicks = 0;
    int controllerWaits = 0;
    int handledWaits = 0;
    std::vector<std::pair<unsigned, unsigned>> sent;  // type, key
    std::function<bool(const MorvaEvent &)> onSend;
    std::function<void()> onSleep;
    std::function<Top()> published;
};

}  // namespace macrotest
