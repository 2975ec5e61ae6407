// A started controller with the engine double (the transport fixture of
// the controller tests) and a dialog manager that is not scheduled: the
// test thread runs its events one at a time, as its task would.
#pragma once

#include <memory>

#include "control/TransportFixture.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "panel/MorvaEvent.h"

namespace dialogtest {

class DialogKeysTest : public controltest::TransportKeysTest {
protected:
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        // Every track of the unit has audio and storage, so each can arm.
        PhysicalChannelMask all;
        for (int t = 0; t < 48; ++t)
            all.SetTrack(t);
        engine->Tracks(48);
        engine->InstalledAudio(all);
        engine->InstalledStorage(all);
        manager = std::make_unique<DialogManager>();
        MORVA_playTicks = 2;
    }
    void TearDown() override
    {
        manager.reset();
        controltest::TransportKeysTest::TearDown();
    }
    void Open(Dialog *dialog) { manager->PushDialog(dialog); }
    void Press(unsigned key) { manager->HandleEvent(MorvaEvent(1, key, 0, 0)); }
    void Release(unsigned key) { manager->HandleEvent(MorvaEvent(2, key, 0, 0)); }
    void Tap(unsigned key)
    {
        Press(key);
        Release(key);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(5, 0, 0, 0));
    }
    // Whether the engine was told to go in `direction` (1 forward, 0
    // reverse).
    bool Went(int direction) const
    {
        for (const auto &op : engine->Ops())
            if (op.rfind("Go " + std::to_string(direction) + " ", 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<DialogManager> manager;
};

}  // namespace dialogtest
