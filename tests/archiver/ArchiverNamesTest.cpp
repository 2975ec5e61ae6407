// The names the archiver gives export and backup folders and the files it
// writes: one table of the folder kinds and their versions, one of the
// file names by template component and display mode, and the archiver's
// own forms over a real archive disk (FAT32 image, judged by mtools): the
// versions of an export folder, the data-set folder search, the folder
// made and entered, a full folder, the stereo names and a typed name that
// tries to leave the folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ArchiverTask.h"
#include "SaveVolumeFixture.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/FileNameTemplate.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "scsi/SDevice.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using morva::test::LogCapture;

namespace {

constexpr int kArchiveID = 3;

std::set<std::string> Versions(const std::string &plain, int from, int to)
{
    std::set<std::string> names;
    if (from <= 1)
        names.insert(plain);
    for (int v = std::max(from, 2); v <= to; ++v) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", v);
        names.insert(plain + number);
    }
    return names;
}

TEST(ArchiverNames, FolderNamesByKindWithTheirVersions)
{
    struct Row {
        int kind;
        const char *fileName;  // typed by the user
        const char *project;
        int lastTrack;  // from 0
        int linkFirst;  // -1: not linked
        std::set<std::string> taken;
        int setNumber;  // kind 3: where the search starts
        const char *want;
        err::Code rc;
        int setUsed;
    };
    const Row rows[] = {
        // An export's folder, then its versions; a version deleted below
        // the highest stays free, the next after the highest is taken.
        {0, "", "MIX", 0, -1, {}, 0, "MIX_EXPORT", err::NoError, 0},
        {0, "", "MIX", 0, -1, {"MIX_EXPORT"}, 0, "MIX_EXPORT02", err::NoError, 0},
        {0, "", "MIX", 0, -1, {"MIX_EXPORT", "MIX_EXPORT02"}, 0, "MIX_EXPORT03", err::NoError, 0},
        {0, "", "MIX", 0, -1, {"MIX_EXPORT", "MIX_EXPORT03"}, 0, "MIX_EXPORT04", err::NoError, 0},
        {0, "", "MIX", 0, -1, Versions("MIX_EXPORT", 99, 99), 0, "MIX_EXPORT", err::NoError, 0},
        {0, "", "MIX", 0, -1, Versions("MIX_EXPORT", 1, 99), 0, "MIX_EXPORT", err::TooManyFiles, 0},
        // The typed name wins; blanks and characters a name may not hold
        // become "_"; 16 characters; nothing at all is UNTITLED.
        {0, "Final Mix*", "MIX", 0, -1, {}, 0, "Final_Mix__EXPORT", err::NoError, 0},
        {0, "", "A VERY LONG PROJECT NAME", 0, -1, {}, 0, "A_VERY_LONG_PROJ_EXPORT", err::NoError, 0},
        {0, "", "   ", 0, -1, {}, 0, "UNTITLED_EXPORT", err::NoError, 0},
        // The native and broadcast-wave sets: whole blocks of 24 tracks.
        {4, "", "SONG", 10, -1, {}, 0, "SONG_01-24_MORVA", err::NoError, 0},
        {6, "", "SONG", 29, -1, {}, 0, "SONG_01-48_BWAV", err::NoError, 0},
        {5, "", "SONG", 23, -1, {"SONG_01-24_BWAV"}, 0, "SONG_01-24_BWAV02", err::NoError, 0},
        {4, "", "SONG", 0, 24, {}, 0, "SONG_25-48_MORVA", err::NoError, 0},
        {4, "", "SONG", 0, 96, {}, 0, "SONG_97-120MORVA", err::NoError, 0},
        {7, "", "SONG", 47, -1, {}, 0, "SONG_01-48_FLAT", err::NoError, 0},
        // Data sets: the first free number from the start on, modulo 100.
        {3, "", "SONG", 0, -1, {}, 5, "DSET05", err::NoError, 5},
        {3, "", "SONG", 0, -1, {"DSET00", "DSET01"}, 0, "DSET02", err::NoError, 2},
        {3, "", "SONG", 0, -1, {"DSET99"}, 99, "DSET00", err::NoError, 0},
        {3, "", "SONG", 0, -1, Versions("DSET", 100, 99), 0, "DSET00", err::NoError, 0},
        // Kind 8 ignores the folder's contents.
        {8, "", "My Song", 0, -1, {"P007_My_Song"}, 0, "P007_My_Song", err::NoError, 0},
    };
    for (const Row &r : rows) {
        Archiver::DirNameRequest request;
        request.project = 7;
        request.projectName = r.project;
        request.archiveFileName = r.fileName;
        request.lastAudioTrack = r.lastTrack;
        request.linked = r.linkFirst >= 0 ? 1 : 0;
        request.linkFirstTrack = r.linkFirst >= 0 ? r.linkFirst : 0;
        request.inUse = [&](const char *name) { return r.taken.count(name) != 0; };
        int number = r.setNumber;
        request.setNumber = &number;
        char name[Archiver::kDirNameSize];
        EXPECT_EQ(Archiver::DeviseDirName(name, request, r.kind), r.rc) << r.want;
        EXPECT_STREQ(name, r.want) << r.kind;
        if (r.kind == 3) {
            EXPECT_EQ(number, r.setUsed) << r.want;
        }
    }
    // Every one of the hundred data-set folders in use: none is free.
    std::set<std::string> all;
    for (int n = 0; n < 100; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "DSET%02d", n);
        all.insert(name);
    }
    Archiver::DirNameRequest request;
    request.inUse = [&](const char *name) { return all.count(name) != 0; };
    char name[Archiver::kDirNameSize];
    EXPECT_EQ(Archiver::DeviseDirName(name, request, 3), err::TooManyFiles);
}

// Every template component, with the three display modes' stamps, the
// separator and the extension (whose track name is the song's own).
TEST(ArchiverNames, TemplateComponentsAndStamps)
{
    FileNameTemplate t;
    t.FieldSeparator("_");
    struct Component {
        int type;
        int length;
        const char *text;
    } components[] = {
        {CComponentData::RegionNumber, 4, nullptr},
        {CComponentData::StampUnits, 0, nullptr},
        {CComponentData::StampNoUnits, 0, nullptr},
        {CComponentData::TrackNumber, 2, nullptr},
        {CComponentData::TrackNumberT, 3, nullptr},
        {CComponentData::TrackNotes, 5, nullptr},
        {CComponentData::TrackName, 8, nullptr},
        {CComponentData::ProjectNotes, 4, nullptr},
        {CComponentData::ProjectName, 6, nullptr},
        {CComponentData::FixedText, 3, "FIX"},
        {42, 3, nullptr},
    };
    for (const Component &c : components)
        t.AddComponent(c.type, c.length, c.text);
    // The extension keeps the track's own name, its number too; only the
    // characters a file name may not hold are replaced.
    t.Extension(CComponentData::TrackName, 14, nullptr);

    Archiver::FileNameRequest r;
    r.custom = &t;
    r.option = 1;
    r.trackNumber = 5;
    r.trackName = "T05-Vocal/Lead";
    r.trackNotes = "breathy take";
    r.projectName = "MIX ";
    r.projectNotes = "Notes here";
    r.chunk = 2;
    r.stamp[0] = 4;
    r.stamp[1] = 3;
    r.stamp[2] = 2;
    r.stamp[3] = 1;
    r.stamp[4] = 1;
    struct Row {
        int mode;
        const char *want;
    } rows[] = {
        {0, "0003_01h01m02s03f04_0101020304_05_T05_breat_Vocal_Le_Note_MIX_FIX.T05-Vocal_Lead"},
        {1, "0003_01w002b03b04c_010020304_05_T05_breat_Vocal_Le_Note_MIX_FIX.T05-Vocal_Lead"},
        {2, "0003_01w0002f03f04s_0100020304_05_T05_breat_Vocal_Le_Note_MIX_FIX.T05-Vocal_Lead"},
    };
    LogCapture log;
    for (const Row &row : rows) {
        r.displayMode = row.mode;
        char name[Archiver::kFileNameSize];
        EXPECT_EQ(Archiver::DeviseFileName(name, r), err::NoError);
        EXPECT_STREQ(name, row.want) << row.mode;
    }
    EXPECT_EQ(log.Count("ignoring unknown file name component type 42"), 3);
}

// ---- the archiver's own forms over an archive disk ------------------------------

class ArchiveFolderNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        image = dir / "archive.img";
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(image, 32, 40, "-s 1"));
        device = std::make_unique<DiskDevice>(kArchiveID, image.c_str(), SDevice::kTypeDisk, 0);
        device->Initialize();
        auto *fat = new Fat32Volume(kArchiveID, 1);
        fat->DeviceID(kArchiveID, device.get());
        ASSERT_EQ(fat->Mount(0), 0);
        theFileSystem->ReplaceVolume(kArchiveID, fat);
        volume = fat;
        archiver = std::make_unique<Archiver>();
        archiver->Device(kArchiveID);
        NameProject();
    }
    // Project 1, MIX, is the one exported (a device reset forgets it).
    void NameProject()
    {
        Project *p = archiver->DataSet()->Projects()->GetProject(1);
        p->Time(1);
        p->Name("MIX");
        archiver->ProjectNumber(1);
    }
    void TearDown() override
    {
        archiver.reset();
        theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
        FileSystem::Quit();
        device.reset();
    }
    std::string Mdir(const std::string &folder)
    {
        EXPECT_EQ(volume->Update(1), 0);
        int status = 0;
        const std::string out = nativetest::Mtools("mdir -b", image, folder, &status);
        EXPECT_EQ(status, 0) << out;
        return Sorted(out);
    }
    // Folders made behind the volume's back: it reads them afresh.
    void Mmd(const std::string &folders)
    {
        EXPECT_EQ(volume->Update(1), 0);
        (void)volume->Unmount(1);
        nativetest::Mtools("mmd", image, folders);
        ASSERT_EQ(volume->Mount(0), 0);
        archiver->ResetDevice();
        archiver->Device(kArchiveID);
        NameProject();
    }
    morva::test::TempDir dir{"arcnames"};
    Controller controller{Controller::Bare{}};
    std::string image;
    std::unique_ptr<DiskDevice> device;
    FileVolume *volume = nullptr;
    std::unique_ptr<Archiver> archiver;
};

// Three exports of MIX, then MIX_EXPORT03 deleted: the next is
// MIX_EXPORT03 again. Each folder is made, and named as the archive
// folder and the image.
TEST_F(ArchiveFolderNames, ExportFoldersAreMadeInTurn)
{
    for (const char *want : {"MIX_EXPORT", "MIX_EXPORT02", "MIX_EXPORT03"}) {
        controller.ArchiveDirName("");
        ASSERT_NO_FATAL_FAILURE(Mmd(""));
        EXPECT_EQ(archiver->CreateArchiveDir(0), err::NoError) << want;
        EXPECT_STREQ(controller.ArchiveDirName(), want);
        EXPECT_STREQ(controller.ImageName(), want);
        EXPECT_STREQ(archiver->SelectionName(), want);
    }
    EXPECT_EQ(Mdir("::"), "::/MIX_EXPORT/\n::/MIX_EXPORT02/\n::/MIX_EXPORT03/\n");
    ASSERT_EQ(volume->RemoveDir("/MIX_EXPORT03", 1, true), err::NoError);
    controller.ArchiveDirName("");
    ASSERT_NO_FATAL_FAILURE(Mmd(""));
    EXPECT_EQ(archiver->CreateArchiveDir(0), err::NoError);
    EXPECT_STREQ(controller.ArchiveDirName(), "MIX_EXPORT03");

    // A folder name given that is already there: 34, nothing made.
    controller.ArchiveDirName("MIX_EXPORT02");
    ASSERT_NO_FATAL_FAILURE(Mmd(""));
    EXPECT_EQ(archiver->CreateArchiveDir(0), err::DuplicateFilename);
    EXPECT_EQ(Mdir("::"), "::/MIX_EXPORT/\n::/MIX_EXPORT02/\n::/MIX_EXPORT03/\n");
}

TEST_F(ArchiveFolderNames, NinetyNineVersionsFillTheFolder)
{
    std::string folders;
    for (const std::string &name : Versions("MIX_EXPORT", 1, 99))
        folders += " ::" + name;
    ASSERT_NO_FATAL_FAILURE(Mmd(folders));
    LogCapture log;
    EXPECT_EQ(archiver->CreateArchiveDir(0), err::TooManyFiles);
    EXPECT_EQ(archiver->ErrorCode(), err::TooManyFiles);
    EXPECT_EQ(TakeMessages(*archiver), "[MAX 99 VERSIONS|   PER FOLDER   ]");
    EXPECT_EQ(log.Count("99 versions of MIX_EXPORT already on file!"), 1);
}

// The data-set folder: the first free number from DataSetNumber on, which
// becomes the number used.
TEST_F(ArchiveFolderNames, TheDataSetFolderTakesTheNextFreeNumber)
{
    ASSERT_NO_FATAL_FAILURE(Mmd("::DSET00 ::DSET01 ::DSET03"));
    EXPECT_EQ(archiver->CreateArchiveDir(3), err::NoError);
    EXPECT_EQ(archiver->DataSetNumber(), 2);
    EXPECT_STREQ(controller.ArchiveDirName(), "DSET02");
    EXPECT_EQ(Mdir("::"), "::/DSET00/\n::/DSET01/\n::/DSET02/\n::/DSET03/\n");
}

// With the link on and this unit's first track at 24, track 1 is T25.
TEST_F(ArchiveFolderNames, LinkedTrackNumbersCountFromTheUnitsFirstTrack)
{
    RovazUriz link;
    link.FirstTrackOnLink(24);
    controller.RovazUrizFlag(1);
    controller.Prefs()->FileNameOption(0);
    controller.Prefs()->FileNameFormat(0);
    Song song(SampleNumber(0), 0, "");
    char name[Archiver::kFileNameSize];
    EXPECT_EQ(archiver->DeviseFileName(name, 1, &song, 0, SampleNumber(0), 0, false), err::NoError);
    EXPECT_STREQ(name, "T25-0001.WAV");
    controller.RovazUrizFlag(0);
}

// Stereo names: a name in use moves on from the number it ends in; a
// typed name never leaves the folder; the defaults by song and CD track.
TEST_F(ArchiveFolderNames, StereoNamesAreUniqueAndStayInTheFolder)
{
    int status = 0;
    const std::string empty = dir / "e";
    WriteHostFile(empty, {1, 2});
    for (const char *file : {"FINAL01.WAV", "Song_One-stereo.WAV", "MIXDOWN"})
        nativetest::Mtools("mcopy", image, empty + " ::" + file, &status);
    ASSERT_NO_FATAL_FAILURE(Mmd(""));
    Song song(SampleNumber(0), 0, "");
    song.Name("Song One ");
    struct Row {
        const char *typed;
        int writeMode;
        int chunk;
        const char *want;
    } rows[] = {
        {"FINAL01.WAV", 0, 0, "FINAL02.WAV"},
        {"FINAL05.WAV", 0, 0, "FINAL05.WAV"},
        {"MIXDOWN", 0, 0, "MIXDOWN02"},
        {"take.aiff", 0, 0, "take.aiff"},
        {"../X", 0, 0, ".._X"},
        {"..", 0, 0, "Song_One-stereo02.WAV"},
        {"", 0, 0, "Song_One-stereo02.WAV"},
        {"", 3, 4, "Track05.WAV"},
    };
    for (const Row &r : rows) {
        controller.ArchiveFileName(r.typed);
        controller.ArchiveWriteMode(r.writeMode);
        char name[Archiver::kFileNameSize];
        EXPECT_EQ(archiver->DeviseFileName(name, 1, &song, 0, SampleNumber(0), r.chunk, true), err::NoError);
        EXPECT_STREQ(name, r.want) << r.typed;
    }
    controller.ArchiveWriteMode(0);
}

}  // namespace
