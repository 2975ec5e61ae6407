// The set writer over real FAT32 images made by mkfs.fat: a format-3 set of
// a project with noise takes, written from the engine's save volume onto a
// backup disk and judged by fsck.fat, mdir and mcopy (each audio file equal
// to its offset-map range of the source, byte for byte); the set's record
// read back; the room rule at its edge; the native formats' folders and
// project file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ArchiverTask.h"
#include "SaveVolumeFixture.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "model/DataSet.h"
#include "model/OffsetMap.h"
#include "model/Project.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorText.h"
#include "scsi/SDevice.h"
#include "sim/DiskImageDevice.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/TempHome.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

using morva::test::LogCapture;

namespace {

constexpr int kArchiveID = 3;
constexpr int kSaveID = 9;
// 17 December 2026, 04:30:00 as a DOS date and time.
constexpr unsigned long kBackupTime = ((2026ul - 1980) << 25) | (12ul << 21) | (17ul << 16) | (4ul << 11) | (30ul << 5);

// A sound file of the save volume: its id, its bytes, and the range of it
// the backup offset map names (length 0: none).
struct Take {
    unsigned long id;
    size_t bytes;
    long long offset;
    long long length;
};

class SetWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        ASSERT_NO_FATAL_FAILURE(MakeSaveImage());
        ASSERT_NO_FATAL_FAILURE(MakeArchiveImage());
        controller.ArchiveFormat(3);
        archiver = std::make_unique<Archiver>();
        archiver->Device(kArchiveID);
        ArchiverTestAccess::StartBackupJob(*archiver, kBackupTime, 0);
        ASSERT_EQ(ArchiverTestAccess::SaveDirsVolume(*archiver), saveVolume.get());
        // The project of the set: project 1, defined, with its last audio
        // track 30 (so the set covers tracks 1 to 48).
        Project *project = archiver->DataSet()->Projects()->GetProject(1);
        project->Time(kBackupTime);
        project->Name("SINE AND NOISE");
        archiver->AddProjectEntry("SINE AND NOISE", 1, 30, true);
        archiver->DataSet()->BlockCount(100);
        for (const Take &t : takes)
            if (t.length > 0)
                archiver->BackupMap()->Add(t.id, SampleNumber(0), t.offset, t.length);
    }
    void TearDown() override
    {
        archiver.reset();
        engine.Save(nullptr);
        if (theFileSystem)
            theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
        if (saveVolume)
            (void)saveVolume->Unmount(1);
        saveVolume.reset();
        FileSystem::Quit();
        archiveDevice.reset();
        saveDevice.reset();
    }

    // The save volume: FAT32 of 4 KiB clusters with the working folders,
    // the takes, the project's backup copy and the waveform files.
    void MakeSaveImage()
    {
        saveImage = dir / "save.img";
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(saveImage, 32, 300, "-s 8"));
        for (const char *folder : {"::AUDIO", "::BACKUP", "::WAVEFORM", "::RESTORE", "::PROJECTS"})
            nativetest::Mtools("mmd", saveImage, folder);
        for (const Take &t : takes) {
            char name[32];
            std::snprintf(name, sizeof name, "%08lX.SND", t.id);
            const std::string host = dir / name;
            WriteHostFile(host, Noise(t.bytes, unsigned(t.id)));
            Put(host, std::string("::AUDIO/") + name);
        }
        WriteHostFile(dir / "PWAVE00.BIN", Noise(3000, 77));
        Put(dir / "PWAVE00.BIN", "::BACKUP/PWAVE00.BIN");
        WriteHostFile(dir / "WAVE00.RAW", Noise(5000, 78));
        Put(dir / "WAVE00.RAW", "::WAVEFORM/WAVE00.RAW");
        WriteHostFile(dir / "DUMMY", {});
        Put(dir / "DUMMY", "::BACKUP/DUMMY");

        saveDevice = std::make_unique<DiskDevice>(kSaveID, saveImage.c_str());
        saveDevice->Initialize();
        saveVolume = std::make_unique<Fat32Volume>(kSaveID, 1);
        saveVolume->DeviceID(kSaveID, saveDevice.get());
        ASSERT_EQ(saveVolume->Mount(0), 0);
        engine.Save(saveVolume.get());
        // The project's backup copy, written as the project backup writes it.
        Song song(SampleNumber(0), 0, "");
        song.Name("SINE AND NOISE");
        Archiver writer;
        ASSERT_EQ(writer.SaveSong(saveVolume.get(), "\\BACKUP", "PROJ01.TXT", &song), 0);
        ASSERT_EQ(saveVolume->Update(1), 0);
    }
    // The backup disk: FAT32 with the set folder the backup start makes.
    void MakeArchiveImage()
    {
        archiveImage = dir / "archive.img";
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(archiveImage, 32, 300, "-s 8"));
        nativetest::Mtools("mmd", archiveImage, "::DSET00 ::MYSET ::EXPSET '::EXPSET/MORVA System Files'");
        // An earlier export's project files, of project 1 and of others
        // whose numbers hold a 1.
        for (const char *name : {"PROJ01.TXT", "PROJ001-A.TXT", "PROJ010-B.TXT", "PROJ021-C.TXT"}) {
            const std::string host = dir / name;
            WriteHostFile(host, Noise(700, 5));
            int status = 0;
            const std::string out = nativetest::Mtools(
                "mcopy", archiveImage, host + " '::EXPSET/MORVA System Files/" + std::string(name) + "'", &status);
            ASSERT_EQ(status, 0) << out;
        }
        archiveDevice = std::make_unique<DiskDevice>(kArchiveID, archiveImage.c_str(), SDevice::kTypeDisk, 1);
        archiveDevice->Initialize();
        auto *volume = new Fat32Volume(kArchiveID, 1);
        volume->DeviceID(kArchiveID, archiveDevice.get());
        ASSERT_EQ(volume->Mount(0), 0);
        theFileSystem->ReplaceVolume(kArchiveID, volume);
        archiveVolume = volume;
    }
    void Put(const std::string &host, const std::string &to)
    {
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -o", saveImage, host + " " + to, &status);
        ASSERT_EQ(status, 0) << out;
    }
    // The explorer of the archive device standing on the set folder, as the
    // backup start leaves it.
    void EnterSetFolder(const char *name)
    {
        MorvaDirExplorer *explorer = theFileSystem->DirExplorer(kArchiveID);
        ASSERT_NE(explorer, nullptr);
        ASSERT_EQ(explorer->SelectDirectory(name, 0), err::NoError);
    }
    // The archive disk written out, and mtools' word on it.
    std::string Flushed()
    {
        EXPECT_EQ(archiveVolume->Update(1), 0);
        return archiveImage;
    }
    std::string Mdir(const std::string &folder)
    {
        int status = 0;
        const std::string out = nativetest::Mtools("mdir -b", Flushed(), folder, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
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
    std::string Messages() { return TakeMessages(*archiver); }

    // 0A and 0B are copied in part and whole; 0C is not in the map.
    const std::vector<Take> takes = {
        {0x0A, 3 * 4096 + 100, 4096, 2 * 4096 + 77},
        {0x0B, 10000, 0, 10000},
        {0x0C, 5000, 0, 0},
    };
    morva::test::TempDir dir{"setwriter"};
    SetEngine engine;
    Controller controller{Controller::Bare{}};
    std::unique_ptr<DiskDevice> saveDevice;
    std::unique_ptr<Fat32Volume> saveVolume;
    std::unique_ptr<DiskDevice> archiveDevice;
    FileVolume *archiveVolume = nullptr;
    std::string saveImage, archiveImage;
    std::unique_ptr<Archiver> archiver;
};

TEST_F(SetWriter, AFormatThreeSetIsPlainFilesThatMtoolsReadsBack)
{
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("DSET00"));
    ASSERT_EQ(archiver->BackupStartHeader(), err::NoError);
    ASSERT_EQ(archiver->BackupMetaData(3, 0), err::NoError) << Messages();
    ASSERT_EQ(archiver->BackupAudio(), err::NoError) << Messages();
    ASSERT_EQ(archiver->BackupWaveforms(3), err::NoError) << Messages();
    ASSERT_EQ(archiver->UpdateCatalog(archiver->DataSet(), ".TMP", 2), err::NoError) << Messages();
    EXPECT_EQ(archiver->ErrorCode(), 0);

    const std::string part = dir / "part.img";
    nativetest::ExtractPartition(Flushed(), part);
    int status = 0;
    const std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;

    EXPECT_EQ(Mdir("::"), "::/DSET00/\n::/MYSET/\n::/EXPSET/\n::/!TAPE.000\n");
    // Recorded: the final record in place of the temporary one. The disk
    // is fixed as far as the file system knows, so no end marker yet.
    const char *const files = "::/DSET00/0000000a.snd\n::/DSET00/0000000b.snd\n::/DSET00/DSET00.TXT\n"
                              "::/DSET00/PROJ01.TXT\n::/DSET00/PWAVE00.BIN\n::/DSET00/WAVE00.RAW\n";
    EXPECT_EQ(Sorted(Mdir("::DSET00")), files);
    // The end marker a removable disk's set gets when it is recorded.
    ASSERT_EQ(archiver->BackupEndFooter(0), err::NoError) << Messages();
    EXPECT_EQ(Sorted(Mdir("::DSET00")), std::string("::/DSET00/!END.000\n") + files);

    // Every take equals its offset-map range of the source.
    for (const Take &t : takes) {
        if (t.length == 0)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "::DSET00/%08lx.snd", t.id);
        const std::vector<unsigned char> source = Noise(t.bytes, unsigned(t.id));
        const std::vector<unsigned char> want(source.begin() + t.offset, source.begin() + t.offset + t.length);
        EXPECT_EQ(Mcopy(name), want) << name;
    }
    EXPECT_EQ(Mcopy("::DSET00/PWAVE00.BIN"), Noise(3000, 77));
    EXPECT_EQ(Mcopy("::DSET00/WAVE00.RAW"), Noise(5000, 78));

    // The set's record equals its golden file: record version 258, status
    // 2 (complete), the block count the marked blocks (100) plus the
    // record's own sectors plus one, the set's project, then the 999
    // entries of the project directory, every one after the first empty.
    const std::vector<unsigned char> recorded = Mcopy("::DSET00/DSET00.TXT");
    const std::string text(recorded.begin(), recorded.end());
    const std::vector<unsigned char> goldenBytes = ReadHostFile(std::string(MORVA_TEST_DATA) + "/dset00_recorded.txt");
    const std::string golden(goldenBytes.begin(), goldenBytes.end());
    ASSERT_FALSE(golden.empty());
    ASSERT_GE(text.size(), golden.size());
    EXPECT_EQ(text.substr(0, golden.size()), golden);
    const std::string emptyProject = golden.substr(golden.rfind("\r\nBEGIN=Project"));
    std::string rest;
    for (int i = 2; i < 999; ++i)
        rest += emptyProject;
    EXPECT_TRUE(text.substr(golden.size()) == rest) << text.size() << " bytes";
    EXPECT_NE(text.find("VersionNumber=00000102\r\n"), std::string::npos);
    EXPECT_NE(text.find("TapeStatus=00000002\r\n"), std::string::npos);
    char blocks[32];
    std::snprintf(blocks, sizeof blocks, "BlockCount=%08lx\r\n", 100ul + (recorded.size() + 511) / 512 + 1);
    EXPECT_NE(text.find(blocks), std::string::npos) << blocks;

    // The takes are marked as backed up: their archive attribute is gone.
    ASSERT_EQ(saveVolume->Update(1), 0);
    const std::string attributes = nativetest::Mtools("mattrib", saveImage, "::AUDIO/*");
    EXPECT_EQ(attributes.find("A          ::/AUDIO/"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("::/AUDIO/0000000A.SND"), std::string::npos) << attributes;
}

// The record in the set, read back as the catalog reads it, carries the
// values a set starts with.
TEST_F(SetWriter, TheSetRecordCarriesTheStartValues)
{
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("DSET00"));
    ASSERT_EQ(archiver->BackupMetaData(3, 0), err::NoError) << Messages();
    const std::vector<unsigned char> text = Mcopy("::DSET00/DSET00.TMP");
    ASSERT_FALSE(text.empty());
    WriteHostFile(dir / "DSET.TXT", text);
    Put(dir / "DSET.TXT", "::RESTORE/DSET000.TMP");
    (void)saveVolume->Unmount(1);
    ASSERT_EQ(saveVolume->Mount(0), 0);

    ::DataSet set;
    TextFileStream stream(saveVolume.get(), "\\RESTORE\\DSET000.TMP", 258, FileStream::kRead);
    ASSERT_EQ(stream.Open(), err::NoError);
    const err::Code read = set.Import(&stream, true);
    EXPECT_TRUE(read == err::NoError || read == err::EndOfFile) << ErrorText(read);
    (void)stream.Close();
    EXPECT_EQ(set.TapeStatus(), 0);
    EXPECT_EQ(set.StartTape(), 0);
    EXPECT_EQ(set.TapeNumber(), 0);
    EXPECT_EQ(set.BackupFormat(), 3ul);
    EXPECT_EQ(set.BackupTime(), kBackupTime);
    EXPECT_EQ(set.FirstTrack(), 1);
    EXPECT_EQ(set.LastTrack(), 48);
    EXPECT_EQ(set.Config()->ClusterSize(), 4096ul);
    // The marked blocks, the record's own sectors and one.
    const unsigned long sectors = (text.size() + 511) / 512;
    EXPECT_EQ(set.BlockCount(), 100 + sectors + 1);
    EXPECT_TRUE(set.Projects()->GetProject(1)->IsDefined());
}

// The room rule at its edge: a file needing exactly the blocks left less 2
// fits; one block more is refused with 65, no message and no file.
TEST_F(SetWriter, AFileFitsUpToTheBlocksLeftLessTwo)
{
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("DSET00"));
    Directory *audio = engine.AudioDir(kSaveID);
    ASSERT_NE(audio, nullptr);
    DirMatch match;
    ASSERT_EQ(saveVolume->InitFindFirst(&match, "\\AUDIO\\0000000B.SND", 0x01), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);

    struct Row {
        long long extraBlocks;
        err::Code want;
    } rows[] = {{1, err::WaitingForTapeOrDisk}, {0, err::NoError}};
    for (const Row &r : rows) {
        const long long left = archiver->TapeBlocksLeft();
        ASSERT_GT(left, 10);
        // Blocks needed are the length's blocks plus one.
        const long long length = (left - 2 - 1 + r.extraBlocks) * 512;
        archiver->BackupMap()->Reset();
        archiver->BackupMap()->Add(0x0B, SampleNumber(0), 0, length);
        LogCapture log;
        const unsigned long before = archiver->TotalBlockCount();
        EXPECT_EQ(archiver->BackupFile(audio, e, "0000000b.snd"), r.want) << r.extraBlocks;
        EXPECT_EQ(Messages(), "") << r.extraBlocks;
        EXPECT_EQ(log.Count("won't fit in"), r.want == err::NoError ? 0 : 1) << log.Text();
        EXPECT_EQ(archiver->TotalBlockCount() - before, r.want == err::NoError ? (unsigned long)(left - 2) : 0ul);
        const std::string listing = Mdir("::DSET00");
        EXPECT_EQ(listing.find("0000000b.snd") != std::string::npos, r.want == err::NoError) << listing;
    }
    // The file that fitted holds what the source has: the range ran past
    // the source's end, which counts as its end.
    EXPECT_EQ(Mcopy("::DSET00/0000000b.snd"), Noise(10000, 0x0B));
}

// The native formats: the set's subfolders, the project file under its
// number and name (blanks only: "UNTITLED"), the record without a number.
TEST_F(SetWriter, NativeFormatsWriteTheFourFolders)
{
    controller.ArchiveFormat(4);
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("MYSET"));
    archiver->DataSet()->Projects()->GetProject(1)->Name("   ");
    ASSERT_EQ(archiver->BackupStartHeader(), err::NoError);
    ASSERT_EQ(archiver->BackupMetaData(4, 0), err::NoError) << Messages();
    ASSERT_EQ(archiver->BackupAudio(), err::NoError) << Messages();
    ASSERT_EQ(archiver->BackupWaveforms(4), err::NoError) << Messages();
    // Recorded as failed: the record becomes "DSET.BYE"; a native set has
    // no end marker.
    ASSERT_EQ(archiver->UpdateCatalog(archiver->DataSet(), ".TMP", 3), err::NoError) << Messages();

    EXPECT_EQ(Mdir("::"), "::/DSET00/\n::/MYSET/\n::/EXPSET/\n");  // no start marker
    const std::string set = Mdir("::MYSET");
    for (const char *folder : {"Project Info Files", "Disk Info Files", "MORVA System Files", "Audio Files"})
        EXPECT_NE(set.find(folder), std::string::npos) << set;
    EXPECT_EQ(Sorted(Mdir("'::MYSET/MORVA System Files'")),
              "::/MYSET/MORVA System Files/DSET.BYE\n::/MYSET/MORVA System Files/PROJ001-UNTITLED.TXT\n"
              "::/MYSET/MORVA System Files/PWAVE00.BIN\n::/MYSET/MORVA System Files/WAVE00.RAW\n");
    EXPECT_EQ(Mdir("'::MYSET/Audio Files'"), "::/MYSET/Audio Files/0000000a.snd\n::/MYSET/Audio Files/0000000b.snd\n");
    EXPECT_EQ(Mcopy("'::MYSET/Audio Files/0000000b.snd'"), Noise(10000, 0x0B));
}

// Recording an export replaces the project's own earlier files only:
// project 1 keeps the files of projects 10 and 21 that share its folder.
TEST_F(SetWriter, AnExportReplacesOnlyItsOwnProjectFiles)
{
    controller.ArchiveFormat(4);
    archiver->Mode(Archiver::kExport);
    archiver->ProjectNumber(1);
    WriteHostFile(dir / "MAP.TXT", Noise(900, 9));
    Put(dir / "MAP.TXT", "::BACKUP/MAP.TXT");
    (void)saveVolume->Unmount(1);
    ASSERT_EQ(saveVolume->Mount(0), 0);
    ArchiverTestAccess::StartBackupJob(*archiver, kBackupTime, 0);
    archiver->Mode(Archiver::kExport);
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("EXPSET"));

    ASSERT_EQ(archiver->UpdateCatalog(archiver->DataSet(), ".TMP", 2), err::NoError) << Messages();
    EXPECT_EQ(Sorted(Mdir("'::EXPSET/MORVA System Files'")),
              "::/EXPSET/MORVA System Files/DSET.TXT\n::/EXPSET/MORVA System Files/MAP.TXT\n"
              "::/EXPSET/MORVA System Files/PROJ001-SINE AND NOISE.TXT\n"
              "::/EXPSET/MORVA System Files/PROJ010-B.TXT\n::/EXPSET/MORVA System Files/PROJ021-C.TXT\n");
    EXPECT_EQ(Mcopy("'::EXPSET/MORVA System Files/MAP.TXT'"), Noise(900, 9));
}

// A record file of a set made by the set writer, brought out to the host.
std::string RecordOf(Archiver &archiver, FileVolume *save, const std::string &saveImage, const std::string &host,
                     unsigned long backupTime, int tapeStatus)
{
    ::DataSet set;
    set.Name("SET");
    set.BackupTime(backupTime);
    set.TapeNumber(0);
    set.TapeStatus((unsigned long)tapeStatus);
    set.StartBlock(1000);
    set.BlockCount(500);
    EXPECT_EQ(archiver.CreateDataSetFile(&set, "\\BACKUP\\REC.TXT"), err::NoError);
    EXPECT_EQ(save->Update(1), 0);
    int status = 0;
    const std::string out = nativetest::Mtools("mcopy -o -n", saveImage, "::BACKUP/REC.TXT " + host, &status);
    EXPECT_EQ(status, 0) << out;
    return host;
}

// The catalog of a medium holding complete sets 3 and 7, an unfinished 5, a
// failed 9, a damaged 11 and a folder that is no set, read in each mode.
TEST_F(SetWriter, TheCatalogListsTheSetsEachModeWants)
{
    const std::string complete3 = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r3", 111, 2);
    const std::string complete7 = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r7", kBackupTime, 2);
    const std::string unfinished = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r5", 555, 0);
    const std::string failed = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r9", 999, 3);
    WriteHostFile(dir / "r11", Noise(3000, 11));
    const struct File {
        const char *to;
        std::string from;
    } files[] = {
        {"::DSET03/DSET03.TXT", complete3}, {"::DSET07/DSET07.TXT", complete7},   {"::DSET05/DSET05.TMP", unfinished},
        {"::DSET09/DSET09.BYE", failed},    {"::DSET11/DSET11.TXT", dir / "r11"},
    };
    struct Row {
        int mode;
        const char *ourFolder;  // the controller's archive folder name
        err::Code read;
        const char *listed;  // "number:folder " each
        int next;
        bool failedKept;
    } rows[] = {
        {Archiver::kBackup, "", err::NoError, "3:DSET03 7:DSET07 ", 8, false},
        {Archiver::kRestore, "", err::NoError, "3:DSET03 7:DSET07 ", 8, true},
        {Archiver::kSalvage, "", err::NoError, "5:DSET05 9:DSET09 ", 10, true},
        // The running backup's set already on the medium under the
        // controller's folder name; the same time elsewhere is no match.
        {Archiver::kBackup, "DSET07", err::DuplicateFilename, "3:DSET03 ", 4, false},
        {Archiver::kBackup, "DSET03", err::NoError, "3:DSET03 7:DSET07 ", 8, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + " " + r.ourFolder);
        // A fresh medium for each row: a backup removes the failed set.
        ASSERT_EQ(archiveVolume->Unmount(1), 0);
        for (const char *folder : {"::DSET03", "::DSET05", "::DSET07", "::DSET09", "::DSET11", "::NOTASET"})
            nativetest::Mtools("mdeltree", archiveImage, folder);
        nativetest::Mtools("mmd", archiveImage, "::DSET03 ::DSET05 ::DSET07 ::DSET09 ::DSET11 ::NOTASET");
        for (const File &f : files) {
            int status = 0;
            const std::string out = nativetest::Mtools("mcopy -o", archiveImage, f.from + " " + f.to, &status);
            ASSERT_EQ(status, 0) << out;
        }
        ASSERT_EQ(archiveVolume->Mount(0), 0);
        archiver->Mode(r.mode);
        controller.ArchiveDirName(r.ourFolder);
        LogCapture log;
        EXPECT_EQ(archiver->ReadMediumCatalog(), r.read);
        std::string listed;
        for (int i = 0; i < archiver->Catalog()->SetCount(); ++i)
            listed +=
                std::to_string(archiver->Catalog()->SetNumber(i)) + ":" + archiver->Catalog()->SetDirName(i) + " ";
        EXPECT_EQ(listed, r.listed);
        EXPECT_EQ(archiver->Catalog()->NextSetNumber(), r.next);
        const std::string root = Mdir("::");
        EXPECT_EQ(root.find("DSET09") != std::string::npos, r.failedKept) << root;
        // The damaged record is reported and passed over where it is listed.
        const std::string messages = Messages();
        if (r.mode != Archiver::kSalvage && r.read == err::NoError) {
            EXPECT_NE(messages.find("[CAN'T LOAD FILE|"), std::string::npos) << messages;
        }
        // Nothing but the failed set's folder is ever removed.
        for (const char *folder : {"DSET03", "DSET05", "DSET07", "DSET11", "NOTASET"})
            EXPECT_NE(root.find(folder), std::string::npos) << folder;
    }
}

// A full catalog drops the set it is handed.
TEST(TapeCatalogTest, TheThousandthSetIsRefused)
{
    TapeCatalog catalog;
    for (int i = 0; i < TapeCatalog::kMaxSets; ++i)
        ASSERT_EQ(catalog.AddSet(std::make_unique<::DataSet>(), i, nullptr), err::NoError);
    LogCapture log;
    EXPECT_EQ(catalog.AddSet(std::make_unique<::DataSet>(), 999, "LAST"), err::TooManyFiles);
    EXPECT_EQ(log.Count("Catalog IS FULL!"), 1);
    EXPECT_EQ(catalog.SetCount(), TapeCatalog::kMaxSets);
    EXPECT_STREQ(catalog.SetDirName(12), "DSET12");
}

// The medium rebuilt with these files (each "::FOLDER/NAME" from a host
// file), the archive volume mounted again.
void Remake(FileVolume *volume, const std::string &image, const std::vector<std::pair<std::string, std::string>> &files)
{
    ASSERT_EQ(volume->Unmount(1), 0);
    for (const auto &f : files) {
        // Each folder of the path, outermost first (one that exists stays).
        for (size_t cut = f.first.find('/'); cut != std::string::npos; cut = f.first.find('/', cut + 1))
            nativetest::Mtools("mmd -D s", image, "'" + f.first.substr(0, cut) + "'");
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -o", image, f.second + " '" + f.first + "'", &status);
        ASSERT_EQ(status, 0) << out;
    }
    ASSERT_EQ(volume->Mount(0), 0);
}

// Deleting two selected sets takes two steps and both folders; a folder
// removed by hand meanwhile fails the step with 24 and ejects.
TEST_F(SetWriter, DeletingSetsRemovesTheirFolders)
{
    const std::string record = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r", 111, 2);
    ASSERT_NO_FATAL_FAILURE(Remake(archiveVolume, archiveImage,
                                   {{"::DSET03/DSET03.TXT", record},
                                    {"::DSET03/0000000a.snd", dir / "0000000A.SND"},
                                    {"::DSET07/DSET07.TXT", record},
                                    {"::DSET08/DSET08.TXT", record}}));
    archiver->Mode(Archiver::kDiscard);
    ASSERT_EQ(archiver->ReadMediumCatalog(), err::NoError);
    ASSERT_EQ(archiver->Catalog()->SetCount(), 3);
    const long long before = archiver->TapeBlocksLeft();
    for (int i : {0, 1}) {
        archiver->Catalog()->DataSet(i)->SelectedFlag(1);
        archiver->State(Archiver::kReady);
        ArchiverTestAccess::DiscardSet(*archiver, i);
        EXPECT_EQ(archiver->ErrorCode(), 0) << Messages();
        EXPECT_EQ(archiver->State(), Archiver::kPreparing);
        EXPECT_EQ(archiver->Catalog()->DataSet(i)->SelectedFlag(), 0);
    }
    EXPECT_GT(archiver->TapeBlocksLeft(), before);
    EXPECT_EQ(Mdir("::"), "::/DSET00/\n::/MYSET/\n::/EXPSET/\n::/DSET08/\n");
    const std::string part = dir / "part.img";
    nativetest::ExtractPartition(Flushed(), part);
    int status = 0;
    const std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;

    // DSET08 removed by hand after the catalog was read.
    ASSERT_EQ(archiveVolume->RemoveDir("/DSET08", 1, true), 0);
    LogCapture log;
    ArchiverTestAccess::DiscardSet(*archiver, 2);
    EXPECT_EQ(archiver->ErrorCode(), err::DirectoryNotFound);
    EXPECT_EQ(Messages(), "[CANT REMOVE FILE|]");
    EXPECT_EQ(log.Count("Can't remove"), 1) << log.Text();
}

// Recovering rewrites an unfinished set's record as complete under the
// set's own number, in the place its folder keeps it, whatever the archive
// format setting is now; nothing else is added.
TEST_F(SetWriter, RecoveringASetRewritesItsOwnRecord)
{
    const std::string unfinished = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "r5", 555, 0);
    const std::string failed = RecordOf(*archiver, saveVolume.get(), saveImage, dir / "rn", 556, 3);
    ASSERT_NO_FATAL_FAILURE(Remake(archiveVolume, archiveImage,
                                   {{"::DSET05/DSET05.TMP", unfinished},
                                    {"::DSET05/PROJ01.TXT", dir / "PWAVE00.BIN"},
                                    {"::NATIVE/MORVA System Files/DSET.BYE", failed},
                                    {"::NATIVE/Audio Files/0000000a.snd", dir / "0000000A.SND"}}));
    controller.ArchiveFormat(3);
    archiver->Mode(Archiver::kSalvage);
    ASSERT_EQ(archiver->ReadMediumCatalog(), err::NoError);
    ASSERT_EQ(archiver->Catalog()->SetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        archiver->State(Archiver::kReady);
        ArchiverTestAccess::SalvageSet(*archiver, i);
        EXPECT_EQ(archiver->ErrorCode(), 0) << Messages();
        EXPECT_EQ(archiver->State(), Archiver::kPreparing);
    }
    EXPECT_EQ(Sorted(Mdir("::DSET05")), "::/DSET05/DSET05.TXT\n::/DSET05/PROJ01.TXT\n");
    EXPECT_EQ(Mdir("'::NATIVE/MORVA System Files'"), "::/NATIVE/MORVA System Files/DSET.TXT\n");
    EXPECT_EQ(Sorted(Mdir("::NATIVE")), "::/NATIVE/Audio Files/\n::/NATIVE/MORVA System Files/\n");

    // Read again for a restore: both listed, DSET05 under its number, as
    // complete sets of status 0.
    archiver->Mode(Archiver::kRestore);
    ASSERT_EQ(archiver->ReadMediumCatalog(), err::NoError);
    std::string listed;
    for (int i = 0; i < archiver->Catalog()->SetCount(); ++i) {
        listed += std::to_string(archiver->Catalog()->SetNumber(i)) + ":" + archiver->Catalog()->SetDirName(i) + " ";
        EXPECT_EQ(archiver->Catalog()->DataSet(i)->TapeStatus(), 0);
    }
    EXPECT_EQ(listed, "5:DSET05 0:NATIVE ");
}

}  // namespace

namespace {

// The set record's file against a golden copy: the record a set writes
// begins with the golden file's bytes (its fields and first project), and
// the golden file reads back as that set. A change to the record's form
// shows here before a medium written by an earlier version stops reading.
TEST_F(SetWriter, TheSetRecordMatchesItsGoldenFile)
{
    ::DataSet set;
    set.Name("SINE AND NOISE");
    set.BackupTime(kBackupTime);
    set.TapeNumber(0);
    set.StartTape(0);
    set.TapeStatus(2);
    set.StartBlock(1000);
    set.BlockCount(500);
    set.FirstTrack(1);
    set.LastTrack(48);
    set.AddGroupCount(0, 300);
    Project *p = set.Projects()->GetProject(1);
    p->Time(kBackupTime);
    p->Name("SINE AND NOISE");
    p->LastAudioTrack(30);
    ASSERT_EQ(archiver->CreateDataSetFile(&set, "\\BACKUP\\REC.TXT"), err::NoError);
    ASSERT_EQ(saveVolume->Update(1), 0);
    int status = 0;
    const std::string host = dir / "rec.txt";
    const std::string out = nativetest::Mtools("mcopy -o -n", saveImage, "::BACKUP/REC.TXT " + host, &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<unsigned char> written = ReadHostFile(host);
    const std::vector<unsigned char> golden = ReadHostFile(std::string(MORVA_TEST_DATA) + "/dset_golden.txt");
    ASSERT_FALSE(golden.empty());
    ASSERT_GE(written.size(), golden.size());
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), written.begin()))
        << std::string(written.begin(), written.begin() + long(golden.size()));

    Put(std::string(MORVA_TEST_DATA) + "/dset_golden.txt", "::RESTORE/GOLDEN.TXT");
    (void)saveVolume->Unmount(1);
    ASSERT_EQ(saveVolume->Mount(0), 0);
    ::DataSet read;
    TextFileStream stream(saveVolume.get(), "\\RESTORE\\GOLDEN.TXT", 258, FileStream::kRead);
    ASSERT_EQ(stream.Open(), err::NoError);
    const err::Code rc = read.Import(&stream, true);
    EXPECT_TRUE(rc == err::NoError || rc == err::EndOfFile) << ErrorText(rc);
    (void)stream.Close();
    EXPECT_STREQ(read.Name(), "SINE AND NOISE");
    EXPECT_EQ(read.BackupTime(), kBackupTime);
    EXPECT_EQ(read.TapeStatus(), 2);
    EXPECT_EQ(read.StartBlock(), 1000ul);
    EXPECT_EQ(read.BlockCount(), 800ul);
    EXPECT_EQ(read.GroupCount(0), 300ul);
    EXPECT_EQ(read.LastTrack(), 48);
    const Project *project = read.Projects()->GetProject(1);
    EXPECT_TRUE(project->IsDefined());
    EXPECT_EQ(project->LastAudioTrack(), 30);
    EXPECT_FALSE(read.Projects()->GetProject(2)->IsDefined());
}

}  // namespace

namespace {

// Takes of a native broadcast-wave volume: each sound file's real entry is
// a ".WAV" whose first cluster is its header. The backup copies the header
// cluster (C bytes) with its lengths made the copy's, then the offset-map
// range (L bytes): a ".wav" of C + L bytes whose RIFF length is L + C - 8
// and whose data length is L, which libsndfile and sox read as the source's
// samples. A range that runs past the take's bytes (a take plays its last
// cluster whole, its file ends where the cards stopped) is copied, and
// declared, up to those bytes.
TEST_F(SetWriter, BroadcastWaveTakesKeepTheirHeaderCluster)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    nativetest::FormatSpec layout;
    layout.sectors = 4613734;
    layout.label = "!MORVA!";
    std::unique_ptr<DiskDevice> bwavDevice;
    std::unique_ptr<nativetest::TestVolume> bwav;
    ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(dir / "bwav.img", layout, "!MORVA!", bwavDevice, bwav));
    ASSERT_TRUE(bwav->IsNativeBWAV());
    ASSERT_EQ(bwav->CreateDir("\\AUDIO", 0, false), 0);

    const long long C = (long long)bwav->BytesPerCluster();
    const long long D = 3 * C;  // each take's audio bytes (24-bit mono)
    struct BwavTake {
        unsigned long id;
        long long offset, length;  // the map's range, whole samples
    } bwavTakes[] = {{0x2A, 0, D}, {0x2B, 3 * 700, 6 * ((C + 5000) / 6)}, {0x2C, 3 * 200, D + 3 * 1000}};
    archiver->BackupMap()->Reset();
    for (const BwavTake &t : bwavTakes) {
        char path[32];
        std::snprintf(path, sizeof path, "\\AUDIO\\%08lX.SND", t.id);
        ASSERT_EQ(bwav->CreateFile("\\AUDIO\\00000000.SND", 0), 0);
        ASSERT_EQ(bwav->RenameFile("\\AUDIO\\00000000.SND", path + 7), 0);
        const std::vector<unsigned char> audio = Noise(size_t(D), unsigned(t.id));
        FileBuffer *file = nullptr;
        ASSERT_EQ(bwav->FileOpen(&file, path, FileBuffer::kWrite, false, false), 0);
        int done = 0;
        ASSERT_EQ(file->Write(audio.data(), int(D), &done), 0);
        ASSERT_EQ(bwav->FileClose(file), 0);
        DirMatch match;
        ASSERT_EQ(bwav->InitFindFirst(&match, path, 0), 0);
        DirEntry *e = match.FindFirst(0);
        ASSERT_NE(e, nullptr);
        char description[BwavHeaderInfo::kDescriptionSize] = {};
        std::snprintf(description, sizeof description, "PROJ001 %-16s TRK%03d %-16s %s Notes: ", "SINE AND NOISE",
                      int(t.id & 0xF), "Take", "00:00:01:00.00");
        match.Dir()->AddNewBwavHeaderInfo(new BwavHeaderInfo(int(t.id & 0xF), (unsigned long)match.Index(), 48000, 0,
                                                             (unsigned long)D, 48000, 3, 0, description, 0));
        match.Dir()->SetDirty(e);
        ASSERT_EQ(bwav->Update(1), 0);
        archiver->BackupMap()->Add(t.id, SampleNumber(0), t.offset, t.length);
    }

    // The set's audio from the broadcast-wave volume.
    engine.Save(bwav.get());
    ASSERT_NO_FATAL_FAILURE(EnterSetFolder("DSET00"));
    const err::Code backed = archiver->BackupAudio();
    engine.Save(saveVolume.get());
    ASSERT_EQ(backed, err::NoError) << Messages();
    EXPECT_EQ(Sorted(Mdir("::DSET00")), "::/DSET00/0000002a.wav\n::/DSET00/0000002b.wav\n::/DSET00/0000002c.wav\n");

    for (BwavTake t : bwavTakes) {
        char name[40];
        std::snprintf(name, sizeof name, "::DSET00/%08lx.wav", t.id);
        SCOPED_TRACE(name);
        t.length = std::min(t.length, D - t.offset);  // what the take holds
        const std::vector<unsigned char> wav = Mcopy(name);
        ASSERT_EQ((long long)wav.size(), C + t.length);
        auto le32 = [&](long long at) {
            return (unsigned long long)wav[size_t(at)] | (unsigned long long)wav[size_t(at) + 1] << 8 |
                   (unsigned long long)wav[size_t(at) + 2] << 16 | (unsigned long long)wav[size_t(at) + 3] << 24;
        };
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(le32(4), (unsigned long long)(t.length + C - 8));
        EXPECT_EQ(std::string(wav.begin() + C - 8, wav.begin() + C - 4), "data");
        EXPECT_EQ(le32(C - 4), (unsigned long long)t.length);

        // The peers' word: libsndfile reads it without a complaint, and
        // the samples sox brings out are the source's range.
        const std::string host = dir / "take.wav";
        WriteHostFile(host, wav);
        int status = 0;
        const std::string info = nativetest::Run("sndfile-info " + host, &status);
        EXPECT_EQ(status, 0) << info;
        // (The header cluster's filler chunk is a chunk libsndfile passes
        // over by name; it is no complaint about the file.)
        for (const char *complaint : {"arning", "rror", "should be", "ength is wrong", "runcated"})
            EXPECT_EQ(info.find(complaint), std::string::npos) << complaint << "\n" << info;
        EXPECT_NE(info.find("RIFF : " + std::to_string(t.length + C - 8) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("data : " + std::to_string(t.length) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Frames      : " + std::to_string(t.length / 3)), std::string::npos) << info;
        const std::string raw = dir / "take.raw";
        const std::string sox = nativetest::Run("sox " + host + " -t raw " + raw, &status);
        ASSERT_EQ(status, 0) << sox;
        const std::vector<unsigned char> source = Noise(size_t(D), unsigned(t.id));
        EXPECT_EQ(ReadHostFile(raw),
                  std::vector<unsigned char>(source.begin() + t.offset, source.begin() + t.offset + t.length));
    }
    (void)bwav->Unmount(1);
}

}  // namespace

namespace {

// The set writer onto a folder of the host: the archive slot holds a host
// volume whose browser stands in the folder of the sets.
class HostSetWriter : public SetWriter {
protected:
    // The set folder "MYSET" under `root` (a host path in the unit's home),
    // selected as the backup start selects it.
    void UseHostFolder(const std::string &root)
    {
        ASSERT_TRUE(platform::MakeFolders(root + "/MYSET"));
        const int slot = FileSystem::kArchiveID;
        auto *host = new HostVolume(slot, 5);
        // The host file system the folder is on answers the free room.
        BVolume onHost(platform::VolumeOfFolder(root));
        host->BeVol(&onHost);
        theFileSystem->ReplaceVolume(slot, host);
        ArchiverTestAccess::UseArchiveSlot(*archiver, slot);
        MorvaDirExplorer *explorer = theFileSystem->DirExplorer(slot);
        FileVolume *archiveVolume = theFileSystem->Volume(slot);
        ASSERT_NE(explorer, nullptr);
        ASSERT_EQ(explorer->InitExplorer(root.c_str(), root.c_str(), archiveVolume, 1), err::NoError);
        ASSERT_EQ(explorer->SelectDirectory("MYSET", 0), err::NoError);
    }
    // A file of the save volume brought out to the host.
    void SaveFileTo(const std::string &from, const std::string &to)
    {
        ASSERT_EQ(saveVolume->Update(1), 0);
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -o -n", saveImage, from + " '" + to + "'", &status);
        ASSERT_EQ(status, 0) << out;
    }
    morva::test::ScopedUnitHome home;
};

// Formats 4 and 5 of the same set written into a host folder: the tree
// equals, by `diff -r`, the one the sources say it must be (the four
// folders; the record and the project file as the save volume holds them;
// each take its offset-map range; the waveform files whole).
TEST_F(HostSetWriter, NativeFormatsMatchTheExpectedTree)
{
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        const std::string root = platform::MapPath("/boot/home/sets" + std::to_string(format));
        ASSERT_NO_FATAL_FAILURE(UseHostFolder(root));
        controller.ArchiveFormat(format);
        ASSERT_EQ(archiver->BackupStartHeader(), err::NoError);
        ASSERT_EQ(archiver->BackupMetaData(format, 0), err::NoError) << Messages();
        ASSERT_EQ(archiver->BackupAudio(), err::NoError) << Messages();
        ASSERT_EQ(archiver->BackupWaveforms(format), err::NoError) << Messages();
        ASSERT_EQ(archiver->UpdateCatalog(archiver->DataSet(), ".TMP", 2), err::NoError) << Messages();
        EXPECT_EQ(archiver->ErrorCode(), 0);
        EXPECT_EQ(archiver->DataSet()->BackupFormat(), (unsigned long)format);

        const std::string want = dir / ("want" + std::to_string(format) + "/MYSET");
        for (const char *folder : {"Project Info Files", "Disk Info Files", "MORVA System Files", "Audio Files"})
            ASSERT_TRUE(platform::MakeFolders(want + "/" + folder));
        for (const Take &t : takes) {
            if (t.length == 0)
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "/Audio Files/%08lx.snd", t.id);
            const std::vector<unsigned char> source = Noise(t.bytes, unsigned(t.id));
            WriteHostFile(want + name,
                          std::vector<unsigned char>(source.begin() + t.offset, source.begin() + t.offset + t.length));
        }
        const std::string system = want + "/MORVA System Files/";
        WriteHostFile(system + "PWAVE00.BIN", Noise(3000, 77));
        WriteHostFile(system + "WAVE00.RAW", Noise(5000, 78));
        ASSERT_NO_FATAL_FAILURE(SaveFileTo("::BACKUP/DSET.TXT", system + "DSET.TXT"));
        ASSERT_NO_FATAL_FAILURE(SaveFileTo("::BACKUP/PROJ01.TXT", system + "PROJ001-SINE AND NOISE.TXT"));

        int status = 0;
        const std::string diff = nativetest::Run("diff -r '" + want + "' '" + root + "/MYSET'", &status);
        EXPECT_EQ(status, 0) << diff;
        EXPECT_EQ(diff, "");
        // The record in the set says complete, in the format written.
        const std::vector<unsigned char> record = ReadHostFile(system + "DSET.TXT");
        const std::string text(record.begin(), record.end());
        EXPECT_NE(text.find("TapeStatus=00000002\r\n"), std::string::npos);
        char backupFormat[32];
        std::snprintf(backupFormat, sizeof backupFormat, "BackupFormat=%08x\r\n", format);
        EXPECT_NE(text.find(backupFormat), std::string::npos);
    }
}

}  // namespace
