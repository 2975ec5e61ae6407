/*
 * Plays real files through SoundPlayer with SDL's audio driver set to "dummy" and checks how that
 * affects a CD_Player running on a simulated drive. For every test the fixture builds the drive,
 * hands it to CD_Player through the device source, and only then creates and initialises the
 * player. Sounds are generated by sox or written by hand into a temporary folder. Results are
 * judged by return codes, progress, the drive's volume and the captured log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/ProgramRunner.h"
#include "platform/Status.h"
#include "shell/CDPlayer.h"
#include "shell/SoundPlayer.h"
#include "sim/SimCDDrive.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

class SoundPlayerTest : public testing::Test {
protected:
    // The last argument 0 keeps a driver already chosen in the environment.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    void SetUp() override
    {
        DVD_status = 0;
        drive = std::make_shared<sim::SimCDDrive>();
        drive->InsertDisc(1, {0, 0});
        // The lambda holds its own shared_ptr, so the drive lives at least until TearDown replaces
        // the source.
        CD_Player::SetDeviceSource([d = drive] { return d; });
        cd = std::make_unique<CD_Player>();
        ASSERT_EQ(0, cd->Init());
    }
    void TearDown() override
    {
        cd.reset();
        CD_Player::SetDeviceSource(nullptr);
    }

    // A sine tone made by sox.
    std::string Tone(const std::string &name, const char *seconds)
    {
        std::string path = dir / name;
        // The length goes to sox as text, in seconds. A failure is reported with EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        int rc = platform::ProgramRunner::Current().Run(
            {"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", path, "synth", seconds, "sine", "440"});
        EXPECT_EQ(0, rc) << "sox failed";
        return path;
    }

    morva::test::TempDir dir{"morva-sound"};
    std::shared_ptr<sim::SimCDDrive> drive;
    std::unique_ptr<CD_Player> cd;
    morva::test::LogCapture log;
};

TEST_F(SoundPlayerTest, PlaysAWavToTheEndMutingTheCD)
{
    std::string wav = Tone("tone.wav", "0.4");
    SoundPlayer player;
    EXPECT_EQ(&player, theSND_Player);
    ASSERT_EQ(0, player.PlaySound(wav.c_str()));
    EXPECT_TRUE(cd->IsMuted());
    EXPECT_EQ(0, drive->LeftVolume());

    int last = 0;
    bool wentBack = false;
    // Ten seconds for a 0.4 second tone: a player that never finishes fails the test instead of
    // hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.IsPlaying() && std::chrono::steady_clock::now() < deadline) {
        int p = player.SoundProgressPercent();
        if (p < last)
            wentBack = true;
        last = p;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(wentBack);
    // A sound that ran out by itself keeps reporting 100; StopSound is what brings it back to 0.
    EXPECT_EQ(100, player.SoundProgressPercent());
    player.StopSound();
    EXPECT_EQ(0, player.SoundProgressPercent());
    EXPECT_TRUE(cd->IsMuted());  // the CD stays muted until someone unmutes it
}

TEST_F(SoundPlayerTest, StopEndsALongSoundAtOnce)
{
    std::string wav = Tone("long.wav", "30");
    SoundPlayer player;
    ASSERT_EQ(0, player.PlaySound(wav.c_str()));
    EXPECT_TRUE(player.IsPlaying());
    player.SetVolume(0.5f);
    // A second sound replaces the first.
    ASSERT_EQ(0, player.PlaySound(wav.c_str()));
    EXPECT_TRUE(player.IsPlaying());
    // Below 50 means less than 15 of the 30 seconds, so the second sound began afresh.
    EXPECT_LT(player.SoundProgressPercent(), 50);
    player.StopSound();
    EXPECT_FALSE(player.IsPlaying());
    // Stopping with nothing playing has to be harmless.
    player.StopSound();
}

TEST_F(SoundPlayerTest, MissingOrInvalidFilesLeaveNoPlayer)
{
    SoundPlayer player;
    std::string missing = dir / "missing.wav";
    EXPECT_EQ(B_ENTRY_NOT_FOUND, player.PlaySound(missing.c_str()));
    EXPECT_EQ(1, log.Count("Couldn't find " + missing + "."));
    EXPECT_EQ(B_ENTRY_NOT_FOUND, player.PlaySound(nullptr));

    std::string text = dir / "notes.wav";
    std::ofstream(text) << "not a sound at all";
    // The file exists, yet the code is the same as for a missing one; only the log line tells the
    // two apart.
    EXPECT_EQ(B_ENTRY_NOT_FOUND, player.PlaySound(text.c_str()));
    EXPECT_EQ(1, log.Count(text + " not a valid sound file."));
    EXPECT_EQ(B_ENTRY_NOT_FOUND, player.PlaySound(dir.Path().c_str()));

    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(0, player.SoundProgressPercent());
    EXPECT_FALSE(cd->IsMuted());
}

}  // namespace

namespace {
// A 42-byte FLAC file: its stream header claims an hour of 8 channels at
// 384 kHz (44 GB of samples) and no audio follows.
std::string LyingFlacHeader()
{
    // The total is 1,382,400,000 samples per channel; 8 channels at 4 bytes a sample make the 44
    // GB.
    const uint64_t rate = 384000, channels = 8, bits = 24, total = rate * 3600;
    std::string s = "fLaC";
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    s += std::string("\x80\x00\x00\x22", 4);  // last block, STREAMINFO, 34 bytes
    s += std::string("\x10\x00\x10\x00", 4);  // block sizes 4096
    s += std::string(6, '\0');                // frame sizes unknown
    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits total.
    uint64_t packed = (rate << 44) | ((channels - 1) << 41) | ((bits - 1) << 36) | total;
    // Highest byte first, as FLAC stores its numbers.
    for (int i = 7; i >= 0; --i)
        s += char(uint8_t(packed >> (8 * i)));
    s += std::string(16, '\0');  // MD5
    return s;
}
}  // namespace

TEST_F(SoundPlayerTest, AHeaderClaimingAHugeSoundIsRefused)
{
    SoundPlayer player;
    std::string path = dir / "huge.flac";
    std::string header = LyingFlacHeader();
    ASSERT_EQ(header.size(), 42u);
    std::ofstream(path, std::ios::binary) << header;
    int st = player.PlaySound(path.c_str());
    EXPECT_NE(st, 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(1, log.Count(path + " is too long to play")) << log.Text();
}
