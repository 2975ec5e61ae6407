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
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "storage/SteppedCardUnit.h"
#include "storage/Storage.h"
#include "storage/StreamTestSupport.h"
#include "support/WaitUntil.h"

namespace recordtest {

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
        // The card here is stepped by the test and its stop is finished by
        // host threads (the audio and storage threads, the pump): under a
        // sanitizer on a busy machine they can be held off the processor
        // for seconds, so the waits are widened; a stop that never ends
        // still fails well inside ctest's limit.
        saveCardWait = RealRI8B::M_CardWaitLimitUs.Load();
        saveClosingWait = RealRI8B::M_ClosingTakesWaitUs.Load();
        RealRI8B::M_CardWaitLimitUs = kWideWaitUs;
        RealRI8B::M_ClosingTakesWaitUs = kWideWaitUs;
        nativetest::MakeSparse(ImagePath(), DiskMB() << 20);
        ASSERT_NO_FATAL_FAILURE(BuildUnit("ao", int(DiskMB())));
        ASSERT_NO_FATAL_FAILURE(PrepareStorage());
        ASSERT_NO_FATAL_FAILURE(nativeengine::StartFileSystem(&fs, &disk));
        controller.Prefs()->SingleDiskConfigID(kBay);
        controller.Prefs()->CurProject(7);
        controller.TheSong().AudioFormat(2);
        std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
        std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
        ASSERT_NO_FATAL_FAILURE(StartAudio());
        EXPECT_EQ(storage->InitializeThread(), err::NoError);
    }
    void TearDown() override
    {
        StopPump();
        engine.reset();
        StopAudio();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        SteppedCardUnit::TearDown();
        RealRI8B::M_CardWaitLimitUs = saveCardWait;
        RealRI8B::M_ClosingTakesWaitUs = saveClosingWait;
    }

    // The size of the bay's disk in MiB; a test of another size says so
    // here (read before the disk is made).
    virtual uint64_t DiskMB() const { return kDiskMB; }
    // Runs once the storage object exists and before the file system finds
    // the disk: a test may put its own device objects in place here.
    virtual void PrepareStorage() {}
    // Runs once the volume is formatted, before the engine mounts it: a
    // test may change what the disk holds here.
    virtual void BeforeEngineMount() {}

    // Formats the bay's disk as a broadcast-wave audio volume (32 KiB
    // clusters, metaclusters of `meta`, label `label`) with an empty
    // "\AUDIO" and mounts it through a recording engine. With `waves`
    // the volume also gets its waveform file (a slot of bytes per cluster
    // / 1024 bytes for every cluster).
    void MountVolume(const char *label, uint32_t meta, int kind, bool waves = false)
    {
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        FileVolume *v = fs->ResetVolume(kBay, disk, -1, 0);
        ASSERT_NE(v, nullptr);
        nativetest::FormatSpec spec;
        spec.sectors = DiskMB() * 2048;
        spec.metaClusters = meta;
        spec.clusterBytes = kind == BootSector::kFAT32 ? 32768 : 65536;
        spec.kind = kind;
        spec.label = label;
        ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
        ASSERT_EQ(v->Initialize(label, 512), 0);
        ASSERT_EQ(v->CreateDir("\\AUDIO", 2, false), 0);
        if (waves) {
            ASSERT_EQ(v->CreateDir("\\WAVEFORM", 2, false), 0);
            const long long clusters = (long long)spec.sectors * 512 / spec.clusterBytes;
            ASSERT_EQ(v->ReserveFile("\\WAVEFORM\\WAVE00.RAW", clusters * (spec.clusterBytes / 1024)), 0);
        }
        if (meta > 1) {
            // The mount's 512-byte "\BACKUP\DUMMY" would take a whole
            // metacluster, a chain fsck.fat reads as too long for the file.
            ASSERT_EQ(v->CreateDir("\\BACKUP", 2, false), 0);
            ASSERT_EQ(v->CreateFile("\\BACKUP\\DUMMY", 0x20), 0);
        }
        ASSERT_EQ(v->Update(1), 0);
        (void)v->Unmount(1);
        ASSERT_NO_FATAL_FAILURE(BeforeEngineMount());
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
        (void)RealRI8B::ProcessAudioMessages();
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
                // A step can fail when the card stops between the check and
                // the step (the pause being waited for). The pump goes on:
                // the card's pause completion reaches the waiter only
                // through the timer routine below.
                if (Card()->Transport().rolling)
                    (void)StepOnce();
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

    // Records the pattern inputs (or those `inputOf` gives) of tracks
    // [0, tracks) from `punchIn` to `punchOut` (a delayed arm and a delayed
    // punch-out), cued at `cue`; `whileRecording` (when given) runs one
    // period after the punch-in and must leave the card short of `punchOut`.
    void Record(int tracks, long long cue, long long punchIn, long long punchOut,
                const std::function<void()> &whileRecording = nullptr)
    {
        PhysicalChannelMask rec;
        for (int t = 0; t < tracks; ++t) {
            rec.SetTrack(t);
            Card()->SetInput(t, inputOf ? inputOf(t) : sim::ChannelInput{sim::ChannelInput::Pattern});
        }
        StartPump();
        ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
        StopPump();
        ASSERT_EQ(engine->Arm(rec, rec, SampleNumber(punchIn)), 0);
        ASSERT_EQ(engine->Go(1, (unsigned long)-1), 0);
        ASSERT_EQ(engine->EndOfTapeMode(), RealRI8B::NoPausing);
        Service();
        RollTo(punchIn + Audio::BufferSamples());
        if (whileRecording) {
            whileRecording();
            if (HasFatalFailure())
                return;
        }
        // The punch-out is armed only now: had the card already rolled past
        // it, it would record on until the arm lands and the take would
        // rightly be longer than the pass asked for.
        ASSERT_LT(Card()->Transport().position, punchOut) << "the card passed the punch-out before it was armed";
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
        std::vector<unsigned char> out(size_t(std::max(to - from, 0LL)) * 3);
        unsigned char *at = out.data();
        for (long long p = from; p < to; ++p, at += 3) {
            uint32_t s = sim::HostAudioPlane::PatternSample(t, p);
            at[0] = (unsigned char)(s & 0xFF);
            at[1] = (unsigned char)((s >> 8) & 0xFF);
            at[2] = (unsigned char)((s >> 16) & 0xFF);
        }
        return out;
    }
    // The whole file, read in one call: a byte-wise read of a take's
    // samples costs seconds under the thread sanitizer.
    static std::vector<unsigned char> ReadAll(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in)
            return {};
        std::vector<unsigned char> out(size_t(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(reinterpret_cast<char *>(out.data()), std::streamsize(out.size()));
        out.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
        return out;
    }
    // What fsck.fat -n says of the volume's partition, and its status.
    std::string FsckReport(int *status) { return nativeengine::FsckReport(image, status); }
    // fsck.fat -n finds nothing to mend; its report.
    std::string Fsck() { return nativeengine::Fsck(image); }
    // The file of a take copied out of the image (name as mtools lists it).
    std::string CopyOut(const std::string &name)
    {
        std::string out = home.Path() + "/" + name;
        int status = 0;
        std::string text = nativetest::Mtools("mcopy", image, "-n ::/AUDIO/" + name + " " + out, &status);
        EXPECT_EQ(status, 0) << text << nativetest::Mtools("mdir", image, "-a ::/AUDIO");
        return out;
    }
    // What libsndfile makes of a take's broadcast-wave file: sndfile-info's
    // report, its broadcast chunk, the samples as raw 24-bit bytes, and
    // each tool's status.
    struct WaveReading {
        std::string info, broadcast;
        int infoStatus = -1, broadcastStatus = -1, convertStatus = -1;
        std::vector<unsigned char> raw;
    };
    // The named take files copied out of the image and read by libsndfile,
    // by name. One mtools call copies them all and one shell runs the tools
    // over them: a process started from a sanitized test is costly, and
    // four a file made the whole-card take the slowest test.
    std::map<std::string, WaveReading> ReadWaves(const std::vector<std::string> &names)
    {
        const std::string dir = home.Path() + "/waves";
        std::string sources, files;
        for (const std::string &name : names) {
            sources += " ::/AUDIO/" + name;
            files += " " + name;
        }
        int status = 0;
        std::string text = nativetest::Run("mkdir -p '" + dir + "'", &status);
        EXPECT_EQ(status, 0) << text;
        text = nativetest::Mtools("mcopy", image, "-n" + sources + " '" + dir + "/'", &status);
        EXPECT_EQ(status, 0) << text << nativetest::Mtools("mdir", image, "-a ::/AUDIO");
        text = nativetest::Run("cd '" + dir + "' && for f in" + files +
                                   "; do sndfile-info $f > $f.info 2>&1; echo $? > $f.info.rc;"
                                   " sndfile-info --broadcast $f > $f.bwf 2>&1; echo $? > $f.bwf.rc;"
                                   " sndfile-convert -pcm24 $f $f.raw > $f.conv 2>&1; echo $? > $f.conv.rc; done",
                               &status);
        EXPECT_EQ(status, 0) << text;
        auto textOf = [](const std::string &path) {
            const std::vector<unsigned char> bytes = ReadAll(path);
            return std::string(bytes.begin(), bytes.end());
        };
        auto statusOf = [&](const std::string &path) {
            const std::string rc = textOf(path);
            return rc.empty() ? -1 : std::atoi(rc.c_str());
        };
        std::map<std::string, WaveReading> out;
        for (const std::string &name : names) {
            const std::string f = dir + "/" + name;
            WaveReading &r = out[name];
            r.info = textOf(f + ".info");
            r.broadcast = textOf(f + ".bwf");
            r.infoStatus = statusOf(f + ".info.rc");
            r.broadcastStatus = statusOf(f + ".bwf.rc");
            r.convertStatus = statusOf(f + ".conv.rc");
            if (r.convertStatus != 0)
                r.info += textOf(f + ".conv");
            r.raw = ReadAll(f + ".raw");
        }
        return out;
    }

    enginetest::RateController controller;
    std::unique_ptr<nativeengine::TestEngine> engine;
    FileSystem *fs = nullptr;
    FileVolume *vol = nullptr;
    int disk = -1;
    long long saveCardWait = 0, saveClosingWait = 0;
    static constexpr long long kWideWaitUs = 60000000;
    // The input each recorded track gets; the pattern when unset.
    std::function<sim::ChannelInput(int)> inputOf;
    std::atomic<bool> pumping{false};
    std::thread pump;
};

inline std::string Hex8(unsigned long id)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08lX", id & 0xFFFFFF);
    return name;
}
}  // namespace recordtest
