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

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverTask.h"
#include "DiscUnit.h"
#include "SaveVolumeFixture.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "model/DataSet.h"
#include "model/OffsetMap.h"
#include "model/Project.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using morva::test::LogCapture;

namespace {

constexpr int kArchiveID = 3;
constexpr int kSaveID = 9;
constexpr int kClusterBytes = 4096;
// 17 December 2026, 04:30:00 as a DOS date and time.
constexpr unsigned long kBackupTime = ((2026ul - 1980) << 25) | (12ul << 21) | (17ul << 16) | (4ul << 11) | (30ul << 5);

// The first project's set in the data-set form.
constexpr const char *kSet00 =
    "::/DSET00/00000011.snd\n::/DSET00/00000012.snd\n::/DSET00/DSET00.TXT\n::/DSET00/PROJ01.TXT\n";

// A take of the save volume and the project it belongs to.
struct Take {
    int project;
    unsigned long id;
    size_t bytes;
};

// The engine lays the archive disk's file system down itself: here the
// formatter of the host tools writes a FAT32 of the asked cluster size
// onto the image in place, which the device keeps open.
class BackupEngine : public SetEngine {
public:
    err::Code InitArchiveDisk(int, int, int clusterBytes) override
    {
        ++formats;
        nativetest::MakeForeignImage(image, 32, megabytes, "-s " + std::to_string(clusterBytes / 512));
        return err::NoError;
    }
    std::string image;
    unsigned long long megabytes = 300;
    int formats = 0;
};

class WholeBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedWaveFlag = MORVA_grafixWaveFlag;
        MORVA_grafixWaveFlag = 0;
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        ASSERT_NO_FATAL_FAILURE(MakeSaveImage());
        controller.ArchiveFormat(3);
    }
    void TearDown() override
    {
        task.reset();
        engine.Save(nullptr);
        if (theFileSystem)
            theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
        if (saveVolume)
            (void)saveVolume->Unmount(1);
        saveVolume.reset();
        FileSystem::Quit();
        archiveDevice.reset();
        saveDevice.reset();
        MORVA_grafixWaveFlag = savedWaveFlag;
    }

    // The save volume: the takes of both projects, each project's backup
    // copy in \BACKUP as the marking writes it.
    void MakeSaveImage()
    {
        saveImage = dir / "save.img";
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(saveImage, 32, 300, "-s 8"));
        for (const char *folder : {"::AUDIO", "::BACKUP", "::WAVEFORM", "::RESTORE", "::PROJECTS"})
            nativetest::Mtools("mmd", saveImage, folder);
        for (const Take &t : takes) {
            char name[32];
            std::snprintf(name, sizeof name, "%08lX.SND", t.id);
            WriteHostFile(dir / name, Noise(t.bytes, unsigned(t.id)));
            Put(dir / name, std::string("::AUDIO/") + name);
        }
        WriteHostFile(dir / "DUMMY", {});
        Put(dir / "DUMMY", "::BACKUP/DUMMY");
        saveDevice = std::make_unique<DiskDevice>(kSaveID, saveImage.c_str());
        saveDevice->Initialize();
        saveVolume = std::make_unique<Fat32Volume>(kSaveID, 1);
        saveVolume->DeviceID(kSaveID, saveDevice.get());
        ASSERT_EQ(saveVolume->Mount(0), 0);
        engine.Save(saveVolume.get());
        Archiver writer;
        for (int p : {1, 2}) {
            Song song(SampleNumber(0), 0, "");
            song.Name(projectNames[p]);
            char name[32];
            std::snprintf(name, sizeof name, "PROJ%02d.TXT", p);
            ASSERT_EQ(writer.SaveSong(saveVolume.get(), "\\BACKUP", name, &song), 0);
        }
        ASSERT_EQ(saveVolume->Update(1), 0);
    }
    void Put(const std::string &host, const std::string &to)
    {
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -o", saveImage, host + " " + to, &status);
        ASSERT_EQ(status, 0) << out;
    }

    // A removable disk of `megabytes`: blank (every byte zero), or a
    // backup disk of the save volume's clusters filled up to `freeKiB`.
    void BlankDisk(unsigned long long megabytes = 300)
    {
        archiveImage = dir / "archive.img";
        nativetest::MakeSparse(archiveImage, megabytes << 20);
        engine.image = archiveImage;
        engine.megabytes = megabytes;
        Attach();
    }
    void BackupDisk(unsigned long long megabytes, long long freeKiB)
    {
        archiveImage = dir / "archive.img";
        ASSERT_NO_FATAL_FAILURE(MakeBackupDisk(archiveImage, megabytes, freeKiB));
        engine.image = archiveImage;
        Attach();
    }
    // A backup disk image ("!TAPE.000" in its root) of the save volume's
    // clusters whose filler leaves `freeKiB` free.
    void MakeBackupDisk(const std::string &image, unsigned long long megabytes, long long freeKiB)
    {
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(image, 32, megabytes, "-s 8"));
        WriteHostFile(dir / "!TAPE.000", {});
        int status = 0;
        std::string out = nativetest::Mtools("mcopy", image, dir / "!TAPE.000" + " ::!TAPE.000", &status);
        ASSERT_EQ(status, 0) << out;
        out = nativetest::Run("MTOOLS_SKIP_CHECK=1 mdir -i " + image + "@@16384 :: | grep 'bytes free'", &status);
        std::string digits;
        for (char c : out.substr(0, out.find("bytes free")))
            if (c >= '0' && c <= '9')
                digits += c;
            else if (c != ' ')
                digits.clear();
        ASSERT_FALSE(digits.empty()) << out;
        const long long filler = std::stoll(digits) - freeKiB * 1024;
        ASSERT_GT(filler, 0);
        nativetest::MakeSparse(dir / "FILLER.BIN", (uint64_t)filler);
        out = nativetest::Mtools("mcopy", image, dir / "FILLER.BIN" + " ::FILLER.BIN", &status);
        ASSERT_EQ(status, 0) << out;
    }
    void Attach()
    {
        // A volume on an earlier disk goes before its device.
        theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
        archiveDevice =
            std::make_unique<DiskDevice>(kArchiveID, archiveImage.c_str(), SDevice::kTypeDisk, /*removable*/ 1);
        archiveDevice->Initialize();
        auto *volume = new Fat32Volume(kArchiveID, 1);
        volume->DeviceID(kArchiveID, archiveDevice.get());
        theFileSystem->ReplaceVolume(kArchiveID, volume);
    }
    // A background backup starts without the medium check: whoever
    // starts it has the disk in and mounted.
    void MountArchive() { ASSERT_EQ(theFileSystem->Volume(kArchiveID)->Mount(0), 0); }

    void Start()
    {
        task = std::make_unique<archivertest::ArchiverTask>();
        Archiver::Hooks hooks;
        sleeps.Hook(hooks);
        hooks.standIn = [this](const char *step) { standIns += std::string(step) + " "; };
        if (!catalogNumbers.empty())
            hooks.readCatalog = [this](TapeCatalog &catalog) {
                for (int n : catalogNumbers)
                    (void)catalog.AddSet(std::make_unique<::DataSet>(), n, "");
                return err::NoError;
            };
        task->Start(hooks);
        A().ResetDevice();
        A().Device(archiveID);
        ASSERT_EQ(A().Reset(), 0);
        A().Grouping(1);
        for (int p : {1, 2})
            A().AddProjectEntry(projectNames[p], p, lastTracks[p], true);
        A().DataSet()->BackupTime(kBackupTime);
    }
    Archiver &A() { return **task; }
    int Settle(const std::function<int()> &send) { return sleeps.Settle(send); }

    // The marking the backup dialog's tick does before each Set: the
    // first selected project of the list goes into the data set with its
    // takes in the backup map, and becomes the archiver's project.
    int MarkNext()
    {
        for (CProjectData *e = A().ProjectList()->peekHead(); e; e = A().ProjectList()->next(e)) {
            if (!e->Selected())
                continue;
            const int p = e->ProjectNum();
            Project *entry = A().DataSet()->Projects()->GetProject(p);
            entry->Time(kBackupTime);
            entry->Name(projectNames[p]);
            entry->LastAudioTrack(lastTracks[p]);
            A().BackupMap()->Reset();
            unsigned long blocks = 0;
            for (const Take &t : takes)
                if (t.project == p) {
                    A().BackupMap()->Add(t.id, SampleNumber(0), 0, (long long)t.bytes);
                    blocks += (unsigned long)(t.bytes + 511) / 512 + 1;
                }
            A().DataSet()->BlockCount(blocks);
            A().AddBlockCount(int(blocks));
            A().ProjectNumber(p);
            return p;
        }
        return 0;
    }
    // Backup, yes to the question, Ready, then a mark and a Set while the
    // archiver is PREPARING; the projects marked, in order.
    std::vector<int> RunBackup()
    {
        std::vector<int> marked;
        EXPECT_EQ(Settle([&] { return A().Backup(); }), 0);
        EXPECT_EQ(A().State(), Archiver::kConfirming) << Messages();
        EXPECT_EQ(A().Confirm(1), 0);
        EXPECT_EQ(A().State(), Archiver::kReady) << Messages();
        EXPECT_EQ(Settle([&] { return A().Ready(); }), 0);
        for (int steps = 0; A().State() == Archiver::kPreparing && steps < 6; ++steps) {
            if (A().Mode() == Archiver::kBackup)
                if (const int p = MarkNext())
                    marked.push_back(p);
            EXPECT_EQ(Settle([&] { return A().Set(); }), 0);
        }
        return marked;
    }
    std::string Messages() { return TakeMessages(A()); }

    // The archive disk written out, and the host tools' word on it.
    std::string Flushed()
    {
        if (FileVolume *v = theFileSystem->Volume(kArchiveID); v && v->IsMounted()) {
            EXPECT_EQ(v->Update(1), 0);
        }
        return archiveImage;
    }
    std::string Fsck()
    {
        const std::string part = dir / "part.img";
        nativetest::ExtractPartition(Flushed(), part);
        int status = 0;
        const std::string said = nativetest::Run("fsck.fat -n " + part, &status);
        EXPECT_EQ(status, 0) << said;
        return said;
    }
    std::string Mdir(const std::string &folder)
    {
        int status = 0;
        const std::string out = nativetest::Mtools("mdir -b", Flushed(), folder, &status);
        EXPECT_EQ(status, 0) << out;
        return Sorted(out);
    }
    std::vector<unsigned char> Mcopy(const std::string &from)
    {
        const std::string host = dir / "out.bin";
        std::remove(host.c_str());
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -n", Flushed(), from + " " + host, &status);
        EXPECT_EQ(status, 0) << out;
        return ReadHostFile(host);
    }
    // A set's record, brought out and read as the catalog reads it.
    ::DataSet Record(const std::string &from)
    {
        ::DataSet set;
        const std::vector<unsigned char> text = Mcopy(from);
        EXPECT_FALSE(text.empty()) << from;
        WriteHostFile(dir / "REC.TXT", text);
        Put(dir / "REC.TXT", "::RESTORE/REC.TXT");
        (void)saveVolume->Unmount(1);
        EXPECT_EQ(saveVolume->Mount(0), 0);
        TextFileStream stream(saveVolume.get(), "\\RESTORE\\REC.TXT", 258, FileStream::kRead);
        EXPECT_EQ(stream.Open(), err::NoError);
        const err::Code read = set.Import(&stream, true);
        EXPECT_TRUE(read == err::NoError || read == err::EndOfFile) << ErrorText(read);
        (void)stream.Close();
        return set;
    }
    // Every take of a project equals its copy in the set folder.
    void ExpectTakes(int project, const std::string &folder)
    {
        for (const Take &t : takes) {
            if (t.project != project)
                continue;
            char name[64];
            std::snprintf(name, sizeof name, "%s/%08lx.snd", folder.c_str(), t.id);
            EXPECT_EQ(Mcopy(name), Noise(t.bytes, unsigned(t.id))) << name;
        }
    }

    std::vector<Take> takes = {{1, 0x11, 3 * 4096 + 100}, {1, 0x12, 10000}, {2, 0x21, 20000}};
    const char *projectNames[3] = {"", "SONG", "MIX"};
    const int lastTracks[3] = {0, 10, 29};
    morva::test::TempDir dir{"wholebackup"};
    BackupEngine engine;
    Controller controller{Controller::Bare{}};
    std::unique_ptr<DiskDevice> saveDevice;
    std::unique_ptr<Fat32Volume> saveVolume;
    std::unique_ptr<DiskDevice> archiveDevice;
    std::string saveImage, archiveImage;
    std::unique_ptr<archivertest::ArchiverTask> task;
    archivertest::TaskSleeps sleeps;
    std::string standIns;
    std::vector<int> catalogNumbers;  // the medium's catalog, when given
    int archiveID = kArchiveID;
    int savedWaveFlag = 0;
};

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

// A folder of the host as the archive device: the native form names each
// set's folder after its project; format 6 writes the native set and then
// turns to the broadcast-wave export of the same project.
class HostFolder : public WholeBackup {
protected:
    // The unit's own host volume (the system volume, the home folder) is
    // the archive device; the unit's drive is left empty of interest.
    void SetUp() override
    {
        savedWaveFlag = MORVA_grafixWaveFlag;
        MORVA_grafixWaveFlag = 0;
        ASSERT_NO_FATAL_FAILURE(
            unit.Build([](const std::string &made) { nativetest::MakeSparse(made, 40ull << 20); }, 40, kArchiveID));
        archiveID = theFileSystem->GetSystemVolumeID();
        ASSERT_GE(archiveID, 0);
        ASSERT_NO_FATAL_FAILURE(MakeSaveImage());
    }
    void TearDown() override
    {
        WholeBackup::TearDown();
        unit.Remove();
    }
    // The files under a set folder of the host, "folder/name" each, sorted.
    std::string Tree(const std::string &folder)
    {
        std::string lines;
        const std::filesystem::path root = Find(folder);
        if (root.empty())
            return "(no " + folder + ")";
        for (const auto &e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file())
                lines += std::filesystem::relative(e.path(), root.parent_path()).string() + "\n";
        return Sorted(lines);
    }
    std::filesystem::path Find(const std::string &folder)
    {
        for (const auto &e : std::filesystem::recursive_directory_iterator(home.Path()))
            if (e.is_directory() && e.path().filename() == folder)
                return e.path();
        return {};
    }
    morva::test::ScopedUnitHome home;
    archivertest::DiscUnit unit;
};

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
    EXPECT_EQ(A().Mode(), Archiver::kExport);
    EXPECT_EQ(A().WaveFormat(), 1);
    EXPECT_EQ(A().IncludeUndoLevels(), 0);
    EXPECT_EQ(standIns, "StartProjectExport ");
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
