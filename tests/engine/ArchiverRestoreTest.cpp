// The restore of audio files onto the engine's audio disks: files of a tar
// set on the simulated tape and of host folders come back under new ids
// with their map entries; a legacy tape's files and projects come back
// into the restore folder; and restored projects are converted cluster by
// cluster from the set's audio files, sub-tracks joined at high rates.
// Audio is sox sines; what lands on the native volume is read back with
// mcopy and compared byte for byte, and numpy checks it is the sine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "archiver/Archiver.h"
#include "file/FileSystem.h"
#include "file/FtpTestServer.h"
#include "file/NetVolume.h"
#include "filelib/DirEntry.h"
#include "filelib/Fat32Volume.h"
#include "filelib/NativeImage.h"
#include "model/DataSet.h"
#include "model/FileMap.h"
#include "model/FlatMap.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/TrackConfig.h"
#include "model/TrackMap.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/ScsiFault.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "util/LittleEndian.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

// The archiver's working fields a restore reads, set as the medium check
// and the explorer would leave them.
class ArchiverTestAccess {
public:
    static void DiskSet(Archiver &a, FileVolume *volume, const std::string &folder)
    {
        a.diskBackupFlag = 1;
        a.archiveVolume = volume;
        std::snprintf(a.archiveDirPath, sizeof a.archiveDirPath, "%s", folder.c_str());
    }
    // A set on the network volume, read over its FTP connection.
    static void NetworkSet(Archiver &a, FileVolume *volume, const std::string &folder)
    {
        DiskSet(a, volume, folder);
        a.device.store(FileSystem::kNetworkID);
    }
};

namespace {

using morva::test::LogCapture;

constexpr const char *kTapePath = "/dev/disk/scsi/0/2/0/raw";
constexpr int kTapeVolume = 5;
constexpr int kSecondMB = 300;  // the second disk: a disk set, or the disk of a second group

std::vector<unsigned char> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

std::vector<unsigned char> Slice(const std::vector<unsigned char> &v, size_t from, size_t length)
{
    return {v.begin() + long(from), v.begin() + long(from + length)};
}

void Append(std::vector<unsigned char> &to, const std::vector<unsigned char> &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

class AudioFileRestore : public nativeengine::NativeEngineTest {
protected:
    // The unit of the native engine tests with a tape drive beside the
    // bay's disk (its cartridge folder "tape") and a second disk (b.img,
    // bus 0 target 1) that a disk set can lie on.
    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::filesystem::remove_all(dir + "/tape");
        image = dir + "/a.img";
        nativetest::MakeSparse(image, nativeengine::kDiskMB << 20);
        nativetest::MakeSparse(dir + "/b.img", uint64_t(kSecondMB) << 20);
        int more = 0;
        const std::string moreDisks = RemovableDisks(&more);
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = " << 2 + more << "\n"
            << "disk0_image = a.img\ndisk0_size_mb = " << nativeengine::kDiskMB << "\ndisk0_bus = 0\ndisk0_target = 0\n"
            << "disk1_image = b.img\ndisk1_size_mb = " << kSecondMB << "\ndisk1_bus = 0\ndisk1_target = 1\n"
            << moreDisks
            << "tape_count = 1\ntape0_folder = tape\ntape0_bus = 0\ntape0_target = 2\ntape0_size_mb = 64\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 3 + more);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_NO_FATAL_FAILURE(nativeengine::StartFileSystem(&fs, &disk));
        controller.Prefs()->SingleDiskConfigID(nativeengine::kBay);
        controller.Prefs()->CurProject(7);
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kTapePath));
        ASSERT_TRUE(drive);
        for (int i = 0; i < fs->NumDevices() + 8 && !tape; ++i)
            if (SDevice *d = fs->Device(unsigned(i)); d && d->IsTape())
                tape = d, tapeIndex = i;
        ASSERT_NE(tape, nullptr);
        fs->Volume(kTapeVolume)->DeviceID(tapeIndex, tape);
        a = std::make_unique<Archiver>();
        a->Device(kTapeVolume);
        a->InitDirs();
        ASSERT_EQ(a->DiskBackupFlag(), 0);
        // Some of the set's projects are chosen: the restore track map
        // tells which files they use.
        set.SelectedFlag(2);
        set.BackupFormat(4);
        work = home.Path() + "/work";
        std::filesystem::create_directories(work);
    }
    void TearDown() override
    {
        Archiver::ClusterFileLimit(0);
        Archiver::RefuseRestoreBuffers(false);
        a.reset();
        if (setVolume)
            (void)setVolume->Unmount(1);
        setVolume.reset();
        setDevice.reset();
        NativeEngineTest::TearDown();
    }
    // The unit configuration's lines of further disks ("disk2_..." on),
    // their images made, and their number in *count; none unless a test
    // brings them.
    virtual std::string RemovableDisks(int *count)
    {
        *count = 0;
        return "";
    }

    // A disk set: a FAT32 image of 4 KB clusters that mkfs.fat made, the
    // files put into its folder "SET" by mcopy, mounted as a volume on a
    // device of its own.
    void DiskSetImage(const std::vector<std::pair<std::string, std::vector<unsigned char>>> &files)
    {
        setImage = work + "/set.img";
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(setImage, 32, 300, "-s 8"));
        int status = 0;
        std::string said = nativetest::Mtools("mmd", setImage, "::SET", &status);
        ASSERT_EQ(status, 0) << said;
        for (const auto &[name, bytes] : files) {
            const std::string host = work + "/up/" + name;
            WriteAll(host, bytes);
            said = nativetest::Mtools("mcopy", setImage, host + " ::SET/" + name, &status);
            ASSERT_EQ(status, 0) << said;
        }
        constexpr int kSetID = 30;
        setDevice = std::make_unique<DiskDevice>(kSetID, setImage.c_str());
        setDevice->Initialize();
        setVolume = std::make_unique<Fat32Volume>(kSetID, 1);
        setVolume->DeviceID(kSetID, setDevice.get());
        ASSERT_EQ(setVolume->Mount(0), 0);
    }

    // A sox sine of `bytes` bytes of raw signed samples (16 or 24 bits,
    // 48 kHz, mono).
    std::vector<unsigned char> Sine(int hz, int bits, size_t bytes)
    {
        const std::string out = work + "/sine.raw";
        const double seconds = double(bytes) / (bits / 8) / 48000 + 0.1;
        int status = 0;
        const std::string said =
            nativetest::Run("sox -n -r 48000 -b " + std::to_string(bits) + " -e signed-integer -c 1 -t raw " + out +
                                " synth " + std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5",
                            &status);
        EXPECT_EQ(status, 0) << said;
        std::vector<unsigned char> v = ReadAll(out);
        EXPECT_GE(v.size(), bytes);
        v.resize(bytes);
        return v;
    }
    // numpy's word on raw samples: the strongest frequency and the level.
    void ExpectSine(const std::vector<unsigned char> &bytes, int bits, int hz, int rate = 48000)
    {
        const std::string path = work + "/judge.raw";
        WriteAll(path, bytes);
        const std::string script = "import numpy as n,sys\n"
                                   "b=n.fromfile('" +
                                   path +
                                   "',dtype=n.uint8)\n"
                                   "w=" +
                                   std::to_string(bits / 8) +
                                   "\n"
                                   "b=b[:len(b)//w*w].reshape(-1,w).astype(n.int64)\n"
                                   "v=sum(b[:,i]<<(8*i) for i in range(w))\n"
                                   "v=n.where(v>=1<<(8*w-1),v-(1<<(8*w)),v).astype(float)\n"
                                   "f=n.abs(n.fft.rfft(v*n.hanning(len(v))))\n"
                                   "hz=n.argmax(f)*" +
                                   std::to_string(rate) +
                                   "/len(v)\n"
                                   "rms=n.sqrt(n.mean(v*v))/(1<<(8*w-1))\n"
                                   "print('%d %.3f'%(round(hz),rms))\n";
        WriteAll(work + "/judge.py", std::vector<unsigned char>(script.begin(), script.end()));
        int status = 0;
        const std::string said = nativetest::Run("/usr/bin/python3 " + work + "/judge.py", &status);
        ASSERT_EQ(status, 0) << said;
        int found = 0;
        double rms = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "%d %lf", &found, &rms), 2) << said;
        EXPECT_NEAR(found, hz, 15) << said;
        EXPECT_GT(rms, 0.2) << said;
    }

    // A restored audio file as mcopy reads it off the native volume.
    std::vector<unsigned char> Restored(unsigned long id)
    {
        EXPECT_EQ(vol->Update(1), 0);
        char name[64];
        std::snprintf(name, sizeof name, "::/AUDIO/%08lX.SND", id);
        const std::string out = work + "/restored.bin";
        std::filesystem::remove(out);
        int status = 0;
        const std::string said = nativetest::Mtools("mcopy -n", image, std::string(name) + " " + out, &status);
        EXPECT_EQ(status, 0) << said;
        return ReadAll(out);
    }
    unsigned long NewID(unsigned long old)
    {
        unsigned long id = 0;
        EXPECT_EQ(a->RestoreMap()->Lookup(old, &id), 1) << std::hex << old;
        return id;
    }
    void UsedBy(unsigned long id, int firstTrack)
    {
        PhysicalChannelMask tracks;
        tracks.SetTrack(firstTrack);
        a->RestoreTrackMap()->Add(id, tracks);
    }
    // The tape's partition 0 as GNU tar writes the files of `stage`, in
    // order, with the drive loaded from it.
    void TarTape(const std::vector<std::string> &names)
    {
        std::string list;
        for (const std::string &n : names)
            list += " " + n;
        const std::string part = platform::FolderPath(platform::Folder::Devices) + "/tape/part0.raw";
        std::filesystem::create_directories(std::filesystem::path(part).parent_path());
        int status = 0;
        const std::string said =
            nativetest::Run("tar --format=ustar -b 1 -cf " + part + " -C " + work + "/stage" + list, &status);
        ASSERT_EQ(status, 0) << said;
        ASSERT_TRUE(drive->Load());
    }
    std::string Messages()
    {
        std::string all;
        char title[Archiver::kMessageLineSize], text[Archiver::kMessageLineSize];
        while (a->MessageCount() > 0) {
            a->GetMessage(title, text);
            all += std::string(title) + "|" + text + "\n";
        }
        return all;
    }

    std::shared_ptr<sim::SimTapeDrive> drive;
    SDevice *tape = nullptr;
    int tapeIndex = -1;
    std::unique_ptr<Archiver> a;
    ::DataSet set;
    std::string work;
    std::string setImage;
    std::unique_ptr<DiskDevice> setDevice;
    std::unique_ptr<Fat32Volume> setVolume;
};

TEST_F(AudioFileRestore, TarEntriesComeBackUnderNewIdsAndUnusedOrRepeatedFilesArePassedOver)
{
    // 11: a 24-bit take; 12: no selected project uses it; a second copy of
    // 11 in another folder; 02000013: recorded on group 2, its tracks now
    // in group 0.
    const std::vector<unsigned char> a11 = Sine(441, 24, 3 * 65536 + 1233);
    const std::vector<unsigned char> a12 = Sine(660, 16, 50002);
    const std::vector<unsigned char> a13 = Sine(880, 16, 100000);
    WriteAll(work + "/stage/DSET00/00000011.snd", a11);
    WriteAll(work + "/stage/DSET00/00000012.snd", a12);
    WriteAll(work + "/stage/DUP/00000011.snd", a11);
    WriteAll(work + "/stage/DSET00/02000013.snd", a13);
    ASSERT_NO_FATAL_FAILURE(
        TarTape({"DSET00/00000011.snd", "DSET00/00000012.snd", "DUP/00000011.snd", "DSET00/02000013.snd"}));
    UsedBy(0x11, 0);
    UsedBy(0x02000013, 5);

    LogCapture log;
    struct Entry {
        const char *name;
        size_t size;
    } entries[] = {{"DSET00/00000011.snd", a11.size()},
                   {"DSET00/00000012.snd", a12.size()},
                   {"DUP/00000011.snd", a11.size()},
                   {"DSET00/02000013.snd", a13.size()}};
    for (const Entry &e : entries) {
        ASSERT_EQ(fs->SkipBlocks(kTapeVolume, 1), 0) << e.name;  // the tar header
        EXPECT_EQ(a->RestoreAudioFile(&set, e.name, e.size, 1, false), 0) << e.name << "\n" << log.Text();
    }
    EXPECT_EQ(Messages(), "") << log.Text();
    const unsigned long n11 = NewID(0x11), n13 = NewID(0x02000013);
    unsigned long none = 0;
    EXPECT_EQ(a->RestoreMap()->Lookup(0x12, &none), 0);
    EXPECT_EQ(a->RestoreMap()->Count(), 2);
    char line[96];
    std::snprintf(line, sizeof line, "Skipping file DUP/00000011.snd, already restored as %08lx.SND", n11);
    EXPECT_EQ(log.Count(line), 1) << log.Text();
    EXPECT_EQ(log.Count("Group Remap DSET00/02000013.snd: Old=02 New=00"), 1) << log.Text();
    // Every block of the set was counted, restored or passed over.
    EXPECT_EQ(a->TotalBlockCount(), (a11.size() + 511) / 512 * 2 + (a12.size() + 511) / 512 + a13.size() / 512 + 1);
    EXPECT_EQ(Restored(n11), a11);
    EXPECT_EQ(Restored(n13), a13);
    ExpectSine(Restored(n11), 24, 441);
    ExpectSine(Restored(n13), 16, 880);
    EXPECT_EQ(a->RestoredDataFlag(), 1);
    EXPECT_EQ(a->RestoredAudioFlag(), 0);
    Fsck();
}

TEST_F(AudioFileRestore, AMediumErrorInAnEntryPostsCantReadFileKeepsWhatCameAndMarksTheSetPartial)
{
    const std::vector<unsigned char> a21 = Sine(523, 16, 600000);
    WriteAll(work + "/stage/00000021.snd", a21);
    ASSERT_NO_FATAL_FAILURE(TarTape({"00000021.snd"}));
    UsedBy(0x21, 0);
    ASSERT_EQ(fs->SkipBlocks(kTapeVolume, 1), 0);
    sim::ScsiFault fault;
    fault.key = 0x3;  // MEDIUM ERROR
    fault.asc = 0x11;
    fault.opcode = 0x08;  // READ(6)
    fault.count = 2;      // the command and its one retry
    drive->InjectFault(fault);
    LogCapture log;
    EXPECT_EQ(a->RestoreAudioFile(&set, "00000021.snd", a21.size(), 1, false), 0);
    EXPECT_NE(Messages().find("CAN'T READ FILE|00000021.snd"), std::string::npos) << log.Text();
    EXPECT_EQ(a->RestoredAudioFlag(), 1);
    EXPECT_EQ(a->RestoredPartialFlag(), 1);
    EXPECT_EQ(log.Count("Can't restore 00000021.snd"), 1) << log.Text();
    // The old id stays mapped: the file's new entry holds what was read.
    NewID(0x21);
    EXPECT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(AudioFileRestore, HostFolderFilesAreCopiedThroughTheArchiveBuffer)
{
    const std::vector<unsigned char> a31 = Sine(392, 24, 3 * 40000);
    WriteAll(work + "/set/00000031.snd", a31);
    ArchiverTestAccess::DiskSet(*a, nullptr, work + "/set");
    UsedBy(0x31, 2);
    LogCapture log;
    const std::string path = work + "/set/00000031.snd";
    EXPECT_EQ(a->RestoreAudioFile(&set, path.c_str(), a31.size(), 1, false), 0) << log.Text();
    char line[64];
    std::snprintf(line, sizeof line, "COPY 00000031.snd [%08zx]", a31.size());
    EXPECT_EQ(log.Count(line), 1) << log.Text();
    EXPECT_EQ(Restored(NewID(0x31)), a31);
    ExpectSine(Restored(NewID(0x31)), 24, 392);
}

// A disk set on a FAT32 volume: the data-set restore names each file by
// its drive letter, the archive folder and the file's name ("%c:%s/%s"),
// the folder as the explorer keeps it (backslashes on the volume); each
// file is copied entry to entry onto the group's disk, and the set's image
// is left as it was.
TEST_F(AudioFileRestore, Fat32DiskSetFilesAreCopiedEntryToEntry)
{
    const std::vector<unsigned char> a91 = Sine(587, 24, 3 * 50000 + 3), a92 = Sine(784, 16, 2 * 70001);
    ASSERT_NO_FATAL_FAILURE(DiskSetImage({{"00000091.SND", a91}, {"00000092.SND", a92}}));
    ArchiverTestAccess::DiskSet(*a, setVolume.get(), "\\SET");
    UsedBy(0x91, 0);
    UsedBy(0x92, 4);
    LogCapture log;
    const char *paths[] = {"G:\\SET/00000091.SND", "G:\\SET/00000092.SND"};
    const std::vector<unsigned char> *sizes[] = {&a91, &a92};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(a->RestoreAudioFile(&set, paths[i], sizes[i]->size(), 1, false), 0) << paths[i] << "\n" << log.Text();
    EXPECT_EQ(Messages(), "") << log.Text();
    EXPECT_EQ(log.Count("Can't "), 0) << log.Text();
    EXPECT_EQ(a->RestoreMap()->Count(), 2);
    EXPECT_EQ(Restored(NewID(0x91)), a91);
    EXPECT_EQ(Restored(NewID(0x92)), a92);
    ExpectSine(Restored(NewID(0x91)), 24, 587);
    ExpectSine(Restored(NewID(0x92)), 16, 784);
    EXPECT_EQ(a->RestoredAudioFlag(), 0);
    Fsck();
    // The set is read, never written: fsck.fat finds its image clean and
    // mcopy reads the files as they were put there.
    ASSERT_EQ(setVolume->Unmount(1), 0);
    nativeengine::Fsck(setImage);
    int status = 0;
    const std::string out = work + "/set91.bin";
    const std::string copied = nativetest::Mtools("mcopy -n", setImage, "::SET/00000091.SND " + out, &status);
    ASSERT_EQ(status, 0) << copied;
    EXPECT_EQ(ReadAll(out), a91);
}

TEST_F(AudioFileRestore, AFormatFiveFileTheMapDoesNotNameTakesAnIdTheMapLeavesFree)
{
    // MAP.TXT names ids 2 and 3; takeA.wav is not in it.
    auto map = std::make_unique<::FlatMap>();
    ASSERT_EQ(map->AddFile("f2.wav", 2), 0);
    ASSERT_EQ(map->AddFile("f3.wav", 3), 0);
    a->FlatMap(std::move(map));
    ASSERT_EQ(a->SaveFlatMap(vol, "\\RESTORE", "MAP.TXT"), 0);
    set.BackupFormat(5);
    // The projects use the file the restore names 4 and the files 2 and 3.
    for (unsigned long id : {2ul, 3ul, 4ul})
        UsedBy(id, 0);
    ArchiverTestAccess::DiskSet(*a, nullptr, work + "/set");
    std::vector<std::vector<unsigned char>> audio;
    const char *names[] = {"takeA.wav", "f2.wav", "f3.wav"};
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        audio.push_back(Sine(300 + 100 * i, 16, 20000 + 2 * size_t(i)));
        const std::string path = work + "/set/" + names[i];
        WriteAll(path, audio.back());
        EXPECT_EQ(a->RestoreAudioFile(&set, path.c_str(), audio.back().size(), 1, false), 0) << names[i];
    }
    EXPECT_EQ(log.Count("Restore:  can't map file ID:  assigning new id 00000004"), 1) << log.Text();
    EXPECT_EQ(log.Count("already restored"), 0) << log.Text();
    EXPECT_EQ(Restored(NewID(4)), audio[0]);
    EXPECT_EQ(Restored(NewID(2)), audio[1]);
    EXPECT_EQ(Restored(NewID(3)), audio[2]);
}

// ------------------------------------------------------------- two disk groups

constexpr int kThirdID = 4;  // the file system's volume of group 1's disk

// The engine with the bay's disk as group 0 (tracks 1 to 24) and the unit's
// second disk installed as group 1 (tracks 25 to 48).
class SecondGroupEngine : public nativeengine::TestEngine {
public:
    FileVolume *Volume(int id) const override
    {
        return third && id == kThirdID ? third : nativeengine::TestEngine::Volume(id);
    }
    Directory *AudioDir(int id) const override
    {
        return third && id == kThirdID ? thirdAudio : nativeengine::TestEngine::AudioDir(id);
    }
    void InstallGroup1(FileVolume *volume, Directory *audio)
    {
        third = volume;
        thirdAudio = audio;
        groups[1].installed = 1;
        groups[1].currentVolume = kThirdID;
        PhysicalChannelMask mask, installed = installedStorageTracks.Load();
        for (int t = 24; t < 48; ++t) {
            mask.SetTrack(t);
            installed.SetTrack(t);
        }
        groups[1].mask = mask;
        installedStorageTracks = installed;
    }
    FileVolume *third = nullptr;
    Directory *thirdAudio = nullptr;
};

class TwoGroupRestore : public AudioFileRestore {
protected:
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override
    {
        auto made = std::make_unique<SecondGroupEngine>();
        grouped = made.get();
        return made;
    }
    void SetUp() override
    {
        AudioFileRestore::SetUp();
        if (HasFatalFailure())
            return;
        // The second disk as a plain native volume with its AUDIO folder.
        secondImage = platform::FolderPath(platform::Folder::Devices) + "/b.img";
        const int device = nativeengine::DeviceOf(fs, "/dev/disk/scsi/0/1/0/raw");
        ASSERT_GE(device, 0);
        fs->Volume(kThirdID)->DeviceID(device, fs->Device(unsigned(device)));
        third = fs->ResetVolume(kThirdID, device, -1, 0);
        ASSERT_NE(third, nullptr);
        nativetest::FormatSpec spec;
        spec.sectors = uint64_t(kSecondMB) * 2048;
        spec.metaClusters = 1;
        spec.clusterBytes = 65536;
        spec.kind = BootSector::kFAT16;
        spec.label = "!MORVA!";
        ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(device)), spec));
        ASSERT_EQ(third->Initialize("!MORVA!", 512), 0);
        ASSERT_EQ(third->CreateDir("\\AUDIO", 2, false), 0);
        ASSERT_EQ(third->Update(1), 0);
        DirMatch match;
        ASSERT_EQ(third->InitFindFirst(&match, "\\AUDIO", 0x20), 0);
        DirEntry *e = match.FindFirst(0);
        Directory *dir = nullptr;
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(third->GetDir(&dir, e, match.Dir()), 0);
        third->DeInitFindFirst(&match);
        grouped->InstallGroup1(third, dir);
        ASSERT_EQ(engine->Track2Group(26), 1);
        ASSERT_TRUE(engine->IsValidTrack(24));
        // The set was made on a unit whose one disk group held all 48
        // tracks: its group spans both of this unit's, so the set does not
        // map group to group and a file goes to every group using it.
        unsigned char image[TrackConfig::kImageSize];
        set.TrackConfiguration()->WriteImage(image);
        for (int t = 0; t < TrackConfig::kTracks; ++t)
            le::Put32(image + 4 * t, 0);
        set.TrackConfiguration()->ReadImage(image);
        ASSERT_EQ(set.TrackConfiguration()->LinearMapFlag(), 0);
    }
    // An audio file of an image as mcopy reads it; empty when missing.
    std::vector<unsigned char> ReadOff(const std::string &from, unsigned long id)
    {
        char name[64];
        std::snprintf(name, sizeof name, "::/AUDIO/%08lX.SND", id);
        const std::string out = work + "/read-off.bin";
        std::filesystem::remove(out);
        int status = 0;
        (void)nativetest::Mtools("mcopy -n", from, std::string(name) + " " + out, &status);
        return status == 0 ? ReadAll(out) : std::vector<unsigned char>();
    }
    std::string Source(const char *name, const std::vector<unsigned char> &bytes)
    {
        const std::string path = work + "/set/" + name;
        WriteAll(path, bytes);
        return path;
    }

    SecondGroupEngine *grouped = nullptr;
    FileVolume *third = nullptr;
    std::string secondImage;
};

// A file whose projects use tracks of groups 0 and 1 is restored on group
// 0's disk and copied onto group 1's, each copy the source with its own map
// entry; a file of group 1 that does not fit its disk is not split over
// other disks but ends the set as full.
TEST_F(TwoGroupRestore, AFileOfTwoGroupsLiesOnBothDisksAndAGroupOneFileThatDoesNotFitIsNotSplit)
{
    const std::vector<unsigned char> b1 = Sine(494, 24, 3 * 60000 + 3);
    const std::string p1 = Source("000000b1.snd", b1);
    ArchiverTestAccess::DiskSet(*a, nullptr, work + "/set");
    PhysicalChannelMask both;
    both.SetTrack(2);
    both.SetTrack(26);
    a->RestoreTrackMap()->Add(0xb1, both);
    LogCapture log;
    EXPECT_EQ(a->RestoreAudioFile(&set, p1.c_str(), b1.size(), 1, false), 0) << log.Text();
    EXPECT_EQ(Messages(), "") << log.Text();
    ASSERT_EQ(a->RestoreMap()->Count(), 2) << log.Text();
    const FileMap::Pair e0 = *a->RestoreMap()->Entry(0), e1 = *a->RestoreMap()->Entry(1);
    EXPECT_EQ(e0.oldID.ID(), 0xb1u);
    EXPECT_EQ(e1.oldID.ID(), 0xb1u);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(third->Update(1), 0);
    // One entry names the copy on the bay's disk, the other the one on the
    // second disk.
    const bool inOrder = ReadOff(image, e0.newID.ID()) == b1 && ReadOff(secondImage, e1.newID.ID()) == b1;
    const bool swapped = ReadOff(image, e1.newID.ID()) == b1 && ReadOff(secondImage, e0.newID.ID()) == b1;
    EXPECT_TRUE(inOrder || swapped) << std::hex << e0.newID.ID() << " " << e1.newID.ID() << "\n" << log.Text();
    ExpectSine(ReadOff(secondImage, (inOrder ? e1 : e0).newID.ID()), 24, 494);
    EXPECT_EQ(a->RestoredAudioFlag(), 0);

    // Group 1's disk keeps 256 KB above its reserve; the file needs 400 KB.
    const std::vector<unsigned char> b2 = Sine(330, 16, 2 * 200000);
    const std::string p2 = Source("000000b2.snd", b2);
    UsedBy(0xb2, 27);
    const long long room = (long long)third->FreeKBytes(1) - 256;
    third->Capacity(room * 512000LL);
    ASSERT_EQ((long long)engine->ReservedDiskSpace(third), room);
    EXPECT_EQ(a->RestoreAudioFile(&set, p2.c_str(), b2.size(), 1, false), 33) << log.Text();
    EXPECT_NE(Messages().find("DISKS ARE FULL!"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Count("Copying [OFF="), 0) << log.Text();
    EXPECT_EQ(a->RestoreMap()->PartialCount(), 0);
    unsigned long none = 0;
    EXPECT_EQ(a->RestoreMap()->Lookup(0xb2, &none), 0);
    EXPECT_EQ(a->RestoredAudioFlag(), 1);
    EXPECT_EQ(third->Update(1), 0);
    Fsck();
    nativeengine::Fsck(secondImage);
}

// ------------------------------------------------------- removable disks

constexpr int kRemovableMB = 300;

// The engine with the audio folders of removable disks (optical-memory
// drives of the unit) mounted as the file system's volumes 0 and 1, beside
// the bay's disk of group 0.
class RemovableDisksEngine : public nativeengine::TestEngine {
public:
    FileVolume *Volume(int id) const override
    {
        return id >= 0 && id < 2 && extra[id] ? extra[id] : nativeengine::TestEngine::Volume(id);
    }
    Directory *AudioDir(int id) const override
    {
        return id >= 0 && id < 2 && extra[id] ? extraAudio[id] : nativeengine::TestEngine::AudioDir(id);
    }
    FileVolume *extra[2] = {};
    Directory *extraAudio[2] = {};
};

class SplitRestore : public AudioFileRestore {
protected:
    std::string RemovableDisks(int *count) override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        std::string lines;
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string(1, char('c' + i)) + ".img";
            nativetest::MakeSparse(dir + "/" + name, uint64_t(kRemovableMB) << 20);
            const std::string n = std::to_string(2 + i);
            lines += "disk" + n + "_image = " + name + "\ndisk" + n + "_size_mb = " + std::to_string(kRemovableMB) +
                     "\ndisk" + n + "_bus = 0\ndisk" + n + "_target = " + std::to_string(3 + i) + "\ndisk" + n +
                     "_removable = 1\ndisk" + n + "_type = 7\n";
        }
        *count = 2;
        return lines;
    }
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override
    {
        auto made = std::make_unique<RemovableDisksEngine>();
        removable = made.get();
        return made;
    }
    // Removable disk `n` (target 3 + n) as a plain native volume with its
    // AUDIO folder, the file system's volume n; its clusters are the bay's
    // 64 KB, as every audio disk's are.
    void InstallRemovable(int n)
    {
        const std::string path = "/dev/disk/scsi/0/" + std::to_string(3 + n) + "/0/raw";
        const int device = nativeengine::DeviceOf(fs, path);
        ASSERT_GE(device, 0) << path;
        fs->Volume(n)->DeviceID(device, fs->Device(unsigned(device)));
        FileVolume *v = fs->ResetVolume(n, device, -1, 0);
        ASSERT_NE(v, nullptr);
        nativetest::FormatSpec spec;
        spec.sectors = uint64_t(kRemovableMB) * 2048;
        spec.metaClusters = 1;
        spec.clusterBytes = 65536;
        spec.kind = BootSector::kFAT16;
        spec.label = "!MORVA!";
        ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(device)), spec));
        ASSERT_EQ(v->Initialize("!MORVA!", 512), 0);
        ASSERT_EQ(v->CreateDir("\\AUDIO", 2, false), 0);
        ASSERT_EQ(v->Update(1), 0);
        DirMatch match;
        ASSERT_EQ(v->InitFindFirst(&match, "\\AUDIO", 0x20), 0);
        DirEntry *e = match.FindFirst(0);
        Directory *audioDir = nullptr;
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(v->GetDir(&audioDir, e, match.Dir()), 0);
        v->DeInitFindFirst(&match);
        removable->extra[n] = v;
        removable->extraAudio[n] = audioDir;
        ASSERT_TRUE(fs->IsRemovable(n, 1));
    }
    // Leaves `kb` kilobytes of a volume's free space above the engine's
    // reserve.
    void Room(FileVolume *v, long long kb)
    {
        const long long reserve = (long long)v->FreeKBytes(1) - kb;
        v->Capacity(reserve * 512000LL);
        ASSERT_EQ((long long)engine->ReservedDiskSpace(v), reserve);
    }
    std::vector<unsigned char> ReadOff(const std::string &from, unsigned long id)
    {
        char name[64];
        std::snprintf(name, sizeof name, "::/AUDIO/%08lX.SND", id);
        const std::string out = work + "/read-off.bin";
        std::filesystem::remove(out);
        int status = 0;
        (void)nativetest::Mtools("mcopy -n", from, std::string(name) + " " + out, &status);
        return status == 0 ? ReadAll(out) : std::vector<unsigned char>();
    }
    std::string Devices(const char *name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

    RemovableDisksEngine *removable = nullptr;
};

// A file of group 0 too large for the bay's disk is split over the
// removable disks: 4 MB on the first (its room above the reserve), the rest
// on the next, two partial map entries whose clusters follow on and whose
// pieces, read back with mcopy, make the source. With no second removable
// disk the restore ends with 33 and "DISKS ARE FULL!".
TEST_F(SplitRestore, AFileTooLargeForTheBayIsSplitOverTheRemovableDisks)
{
    const std::vector<unsigned char> whole = Sine(523, 16, 10u << 20);
    ArchiverTestAccess::DiskSet(*a, nullptr, work + "/set");
    WriteAll(work + "/set/000000c1.snd", whole);
    WriteAll(work + "/set/000000c2.snd", whole);
    UsedBy(0xc1, 3);
    UsedBy(0xc2, 3);
    ASSERT_NO_FATAL_FAILURE(Room(vol, 1024));  // the bay's disk: 1 MB
    ASSERT_NO_FATAL_FAILURE(InstallRemovable(0));
    ASSERT_NO_FATAL_FAILURE(Room(removable->extra[0], 4096));
    LogCapture log;

    // Only the first removable disk.
    ASSERT_FALSE(fs->IsRemovable(1, 1));
    const std::string c1 = work + "/set/000000c1.snd";
    EXPECT_EQ(a->RestoreAudioFile(&set, c1.c_str(), whole.size(), 1, false), 33) << log.Text();
    EXPECT_NE(Messages().find("DISKS ARE FULL!"), std::string::npos) << log.Text();
    EXPECT_EQ(a->RestoredAudioFlag(), 1);

    // Both removable disks, the first again with 4 MB of room.
    ASSERT_NO_FATAL_FAILURE(InstallRemovable(1));
    ASSERT_NO_FATAL_FAILURE(Room(removable->extra[0], 4096));
    const int before = a->RestoreMap()->PartialCount();
    const std::string c2 = work + "/set/000000c2.snd";
    EXPECT_EQ(a->RestoreAudioFile(&set, c2.c_str(), whole.size(), 1, false), 0) << log.Text();
    EXPECT_EQ(Messages(), "") << log.Text();
    ASSERT_EQ(a->RestoreMap()->PartialCount(), before + 2) << log.Text();
    const FileMap::Partial p0 = *a->RestoreMap()->PartialEntry(before), p1 = *a->RestoreMap()->PartialEntry(before + 1);
    const FileMap::Partial &first = p0.clusterOffset < p1.clusterOffset ? p0 : p1;
    const FileMap::Partial &second = p0.clusterOffset < p1.clusterOffset ? p1 : p0;
    EXPECT_EQ(first.oldID.ID(), 0xc2u);
    EXPECT_EQ(second.oldID.ID(), 0xc2u);
    EXPECT_EQ(first.clusterOffset, 0u);
    EXPECT_EQ(first.clusterCount, (4u << 20) / 65536);
    EXPECT_EQ(second.clusterOffset, first.clusterOffset + first.clusterCount);
    ASSERT_EQ(removable->extra[0]->Update(1), 0);
    ASSERT_EQ(removable->extra[1]->Update(1), 0);
    std::vector<unsigned char> joined = ReadOff(Devices("c.img"), first.newID.ID());
    EXPECT_EQ(joined.size(), 4u << 20) << log.Text();
    Append(joined, ReadOff(Devices("d.img"), second.newID.ID()));
    EXPECT_TRUE(joined == whole) << joined.size() << " of " << whole.size() << "\n" << log.Text();
    ExpectSine(Slice(joined, 0, 1u << 20), 16, 523);
    nativeengine::Fsck(Devices("c.img"));
    nativeengine::Fsck(Devices("d.img"));
}

// ---------------------------------------------------------------- legacy tape

// The 32-byte entries of the root folder of a FAT image that mcopy filled.
std::vector<DirEntry> RootEntries(const std::string &work, const std::vector<std::pair<std::string, size_t>> &files)
{
    const std::string image = work + "/legacy.img";
    std::string make = "rm -f " + image + " && mkfs.fat -C " + image + " 4096 > /dev/null";
    for (const auto &[name, size] : files) {
        const std::string path = work + "/lg/" + name;
        std::filesystem::create_directories(work + "/lg");
        nativetest::MakeSparse(path, size);
        make += " && mcopy -i " + image + " " + path + " ::" + name;
    }
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    const std::vector<unsigned char> bytes = ReadAll(image);
    const unsigned reserved = le::Get16(&bytes[14]), fats = bytes[16], rootEntries = le::Get16(&bytes[17]);
    const unsigned fatSectors = le::Get16(&bytes[22]);
    const size_t root = size_t(reserved + fats * fatSectors) * 512;
    std::vector<DirEntry> entries;
    for (unsigned i = 0; i < rootEntries; ++i) {
        DirEntry e;
        std::memcpy(e.Bytes(), &bytes[root + i * DirEntry::kSize], DirEntry::kSize);
        if (e.IsLastEntry())
            break;
        if (!e.IsLongFilename() && !e.IsVolume())
            entries.push_back(e);
    }
    return entries;
}

// One legacy directory: its own entry, the files' entries in a 32 KB unit,
// then each file's data padded to whole units.
void AddDirectory(std::vector<unsigned char> &tape, const std::vector<DirEntry> &entries,
                  const std::vector<std::vector<unsigned char>> &data)
{
    std::vector<unsigned char> unit(OldTapeDirectory::kUnitBytes, 0);
    DirEntry self;
    std::memset(self.Bytes(), 0, DirEntry::kSize);
    self.Name("DIR");
    self.Ext("");
    self.Attrib(DirEntry::kSubdir);
    self.Size(OldTapeDirectory::kUnitBytes);
    std::memcpy(unit.data(), self.Bytes(), DirEntry::kSize);
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(unit.data() + (i + 1) * DirEntry::kSize, entries[i].Bytes(), DirEntry::kSize);
    Append(tape, unit);
    for (const std::vector<unsigned char> &d : data) {
        std::vector<unsigned char> padded = d;
        padded.resize((d.size() + OldTapeDirectory::kUnitBytes - 1) / OldTapeDirectory::kUnitBytes *
                      OldTapeDirectory::kUnitBytes);
        Append(tape, padded);
    }
}

TEST_F(AudioFileRestore, ALegacyTapeBringsItsSoundFilesAndRenumbersItsProjects)
{
    // Sizes that fill the same 64 KB clusters as 32 KB units.
    const std::vector<unsigned char> snd0 = Sine(500, 16, 65536 + 40000);
    const std::vector<unsigned char> snd1 = Sine(700, 16, 2 * 65536);
    std::vector<unsigned char> playlist(40000, ' ');
    std::memcpy(playlist.data(), "PLAYLIST", 8);
    std::vector<unsigned char> proj2(36000, 'x');
    std::vector<unsigned char> tapeBytes;
    AddDirectory(tapeBytes, RootEntries(work, {{"PLAYLIST.TXT", playlist.size()}, {"PROJ02.TXT", proj2.size()}}),
                 {playlist, proj2});
    AddDirectory(tapeBytes, RootEntries(work, {{"00000005.SND", snd0.size()}, {"00000006.SND", snd1.size()}}),
                 {snd0, snd1});
    WriteAll(platform::FolderPath(platform::Folder::Devices) + "/tape/part0.raw", tapeBytes);
    ASSERT_TRUE(drive->Load());

    auto legacy = std::make_unique<::DataSet>();
    legacy->Name("OLD SESSION");
    legacy->BlockCount(tapeBytes.size() / 512);
    legacy->SelectedFlag(1);
    legacy->Projects()->GetProject(4)->OldIndex(1);  // PLAYLIST (project 1) becomes project 4
    ::DataSet *s = legacy.get();
    ASSERT_EQ(a->Catalog()->AddSet(std::move(legacy), 0, ""), 0);
    le::Put32(a->OldHeader()->Buffer() + OldTapeHeader::kVersionAt, 1);  // beta
    ASSERT_TRUE(a->OldHeader()->IsBeta());

    UsedBy(0x01000005, 0);
    UsedBy(0x01000006, 1);
    LogCapture log;
    a->RestoreOldAudio();
    EXPECT_EQ(a->ErrorCode(), 0) << Messages() << log.Text();
    EXPECT_EQ(a->State(), Archiver::kRestoringFiles);
    EXPECT_EQ(log.Count("RestoreOld:: \\RESTORE\\PROJ01.TXT -> \\RESTORE\\PROJ04.TMP"), 1) << log.Text();
    EXPECT_EQ(log.Count("RestoreOld:: Unknown proj=02 [NOT IN SET]"), 1) << log.Text();
    // The second directory's sound files carry group id 1.
    EXPECT_EQ(Restored(NewID(0x01000005)), snd0);
    EXPECT_EQ(Restored(NewID(0x01000006)), snd1);
    ExpectSine(Restored(NewID(0x01000005)), 16, 500);
    const std::string listing = nativetest::Mtools("mdir -b", image, "::/RESTORE");
    EXPECT_NE(listing.find("PROJ04.TMP"), std::string::npos) << listing;
    EXPECT_NE(listing.find("PROJ02.TXT"), std::string::npos) << listing;
    const std::string out = work + "/p4.txt";
    nativetest::Mtools("mcopy -n", image, "::/RESTORE/PROJ04.TMP " + out);
    EXPECT_EQ(ReadAll(out), playlist);
    (void)s;
    Fsck();
}

// ------------------------------------------------------------- cluster restore

// A project of the archive time line saved as PROJ<n>.TMP in \RESTORE.
struct Lay {
    int track;
    unsigned long file;
    long long at, from, length;
};

class ProjectClusterRestore : public AudioFileRestore {
protected:
    void SaveProject(const char *name, long rate, int format, const std::vector<Lay> &lays,
                     const std::vector<std::pair<int, long long>> &points = {})
    {
        Song song(SampleNumber(0), 0, "");
        song.SampleRate(rate);
        song.AudioFormat(format);
        for (const Lay &l : lays)
            song.RegionList(l.track)->AddTail(
                new Region(SampleNumber(l.at).Bias(), FileID(l.file), SampleNumber(l.from), SampleNumber(l.length)),
                DelRegion);
        for (const auto &[id, at] : points)
            ASSERT_EQ(song.AddPoint(new LocatePoint(SampleNumber(at).Bias(), id, "", 0)), 1);
        ASSERT_EQ(a->SaveSong(vol, "\\RESTORE", name, &song), 0);
        ASSERT_EQ(vol->Update(1), 0);
    }
    std::unique_ptr<Song> Load(const char *name)
    {
        auto song = std::make_unique<Song>(SampleNumber(0), 0, "");
        EXPECT_EQ(a->LoadSong(vol, "\\RESTORE", name, song.get()), 0);
        return song;
    }
    struct Got {
        long long at;
        unsigned long file;
        long long length;
    };
    static std::vector<Got> Regions(Song *song, int track)
    {
        std::vector<Got> out;
        RegionList *list = song->RegionList(track);
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            Region *r = list->GetNext(pos);
            out.push_back({(long long)r->StartSample().Unbias(), r->File().ID(), (long long)r->Length()});
        }
        return out;
    }
    void Sources() { ArchiverTestAccess::DiskSet(*a, nullptr, work + "/set"); }
};

TEST_F(ProjectClusterRestore, RunsWithoutGapsMakeOneFileAndAGapOrTheSizeLimitBeginsAnother)
{
    // 16-bit sources in 8 KB clusters (4096 samples, no spare tail).
    const std::vector<unsigned char> s41 = Sine(440, 16, 2 * 40000), s42 = Sine(660, 16, 2 * 40000);
    WriteAll(work + "/set/00000041.snd", s41);
    WriteAll(work + "/set/00000042.SND", s42);
    Sources();
    // 0..30000 and 30000..50000 follow on; 60000 starts after a gap; the
    // region at 65000 overlaps the one before by 5000 samples.
    SaveProject("PROJ01.TMP", 48000, 0,
                {{0, 0x41, 0, 0, 30000},
                 {0, 0x42, 30000, 1000, 20000},
                 {0, 0x41, 60000, 5000, 10000},
                 {0, 0x42, 65000, 0, 10000}});
    // A second project in the folder, converted in the same run.
    SaveProject("PROJ03.TMP", 48000, 0, {{2, 0x42, 100, 7000, 3000}});
    LogCapture log;
    a->RestoreProjectClusters(4, 8192);
    EXPECT_EQ(Messages(), "") << log.Text();
    std::unique_ptr<Song> p1 = Load("PROJ01.TMP");
    std::vector<Got> got = Regions(p1.get(), 0);
    ASSERT_EQ(got.size(), 2u) << log.Text();
    EXPECT_EQ(got[0].at, 0);
    EXPECT_EQ(got[0].length, 50000);
    EXPECT_EQ(got[1].at, 60000);
    EXPECT_EQ(got[1].length, 15000);
    std::vector<unsigned char> first = Slice(s41, 0, 60000);
    Append(first, Slice(s42, 2000, 40000));
    std::vector<unsigned char> second = Slice(s41, 10000, 20000);
    Append(second, Slice(s42, 10000, 10000));
    EXPECT_EQ(Restored(got[0].file), first);
    EXPECT_EQ(Restored(got[1].file), second);
    ExpectSine(Slice(Restored(got[0].file), 0, 60000), 16, 440);
    std::vector<Got> p3 = Regions(Load("PROJ03.TMP").get(), 2);
    ASSERT_EQ(p3.size(), 1u);
    EXPECT_EQ(p3[0].at, 100);
    EXPECT_EQ(Restored(p3[0].file), Slice(s42, 14000, 6000));
    Fsck();

    // A run whose bytes would pass the limit (lowered to 60000 bytes) is
    // cut at the region that passes it.
    ASSERT_EQ(vol->RemoveFile("\\RESTORE\\PROJ01.TMP"), 0);
    ASSERT_EQ(vol->RemoveFile("\\RESTORE\\PROJ03.TMP"), 0);
    SaveProject("PROJ02.TMP", 48000, 0, {{0, 0x41, 0, 0, 30000}, {0, 0x42, 30000, 0, 10000}});
    Archiver::ClusterFileLimit(60000);
    a->RestoreProjectClusters(4, 8192);
    got = Regions(Load("PROJ02.TMP").get(), 0);
    ASSERT_EQ(got.size(), 2u) << log.Text();
    EXPECT_EQ(got[0].length, 30000);
    EXPECT_EQ(got[1].at, 30000);
    EXPECT_EQ(got[1].length, 10000);
    EXPECT_EQ(Restored(got[0].file), Slice(s41, 0, 60000));
    EXPECT_EQ(Restored(got[1].file), Slice(s42, 0, 20000));
}

TEST_F(ProjectClusterRestore, TwentyFourBitClustersGiveTheirAudioBytesAndAWaveSourceStartsAtItsSecondCluster)
{
    // 131072-byte clusters of 43680 24-bit samples and a 32-byte tail of
    // filler; the wave file's first cluster is its header.
    constexpr int kCluster = 131072, kSamples = 43680;
    const std::vector<unsigned char> audio = Sine(523, 24, 3 * 3 * kSamples);
    std::vector<unsigned char> file(kCluster, 0x77);  // the header cluster
    for (int c = 0; c < 3; ++c) {
        Append(file, Slice(audio, size_t(c) * 3 * kSamples, 3 * kSamples));
        file.resize(file.size() + (kCluster - 3 * kSamples), 0xEE);
    }
    WriteAll(work + "/set/00000051.WAV", file);
    Sources();
    SaveProject("PROJ01.TMP", 48000, 2, {{3, 0x51, 1000, 40000, 50000}});
    LogCapture log;
    a->RestoreProjectClusters(4, kCluster);
    EXPECT_EQ(Messages(), "") << log.Text();
    std::vector<Got> got = Regions(Load("PROJ01.TMP").get(), 3);
    ASSERT_EQ(got.size(), 1u) << log.Text();
    EXPECT_EQ(got[0].at, 1000);
    EXPECT_EQ(got[0].length, 50000);
    EXPECT_EQ(Restored(got[0].file), Slice(audio, 3 * 40000, 3 * 50000));
    ExpectSine(Restored(got[0].file), 24, 523);
}

TEST_F(ProjectClusterRestore, HighRateSubTracksAreInterleavedAndEveryPositionScaled)
{
    struct Row {
        long rate;
        int ratio;
    } rows[] = {{96000, 2}, {192000, 4}};
    controller.ArchiveReadMode(1);
    Sources();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rate);
        std::vector<std::vector<unsigned char>> sources;
        std::vector<Lay> lays;
        for (int k = 0; k < row.ratio; ++k) {
            sources.push_back(Sine(300 + 150 * k, 16, 2 * 12000));
            char name[32];
            std::snprintf(name, sizeof name, "/set/%08x.snd", 0x60 + k);
            WriteAll(work + name, sources.back());
            lays.push_back({k, 0x60ul + unsigned(k), 500, 0, 12000});
        }
        SaveProject("PROJ01.TMP", row.rate, 0, lays, {{1, 1500}});
        a->RestoreProjectClusters(4, 8192);
        std::unique_ptr<Song> song = Load("PROJ01.TMP");
        std::vector<Got> got = Regions(song.get(), 0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].at, 500 * row.ratio);
        EXPECT_EQ(got[0].length, 12000 * row.ratio);
        EXPECT_TRUE(Regions(song.get(), 1).empty());
        ASSERT_NE(song->Point(1, 0), nullptr);
        EXPECT_EQ((long long)song->Point(1, 0)->SongOffset().Unbias(), 1500 * row.ratio);
        std::vector<unsigned char> expected;
        for (int i = 0; i < 12000; ++i)
            for (int k = 0; k < row.ratio; ++k)
                Append(expected, Slice(sources[size_t(k)], size_t(i) * 2, 2));
        EXPECT_EQ(Restored(got[0].file), expected);
    }
}

// The same project from each kind of source folder: a FAT32 disk set
// (files opened on the volume by path) and a host folder (host files). A
// region whose file id carries bit 23 finds its file under the id without
// it ("Can't find %s try %s").
TEST_F(ProjectClusterRestore, EachKindOfSourceFolderGivesTheRegionsAudio)
{
    const std::vector<unsigned char> s44 = Sine(350, 16, 2 * 30000), s45 = Sine(950, 16, 2 * 30000);
    struct Source {
        const char *kind;
        bool fat;
    } sources[] = {{"fat32 disk set", true}, {"host folder", false}};
    for (const Source &source : sources) {
        SCOPED_TRACE(source.kind);
        if (source.fat) {
            ASSERT_NO_FATAL_FAILURE(DiskSetImage({{"00000044.SND", s44}, {"00000045.SND", s45}}));
            ArchiverTestAccess::DiskSet(*a, setVolume.get(), "\\SET");
        } else {
            WriteAll(work + "/set/00000044.snd", s44);
            WriteAll(work + "/set/00000045.SND", s45);
            Sources();
        }
        SaveProject("PROJ01.TMP", 48000, 0, {{0, 0x44, 0, 0, 20000}, {1, 0x00800045, 0, 3000, 10000}});
        LogCapture log;
        a->RestoreProjectClusters(4, 8192);
        EXPECT_EQ(Messages(), "") << log.Text();
        EXPECT_EQ(log.Count("Can't find "), 1) << log.Text();
        std::unique_ptr<Song> song = Load("PROJ01.TMP");
        const std::vector<Got> t0 = Regions(song.get(), 0), t1 = Regions(song.get(), 1);
        ASSERT_EQ(t0.size(), 1u) << log.Text();
        ASSERT_EQ(t1.size(), 1u) << log.Text();
        EXPECT_EQ(t0[0].length, 20000);
        EXPECT_EQ(t1[0].length, 10000);
        EXPECT_EQ(Restored(t0[0].file), Slice(s44, 0, 40000));
        EXPECT_EQ(Restored(t1[0].file), Slice(s45, 6000, 20000));
        ExpectSine(Restored(t1[0].file), 16, 950);
        Fsck();
        ASSERT_EQ(vol->RemoveFile("\\RESTORE\\PROJ01.TMP"), 0);
    }
}

// A set on the FTP volume: a pyftpdlib server on 127.0.0.1 serves the
// network volume's mount folder (as the mounted share shows it), and the
// restore reads a whole audio file and a project's clusters over the
// network volume's FTP connection.
TEST_F(ProjectClusterRestore, AnFtpSetGivesItsFilesAndClustersOverTheConnection)
{
    const std::string mount = platform::MapPath("/boot/mnt");
    std::filesystem::create_directories(mount + "/set");
    morva::test::FtpTestServer ftp(mount);
    ASSERT_TRUE(ftp.Running());
    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "ftp_port = " << ftp.Port() << "\n";
    morva::test::UseFtpTestServer(fs->NetVolume(0)->Server());
    LogCapture log;
    ASSERT_TRUE(fs->ConnectNetVolume(0)) << log.Text();
    controller.Prefs()->NetworkTransferProtocolFlag(1);
    ArchiverTestAccess::NetworkSet(*a, fs->Volume(FileSystem::kNetworkID), "/boot/mnt/set");

    // A whole file into a new entry.
    const std::vector<unsigned char> aa1 = Sine(466, 24, 3 * 30000);
    WriteAll(mount + "/set/000000a1.snd", aa1);
    UsedBy(0xa1, 3);
    EXPECT_EQ(a->RestoreAudioFile(&set, "/boot/mnt/set/000000a1.snd", aa1.size(), 1, true), 0) << log.Text();
    EXPECT_EQ(Messages(), "") << log.Text();
    EXPECT_EQ(Restored(NewID(0xa1)), aa1);
    ExpectSine(Restored(NewID(0xa1)), 24, 466);

    // A project's regions from their files' clusters: one from its file's
    // start, one from 5000 samples in (an FTP download cannot seek: the
    // bytes before the region are read and dropped), long enough that the
    // download hands its bytes over in many pieces.
    const std::vector<unsigned char> sa2 = Sine(622, 16, 2 * 20000), sa3 = Sine(831, 16, 2 * 60000);
    WriteAll(mount + "/set/000000a2.snd", sa2);
    WriteAll(mount + "/set/000000a3.snd", sa3);
    SaveProject("PROJ01.TMP", 48000, 0, {{5, 0xa2, 700, 0, 15000}, {6, 0xa3, 100, 5000, 50000}});
    a->RestoreProjectClusters(4, 8192);
    EXPECT_EQ(Messages(), "") << log.Text();
    EXPECT_EQ(log.Count("FTP Read from 000000a2.snd rc 0"), 1) << log.Text();
    EXPECT_EQ(log.Count("seek Exception"), 0) << log.Text();
    EXPECT_EQ(log.Count("read error"), 0) << log.Text();
    std::unique_ptr<Song> song = Load("PROJ01.TMP");
    const std::vector<Got> got = Regions(song.get(), 5), later = Regions(song.get(), 6);
    ASSERT_EQ(got.size(), 1u) << log.Text();
    EXPECT_EQ(got[0].at, 700);
    EXPECT_EQ(Restored(got[0].file), Slice(sa2, 0, 30000));
    ExpectSine(Restored(got[0].file), 16, 622);
    ASSERT_EQ(later.size(), 1u) << log.Text();
    EXPECT_EQ(later[0].at, 100);
    EXPECT_EQ(later[0].length, 50000);
    EXPECT_EQ(Restored(later[0].file), Slice(sa3, 2 * 5000, 2 * 50000));
    ExpectSine(Restored(later[0].file), 16, 831);
    EXPECT_EQ(a->RestoredAudioFlag(), 0);
    EXPECT_EQ(fs->DisconnectNetVolume(0), 0);
    Fsck();
}

TEST_F(ProjectClusterRestore, ATruncatedSourceIsFilledWithZerosAndTheSetEndsPartial)
{
    const std::vector<unsigned char> s = Sine(440, 16, 2 * 10000);
    WriteAll(work + "/set/00000071.snd", s);
    Sources();
    SaveProject("PROJ01.TMP", 48000, 0, {{0, 0x71, 0, 0, 12000}});
    LogCapture log;
    a->RestoreProjectClusters(4, 8192);
    EXPECT_EQ(log.Count("read error: e20 of 1dc0 bytes read"), 1) << log.Text();
    EXPECT_EQ(a->RestoredPartialFlag(), 1);
    EXPECT_EQ(a->RestoredAudioFlag(), 1);
    std::vector<Got> got = Regions(Load("PROJ01.TMP").get(), 0);
    ASSERT_EQ(got.size(), 1u);
    std::vector<unsigned char> expected = s;
    expected.resize(2 * 12000, 0);
    EXPECT_EQ(Restored(got[0].file), expected);
}

TEST_F(ProjectClusterRestore, NoMemoryOrNoOutputFileArePostedAndNothingIsConverted)
{
    WriteAll(work + "/set/00000081.snd", Sine(440, 16, 2 * 1000));
    Sources();
    SaveProject("PROJ01.TMP", 48000, 0, {{0, 0x81, 0, 0, 1000}});
    LogCapture log;
    Archiver::RefuseRestoreBuffers(true);
    a->RestoreProjectClusters(4, 8192);
    EXPECT_EQ(Messages(), " OUT OF MEMORY|\n");
    EXPECT_EQ(a->ErrorCode(), 3);
    EXPECT_EQ(log.Count("Restore:  no memory for read buffer"), 1);
    Archiver::RefuseRestoreBuffers(false);
    a->ErrorCode(0);
    engine->newFileBudget = 0;  // no disk has room for a file of the reserve size
    a->RestoreProjectClusters(4, 8192);
    const std::string said = Messages();
    EXPECT_NE(said.find(" NO OUTPUT FILE"), std::string::npos) << said;
    EXPECT_NE(said.find("CANT RESTORE PRJ"), std::string::npos) << said;
    EXPECT_EQ(log.Count("Restore: Can't create new file"), 1);
    EXPECT_TRUE(Regions(Load("PROJ01.TMP").get(), 0).size() == 1u);  // the project file is left as it was
}

}  // namespace
