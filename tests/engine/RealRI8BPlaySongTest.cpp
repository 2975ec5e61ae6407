// A song played through the whole hardware engine: region lists over audio
// files of a native volume whose every sample names its file and offset,
// cued and started by the engine (Cue, Go), the play streams feeding the
// streaming engine, its storage thread reading the volume's clusters from
// the simulated disk, the audio thread moving each period to the stepped
// audio-only card. Every track's output capture must equal, byte for byte,
// the per-sample model of its region list from the cue on (each region's
// samples from its file at its offset, silence in the gaps); at the end of
// the material the cards stop at the engine's limit and the controller
// hears the end of tape.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "PatternDisk.h"
#include "WindTestSupport.h"
#include "audio/Audio.h"
#include "audio/ConfigureXilinx.h"
#include "audio/PellucorAO.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "engine/RealRI8B.h"
#include "file/FileStream.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "storage/StreamTestSupport.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using enginetest::PatternDisk;

namespace {

constexpr const char *kImages = "/boot/home/config/add-ons/kernel/drivers";
// 32 KB clusters: 10,912 samples of 24 bits; a file holds at most six (the
// pattern names offsets up to 65,535).
constexpr unsigned long kClusterBytes = 32768;
constexpr uint64_t kSectors = 65536 * 4;  // 128 MB, sparse
constexpr int kTracks = 24;

struct Piece {
    long long start, length, offset;
    unsigned long file;
};

// The engine on the simulated unit, opening audio files straight from the
// pattern volume (the mount of a volume is not what this test is about).
class SongEngine : public RealRI8B {
public:
    explicit SongEngine(const PatternDisk &disk) : disk(disk) { theRI8 = this; }
    ~SongEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    AudioFile *GetFile(FileID fid) override { return disk.Open(fid); }
    void Valid(long long first, long long last)
    {
        firstValidSample = first;
        lastValidSample = last;
    }
    void Playback(int tracks) { playbackTracks = tracks; }

private:
    const PatternDisk &disk;
};

class PlaySong : public ::testing::Test {
protected:
    // The card kind of the unit ("ao", or "pro": two host buffers of 64
    // samples, its transport in its registers).
    explicit PlaySong(const char *kind = "ao") : cardKind(kind) {}

    void SetUp() override
    {
        Tovel::imageFolder = kImages;
        ConfigureXilinx::imageFolder = kImages;
        SyncProcInterface::imageFolder = kImages;
        std::string drivers = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(drivers);
        morva::test::ChildProcess make({"/usr/bin/python3", MORVA_SOURCE_DIR "/scripts/make_card_images.py", drivers});
        ASSERT_EQ(make.Wait(), 0) << make.Output();

        std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        ASSERT_NO_FATAL_FAILURE(disk.Format(devices + "/a.img"));
        std::vector<int> lengths;
        for (int i = 0; i < 30; ++i)
            lengths.push_back(2 + i % 5);
        ASSERT_NO_FATAL_FAILURE(disk.MakeFiles(lengths));

        std::ofstream(platform::UnitConfigPath())
            << "card_kind = " << cardKind << "\ncard_count = 1\ncard_clock = stepped\nsync_card = 1\nhost_bus = 1\n"
            << "disk_count = 1\ndisk0_image = a.img\ndisk0_size_mb = " << kSectors * 512 / (1024 * 1024)
            << "\ndisk0_target = 0\n";
        ASSERT_GT(sim::Unit::Build([](const std::string &) {}), 0);

        M_BusyStatus = new RunningAverage(16);
        RealRI8B::InitHardware();
        ASSERT_NE(theStorage, nullptr);
        ASSERT_NE(theAudio, nullptr);
        EXPECT_EQ(theAudio->SampleSize(24), err::NoError);
        ASSERT_EQ(theStorage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw"), 0);
        EXPECT_EQ(theStorage->SetClusterSize(0, int(kClusterBytes / 512), 0, 1), err::NoError);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return Plane()->InterruptWaiters() == 1; }));

        engine = std::make_unique<SongEngine>(disk);
        engine->Initialize();
        engine->Playback(kTracks);
    }
    void TearDown() override
    {
        StopPump();
        if (engine)
            for (int t = 0; t < kTracks; ++t)
                (void)engine->SetRegionList(t, nullptr);
        engine.reset();
        RealRI8B::Quit();
        sim::Unit::Remove();
        Tovel::imageFolder = "drivers";
        ConfigureXilinx::imageFolder = "drivers";
        SyncProcInterface::imageFolder = "drivers";
    }

    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    std::shared_ptr<sim::ProCard> Pro()
    {
        return std::dynamic_pointer_cast<sim::ProCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/pellucorpro/1"));
    }
    // What the tests read of either kind of card.
    std::shared_ptr<sim::HostPlaneCard> Plane()
    {
        if (auto card = Card())
            return card;
        return Pro();
    }
    bool Rolling() { return Card() ? Card()->Transport().rolling : Pro()->Running(); }
    bool StepCard(int64_t samples) { return Card() ? Card()->Step(samples) : Pro()->Step(samples); }

    // Track t's song: four regions of the pattern files with gaps between,
    // from `base` on, laid as the edit rules keep a region list: a region's
    // first and last cluster pieces at least 85% of a cluster, gaps whole
    // clusters. Every play-list entry is then longer than a card period, so
    // a period crosses at most one entry's end.
    void LaySong(long long base)
    {
        for (int t = 0; t < kTracks; ++t) {
            auto list = std::make_unique<RegionList>(10);
            long long at = base + 3008 * (t % 5) + 32 * t;
            for (int r = 0; r < 4; ++r) {
                unsigned long file = (unsigned long)(1 + (t * 4 + r) % 30);
                const long long clusters = (long long)disk.files[file - 1].clusters.size();
                const long long offset = 64 * ((t * 7 + r * 3) % 25);
                const long long k = 2 + (t + r) % (clusters - 1);
                const long long length = k * spc() - offset - 64 * ((t + 3 * r) % 21);
                Piece p{at, length, offset, file};
                list->AddTail(
                    new Region(SampleNumber(p.start), FileID(p.file), SampleNumber(p.offset), SampleNumber(p.length)),
                    DelRegion);
                pieces[size_t(t)].push_back(p);
                at += length + spc() * (1 + (t + r) % 2);
            }
            songEnd = std::max(songEnd, at);
            (void)engine->SetRegionList(t, list.get());
            lists.push_back(std::move(list));
        }
    }
    long long spc() const { return (long long)disk.samplesPerCluster; }

    // Track t's song with a region shorter than a card period between two
    // one-cluster gaps: a long region, a gap, the short one, a gap, a long
    // one. A period then holds the short region whole, crossing two
    // entries' ends.
    void LayShortSong(long long base, long long shortLength)
    {
        for (int t = 0; t < kTracks; ++t) {
            auto list = std::make_unique<RegionList>(10);
            long long at = base + 577 * t;
            const Piece pieces3[3] = {
                {at, 2 * spc() - 320, 64 * (t % 5), (unsigned long)(1 + t % 30)},
                {at + 3 * spc() - 320, shortLength, 1000 + 64 * t, (unsigned long)(1 + (t + 7) % 30)},
                {at + 4 * spc() - 320 + shortLength, 2 * spc() - 64, 0, (unsigned long)(1 + (t + 13) % 30)},
            };
            for (const Piece &p : pieces3) {
                list->AddTail(
                    new Region(SampleNumber(p.start), FileID(p.file), SampleNumber(p.offset), SampleNumber(p.length)),
                    DelRegion);
                pieces[size_t(t)].push_back(p);
            }
            songEnd = std::max(songEnd, pieces3[2].start + pieces3[2].length);
            (void)engine->SetRegionList(t, list.get());
            lists.push_back(std::move(list));
        }
    }

    // Every track plays one long region of the longest file over the whole
    // stretch, from `base` (track t 64 t samples later); answers the
    // longest file's length. Only a slip then moves a track's material.
    long long LayLongRegions(long long base)
    {
        unsigned long longest = 1;
        for (unsigned long f = 1; f <= disk.files.size(); ++f)
            if (disk.files[f - 1].clusters.size() > disk.files[longest - 1].clusters.size())
                longest = f;
        const long long length = (long long)disk.files[longest - 1].clusters.size() * spc();
        for (int t = 0; t < kTracks; ++t) {
            auto list = std::make_unique<RegionList>(10);
            const Piece p{base + 64 * t, length - 64 * t, 64 * t, longest};
            list->AddTail(
                new Region(SampleNumber(p.start), FileID(p.file), SampleNumber(p.offset), SampleNumber(p.length)),
                DelRegion);
            pieces[size_t(t)].push_back(p);
            (void)engine->SetRegionList(t, list.get());
            lists.push_back(std::move(list));
        }
        return length;
    }
    // Cued at `cue`, going forward with the output captured, one period
    // played and the controller playing, as the play command leaves it;
    // answers where the card stands.
    long long RollLong(long long cue, long long end)
    {
        engine->Valid(0, end / 64 * 64);
        Card()->SetCapture(true);
        EXPECT_EQ(engine->Cue(SampleNumber(cue)), 0);
        EXPECT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
        Step();
        controller.State(Controller::Playing, 0);
        return Card()->Transport().position;
    }
    // Each track's capture since `cue`: the model up to a period boundary
    // at or after `slipAt`, and from there the material moved by the
    // track's slip, sample for sample; a track with no slip the model
    // throughout.
    template <class SlipOf>
    void ExpectSlipped(long long cue, long long slipAt, long long end, SlipOf slipOf)
    {
        const long long played = (long long)Card()->Capture(0).size() / 3;
        ASSERT_LT(cue + played + 480, end - 64 * kTracks) << "the stretch lies inside every region";
        for (int t = 0; t < kTracks; ++t) {
            SCOPED_TRACE(t);
            const std::vector<unsigned char> got = Card()->Capture(t);
            ASSERT_EQ((long long)got.size(), played * 3);
            const std::vector<unsigned char> plain = ModelBytes(t, cue, played, 1);
            const int slip = slipOf(t);
            if (slip == 0) {
                EXPECT_TRUE(got == plain);
                continue;
            }
            size_t same = 0;
            while (same < got.size() && got[same] == plain[same])
                ++same;
            const long long from = (long long)same / 3;
            ASSERT_LT(from, played) << "the slip shows in the output";
            EXPECT_GE(from, slipAt - cue);
            EXPECT_EQ(from % Audio::BufferSamples(), 0) << "on a period boundary";
            // Judged to the end of what was played, over the file's
            // cluster boundaries after the slip: the ring of cluster
            // buffers must go on loading each cluster in turn.
            const Piece &p = pieces[size_t(t)].front();
            const long long fileFrom = p.offset + (cue + from + slip - p.start);
            const long long fileTo = p.offset + (cue + played + slip - p.start);
            EXPECT_GE(fileTo / spc() - fileFrom / spc(), 2) << "two cluster boundaries to judge";
            const std::vector<unsigned char> want = ModelBytes(t, cue + from + slip, played - from, 1);
            size_t bad = 0;
            while (bad < want.size() && got[size_t(from * 3) + bad] == want[bad])
                ++bad;
            EXPECT_EQ(bad, want.size()) << "shifted from sample " << from << ", differs from sample "
                                        << from + (long long)bad / 3;
        }
    }

    // The model: what track t plays at timeline sample s.
    uint32_t Model(int t, long long s) const
    {
        for (const Piece &p : pieces[size_t(t)])
            if (s >= p.start && s < p.start + p.length)
                return uint32_t(PatternDisk::Pattern(p.file, p.offset + (s - p.start))) & 0xFFFFFF;
        return 0;
    }
    std::vector<unsigned char> ModelBytes(int t, long long from, long long count, int direction) const
    {
        std::vector<unsigned char> out;
        for (long long k = 0; k < count; ++k) {
            uint32_t v = Model(t, direction == 1 ? from + k : from - 1 - k);
            out.push_back((unsigned char)(v & 0xFF));
            out.push_back((unsigned char)((v >> 8) & 0xFF));
            out.push_back((unsigned char)((v >> 16) & 0xFF));
        }
        return out;
    }

    // One period on the card's clock, then what the controller task and
    // the timer thread do meanwhile: the card messages (the play streams
    // answer the requests for more lists), the status poll, the heartbeat.
    void Step()
    {
        ASSERT_NO_FATAL_FAILURE(RollPeriod());
        if (!timerOnThread.load())
            engine->TimerThread();
        (void)engine->Tick();
    }
    // The card's period and the card messages it brings, nothing more.
    void RollPeriod()
    {
        auto card = Plane();
        const uint64_t before = card->Periods();
        ASSERT_TRUE(StepCard(Audio::BufferSamples()));
        if (card->Periods() > before) {
            ASSERT_TRUE(morva::test::WaitUntil(
                [&] { return card->RecordsTaken() == card->Periods() && card->InterruptWaiters() == 1; },
                std::chrono::seconds(20)));
        }
        ASSERT_TRUE(morva::test::TransfersDone(*theStorage));
        (void)RealRI8B::ProcessAudioMessages();
    }

    // What the runtime's timer and the card do while the test thread
    // waits inside the engine: the card rolls on for at most `periods`
    // periods, the timer routine runs throughout.
    void StartPump(int periods)
    {
        pumping = true;
        pump = std::thread([this, periods] {
            auto card = Card();
            for (int stepped = 0; pumping.load();) {
                if (stepped < periods && card->Transport().rolling) {
                    const uint64_t before = card->Periods();
                    if (!card->Step(Audio::BufferSamples()))
                        break;
                    ++stepped;
                    if (card->Periods() > before &&
                        !morva::test::WaitUntil(
                            [&] { return card->RecordsTaken() == card->Periods() && card->InterruptWaiters() == 1; },
                            std::chrono::seconds(20)))
                        break;
                }
                engine->TimerThread();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopPump()
    {
        pumping = false;
        if (pump.joinable())
            pump.join();
    }

    // The runtime's timer routine on its own thread, as in the running
    // program: a stop the controller makes from inside a card report (the
    // end of material) waits for it.
    void StartTimerThread()
    {
        timerOnThread = true;
        timer = std::thread([this] {
            while (timerOnThread.load()) {
                engine->TimerThread();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopTimerThread()
    {
        timerOnThread = false;
        if (timer.joinable())
            timer.join();
    }

    // Plays from `cue` in `direction` until the cards stop; the number of
    // samples each track put out.
    long long PlayToTheEnd(long long cue, int direction)
    {
        auto card = Plane();
        card->SetCapture(true);
        EXPECT_EQ(engine->Cue(SampleNumber(cue)), 0);
        EXPECT_EQ(engine->Go(direction, 0xFFFFFFFFul), 0);
        StartTimerThread();
        // Every period of the song, and some.
        const long long periods = std::max(songEnd, cue) / Audio::BufferSamples() + 200;
        for (long long guard = 0; guard < periods && (guard < 2 || Rolling()); ++guard) {
            Step();
            if (HasFatalFailure()) {
                StopTimerThread();
                return 0;
            }
        }
        StopTimerThread();
        EXPECT_FALSE(Rolling());
        // The heartbeats after the stop.
        for (int i = 0; i < 3; ++i)
            Step();
        return (long long)card->Capture(0).size() / 3;
    }

    void PlayReverse(long long base, long long cue)
    {
        const long long first = base / 64 * 64;
        engine->Valid(first, songEnd / 64 * 64 + 64 * 64);
        morva::test::LogCapture log;
        const long long played = PlayToTheEnd(cue, 0);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Plane()->LateBuffers(), 0u);
        EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
        // The cards stop at the engine's limit, its margin inside the
        // first valid sample (a few of the audio-only card's long periods;
        // many of the Pro card's short ones).
        EXPECT_GT(played, cue - first - std::max<long long>(4 * Audio::BufferSamples(), kLimitMargin));
        EXPECT_LE(played, cue - first);
        for (int t = 0; t < kTracks; ++t) {
            std::vector<unsigned char> got = Plane()->Capture(t);
            ASSERT_EQ((long long)got.size(), played * 3) << "track " << t;
            std::vector<unsigned char> want = ModelBytes(t, cue, played, 0);
            size_t bad = 0;
            while (bad < got.size() && got[bad] == want[bad])
                ++bad;
            EXPECT_EQ(bad, got.size()) << "track " << t << " differs from sample " << bad / 3;
        }
        // The stop at the limit leaves the transport at the first valid
        // sample, as the end-of-material report would.
        EXPECT_EQ((long long)engine->CurSample(), first);
        EXPECT_EQ((long long)controller.CurSample(), first);
    }

    int EndOfTapeCalls()
    {
        int n = 0;
        for (const auto &c : controller.Calls())
            n += c.name == "AsyncEndOfTape" ? 1 : 0;
        return n;
    }

    // The most the engine's stop limit lies inside the valid range.
    static constexpr long long kLimitMargin = 2048;
    const char *cardKind;
    std::atomic<bool> timerOnThread{false};
    std::thread timer;
    std::atomic<bool> pumping{false};
    std::thread pump;
    morva::test::ScopedUnitHome home;
    PatternDisk disk{kClusterBytes, kSectors};
    // Slips of up to 2,400 samples are made in real time.
    windtest::SlipController controller{4800};
    std::unique_ptr<SongEngine> engine;
    std::vector<std::unique_ptr<RegionList>> lists;
    std::vector<Piece> pieces[kTracks];
    long long songEnd = 0;
};

TEST_F(PlaySong, ForwardPlaysEveryTrackByteExactToTheEndOfMaterial)
{
    const long long base = 100000, cue = base + 1234;
    LaySong(base);
    const long long last = songEnd / 64 * 64;
    engine->Valid(0, last);
    morva::test::LogCapture log;
    const long long played = PlayToTheEnd(cue, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
    // The cards stop at the engine's margin before the last valid sample.
    EXPECT_GT(played, last - cue - 4 * Audio::BufferSamples());
    EXPECT_LE(played, last - cue);
    for (int t = 0; t < kTracks; ++t) {
        std::vector<unsigned char> got = Card()->Capture(t);
        ASSERT_EQ((long long)got.size(), played * 3) << "track " << t;
        std::vector<unsigned char> want = ModelBytes(t, cue, played, 1);
        size_t bad = 0;
        while (bad < got.size() && got[bad] == want[bad])
            ++bad;
        EXPECT_EQ(bad, got.size()) << "track " << t << " differs from sample " << bad / 3;
    }
    // The cards' stop at the limit reaches the controller as ready (the
    // engine's "force an instant pause"); its stop ends play there, inside
    // the margin before the last valid sample, and wins the race with the
    // heartbeat's end-of-material report. The transport still stands at
    // the end of the material, for the engine and the controller alike.
    int ready = 0;
    for (const auto &c : controller.Calls())
        ready += c.name == "AsyncReady" ? 1 : 0;
    EXPECT_EQ(ready + EndOfTapeCalls(), 1);
    EXPECT_EQ(controller.State(), Controller::Stopped);
    EXPECT_EQ((long long)engine->CurSample(), last);
    EXPECT_EQ((long long)controller.CurSample(), last);
    EXPECT_EQ(engine->EndOfTapeMode(), RealRI8B::NoPausing);
    // A go from the end meets it at once: nothing rolls, and the
    // controller hears of it.
    const uint64_t periods = Card()->Periods();
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_FALSE(Card()->Transport().rolling);
    EXPECT_EQ(Card()->Periods(), periods);
    EXPECT_EQ(Card()->Capture(0).size(), size_t(played * 3));
}

// The order a loaded machine can give the end of the material: the timer
// routine's status read that first sees the cards stopped at the limit
// comes before the engine has heard of that stop (no pausing mode yet), and
// the routine runs no more before the stop that answers it completes. That
// read alone must leave the engine where the cards stopped, not where they
// stood a period earlier; the stop then puts the transport at the end.
TEST_F(PlaySong, TheReadThatFirstSeesTheLimitStopTakesTheStopPosition)
{
    const long long base = 100000, cue = base + 1234;
    LaySong(base);
    const long long last = songEnd / 64 * 64;
    engine->Valid(0, last);
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    // Period by period, the timer routine once after each period's card
    // messages, until its read sees the cards stopped; the report that
    // read queues is left unread.
    const long long periods = songEnd / Audio::BufferSamples() + 200;
    for (long long guard = 0; guard < periods; ++guard) {
        ASSERT_NO_FATAL_FAILURE(RollPeriod());
        engine->TimerThread();
        if (!Rolling())
            break;
        (void)engine->Tick();
    }
    ASSERT_FALSE(Rolling());
    EXPECT_EQ(engine->PausingMode(), RealRI8B::NoPausing) << "the engine has not heard of the stop yet";
    const long long stopped = Card()->Transport().position;
    EXPECT_LT(stopped, last);
    EXPECT_GT(stopped, last - kLimitMargin);
    EXPECT_NE((stopped - cue) % Audio::BufferSamples(), 0) << "the cards stopped inside a period";
    EXPECT_EQ((long long)engine->CurSample(), stopped);
    EXPECT_EQ((long long)controller.CurSample(), stopped);
    // The stop report reaches the controller, whose stop waits for the
    // timer routine (on its own thread from here on).
    StartTimerThread();
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    StopTimerThread();
    EXPECT_EQ(controller.State(), Controller::Stopped);
    EXPECT_EQ((long long)engine->CurSample(), last);
    EXPECT_EQ((long long)controller.CurSample(), last);
}

// A stop in the middle of the song: the cards stop at once, and the wait
// completes through their stop report, the timer routine (run here on its
// own thread, as the runtime's timer runs it) and the pause event; what
// was played up to the stop is the model.
TEST_F(PlaySong, PauseAndWaitStopsMidSong)
{
    const long long base = 100000, cue = base + 1234;
    LaySong(base);
    engine->Valid(0, songEnd / 64 * 64);
    auto card = Card();
    card->SetCapture(true);
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    std::atomic<bool> done{false};
    std::thread timer([&] {
        while (!done.load()) {
            engine->TimerThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int rc = engine->PauseAndWait(SampleNumber::Immediate());
    done = true;
    timer.join();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(card->Transport().rolling);
    EXPECT_EQ(engine->PausingMode(), RealRI8B::NoPausing);
    const long long played = (long long)card->Capture(0).size() / 3;
    EXPECT_GE(played, 4 * Audio::BufferSamples());
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(card->Capture(t) == ModelBytes(t, cue, played, 1)) << "track " << t;
}

// A slip of one track beyond the real-time limit while the song rolls:
// the engine takes the track off line until the pending slip sample, cues
// its streams again from their slipped lists and the cards put it back at
// that sample. From there on the track plays its song shifted by the slip;
// before the slip and on every other track the output stays the model, and
// the controller hears that the slip is complete once the position passes
// the pending sample.
TEST_F(PlaySong, ASlipBeyondTheLimitPlaysShiftedFromThePendingSample)
{
    const long long base = 100000, cue = base + 1234;
    const int slipped = 5, count = 3000;
    LaySong(base);
    engine->Valid(0, songEnd / 64 * 64);
    auto card = Card();
    card->SetCapture(true);
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    const long long slipAt = card->Transport().position;

    PhysicalChannelMask one;
    one.SetTrack(slipped);
    morva::test::LogCapture log;
    StartPump(2);
    const int rc = engine->Slip(one, count);
    StopPump();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(log.Count("CUEING SLIP TIMEOUT"), 0) << log.Text();
    EXPECT_EQ(engine->TrackSlip(slipped), 0);  // beyond the limit: no real-time account
    const long long pending = (long long)engine->PendingSlipSample();
    ASSERT_GT(pending, slipAt);
    EXPECT_EQ(controller.SlipCompletes(), 0);

    while (card->Transport().position < pending + 2 * Audio::BufferSamples())
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_EQ(controller.SlipCompletes(), 1);
    EXPECT_EQ((long long)engine->PendingSlipSample(), 0);
    EXPECT_EQ(Card()->LateBuffers(), 0u);

    const long long played = (long long)card->Capture(0).size() / 3;
    ASSERT_GT(played, pending - cue);
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        const std::vector<unsigned char> got = card->Capture(t);
        ASSERT_EQ((long long)got.size(), played * 3);
        if (t != slipped) {
            EXPECT_TRUE(got == ModelBytes(t, cue, played, 1));
            continue;
        }
        // Unchanged up to the slip, shifted from the pending sample on.
        const size_t from = size_t(pending - cue) * 3;
        const std::vector<unsigned char> wantBefore = ModelBytes(t, cue, slipAt - cue, 1);
        EXPECT_TRUE(std::equal(wantBefore.begin(), wantBefore.end(), got.begin())) << "before the slip";
        const std::vector<unsigned char> wantAfter = ModelBytes(t, pending + count, played - (pending - cue), 1);
        size_t bad = 0;
        while (from + bad < got.size() && got[from + bad] == wantAfter[bad])
            ++bad;
        EXPECT_EQ(from + bad, got.size()) << "shifted output differs from sample " << (from + bad) / 3;
    }
}

// The controller's slips on the rolling song: tracks 1 and 2 by +100 and
// track 3 by -50, handed to the engine by the heartbeat's slip step. Each
// track plays one long region that covers the whole stretch, so only the
// slip moves its material: from a period boundary after the hand-over each
// slipped track plays its material moved by exactly its slip, sample for
// sample; before it, and on every other track, the output stays the model.
TEST_F(PlaySong, ControllerSlipsMoveOnlyTheirTracksByExactlyTheSlip)
{
    const long long base = 100000, cue = base + 1234;
    const long long length = LayLongRegions(base);
    const long long slipAt = RollLong(cue, base + length);
    ASSERT_FALSE(HasFatalFailure());

    LogicalChannelMask first, third;
    first.SetTrack(0);
    first.SetTrack(1);
    third.SetTrack(2);
    ASSERT_EQ(controller.NPESlip(first, 100), err::NoError);
    ASSERT_EQ(controller.NPESlip(third, -50), err::NoError);
    morva::test::LogCapture log;
    controller.SlipAudio();
    EXPECT_TRUE(controller.PendingSlipMask().IsZero());
    EXPECT_LT(log.Text().find("sampleCount=ffffffceH"), log.Text().find("sampleCount=00000064H")) << log.Text();
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    ExpectSlipped(cue, slipAt, base + length, [](int t) { return t < 2 ? 100 : t == 2 ? -50 : 0; });
}

// A project saved with slips and read back: the song file keeps track 6 slipped by +3000
// samples (beyond the real-time limit: the stopped engine
// cues again) and track 3 by -100 (made in real time on the cued engine).
// Once the song's lists are handed to the engine, as a load does, its
// slips are pending and the heartbeat's slip step hands them over before
// the play: from the first sample on each slipped track plays its
// material moved by exactly its slip, every other track the model.
TEST_F(PlaySong, ASlipReadBackWithTheSongPlaysOnceTheListsAreHandedOver)
{
    constexpr int kFar = 5, kNear = 2, kFarSlip = 3000, kNearSlip = -100;
    // The song saved with its slips and read back as a project load reads
    // it: its stored slips are back, nothing is pending yet. The file says
    // 24-bit audio, as the laid material is: reading a song sets the
    // engine's sample size from the file's audio format.
    {
        ::Song saved(SampleNumber(0), 0, "T");
        saved.AudioFormat(2);
        saved.SlipSample(kFar, kFarSlip);
        saved.SlipSample(kNear, kNearSlip);
        TextFileStream out(disk.vol.get(), "\\SONG.PRJ", 292, FileStream::kWrite);
        ASSERT_EQ(out.Open(), 0);
        ASSERT_EQ(saved.Export(&out, 48, 0, 1, 99), 0);
        ASSERT_EQ(out.Close(), 0);
    }
    {
        TextFileStream in(disk.vol.get(), "\\SONG.PRJ", 292, FileStream::kRead);
        ASSERT_EQ(in.Open(), 0);
        ASSERT_EQ(controller.TheSong().Import(&in, 48, 0, -1, 99), 0);
    }
    ::Song &song = controller.TheSong();
    ASSERT_EQ(song.SlipSample(kFar), kFarSlip);
    ASSERT_EQ(song.SlipSample(kNear), kNearSlip);
    EXPECT_TRUE(controller.PendingSlipMask().IsZero());

    // The song's lists are the laid ones while the test runs (its own go
    // back before it is destroyed); each is handed to the engine as a load
    // hands them.
    const long long base = 100000, cue = base + 1234;
    const long long length = LayLongRegions(base);
    struct Lent {
        ::Song &song;
        std::vector<RegionList *> own;
        ~Lent()
        {
            for (size_t t = 0; t < own.size(); ++t)
                song.RegionList(int(t), own[t]);
        }
    } lent{song, {}};
    for (int t = 0; t < kTracks; ++t) {
        lent.own.push_back(lent.song.RegionList(t));
        lent.song.RegionList(t, lists[size_t(t)].get());
        controller.HandEngineList(t);
    }
    EXPECT_EQ(controller.PendingSlip(kFar), kFarSlip);
    EXPECT_EQ(controller.PendingSlip(kNear), kNearSlip);

    engine->Valid(0, (base + length) / 64 * 64);
    Card()->SetCapture(true);
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    morva::test::LogCapture log;
    controller.SlipAudio();
    EXPECT_TRUE(controller.PendingSlipMask().IsZero());
    EXPECT_NE(log.Text().find("sampleCount=00000bb8H"), std::string::npos) << log.Text();
    EXPECT_EQ((long long)engine->CurSample(), cue);
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    ASSERT_NO_FATAL_FAILURE(Step());
    controller.State(Controller::Playing, 0);
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    ExpectSlipped(cue, cue, base + length, [&](int t) { return t == kFar ? kFarSlip : t == kNear ? kNearSlip : 0; });
}

// The controller's slip of the whole transport while playing: +480
// samples through the slip-delta command, straight to the engine, moves
// every track's played material by exactly 480 samples from a period
// boundary on, and the engine's position with it.
TEST_F(PlaySong, ASlipDeltaWhilePlayingMovesEveryTrackByExactlyItsSamples)
{
    const long long base = 100000, cue = base + 1234;
    const long long length = LayLongRegions(base);
    const long long slipAt = RollLong(cue, base + length);
    ASSERT_FALSE(HasFatalFailure());

    const long long before = (long long)engine->CurSample();
    unsigned short wait = 0;
    ASSERT_EQ(controller.DoSlipDelta(480, 1, &wait), err::NoError);
    EXPECT_EQ((long long)engine->CurSample() - before, 480);
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    ExpectSlipped(cue, slipAt, base + length, [](int) { return 480; });
}

// An automatic pause sample: the go arms the card's pause slot there
// instead of the end-of-material limit, the cards stop exactly at it, and
// what was played up to it is the model.
TEST_F(PlaySong, AnAutomaticPauseStopsTheCardsAtItsSample)
{
    const long long base = 100000, cue = base + 1234;
    LaySong(base);
    engine->Valid(0, songEnd / 64 * 64);
    const long long pauseAt = (cue + 5 * Audio::BufferSamples()) / 64 * 64 + 640;
    auto card = Card();
    card->SetCapture(true);
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    ASSERT_EQ(engine->Pause(SampleNumber(pauseAt), 0), 0);
    ASSERT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
    const sim::CrossfadeSlot slot = card->Slot(PellucorAO::PauseSlot);
    EXPECT_TRUE(slot.pending);
    EXPECT_EQ(slot.sample, pauseAt);
    StartTimerThread();
    for (int guard = 0; guard < 40 && card->Transport().rolling; ++guard) {
        Step();
        if (HasFatalFailure())
            break;
    }
    StopTimerThread();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(card->Transport().rolling);
    EXPECT_EQ(card->Transport().position, pauseAt);
    const long long played = (long long)card->Capture(0).size() / 3;
    EXPECT_EQ(played, pauseAt - cue);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(card->Capture(t) == ModelBytes(t, cue, played, 1)) << "track " << t;
}

// Played in reverse to the start of the material: every track's output is
// the model read backwards from the cue on, across every play-list entry (a
// reversed period, and the turn of direction at the cue, may cross several),
// byte for byte.
TEST_F(PlaySong, ReversePlaysEveryTrackByteExactToTheStartOfMaterial)
{
    LaySong(100000);
    PlayReverse(100000, songEnd - 4321);
}

// Cued inside a region: the first period after the turn holds audio.
TEST_F(PlaySong, ReverseFromInsideARegionPlaysByteExact)
{
    LaySong(100000);
    PlayReverse(100000, 200000);
}

// With the sample rate the start-up gives the engine, the timeline starts
// at song zero: a reverse play from just after it, over material on both
// sides of it, stops at its limit inside song zero and never plays past
// it; what played is the model. From song zero itself a reverse play does
// not start.
TEST_F(PlaySong, ReverseStopsAtSongZeroOnceTheRateIsSet)
{
    unsigned int status = 0;
    ASSERT_EQ(engine->SetSampleRate(48000, 48000, &status), err::NoError);
    const long long zero = SampleNumber::ZeroBias();
    EXPECT_EQ((long long)engine->FirstValidSample(), (long long)theAudio->EditBoundary(SampleNumber(zero), 0));
    LaySong(zero - 50000);
    const long long cue = zero + 20000;
    const long long played = PlayToTheEnd(cue, 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(Card()->Transport().position, zero);
    EXPECT_LE(played, cue - zero);
    EXPECT_GT(played, cue - zero - 4 * Audio::BufferSamples());
    EXPECT_GE((long long)engine->CurSample(), zero);
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(Card()->Capture(t) == ModelBytes(t, cue, played, 0)) << "track " << t;

    const uint64_t periods = Card()->Periods();
    ASSERT_EQ(engine->Cue(SampleNumber(zero)), 0);
    ASSERT_EQ(engine->Go(0, 0xFFFFFFFFul), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_FALSE(Card()->Transport().rolling);
    EXPECT_EQ(Card()->Periods(), periods);
}

// A region shorter than a card period: the period that holds it plays
// exactly its samples, then the gap after it, never what lies in its
// cluster past its end, and every later period stays in place.
TEST_F(PlaySong, ARegionShorterThanAPeriodPlaysExactlyItsSamples)
{
    const long long base = 100000, cue = base + 64;
    LayShortSong(base, 3000);
    const long long last = songEnd / 64 * 64;
    engine->Valid(0, last);
    morva::test::LogCapture log;
    const long long played = PlayToTheEnd(cue, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Card()->LateBuffers(), 0u);
    EXPECT_EQ(log.Count("ERROR"), 0) << log.Text();
    EXPECT_GT(played, last - cue - 4 * Audio::BufferSamples());
    for (int t = 0; t < kTracks; ++t) {
        std::vector<unsigned char> got = Card()->Capture(t);
        ASSERT_EQ((long long)got.size(), played * 3) << "track " << t;
        std::vector<unsigned char> want = ModelBytes(t, cue, played, 1);
        size_t bad = 0;
        while (bad < got.size() && got[bad] == want[bad])
            ++bad;
        EXPECT_EQ(bad, got.size()) << "track " << t << " differs from sample " << bad / 3;
    }
}

// The reverse cases on a Pro unit: its ring of two buffers of 64 samples
// plays the period before the cue first after the turn, then every period
// below it, byte-exact to the model on all 24 tracks.
class PlaySongPro : public PlaySong {
protected:
    PlaySongPro() : PlaySong("pro") {}
};

TEST_F(PlaySongPro, ReversePlaysEveryTrackByteExactToTheStartOfMaterial)
{
    LaySong(100000);
    PlayReverse(100000, songEnd - 4321);
}

TEST_F(PlaySongPro, ReverseFromInsideARegionPlaysByteExact)
{
    LaySong(100000);
    PlayReverse(100000, 200000);
}

}  // namespace
