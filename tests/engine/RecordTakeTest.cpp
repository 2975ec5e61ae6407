// A take recorded through the whole engine: the stepped simulated card's
// pattern inputs, the audio thread, the streaming engine and its storage
// thread, the hardware engine's transport (a delayed arm, go, a delayed
// punch-out, pause and wait) and the record streams, onto a native volume
// mounted through the file system manager. The peers judge what reached
// the disk: mtools copies the files out, libsndfile reads them, fsck.fat
// checks the volume.
//
// The card only moves when stepped: outside the engine's waiting calls the
// test steps it period by period and runs the card messages and the timer
// routine as the controller task and the runtime timer would; during a
// waiting call (cue, pause and wait) a pump thread does the stepping and
// the timer routine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NativeEngine.h"
#include "audio/AudioPellucor.h"
#include "audio/Tovel.h"
#include "engine/RealRI8B.h"
#include "engine/RecordStream.h"
#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/NativeImage.h"
#include "model/FileMap.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "sim/DspCard.h"
#include "sim/HostAudioPlane.h"
#include "storage/Storage.h"
#include "storage/SteppedCardUnit.h"
#include "storage/StreamTestSupport.h"
#include "support/WaitUntil.h"

namespace {

using nativeengine::kBay;
using nativeengine::kDiskMB;

struct Take {
    Region region;
    int track;
};

class RecordTake : public steppedcard::SteppedCardUnit {
protected:
    void SetUp() override
    {
        saveMinArm = RealRI8B::M_MinArmSysTime;
        RealRI8B::M_MinArmSysTime = 0;
        nativetest::MakeSparse(ImagePath(), kDiskMB << 20);
        ASSERT_NO_FATAL_FAILURE(BuildUnit("ao", kDiskMB));
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == nativeengine::kDiskPath)
                disk = int(i);
        ASSERT_GE(disk, 0);
        controller.Prefs()->SingleDiskConfigID(kBay);
        controller.Prefs()->CurProject(7);
        controller.TheSong().AudioFormat(2);
        std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
        std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
        ASSERT_NO_FATAL_FAILURE(StartAudio());
        storage->InitializeThread();
    }
    void TearDown() override
    {
        StopPump();
        engine.reset();
        StopAudio();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        SteppedCardUnit::TearDown();
        RealRI8B::M_MinArmSysTime = saveMinArm;
    }

    // Formats the bay's disk as a broadcast-wave audio volume (32 KiB
    // clusters, metaclusters of `meta`, label `label`) with an empty
    // "\AUDIO" and mounts it through a recording engine.
    void MountVolume(const char *label, uint32_t meta, int kind)
    {
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        FileVolume *v = fs->ResetVolume(kBay, disk, -1, 0);
        ASSERT_NE(v, nullptr);
        nativetest::FormatSpec spec;
        spec.sectors = kDiskMB * 2048;
        spec.metaClusters = meta;
        spec.clusterBytes = kind == BootSector::kFAT32 ? 32768 : 65536;
        spec.kind = kind;
        spec.label = label;
        ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
        ASSERT_EQ(v->Initialize(label, 512), 0);
        ASSERT_EQ(v->CreateDir("\\AUDIO", 2, false), 0);
        if (meta > 1) {
            // The mount's 512-byte "\BACKUP\DUMMY" would take a whole
            // metacluster, a chain fsck.fat reads as too long for the file.
            ASSERT_EQ(v->CreateDir("\\BACKUP", 2, false), 0);
            ASSERT_EQ(v->CreateFile("\\BACKUP\\DUMMY", 0x20), 0);
        }
        ASSERT_EQ(v->Update(1), 0);
        v->Unmount(1);
        engine = std::make_unique<nativeengine::TestEngine>();
        engine->refillOnMount = true;
        ASSERT_EQ(engine->SetAudioFormat(2), 0);
        ASSERT_EQ(engine->Mount(), 0);
        vol = engine->Volume(kBay);
        ASSERT_NE(vol, nullptr);
        engine->Initialize();
        engine->LastValidSample(SampleNumber(3600LL * 48000).Bias());
        audio->InstallCallbackFunctions(RealRI8B::RouteDone, RealRI8B::RouteMoreLists, RealRI8B::RouteMoreClusts,
                                        RealRI8B::RouteRecClust, RealRI8B::RoutePunch, RealRI8B::RouteError);
        // Live record: the cards punch at the samples asked, not on the
        // cluster grid.
        ASSERT_EQ(audio->SetPlaybackTracks(24, 1, PhysicalChannelMask::AllTracks()), 0);
        RecordStream::ResetNewFiles();
    }

    // One period on the card's clock, run to the end by the host.
    bool StepOnce() { return StepPeriod(Audio::BufferSamples()); }
    // The controller task's and the timer's share of a period.
    void Service()
    {
        engine->TimerThread();
        RealRI8B::ProcessAudioMessages();
    }
    // Rolls until the card's position reaches `position`.
    void RollTo(long long position)
    {
        for (int guard = 0; guard < 2000 && Card()->Transport().position < position; ++guard) {
            ASSERT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }))
                << Card()->Transport().position;
            ASSERT_TRUE(StepOnce());
            Service();
        }
        ASSERT_GE(Card()->Transport().position, position);
    }
    // The pump: steps a rolling card and runs the timer routine while the
    // test thread waits inside the engine.
    void StartPump()
    {
        pumping = true;
        pump = std::thread([this] {
            while (pumping.load()) {
                if (Card()->Transport().rolling && !StepOnce())
                    break;
                engine->TimerThread();
                std::this_thread::yield();
            }
        });
    }
    void StopPump()
    {
        pumping = false;
        if (pump.joinable())
            pump.join();
    }

    // Records the pattern inputs of tracks [0, tracks) from `punchIn` to
    // `punchOut` (a delayed arm and a delayed punch-out), cued at `cue`.
    void Record(int tracks, long long cue, long long punchIn, long long punchOut)
    {
        PhysicalChannelMask rec;
        for (int t = 0; t < tracks; ++t) {
            rec.SetTrack(t);
            Card()->SetInput(t, {sim::ChannelInput::Pattern});
        }
        StartPump();
        ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
        StopPump();
        ASSERT_EQ(engine->Arm(rec, rec, SampleNumber(punchIn)), 0);
        ASSERT_EQ(engine->Go(1, (unsigned long)-1), 0);
        ASSERT_EQ(engine->EndOfTapeMode(), RealRI8B::NoPausing);
        Service();
        RollTo(punchIn + Audio::BufferSamples());
        ASSERT_EQ(engine->Arm(PhysicalChannelMask(), rec, SampleNumber(punchOut)), 0);
        RollTo(punchOut + 4 * Audio::BufferSamples());
        StartPump();
        ASSERT_EQ(engine->PauseAndWait(SampleNumber::Immediate()), 0);
        StopPump();
        Service();
        ASSERT_EQ(engine->OpenRecordStreams(), 0);
    }
    std::vector<Take> Takes()
    {
        std::vector<Take> out;
        Region *r = nullptr;
        int track = 0;
        unsigned int fade = 0;
        while (engine->GetNewRegion(&r, &track, &fade) && r) {
            out.push_back({Region(*r), track});
            delete r;
        }
        return out;
    }
    // What track t's pattern input gave for [from, to), as 24-bit bytes.
    static std::vector<unsigned char> Pattern(int t, long long from, long long to)
    {
        std::vector<unsigned char> out;
        for (long long p = from; p < to; ++p) {
            uint32_t s = sim::HostAudioPlane::PatternSample(t, p);
            out.push_back((unsigned char)(s & 0xFF));
            out.push_back((unsigned char)((s >> 8) & 0xFF));
            out.push_back((unsigned char)((s >> 16) & 0xFF));
        }
        return out;
    }
    static std::vector<unsigned char> ReadAll(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    std::string Fsck()
    {
        std::string part = platform::FolderPath(platform::Folder::Devices) + "/part.img";
        nativetest::ExtractPartition(image, part);
        int status = 0;
        std::string out = nativetest::Run("fsck.fat -n " + part, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    // The file of a take copied out of the image (name as mtools lists it).
    std::string CopyOut(const std::string &name)
    {
        std::string out = home.Path() + "/" + name;
        int status = 0;
        std::string text = nativetest::Mtools("mcopy", image, "-n ::/AUDIO/" + name + " " + out, &status);
        EXPECT_EQ(status, 0) << text << nativetest::Mtools("mdir", image, "-a ::/AUDIO");
        return out;
    }

    enginetest::RateController controller;
    std::unique_ptr<nativeengine::TestEngine> engine;
    FileSystem *fs = nullptr;
    FileVolume *vol = nullptr;
    int disk = -1;
    long long saveMinArm = 0;
    std::atomic<bool> pumping{false};
    std::thread pump;
};

std::string Hex8(unsigned long id)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08lX", id & 0xFFFFFF);
    return name;
}

// 4 tracks, then all 24: one region a track, each broadcast-wave file read
// back by libsndfile holding the pattern of [punch-in, punch-out) at the
// region's offset.
TEST_F(RecordTake, BroadcastWaveTakeIsByteExact)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = (long long)SampleNumber(0).Bias();
    struct Pass {
        int tracks;
        long long cue, in, out;
    } passes[] = {
        // Each punch-out leaves its last cluster more than two thirds full:
        // the whole metacluster stays in the file's chain, and fsck.fat
        // counts a file shorter than its chain's last table cluster as an
        // error.
        {4, zero + 48000, zero + 48000 + 6400, zero + 48000 + 6400 + 2 * spc + 6400},
        {24, zero + 480000, zero + 480000 + 12800, zero + 480000 + 12800 + spc + 26752},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.tracks);
        ASSERT_NO_FATAL_FAILURE(Record(p.tracks, p.cue, p.in, p.out));
        std::vector<Take> takes = Takes();
        ASSERT_EQ((int)takes.size(), p.tracks);
        EXPECT_EQ(engine->ErrorHostRecord(), 0);
        // The free clusters still reserved for the cards go back before the
        // volume is written, as a fresh list's request gives them back.
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        for (const Take &take : takes) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            EXPECT_EQ((long long)r.StartSample(), p.in);
            EXPECT_EQ((long long)r.Length(), p.out - p.in);
            const std::string name = Hex8(r.File().ID()) + ".WAV";
            const std::string wav = CopyOut(name);
            int status = 0;
            std::string info = nativetest::Run("sndfile-info " + wav, &status);
            EXPECT_EQ(status, 0) << info;
            EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
            EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
            EXPECT_NE(info.find("Bit Width     : 24"), std::string::npos) << info;
            std::string bwf = nativetest::Run("sndfile-info --broadcast " + wav, &status);
            EXPECT_EQ(status, 0) << bwf;
            char ref[64];
            std::snprintf(ref, sizeof ref, "Time ref                 : 0x%09llx", (unsigned long long)(p.in - zero));
            EXPECT_NE(bwf.find(ref), std::string::npos) << bwf;
            EXPECT_NE(bwf.find("Description              : PROJ007"), std::string::npos) << bwf;
            const std::string raw = wav + ".raw";
            std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
            ASSERT_EQ(status, 0) << conv;
            std::vector<unsigned char> got = ReadAll(raw);
            const size_t from = size_t((long long)r.FileOffset() * 3), bytes = size_t((p.out - p.in) * 3);
            ASSERT_GE(got.size(), from + bytes);
            std::vector<unsigned char> piece(got.begin() + long(from), got.begin() + long(from + bytes));
            EXPECT_TRUE(piece == Pattern(take.track, p.in, p.out)) << "track " << take.track;
        }
        Fsck();
        // A fresh list for the next take.
        ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    }
}


// A second take punched in after the first one's punch-out, inside the
// cluster where the first ended: the cards record on into that cluster and
// the record streams continue the first take's file, so the second region
// lies on the same file at the first one's offset plus the distance between
// the punch-ins. The file holds both takes byte-exact; what the first take
// left in the shared cluster is read back before the cluster is written
// again.
TEST_F(RecordTake, ARepunchIntoTheLastClusterContinuesTheFile)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    const long long in1 = cue + 6400, out1 = cue + 2 * spc + 12800;
    const int tracks = 4;
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in1, out1));
    std::map<int, Region> first;
    for (const Take &take : Takes())
        first.emplace(take.track, take.region);
    ASSERT_EQ((int)first.size(), tracks);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    // Where the file's clusters lie on the timeline: the first take ended
    // in the file's third cluster; the second punches in a little later in
    // it and ends more than two thirds into its last cluster (the rest of
    // that metacluster stays in the chain, and fsck.fat wants the file to
    // reach into its last table cluster). All on the 64-sample grid.
    const long long fileStart = (long long)first.at(0).StartSample() - (long long)first.at(0).FileOffset();
    ASSERT_EQ((out1 - fileStart) / spc, 2);
    const long long in2 = out1 + 1024, out2 = fileStart + 3 * spc + 26624;
    ASSERT_EQ((in2 - fileStart) / spc, 2);
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in2, out2));
    std::vector<Take> second = Takes();
    ASSERT_EQ((int)second.size(), tracks);
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (const Take &take : second) {
        SCOPED_TRACE(take.track);
        const Region &r1 = first.at(take.track), &r2 = take.region;
        EXPECT_EQ((long long)r2.StartSample(), in2);
        EXPECT_EQ((long long)r2.Length(), out2 - in2);
        ASSERT_EQ(r2.File().ID(), r1.File().ID()) << "a new file instead of the re-punch";
        EXPECT_EQ((long long)r2.FileOffset(), (long long)r1.FileOffset() + (in2 - in1));
        const std::string wav = CopyOut(Hex8(r2.File().ID()) + ".WAV");
        int status = 0;
        std::string info = nativetest::Run("sndfile-info " + wav, &status);
        EXPECT_EQ(status, 0) << info;
        const std::string raw = wav + ".raw";
        std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
        ASSERT_EQ(status, 0) << conv;
        const std::vector<unsigned char> got = ReadAll(raw);
        struct Piece {
            const Region *region;
            long long in, out;
        } pieces[] = {{&r1, in1, out1}, {&r2, in2, out2}};
        for (const Piece &p : pieces) {
            const size_t from = size_t((long long)p.region->FileOffset() * 3), bytes = size_t((p.out - p.in) * 3);
            ASSERT_GE(got.size(), from + bytes);
            const std::vector<unsigned char> piece(got.begin() + long(from), got.begin() + long(from + bytes));
            EXPECT_TRUE(piece == Pattern(take.track, p.in, p.out)) << "the take punched in at " << p.in - cue;
        }
    }
    Fsck();
}

}  // namespace

namespace {

// On a plain native volume the take goes to headerless ".SND" files: each
// audio cluster holds SamplesPerCluster() samples at its start.
TEST_F(RecordTake, NativeVolumeTakeHoldsTheRawSamples)
{
    MountVolume("!MORVA!", 1, BootSector::kFAT16);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long clusterBytes = (long long)vol->BytesPerAudioCluster();
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long in = zero + 96000 + 640, out = in + 2 * spc + 3232;  // both on the 64-sample grid
    ASSERT_NO_FATAL_FAILURE(Record(4, zero + 96000, in, out));
    std::vector<Take> takes = Takes();
    ASSERT_EQ(takes.size(), 4u);
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (const Take &take : takes) {
        SCOPED_TRACE(take.track);
        const Region &r = take.region;
        EXPECT_EQ((long long)r.StartSample(), in);
        EXPECT_EQ((long long)r.Length(), out - in);
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.SND", r.File().ID() & 0xFFFFFF);
        std::vector<unsigned char> file = ReadAll(CopyOut(name));
        std::vector<unsigned char> got;
        for (long long k = (long long)r.FileOffset(); k < (long long)r.FileOffset() + (out - in); ++k) {
            const size_t at = size_t((k / spc) * clusterBytes + (k % spc) * 3);
            ASSERT_LE(at + 3, file.size());
            got.insert(got.end(), file.begin() + long(at), file.begin() + long(at + 3));
        }
        EXPECT_TRUE(got == Pattern(take.track, in, out)) << "track " << take.track;
    }
    Fsck();
}

}  // namespace
