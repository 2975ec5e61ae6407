// What the remote bus asks of the rest of the recorder, installed by the
// application at start-up (tests install their own): queue an event for the
// dialog manager, light a key's button on the screen, re-install the
// dialogs' key filters, and read the custom key map and touchscreen lock
// preferences. A hook not installed does nothing (the queue then drops, the
// preferences read 0).
//
// Threads: installed before the bus tasks start; each call copies the hook
// under a lock and runs it outside.
#pragma once

#include <functional>

class MorvaEvent;

struct RemoteBusPeers {
    // QueueEvent(event, limit): non-zero when queued.
    std::function<int(const MorvaEvent &event, int limit)> queueEvent;
    std::function<void(int key)> pressButton;
    std::function<void()> initFilters;
    std::function<int()> customKeymap;
    std::function<int()> touchscreenLockMode;
};

namespace rembus {
void InstallPeers(const RemoteBusPeers &peers);
int QueueEvent(const MorvaEvent &event, int limit);
void PressButton(int key);
void InitFilters();
int CustomKeymapPref();
int TouchscreenLockMode();
}  // namespace rembus
