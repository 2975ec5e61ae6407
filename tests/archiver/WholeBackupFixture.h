// The whole-backup rig the backup and export tests share: the engine's
// save volume on a FAT32 image holding takes and the projects' backup
// copies, the archive medium (a removable disk image, or a folder of the
// host), the archiver task driven by the requests the dialogs send, and
// the peers' views of what was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

using morva::test::LogCapture;  // NOLINT(google-global-names-in-headers)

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
    // The volumes audio files are read from: a disk group's current
    // volume number and the volume it stands for.
    FileVolume *Volume(int id) const override
    {
        for (const auto &[number, volume] : sources)
            if (number == id)
                return volume;
        return RI8::Volume(id);
    }
    void Source(int group, int id, FileVolume *volume)
    {
        PhysicalChannelMask all;
        all.SetAllTracks();
        installedStorageTracks = all;
        groups[group].currentVolume = id;
        sources.emplace_back(id, volume);
    }
    std::string image;
    unsigned long long megabytes = 300;
    int formats = 0;
    std::vector<std::pair<int, FileVolume *>> sources;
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
    // Without the marker: a plain FAT32 disk of the same clusters.
    void MakeBackupDisk(const std::string &image, unsigned long long megabytes, long long freeKiB, bool marker = true)
    {
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(image, 32, megabytes, "-s 8"));
        int status = 0;
        std::string out;
        if (marker) {
            WriteHostFile(dir / "!TAPE.000", {});
            out = nativetest::Mtools("mcopy", image, dir / "!TAPE.000" + " ::!TAPE.000", &status);
            ASSERT_EQ(status, 0) << out;
        }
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
            // The export of a broadcast-wave backup is marked as a set too.
            if (const int p = MarkNext(); p && A().Mode() == Archiver::kBackup)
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

// A folder of the host as the archive device: the native form names each
// set's folder after its project; format 6 writes the native set and then
// turns to the broadcast-wave export of the same project.
class HostFolder : public WholeBackup {
protected:
    // The unit's own host volume (the system volume, the home folder) is
    // the archive device; the unit's drive is left empty of interest.
    // With a free room given, the unit's drive holds a removable FAT32 disk
    // of the save volume's clusters with that much free, and is the archive
    // device.
    void SetUp() override
    {
        savedWaveFlag = MORVA_grafixWaveFlag;
        MORVA_grafixWaveFlag = 0;
        if (removableFreeKiB > 0) {
            ASSERT_NO_FATAL_FAILURE(
                unit.Build([this](const std::string &made) { MakeBackupDisk(made, 300, removableFreeKiB, false); }, 300,
                           kArchiveID));
            archiveImage = unit.Image();
        } else {
            ASSERT_NO_FATAL_FAILURE(
                unit.Build([](const std::string &made) { nativetest::MakeSparse(made, 40ull << 20); }, 40, kArchiveID));
            archiveID = theFileSystem->GetSystemVolumeID();
            ASSERT_GE(archiveID, 0);
        }
        ASSERT_NO_FATAL_FAILURE(MakeSaveImage());
    }
    long long removableFreeKiB = 0;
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

}  // namespace
