// Record recovery while 48 tracks record: each round every track takes one
// cluster (its table change posted to the recovery task as messages), the
// task handles the messages and the tick writes the changed sectors of the
// recovery table into its ".FAT" file (with fsync). Beside it, dd writes
// the same number of bytes with fsync. The table is that of a 64 GiB
// VEDEZI04 disk; the recovery folder lies on the unit home's system volume.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchDisk.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "filelib/CFTManager.h"
#include "filelib/FAT.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXQueue.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

#include "PeerMain.h"

namespace {

bool AlwaysOpen() { return true; }

// The unit home with its system volume, the disk and the recovering table.
struct Rig {
    Rig()
    {
        char tmpl[] = "/tmp/morva-recoverybench-XXXXXX";
        home = mkdtemp(tmpl);
        setenv("MORVA_ROOT", home.c_str(), 1);
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
        sim::Unit::Build([](const std::string &) {});
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        (void)FileSystem::Init();  // fails only without memory for the manager
        FileSystem::HostWaits([](int) {}, [] {});
        if (theFileSystem->Initialize(0) != 0 || theFileSystem->GetSystemVolumeID() < 0)
            std::abort();
        disk = std::make_unique<benchdisk::Disk>(64ull << 30, 4);
        {
            DOS32FAT blank(&disk->volume, 0);
            blank.Initialize();
            if (blank.Write() != 0)
                std::abort();
        }
        CFTManager::RecordRecovery(true);
        CFTManager::PlayOpen(&AlwaysOpen);
        manager = std::make_unique<CFTManager>();
        fat = std::make_unique<DOS32FAT>(&disk->volume, 1);
        if (!fat->KeepsRecoveryCopy() || fat->Read() != 0)
            std::abort();
        next = 2;
        for (int t = 0; t < 48; ++t)
            last[t] = 0;
    }
    ~Rig()
    {
        fat.reset();
        manager.reset();
        CFTManager::PlayOpen(nullptr);
        CFTManager::RecordRecovery(false);
        disk.reset();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
        std::filesystem::remove_all(home);
    }
    // One cluster for each of 48 tracks, linked behind the track's last.
    void Round()
    {
        for (int t = 0; t < 48; ++t) {
            uint32_t c = next++;
            fat->SetNextCluster(c, fat->LastValue());
            if (last[t])
                fat->SetNextCluster(last[t], c);
            last[t] = c;
        }
    }
    void Drain()
    {
        RTXMessage m;
        RTXQueue *q = manager->MessageQueue();
        while (q->MessageCount() > 0 && q->ReceiveMessage(m, -1) == 0)
            manager->Handle(m);
    }

    std::string home;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<benchdisk::Disk> disk;
    std::unique_ptr<CFTManager> manager;
    std::unique_ptr<DOS32FAT> fat;
    uint32_t next = 2;
    uint32_t last[48] = {};
};

double gBytesPerTick = 1024;

void BM_RecoveryTick48Tracks(benchmark::State &state)
{
    Rig rig;
    long long bytes = 0, ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Round();
        state.ResumeTiming();
        rig.Drain();
        bytes += (long long)rig.fat->RecoveryDirtyCount() * 512;
        rig.fat->UpdateRecoveryFat();
        ++ticks;
    }
    gBytesPerTick = ticks ? double(bytes) / double(ticks) : 0;
    state.counters["bytes_per_tick"] = gBytesPerTick;
    state.counters["messages_per_tick"] = 48.0 * 4 * 2;
}
BENCHMARK(BM_RecoveryTick48Tracks)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_DdSameBytes(benchmark::State &state)
{
    char tmpl[] = "/tmp/morva-recoverydd-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    long blocks = std::max(1L, long(gBytesPerTick / 512 + 0.5));
    std::string command = "dd if=/dev/zero of=" + dir + "/dd.bin bs=512 count=" + std::to_string(blocks) +
                          " conv=notrunc,fsync status=none";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("dd failed");
    state.counters["bytes"] = double(blocks * 512);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"recovery tick / dd fsync", "BM_RecoveryTick48Tracks", "BM_DdSameBytes", 1.0},
                         });
}
