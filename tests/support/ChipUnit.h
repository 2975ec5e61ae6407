// A simulated unit with the card driver and the interface chip brought up
// on it, as the running program's audio bring-up leaves them, and its
// taking down. The unit's home must be the test's (ScopedUnitHome).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/CardCount.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/Unit.h"

namespace morva::test {

// Writes `config` (unit.conf lines) to the home, builds the unit from it,
// starts the card driver (`audioOnly`: the audio-only kind) and the chip
// (`ada`: its ADA option). A failed step fails the test.
inline void BringChipUnit(const std::string &config, int audioOnly = 0, int ada = 0)
{
    platform::MakeFolders(platform::UnitRoot());
    std::ofstream(platform::UnitConfigPath()) << config;
    sim::Unit::Build([](const std::string &) {});
    ASSERT_EQ(Tovel::Create(audioOnly)->Initialize(0), 0);
    Olfin::Create();
    ASSERT_EQ(theOlfin->Initialize(ada), err::NoError);
}

// Closes the card driver's devices, deletes the driver and takes the unit
// down.
inline void RemoveCardDriver()
{
    for (int &fd : Tovel::tovelDriver) {
        if (fd >= 0)
            RTXDriver::Close(fd);
        fd = -1;
    }
    delete theTovel;
    sim::Unit::Remove();
}

// Takes down the chip, the sync card's interface, the driver's devices and
// the unit, whatever of them BringChipUnit made.
inline void RemoveChipUnit()
{
    delete theOlfin;
    if (theSPC)
        theSPC->Shutdown();
    delete theSPC;
    RemoveCardDriver();
    cardCount = 1;
}

}  // namespace morva::test
