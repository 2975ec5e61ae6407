/*
 * Drives CD_Player against a simulated drive and checks three things: the return codes, the log
 * text and what reached the drive. The player finds its drive through a device source set on the
 * class, so the source has to be installed before Init runs. DVD_status is a global that both the
 * tests and the player use. The tests write it directly to stage an open door or a drive that is
 * not ready. It and the device source outlive a single test, which is why they are put back at the
 * end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/CDDevice.h"
#include "shell/CDPlayer.h"
#include "sim/SimCDDrive.h"
#include "support/LogCapture.h"

namespace {

using platform::kCDDataTrack;

class CDPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A value left in this global by an earlier test could block Init below.
        DVD_status = 0;
        drive = std::make_shared<sim::SimCDDrive>();
        // Tracks 1 to 5; track 5 is a data track.
        drive->InsertDisc(1, {0, 0, 0, 0, kCDDataTrack});
        // The lambda holds its own shared_ptr copy, so the player gets the same drive object that
        // the tests inspect through the fixture.
        CD_Player::SetDeviceSource([d = drive] { return d; });
        player = std::make_unique<CD_Player>();
        // A fatal failure here makes the framework skip the test body, so the tests can rely on an
        // initialised player.
        ASSERT_EQ(0, player->Init());
    }
    void TearDown() override
    {
        // The player goes first, while its device source is still installed. Clearing the source
        // then drops the lambda's reference to the drive.
        player.reset();
        CD_Player::SetDeviceSource(nullptr);
        DVD_status = 0;
    }

    std::shared_ptr<sim::SimCDDrive> drive;
    // Held by pointer so that a test can destroy the player early and look at what remains.
    std::unique_ptr<CD_Player> player;
    // Constructed with the fixture, before SetUp, so it also captures what Init logs.
    morva::test::LogCapture log;
};

TEST_F(CDPlayerTest, SingletonFollowsTheObject)
{
    EXPECT_EQ(player.get(), theCD_Player);
    player.reset();
    EXPECT_EQ(nullptr, theCD_Player);
}

TEST_F(CDPlayerTest, EjectWithDoorOpenSendsNothingAndCloseLoads)
{
    // Only the flag says the door is open; the simulated drive was never told to eject. Eject must
    // therefore decide from DVD_status, report success and leave the drive alone.
    DVD_status = CD_Player::kDoorOpen;
    EXPECT_TRUE(player->DoorOpen());
    EXPECT_EQ(0, player->Eject());
    EXPECT_EQ(1, log.Count("CD_Player::Door already open."));
    EXPECT_EQ(0, drive->EjectCount());
    EXPECT_EQ(0, player->Close());
    EXPECT_EQ(1, drive->LoadCount());

    // Clearing the flag by hand makes the door count as closed. Close now only logs and the load
    // count stays at 1, while Eject gets through to the drive.
    DVD_status = 0;
    EXPECT_EQ(0, player->Close());
    EXPECT_EQ(1, log.Count("CD_Player::Door already closed."));
    EXPECT_EQ(1, drive->LoadCount());
    EXPECT_EQ(0, player->Eject());
    EXPECT_EQ(1, drive->EjectCount());
    EXPECT_TRUE(drive->DoorOpen());
}

TEST_F(CDPlayerTest, BlockingStateStopsEveryOperation)
{
    const long blocked = CD_Player::kNotReady;
    DVD_status = blocked;
    int first = 0, last = 0, l = 0, r = 0;
    // Wrapping each call in a std::function lets one loop cover different signatures and both Play
    // overloads. The index in the failure message counts from 0, so operation 0 is Init.
    const std::function<int()> ops[] = {
        [&] { return player->Init(); },
        [&] { return player->GetMediaStatus(); },
        [&] { return player->GetTracks(&first, &last); },
        [&] { return player->Play(1, 2); },
        [&] { return player->Play(1); },
        [&] { return player->PlayFrom(1); },
        [&] { return player->Pause(); },
        [&] { return player->Resume(); },
        [&] { return player->Stop(); },
        [&] { return player->CurrentTrack(); },
        [&] { return player->IsAudio(1); },
        [&] { return player->CheckMediaPresent(); },
        [&] { return player->GetVolume(&l, &r); },
        [&] { return player->SetVolume(1, 1); },
        [&] { return player->Mute(); },
        [&] { return player->UnMute(); },
        [&] { return player->Eject(); },
        [&] { return player->Close(); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
        EXPECT_EQ(static_cast<int>(blocked), ops[i]()) << "operation " << i;
    // These return bool and cannot hand back the blocking status, so they answer false instead.
    EXPECT_FALSE(player->IsPaused());
    EXPECT_FALSE(player->HasCompleted());
    EXPECT_EQ(0, drive->PlayCount());
    EXPECT_EQ(0, drive->EjectCount());
    // SetVolume(1, 1) would have left 1 here and Mute 0, so 255 shows that neither reached the
    // drive.
    EXPECT_EQ(255, drive->LeftVolume());
    EXPECT_FALSE(player->IsMuted());

    // Idle, no media, media changed and door open do not block.
    for (long s : {0L, CD_Player::kNoMedia, CD_Player::kMediaChanged, CD_Player::kDoorOpen}) {
        DVD_status = s;
        EXPECT_EQ(0, player->AccessBlocked());
    }
}

TEST_F(CDPlayerTest, PlayChecksTheTrackRange)
{
    EXPECT_EQ(-1, player->Play(3, 2));
    EXPECT_EQ(1, log.Count("CD_Player::Invalid track range"));
    // The disc has tracks 1 to 5, so 0 lies just below the range and 6 just above it.
    EXPECT_EQ(-1, player->Play(0, 2));
    EXPECT_EQ(-1, player->Play(2, 6));
    EXPECT_EQ(-1, player->PlayFrom(9));
    // The line end in the searched text keeps the "Invalid track range" messages from above out of
    // this count.
    EXPECT_EQ(1, log.Count("CD_Player::Invalid track\n"));
    EXPECT_EQ(0, drive->PlayCount());

    EXPECT_EQ(0, player->Play(2, 4));
    int t0, i0, t1, i1;
    // Reports start track, start index, end track and end index. Play(2, 4) gives 2/1 to 4/1, and
    // PlayFrom(3) below runs to the last track, 5.
    drive->LastPlay(&t0, &i0, &t1, &i1);
    EXPECT_EQ(2, t0);
    EXPECT_EQ(1, i0);
    EXPECT_EQ(4, t1);
    EXPECT_EQ(1, i1);
    EXPECT_EQ(0, player->PlayFrom(3));
    drive->LastPlay(&t0, &i0, &t1, &i1);
    EXPECT_EQ(3, t0);
    EXPECT_EQ(5, t1);
}

TEST_F(CDPlayerTest, PlayPauseResumeAndCompletion)
{
    ASSERT_EQ(0, player->Play(2));
    EXPECT_EQ(2, player->CurrentTrack());
    EXPECT_FALSE(player->IsPaused());
    ASSERT_EQ(0, player->Pause());
    EXPECT_TRUE(player->IsPaused());
    EXPECT_EQ(2, player->CurrentTrack());
    ASSERT_EQ(0, player->Resume());
    EXPECT_FALSE(player->IsPaused());
    // Lets the simulated play reach its end. The player then reports completion, and its current
    // track falls back to 0.
    drive->FinishPlay();
    EXPECT_TRUE(player->HasCompleted());
    EXPECT_EQ(0, player->CurrentTrack());
    ASSERT_EQ(0, player->Play(1));
    ASSERT_EQ(0, player->Stop());
    EXPECT_EQ(0, player->CurrentTrack());
    EXPECT_FALSE(player->IsPaused());
}

TEST_F(CDPlayerTest, TableOfContentsAndMedia)
{
    int first = 0, last = 0;
    ASSERT_EQ(0, player->GetTracks(&first, &last));
    EXPECT_EQ(1, first);
    EXPECT_EQ(5, last);
    // The answer has three values: 1 for audio, 0 for a data track and -1 for a track the disc
    // does not have.
    EXPECT_EQ(1, player->IsAudio(1));
    EXPECT_EQ(0, player->IsAudio(5));
    EXPECT_EQ(-1, player->IsAudio(6));
    EXPECT_EQ(1, log.Count("CD_Player::Track out of range"));
    EXPECT_EQ(1, player->CheckMediaPresent());
    drive->RemoveDisc();
    EXPECT_EQ(0, player->CheckMediaPresent());
    EXPECT_EQ(-1, player->GetTracks(&first, &last));
    EXPECT_EQ(-1, player->Play(1));
}

TEST_F(CDPlayerTest, VolumeIsClampedAndMuteRestoresTheFirstSavedVolume)
{
    // Each channel is clamped on its own to 0 to 255: 300 becomes 255 and -5 becomes 0.
    ASSERT_EQ(0, player->SetVolume(300, -5));
    EXPECT_EQ(255, drive->LeftVolume());
    EXPECT_EQ(0, drive->RightVolume());

    ASSERT_EQ(0, player->SetVolume(120, 80));
    ASSERT_EQ(0, player->Mute());
    EXPECT_TRUE(player->IsMuted());
    EXPECT_EQ(0, drive->LeftVolume());
    // The drive stands at 0/0 by now. Saving again would replace 120/80 with silence, and UnMute
    // would have nothing to restore.
    ASSERT_EQ(0, player->Mute());  // a second mute keeps the first saved volume
    ASSERT_EQ(0, player->UnMute());
    EXPECT_FALSE(player->IsMuted());
    int l = 0, r = 0;
    ASSERT_EQ(0, player->GetVolume(&l, &r));
    EXPECT_EQ(120, l);
    EXPECT_EQ(80, r);
    ASSERT_EQ(0, player->UnMute());  // not muted: nothing changes
    EXPECT_EQ(120, drive->LeftVolume());
}

TEST_F(CDPlayerTest, DeviceFailureLeavesItsErrorText)
{
    drive->FailWith(EIO);
    EXPECT_EQ(-1, player->Stop());
    // A refused read must leave the buffer as it was and must not use up the error, since the
    // larger buffer below still receives it.
    char small[20] = "unchanged";
    player->GetLastError(small, sizeof small);  // too short: nothing
    EXPECT_STREQ("unchanged", small);
    char text[81];
    player->GetLastError(text, sizeof text);
    EXPECT_STREQ(std::strerror(EIO), text);
    EXPECT_GE(log.Count(std::string("CD_Player: ") + std::strerror(EIO)), 1);
    player->GetLastError(text, sizeof text);  // read once, then cleared
    EXPECT_STREQ("", text);
    player->GetLastError(nullptr, 80);
}

TEST(CDPlayerInit, MissingDriveFailsWithItsErrorText)
{
    DVD_status = 0;
    CD_Player::SetDeviceSource([] {
        // The player takes its error text from errno, so a source that returns no drive sets the
        // reason here.
        errno = ENODEV;
        return std::shared_ptr<platform::CDDevice>();
    });
    morva::test::LogCapture log;
    CD_Player player;
    EXPECT_EQ(-1, player.Init());
    char text[81];
    player.GetLastError(text, sizeof text);
    EXPECT_STREQ(std::strerror(ENODEV), text);
    // A unit without a drive says so once, as normal.
    EXPECT_EQ(log.Count(std::string("CD_Player: ") + std::strerror(ENODEV) + " (normal without a CD drive)"), 1);
    // Operations without a drive fail instead of touching anything.
    EXPECT_EQ(-1, player.Play(1));
    // These two answer 0, meaning no disc and no track, where Play reports the missing drive as
    // -1.
    EXPECT_EQ(0, player.CheckMediaPresent());
    EXPECT_EQ(0, player.CurrentTrack());
    CD_Player::SetDeviceSource(nullptr);
}

}  // namespace
