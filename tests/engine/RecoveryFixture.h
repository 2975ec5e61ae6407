// A recorder session with record recovery on and the recovery task made
// but not scheduled: the test hands it its queued messages and its ticks,
// as its loop would.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "filelib/CFTManager.h"
#include "platform/Folders.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"

namespace recoverytest {

// Up to `bytes` bytes of a file from `offset` (fewer at its end).
inline std::vector<unsigned char> ReadAt(const std::string &path, uint64_t offset, size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<unsigned char> out(bytes);
    in.read(reinterpret_cast<char *>(out.data()), std::streamsize(bytes));
    out.resize(size_t(in.gcount()));
    return out;
}

class RecoverySession : public sessiontest::SessionOn<sessiontest::VolumeKind> {
protected:
    void SetUp() override
    {
        // On before the mount: the table decides at its making whether it
        // keeps a copy. The task keeps its files on the Archive partition;
        // without one the scan switches recovery off.
        platform::MakeFolders(platform::FolderPath(platform::Folder::Archive));
        savedFlag = MORVA_useCFTFlag;
        MORVA_useCFTFlag = 1;
        CFTManager::RecordRecovery(true);
        CFTManager::PlayOpen([] { return true; });
        savedRelease = CFTManager::RegionRelease();
        savedRecord = CFTManager::RegionRecord();
        manager = std::make_unique<CFTManager>();
        SessionOn::SetUp();
    }
    void TearDown() override
    {
        SessionOn::TearDown();
        manager.reset();
        CFTManager::RegionRelease(savedRelease);
        CFTManager::RegionRecord(savedRecord);
        CFTManager::PlayOpen(nullptr);
        CFTManager::RecordRecovery(false);
        MORVA_useCFTFlag = savedFlag;
    }
    // Hands every queued message to the task, then a tick.
    void Tick()
    {
        RTXMessage m;
        while (manager->MessageQueue()->MessageCount() > 0 && manager->MessageQueue()->ReceiveMessage(m, -1) == 0)
            manager->Handle(m);
        RTXMessage tick;
        tick.half[1] = CFTManager::CFT_Tick;
        manager->Handle(tick);
    }

    int savedFlag = 0;
    CFTManager::ReleaseFunction savedRelease = nullptr;
    CFTManager::RecordFunction savedRecord = nullptr;
    std::unique_ptr<CFTManager> manager;
};

}  // namespace recoverytest
