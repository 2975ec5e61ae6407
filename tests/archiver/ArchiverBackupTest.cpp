// Whole backups through the archiver's requests, sent as the backup
// dialogs send them (Reset, Backup, Confirm(1), Ready, then Set until
// IDLE, marking the next project before each Set as the dialog's tick
// does): two projects of noise takes from the engine's save volume onto a
// removable disk image, judged by fsck.fat, mdir and mcopy (every take byte
// for byte), the sets' records and the catalog read back from the medium.
// Also the starts that refuse (a full catalog), the set number's wrap, a
// background backup's single set, the native format's folder and the
// switch to the broadcast-wave export, and a disk that fills in a set.
#include <gtest/gtest.h>

#include "WholeBackupFixture.h"

namespace {

// Two projects onto a blank removable disk in the data-set form: the disk
// is formatted as a backup disk, each project is one set, each set is
// recorded complete, and the catalog on the medium lists both.
TEST_F(WholeBackup, TwoProjectsOntoABlankDiskMakeTwoRecordedSets)
{
    BlankDisk();
    ASSERT_NO_FATAL_FAILURE(Start());
    LogCapture log;
    EXPECT_EQ(RunBackup(), (std::vector<int>{1, 2}));
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(engine.formats, 1);
    EXPECT_EQ(log.Count("Creating DISK #000"), 1) << log.Text();
    EXPECT_EQ(A().Catalog()->SetCount(), 2);
    EXPECT_EQ(A().DataSetNumber(), 2);
    EXPECT_EQ(standIns, "");

    Fsck();
    EXPECT_EQ(Mdir("::"), "::/!TAPE.000\n::/DSET00/\n::/DSET01/\n");
    // The image's disk is fixed as far as the file system manager knows,
    // so the sets carry no end marker.
    EXPECT_EQ(Mdir("::DSET00"), kSet00);
    EXPECT_EQ(Mdir("::DSET01"), "::/DSET01/00000021.snd\n::/DSET01/DSET01.TXT\n::/DSET01/PROJ02.TXT\n");
    ExpectTakes(1, "::DSET00");
    ExpectTakes(2, "::DSET01");
    for (const char *record : {"::DSET00/DSET00.TXT", "::DSET01/DSET01.TXT"}) {
        const ::DataSet set = Record(record);
        EXPECT_EQ(set.TapeStatus(), 2) << record;
        EXPECT_EQ(set.TapeNumber(), 0) << record;
        EXPECT_EQ(set.BackupTime(), kBackupTime) << record;
    }
    EXPECT_TRUE(Record("::DSET00/DSET00.TXT").Projects()->GetProject(1)->IsDefined());
    EXPECT_FALSE(Record("::DSET00/DSET00.TXT").Projects()->GetProject(2)->IsDefined());
    EXPECT_TRUE(Record("::DSET01/DSET01.TXT").Projects()->GetProject(2)->IsDefined());

    // The catalog read back from the medium by a restore lists both sets
    // with their projects.
    ASSERT_EQ(Settle([&] { return A().Restore(0, 0xFFFFFFFFul); }), 0);
    ASSERT_EQ(A().Catalog()->SetCount(), 2) << Messages();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(A().Catalog()->SetNumber(i), i);
        EXPECT_TRUE(A().Catalog()->DataSet(i)->Projects()->GetProject(i + 1)->IsDefined()) << i;
    }
    EXPECT_EQ(A().Abort(), 0);
}

// After a backup that formatted its disk, the next backup onto a plain
// FAT32 disk of the same clusters marks that disk as a backup disk too.
TEST_F(WholeBackup, EachBackupMarksItsOwnDisk)
{
    BlankDisk();
    ASSERT_NO_FATAL_FAILURE(Start());
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(RunBackup(), std::vector<int>{1});
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    Fsck();

    // The first disk out, the second in.
    ASSERT_EQ(A().Reset(), 0);
    A().ResetDevice();
    archiveImage = dir / "second.img";
    ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(archiveImage, 32, 300, "-s 8"));
    Attach();
    A().Device(kArchiveID);
    A().AddProjectEntry(projectNames[2], 2, lastTracks[2], true);
    A().DataSet()->BackupTime(kBackupTime);
    EXPECT_EQ(RunBackup(), std::vector<int>{2});
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(engine.formats, 1);
    Fsck();
    EXPECT_EQ(Mdir("::"), "::/!TAPE.000\n::/DSET00/\n");
    ExpectTakes(2, "::DSET00");
}

// A background backup writes one set and ends IDLE.
TEST_F(WholeBackup, ABackgroundBackupEndsIdleAfterOneSet)
{
    BackupDisk(300, 100 * 1024);
    ASSERT_NO_FATAL_FAILURE(MountArchive());
    ASSERT_NO_FATAL_FAILURE(Start());
    A().BackgroundModeFlag(1);
    ASSERT_EQ(MarkNext(), 1);
    EXPECT_EQ(Settle([&] { return A().Backup(); }), 0);
    EXPECT_EQ(A().State(), Archiver::kIdle) << Messages();
    EXPECT_EQ(A().ErrorCode(), 0);
    EXPECT_EQ(A().Catalog()->SetCount(), 1);
    EXPECT_EQ(engine.formats, 0) << "a backup disk is appended to";
    Fsck();
    EXPECT_EQ(Mdir("::DSET00"), kSet00);
}

// The set number wraps at 99 in the data-set form before the folder is
// named, and the folder search skips the numbers in use.
TEST_F(WholeBackup, TheSetNumberWrapsBeforeTheFolderIsNamed)
{
    BackupDisk(300, 100 * 1024);
    nativetest::Mtools("mmd", archiveImage, "::DSET00 ::DSET01 ::DSET99");
    catalogNumbers = {98};  // the medium check goes on from 99
    ASSERT_NO_FATAL_FAILURE(Start());
    A().ProjectList()->peekTail()->Unselect();
    LogCapture log;
    EXPECT_EQ(RunBackup(), std::vector<int>{1});
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(log.Count("DataSet number overflow"), 1) << log.Text();
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(A().DataSetNumber(), 3);
    EXPECT_EQ(A().Catalog()->SetNumber(1), 2);
    Fsck();
    EXPECT_EQ(Mdir("::DSET02"), "::/DSET02/00000011.snd\n::/DSET02/00000012.snd\n::/DSET02/DSET02.TXT\n"
                                "::/DSET02/PROJ01.TXT\n");
    EXPECT_EQ(Mdir("::DSET99"), "");
}

// A medium whose catalog holds 99 sets refuses a data-set backup with
// "DISK IS FULL" and an eject; nothing is written.
TEST_F(WholeBackup, AFullCatalogRefusesTheBackup)
{
    BackupDisk(300, 100 * 1024);
    for (int n = 0; n < 99; ++n)
        catalogNumbers.push_back(n);
    ASSERT_NO_FATAL_FAILURE(Start());
    LogCapture log;
    ASSERT_EQ(Settle([&] { return A().Backup(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
    ASSERT_EQ(A().Confirm(1), 0);
    ASSERT_EQ(Settle([&] { return A().Ready(); }), 0);
    EXPECT_EQ(Messages(), "[  DISK IS FULL|]");
    EXPECT_EQ(log.Count("Catalog already contains 99 datasets"), 1) << log.Text();
    EXPECT_EQ(A().ErrorCode(), err::UserCancelled);
    // The dialog's next Set finds the error and ends the operation.
    ASSERT_EQ(Settle([&] { return A().Set(); }), 0);
    EXPECT_EQ(A().State(), Archiver::kIdle);
    Fsck();
    EXPECT_EQ(Mdir("::"), "::/!TAPE.000\n::/FILLER.BIN\n");
}

TEST_F(HostFolder, TheNativeFormWritesAFolderPerProject)
{
    controller.ArchiveFormat(4);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(RunBackup(), (std::vector<int>{1, 2}));
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(engine.formats, 0);
    EXPECT_EQ(A().Catalog()->SetCount(), 2);
    const std::string song = Tree("SONG_01-24_MORVA");
    EXPECT_NE(song.find("SONG_01-24_MORVA/Audio Files/00000011.snd\n"), std::string::npos) << song;
    EXPECT_NE(song.find("SONG_01-24_MORVA/MORVA System Files/DSET.TXT\n"), std::string::npos) << song;
    EXPECT_NE(song.find("SONG_01-24_MORVA/MORVA System Files/PROJ001-SONG.TXT\n"), std::string::npos) << song;
    EXPECT_EQ(song.find("00000021"), std::string::npos) << song;
    const std::string mix = Tree("MIX_01-48_MORVA");
    EXPECT_NE(mix.find("MIX_01-48_MORVA/Audio Files/00000021.snd\n"), std::string::npos) << mix;
    for (const Take &t : takes) {
        const std::filesystem::path folder = Find(t.project == 1 ? "SONG_01-24_MORVA" : "MIX_01-48_MORVA");
        char name[32];
        std::snprintf(name, sizeof name, "%08lx.snd", t.id);
        EXPECT_EQ(ReadHostFile(folder / "Audio Files" / name), Noise(t.bytes, unsigned(t.id))) << name;
    }
}

TEST_F(HostFolder, FormatSixTurnsToTheBroadcastWaveExport)
{
    controller.ArchiveFormat(6);
    ASSERT_NO_FATAL_FAILURE(Start());
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(RunBackup(), std::vector<int>{1});
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    // The broadcast-wave export ran and handed back to the backup
    // (ArchiverExportTest judges its files).
    EXPECT_EQ(A().Mode(), Archiver::kBackup);
    EXPECT_EQ(A().WaveFormat(), 1);
    EXPECT_EQ(A().IncludeUndoLevels(), 0);
    EXPECT_EQ(standIns, "");
    EXPECT_EQ(A().Catalog()->SetCount(), 2);
    const std::string bwav = Tree("SONG_01-24_BWAV");
    EXPECT_NE(bwav.find("SONG_01-24_BWAV/MORVA System Files/DSET.TXT\n"), std::string::npos) << bwav;
    const std::string song = Tree("SONG_01-24_MORVA");
    EXPECT_NE(song.find("SONG_01-24_MORVA/MORVA System Files/DSET.TXT\n"), std::string::npos) << song;
    EXPECT_NE(song.find("SONG_01-24_MORVA/Audio Files/00000012.snd\n"), std::string::npos) << song;
}

// A simulated unit whose one drive holds a removable disk (a rewritable
// disc) with a backup disk image that is nearly full; the archive device's slot gets a volume
// on it.
class FillingDisk : public WholeBackup {
protected:
    void SetUp() override
    {
        savedWaveFlag = MORVA_grafixWaveFlag;
        MORVA_grafixWaveFlag = 0;
        // Room for the first set and the second's record twice over (a
        // record holds the whole project directory, about 180 KB), not
        // for the second set's take.
        ASSERT_NO_FATAL_FAILURE(
            unit.Build([this](const std::string &made) { MakeBackupDisk(made, 300, 700); }, 300, kArchiveID));
        archiveImage = unit.Image();
        takes[2].bytes = 400 * 1024;
        ASSERT_NO_FATAL_FAILURE(MakeSaveImage());
        controller.ArchiveFormat(3);
    }
    void TearDown() override
    {
        WholeBackup::TearDown();
        unit.Remove();
    }
    morva::test::ScopedUnitHome home;
    archivertest::DiscUnit unit;
};

// The disk fills during the second set: the first stays complete, the
// second is recorded as continued on this disk, the user is told which
// disk is full, and the disk is given up for the next one.
TEST_F(FillingDisk, TheSecondSetIsRecordedAsContinued)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Settle([&] { return A().Backup(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
    ASSERT_EQ(A().Confirm(1), 0);
    ASSERT_EQ(Settle([&] { return A().Ready(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kPreparing);
    ASSERT_EQ(MarkNext(), 1);
    ASSERT_EQ(Settle([&] { return A().Set(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kPreparing) << Messages();
    ASSERT_EQ(MarkNext(), 2);
    ASSERT_EQ(Settle([&] { return A().Set(); }), 0);
    EXPECT_EQ(Messages(), "[DISK 1 IS FULL!|]");
    EXPECT_EQ(A().State(), Archiver::kWaitingForTape);
    EXPECT_EQ(A().ErrorCode(), 0);
    EXPECT_FALSE(theFileSystem->Volume(kArchiveID)->IsMounted()) << "given up for the next disk";
    ASSERT_EQ(A().Abort(), 0);

    Fsck();
    EXPECT_EQ(Record("::DSET00/DSET00.TXT").TapeStatus(), 2);
    ExpectTakes(1, "::DSET00");
    EXPECT_EQ(Record("::DSET01/DSET01.TXT").TapeStatus(), 1);
}

}  // namespace
