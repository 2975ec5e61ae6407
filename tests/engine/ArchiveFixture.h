// Projects with audio on a native volume mounted through the engine, for
// the archive operations' tests: an archiver whose settings the controller
// reads through the shell's hooks, over the signal-bearing audio files and
// defined projects of SignalAudioTest.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "SignalAudioFixture.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "model/Prefs.h"
#include "shell/ArchiverPeers.h"

namespace statefilestest {

class ArchiveTest : public SignalAudioTest {
protected:
    void SetUp() override
    {
        SignalAudioTest::SetUp();
        if (HasFatalFailure())
            return;
        // The archiver the shell makes, reached through the shell's hooks.
        archiver = std::make_unique<Archiver>();
        MORVA_InstallArchiverPeers();
    }
    void TearDown() override
    {
        Controller::InstallArchiverPeers({});
        archiver.reset();
        SignalAudioTest::TearDown();
    }

    std::unique_ptr<Archiver> archiver;
};

}  // namespace statefilestest
