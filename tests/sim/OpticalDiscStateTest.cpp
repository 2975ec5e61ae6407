// The simulated optical drive's disc as a word: the state file's reader and
// writer, and the drive taking a new disc from the file the way a real one
// loads it (NOT READY, then UNIT ATTENTION), a file without a word logged
// and ignored, and a locked drive keeping its disc.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "support/TempHome.h"

namespace {

// Outcome of one SCSI command. The three sense fields stay 0 unless the status is 2, so a nonzero
// key also shows that the command ended in an error with sense data.
struct Answer {
    uint8_t status = 0, key = 0, asc = 0, ascq = 0;
};

// Sends `cdb` through the drive's raw SCSI control call. A refused command is still a successful
// call: Control returns 0 and the refusal shows only in the SCSI status. The copy has no bound of
// its own, so `cdb` must fit `r.command`; the tests pass six bytes.
Answer Ask(sim::DiskImageDevice &d, std::vector<uint8_t> cdb)
{
    uint8_t data[64] = {};
    uint8_t sense[32] = {};
    platform::RawScsiRequest r;
    std::copy(cdb.begin(), cdb.end(), r.command);
    r.length = uint8_t(cdb.size());
    r.data = data;
    r.dataLength = sizeof data;
    r.sense = sense;
    r.senseLength = sizeof sense;
    EXPECT_EQ(d.Control(platform::kRawScsiCommand, &r, sizeof r), 0);
    Answer a;
    a.status = r.scsiStatus;
    // Status 2 is CHECK CONDITION, the one case here in which the sense buffer is decoded.
    if (r.scsiStatus == 2) {
        a.key = platform::SenseKeyOf(sense);
        a.asc = platform::SenseCodeOf(sense);
        a.ascq = platform::SenseQualifierOf(sense);
    }
    return a;
}

// Not a pure query: the answers after a disc change depend on how many commands came before, so
// adding or dropping a call shifts the expected sequence.
Answer TestUnitReady(sim::DiskImageDevice &d) { return Ask(d, {0x00, 0, 0, 0, 0, 0}); }

int32_t MediaStatus(sim::DiskImageDevice &d)
{
    // Starts at a value that is not B_OK, so a call that leaves it unwritten can't pass for a
    // ready disc.
    int32_t status = -1;
    EXPECT_EQ(d.Control(platform::kGetMediaStatus, &status, sizeof status), 0);
    return status;
}

class DiscState : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/dvd.img";
        std::ofstream(image).put('\0');
        sim::DiskConfig c;
        c.image = image;
        c.sizeBytes = 1 << 20;
        // SCSI peripheral device type 5, a CD/DVD drive.
        c.type = 5;
        c.removable = true;
        c.sectorSize = 2048;
        drive = std::make_unique<sim::DiskImageDevice>(c);
        ASSERT_TRUE(drive->OpenImage());
        file = sim::DiscStatePath(image);
    }
    // Kept out of SetUp so that each test can write the first word before the drive starts
    // watching.
    void Watch()
    {
        drive->WatchDiscFile(file, [this](const std::string &line) { log.push_back(line); });
    }

    morva::test::ScopedUnitHome home;
    std::string image, file;
    std::unique_ptr<sim::DiskImageDevice> drive;
    std::vector<std::string> log;
};

TEST(DiscWords, EveryWordReadsBackAndOthersAreRefused)
{
    for (const std::string &word : sim::DiscWords()) {
        sim::DiscState s;
        // The blank in front and the CR LF behind must be dropped by the parser.
        ASSERT_TRUE(sim::ParseDiscWord(" " + word + "\r\n", &s)) << word;
        EXPECT_EQ(s.word, word);
        EXPECT_EQ(s.tray == sim::DiscState::Loaded, word != "none" && word != "open") << word;
        // A written disc is never blank; the four plain kinds are. The
        // rewritable discs that take a format are never blank either, and
        // only they may be unformatted.
        const bool takesFormat = word.rfind("dvd-ram", 0) == 0 || word.rfind("bd-re", 0) == 0;
        // So "dvd-r" is blank, "dvd-r:written" is not because of its colon, and "cd-da-open" is
        // not although it has none.
        EXPECT_EQ(s.disc.blank, word.find(':') == std::string::npos && word.rfind("cd-da", 0) != 0 && !takesFormat &&
                                    s.tray == sim::DiscState::Loaded)
            << word;
        EXPECT_EQ(s.disc.formatted, word.find(":unformatted") == std::string::npos) << word;
        EXPECT_EQ(s.disc.dvdBookType == 1 || s.disc.bdDiscType == "BDW", takesFormat) << word;
    }
    sim::DiscState s;
    // Wrong case, an empty suffix, a space for the colon, two words on two lines and a kind
    // without its required suffix all fail: the match is exact once the ends are trimmed.
    for (const char *bad : {"", "DVD-R", "dvd-r:", "dvd-r written", "cd-r\ncd-rw", "dvd-ram:", "bd-r"})
        EXPECT_FALSE(sim::ParseDiscWord(bad, &s)) << bad;
    EXPECT_FALSE(sim::WriteDiscStateFile("/nonexistent/folder/x.disc", "dvd-r"));
}

TEST_F(DiscState, ANewDiscAnswersNotReadyThenUnitAttentionThenReady)
{
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "none"));
    Watch();
    EXPECT_EQ(MediaStatus(*drive), B_DEV_NO_MEDIA);
    Answer a = TestUnitReady(*drive);
    EXPECT_EQ(a.key, 2);
    EXPECT_EQ(a.asc, 0x3A) << "no medium";

    ASSERT_TRUE(sim::WriteDiscStateFile(file, "dvd-r"));
    // Nothing tells the drive of the new file; this command finds it. The load then takes one
    // command per stage: 2/04/01 (becoming ready), 6/28 (medium may have changed), then good
    // status.
    a = TestUnitReady(*drive);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.key, 2);
    EXPECT_EQ(a.asc, 0x04);
    EXPECT_EQ(a.ascq, 0x01);
    a = TestUnitReady(*drive);
    EXPECT_EQ(a.key, 6);
    EXPECT_EQ(a.asc, 0x28);
    EXPECT_EQ(TestUnitReady(*drive).status, 0);
    EXPECT_EQ(drive->Disc().dvdBookType, 2);
    EXPECT_TRUE(drive->Disc().blank);
    EXPECT_EQ(MediaStatus(*drive), B_OK);

    // The tray opened from the file.
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "open"));
    // The media status call picks up the changed file by itself, with no SCSI command before it.
    EXPECT_EQ(MediaStatus(*drive), platform::kMediaDoorOpen);
    EXPECT_TRUE(drive->DoorOpen());
    EXPECT_TRUE(log.empty());
}

TEST_F(DiscState, AFileWithoutAWordIsLoggedAndTheDiscStays)
{
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "cd-da-open"));
    Watch();
    EXPECT_EQ(TestUnitReady(*drive).status, 0) << "the disc the unit starts with is ready";
    // An unknown word, an overlong text, and a word behind two NULs. The explicit length 7 (2 + 5)
    // keeps those NULs; without it the string would end at the first and be empty.
    for (std::string text : {std::string("blu-ray\n"), std::string(5000, 'x'), std::string("\0\0dvd-r", 7)}) {
        // Written beside the state file and renamed over it, so the drive finds the whole new text
        // at once.
        std::ofstream(file + ".new", std::ios::binary) << text;
        ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
        log.clear();
        EXPECT_EQ(TestUnitReady(*drive).status, 0);
        EXPECT_EQ(drive->Disc().mediumType, 18) << "still the open audio CD";
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("no disc state word"), std::string::npos) << log[0];
        EXPECT_EQ(TestUnitReady(*drive).status, 0);
        EXPECT_EQ(log.size(), 1u) << "one line per change of the file, not per command";
    }
}

TEST_F(DiscState, ALockedDriveKeepsItsDiscUntilUnlocked)
{
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "dvd-r"));
    Watch();
    // Bit 0 of byte 4 is the prevent flag; the same command with 0 there unlocks the drive.
    EXPECT_EQ(Ask(*drive, {0x1E, 0, 0, 0, 0x01, 0}).status, 0);  // PREVENT MEDIUM REMOVAL
    ASSERT_TRUE(drive->RemovalPrevented());
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "none"));
    EXPECT_EQ(TestUnitReady(*drive).status, 0);
    EXPECT_EQ(MediaStatus(*drive), B_OK);
    // A burned disc is the same disc: it is taken while locked.
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "dvd-r:written"));
    // The written disc goes through the same two loading stages as a new one, even under the lock.
    EXPECT_EQ(TestUnitReady(*drive).key, 2);
    EXPECT_EQ(TestUnitReady(*drive).key, 6);
    EXPECT_FALSE(drive->Disc().blank);
    ASSERT_TRUE(sim::WriteDiscStateFile(file, "none"));
    EXPECT_EQ(Ask(*drive, {0x1E, 0, 0, 0, 0x00, 0}).status, 0);  // ALLOW MEDIUM REMOVAL
    // The "none" written under the lock was held back, not dropped: it takes effect without the
    // file being written again.
    EXPECT_EQ(MediaStatus(*drive), B_DEV_NO_MEDIA) << "taken out once the drive is unlocked";
}

}  // namespace
