// The hardware engine's audio files on a native volume on a simulated
// disk, mounted through the file system manager: the first file's name,
// the room test, opening, deleting and sharing by identifier, the
// broadcast-wave header read back by libsndfile, raw-to-table cluster
// numbers, a full audio folder, and every call with nothing mounted.
// mtools, fsck.fat and sndfile-info judge what reaches the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "model/FileMap.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {
using nativeengine::kBay;
// Adds nothing to the shared native-volume fixture except a suite name of its own. The tests use
// the inherited engine, vol, audio, image, storage and controller, and all but the nothing-mounted
// one start with MountNative, whose flag picks a broadcast-wave volume (true, files end in WAV) or
// a plain one (false, files end in SND).
class RealRI8BFiles : public nativeengine::NativeEngineTest {};
}  // namespace

TEST_F(RealRI8BFiles, MountMakesTheBayGroupZeroAndTheSaveVolume)
{
    MountNative(false);
    // The first mount counted the free space before it made the folder
    // layout; a second one counts it with the layout in place.
    ASSERT_EQ(engine->Mount(), 0);
    // Both pointers are fetched again so that the checks below look at the objects of the second
    // mount, not at those MountNative stored.
    vol = engine->Volume(kBay);
    audio = engine->AudioDir(kBay);
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(engine->InstalledFlag(0), 1);
    EXPECT_EQ(engine->InstalledFlag(1), 0);
    EXPECT_EQ(engine->CurrentVolume(0), kBay);
    EXPECT_EQ(engine->CurrentVolume(1), -1);
    EXPECT_EQ(engine->SaveVolume(), vol);
    EXPECT_EQ(storage->CurrentAudioDeviceID(), disk);
    EXPECT_EQ(engine->IsMountedAudioVolume(kBay), 1);
    // Free space is in kilobytes and leaves out the reserve. Both terms are cast to signed long
    // before the subtraction, so a reserve above the free space would come out negative instead of
    // wrapping to a huge number.
    long expectFree = long(vol->FreeKBytes(1)) - long(engine->ReservedDiskSpace(vol));
    EXPECT_EQ(engine->DiskFree(0), expectFree);
    // 0xFFFFFF has 24 bits set, one per channel of the first group. That agrees with track 30
    // falling into group B in the next test.
    EXPECT_EQ(engine->GroupMask(0), PhysicalChannelMask(0xFFFFFF, 0));
    EXPECT_TRUE(audio->IsLocked());
    EXPECT_EQ(audio->AnAudioDir(), 1);

    // From here the state is asked of the engine alone; the vol and audio pointers of the fixture
    // belong to the mount that has just ended.
    EXPECT_EQ(engine->Unmount(0), 0);
    EXPECT_EQ(engine->MountedFlag(), 0);
    EXPECT_EQ(engine->Volume(kBay), nullptr);
    EXPECT_EQ(engine->AudioDir(kBay), nullptr);
    EXPECT_EQ(engine->InstalledFlag(0), 0);
    EXPECT_EQ(engine->CurrentVolume(0), -1);
}

TEST_F(RealRI8BFiles, FirstFileIsNamedAfterItsEntryAndRoomCountsTheReserve)
{
    MountNative(false);
    FileID fid;
    std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
    ASSERT_NE(file, nullptr);
    // A file's identifier is the index of its folder entry. Entries 0 and 1 are dot and dot-dot,
    // so the first file gets 2 and the name 00000002.
    EXPECT_EQ(fid.ID(), 2u);
    // mdir reads the image and not the engine's memory, so pending folder changes have to be
    // written before the listing is taken.
    ASSERT_EQ(vol->Update(1), 0);
    std::string listing = nativetest::Mtools("mdir", image, "::/AUDIO");
    EXPECT_NE(listing.find("00000002 SND"), std::string::npos) << listing;

    // One byte needs one cluster plus the reserve: free space exactly that
    // much has no room, one kilobyte more has.
    const long freeKb = long(vol->FreeKBytes(1));
    // Worked example for the rows, with 1000 KB free and 32 KB clusters: for one byte, reserve 968
    // gives 968 + 32 = 1000, which is no room, while 967 gives 999 and fits. One byte more than a
    // cluster takes two clusters: reserve 935 gives 935 + 64 = 999 and fits, 936 gives 1000 and
    // does not.
    const long clusterKb = long(vol->BytesPerAudioCluster() / 1024);
    struct Row {
        long reserve;
        unsigned long bytes;
        int expect;
    } rows[] = {
        {freeKb - clusterKb, 1, -1},
        {freeKb - clusterKb - 1, 1, kBay},
        {freeKb - 2 * clusterKb - 1, vol->BytesPerAudioCluster() + 1, kBay},
        {freeKb - 2 * clusterKb, vol->BytesPerAudioCluster() + 1, -1},
    };
    for (const Row &r : rows) {
        // The reserve is derived from the capacity, one kilobyte for every 512000 bytes, or 1/500.
        // Setting the capacity therefore moves the reserve without filling the disk: 100 KB of
        // reserve takes a capacity of 51,200,000. The assertion after it confirms the conversion
        // before the row is judged.
        vol->Capacity(r.reserve * 512000LL);
        ASSERT_EQ(long(engine->ReservedDiskSpace(vol)), r.reserve);
        EXPECT_EQ(engine->GetBestVolume(0, r.bytes), r.expect) << r.reserve << " " << r.bytes;
    }

    // Nearly full: no file for one byte, the identifier untouched; none is
    // needed for 0 bytes.
    vol->Capacity((freeKb - clusterKb) * 512000LL);
    // A marker value that no file here has, so that an identifier left untouched can be told from
    // one set to 0.
    fid = FileID(0x1234ul);
    {
        morva::test::LogCapture log;
        // The third argument is the number of bytes wanted, as the logged 00000001H shows. With
        // the reserve of the first row above, even that one byte has no room.
        EXPECT_EQ(engine->GetNewFile(&fid, 0, 1, 0, 0), nullptr);
        EXPECT_EQ(log.Count("No space in group A for 00000001H bytes"), 1) << log.Text();
    }
    EXPECT_EQ(fid.ID(), 0x1234u);
    // Asking for 0 bytes succeeds on the same nearly full volume. The new file takes the next
    // entry, so the refused call before it used none up.
    std::unique_ptr<AudioFile> second(engine->GetNewFile(&fid, 0, 0, 0, 0));
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(fid.ID(), 3u);
    // Tracks of group B have no volume.
    EXPECT_EQ(engine->GetNewFile(&fid, 30, 0, 0, 0), nullptr);
    // Unlike the refusal for lack of room, which left the identifier alone, a group without a
    // volume resets it to 0.
    EXPECT_EQ(fid.ID(), 0u);
}

TEST_F(RealRI8BFiles, GetFileOpensOnlyEntriesThatNameFiles)
{
    MountNative(true);
    FileID fid;
    std::unique_ptr<AudioFile> made(engine->GetNewFile(&fid, 0, 0, 0, 0));
    ASSERT_NE(made, nullptr);
    // Record returns the clusters it gave the file, in order, as logical audio cluster numbers;
    // they are the reference for the chain walked at the end.
    std::vector<unsigned long> chain = Record(made.get(), 3);

    FileID gone;
    // The file object is destroyed first and the file deleted after it, which leaves an identifier
    // whose entry exists but is marked deleted.
    delete engine->GetNewFile(&gone, 0, 0, 0, 0);
    ASSERT_EQ(engine->DeleteFile(gone, 0), 0);
    DirEntry *named = audio->CreateLFNEntry("A long take name", "WAV", 0, true);
    ASSERT_NE(named, nullptr);
    // FAT stores the parts of a long name directly in front of the short entry. CreateLFNEntry
    // returns the short one, so the index before it is a long-name part, a used slot that names no
    // file.
    int longPart = audio->EntryIndex(named) - 1;
    ASSERT_TRUE(audio->Entry(longPart)->IsLongFilename());

    struct Row {
        const char *what;
        unsigned long id;
    } none[] = {
        {"dot", 0},
        {"dot-dot", 1},
        {"entry count", (unsigned long)audio->EntryCount()},
        {"far beyond", 0x7FFFFF},
        {"deleted", gone.ID()},
        {"long-name part", (unsigned long)longPart},
    };
    for (const Row &r : none) {
        std::unique_ptr<AudioFile> f(engine->GetFile(FileID(r.id)));
        EXPECT_EQ(f, nullptr) << r.what;
    }

    std::unique_ptr<AudioFile> opened(engine->GetFile(fid));
    ASSERT_NE(opened, nullptr);
    // Two file objects open on one file share the same folder entry object, hence the comparison
    // by address.
    EXPECT_EQ(opened->Entry(), made->Entry());
    unsigned long c = opened->FirstAudioCluster();
    // Follows the chain of the reopened file one cluster at a time. The step after the last
    // expected cluster stores a result that is not looked at; the end of the chain is checked
    // separately below.
    for (unsigned long expected : chain) {
        EXPECT_EQ(c, expected);
        c = opened->NextCluster(c, 1);
    }
    // IsLastCluster takes a raw cluster number while the chain holds logical ones, so the last one
    // is converted first.
    EXPECT_TRUE(opened->IsLastCluster(vol->RawAudioCluster(chain.back()).ID()));
    EXPECT_EQ(opened->Size(), 3 * vol->BytesPerAudioCluster());
}

TEST_F(RealRI8BFiles, DeleteFileFreesTheChain)
{
    MountNative(true);
    FAT *fat = vol->FAT();
    // Baseline taken before the file exists. The count must return to exactly this value after the
    // delete, header clusters included.
    const uint32_t freeBefore = fat->FreeClusterCount(true);
    FileID fid;
    std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
    ASSERT_NE(file, nullptr);
    Record(file.get(), 5);
    file->UpdateBWAVHeader(0, 0, file->Size(), 0, 0, "", 0);
    ASSERT_EQ(vol->Update(1), 0);
    // Clusters set aside but not used are given back before the count and the fsck run, so that
    // both see just what the file really occupies.
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    EXPECT_LT(fat->FreeClusterCount(true), freeBefore);
    Fsck();

    // The open file object has to go before its entry is deleted, since it refers to that entry.
    file.reset();
    ASSERT_EQ(engine->DeleteFile(fid, 0), 0);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);
    Fsck();
    std::string listing = nativetest::Mtools("mdir", image, "::/AUDIO");
    EXPECT_EQ(listing.find("00000002"), std::string::npos) << listing;

    // An identifier without a file: logged unless quiet; one beyond the
    // folder always.
    struct Row {
        unsigned long id;
        int quiet;
        int logged;
    } rows[] = {{fid.ID(), 0, 1}, {fid.ID(), 1, 0}, {0x7FFFFF, 0, 1}, {0x7FFFFF, 1, 1}};
    for (const Row &r : rows) {
        morva::test::LogCapture log;
        char text[32];
        // The identifier is logged as eight lower-case hex digits, 0x7FFFFF as 007fffff, and with
        // the ending SND even on this broadcast-wave volume.
        std::snprintf(text, sizeof text, "Can't delete %08lx.SND", r.id);
        // A missing file is no error to the caller: the result is 0 in each row and the log line
        // is the one difference.
        EXPECT_EQ(engine->DeleteFile(FileID(r.id), r.quiet), 0);
        EXPECT_EQ(log.Count(text), r.logged) << r.id << " quiet " << r.quiet;
    }
}

TEST_F(RealRI8BFiles, UpdateFileInfoWritesTheHeaderOnBroadcastWaveVolumes)
{
    MountNative(true);
    const unsigned long C = vol->BytesPerAudioCluster();
    // One take with a start on the timeline and one without. A start of sample 96000 must come
    // back from the header as time reference 96000, an invalid start as 0.
    struct Take {
        SampleNumber start;
        unsigned long long timeReference;
        FileID fid;
    } takes[] = {
        {SampleNumber(96000).Bias(), 96000, {}},
        {SampleNumber::Invalid(), 0, {}},
    };
    for (Take &t : takes) {
        std::unique_ptr<AudioFile> file(
            engine->GetNewVolumeFile({.volume = kBay, .fid = &t.fid, .track = 4, .start = t.start}));
        ASSERT_NE(file, nullptr);
        Record(file.get(), 2);
        // The flag is cleared right before the call, so the 1 read after it can come only from
        // UpdateFileInfo and not from making or recording the file.
        controller.FlattenedProjDirty(0);
        EXPECT_EQ(engine->UpdateFileInfo(file.get(), {.length = 2 * C, .start = t.start, .track = 4}), 0);
        EXPECT_EQ(controller.FlattenedProjDirty(), 1);
    }
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    Fsck();

    for (const Take &t : takes) {
        char name[32];
        std::snprintf(name, sizeof name, "%08lX.WAV", t.fid.ID());
        // sndfile-info needs an ordinary file, so the take is copied out of the image into the
        // devices folder first. The -n option keeps mcopy from asking before it overwrites.
        std::string out = platform::FolderPath(platform::Folder::Devices) + "/" + name;
        int status = 0;
        std::string copy = nativetest::Mtools("mcopy -n", image, std::string("::/AUDIO/") + name + " " + out, &status);
        ASSERT_EQ(status, 0) << copy;
        std::string info = nativetest::Run("sndfile-info --broadcast " + out, &status);
        ASSERT_EQ(status, 0) << info;
        EXPECT_NE(info.find("PROJ007 UNTITLED"), std::string::npos) << info;
        size_t at = info.find("Time ref");
        ASSERT_NE(at, std::string::npos) << info;
        // Cuts out the one line with the time reference and takes what follows its colon. stoull
        // skips leading blanks, accepts decimal or 0x notation because of base 0, and stops at the
        // first character that is no digit, so text after the number does no harm.
        std::string line = info.substr(at, info.find('\n', at) - at);
        std::string value = line.substr(line.find(':') + 1);
        EXPECT_EQ(std::stoull(value, nullptr, 0), t.timeReference) << line;
    }
}

TEST_F(RealRI8BFiles, UpdateFileInfoWritesNothingOnPlainVolumes)
{
    MountNative(false);
    FileID fid;
    std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
    ASSERT_NE(file, nullptr);
    Record(file.get(), 1);
    // Cleared so that the check below proves the call left the project flag alone; on a
    // broadcast-wave volume the same call sets it.
    controller.FlattenedProjDirty(0);
    EXPECT_EQ(engine->UpdateFileInfo(file.get(),
                                     {.length = vol->BytesPerAudioCluster(), .start = SampleNumber(48000).Bias()}),
              0);
    // No header object was made in memory and no header cluster was taken in the FAT, though the
    // call reports success.
    EXPECT_EQ(file->HeaderInfo(), nullptr);
    EXPECT_EQ(controller.FlattenedProjDirty(), 0);
    EXPECT_EQ(vol->FAT()->WaveHDRClusterCount(), 0u);
    ASSERT_EQ(vol->Update(1), 0);
    std::string listing = nativetest::Mtools("mdir", image, "::/AUDIO");
    EXPECT_NE(listing.find("00000002 SND"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("WAV"), std::string::npos) << listing;
}

TEST_F(RealRI8BFiles, ShareRegionRenamesOnceAndMapsThePair)
{
    MountNative(false);
    FileID fid;
    // Only the entry is needed. The file object is deleted at once, and the region opens the file
    // itself through its identifier.
    delete engine->GetNewFile(&fid, 0, 0, 0, 0);
    Region region;
    region.File(fid);
    ASSERT_NE(region.AudioFile(), nullptr);
    FileMap map;
    {
        morva::test::LogCapture log;
        engine->ShareRegion(&region, &map);
        EXPECT_EQ(log.Count("ShareRegion: 00000002.SND -> 00800002.SND"), 1) << log.Text();
    }
    // Sharing sets bit 23 of the identifier: 0x000002 becomes 0x800002. The low part stays the
    // entry index, so the file is still found at entry 2.
    EXPECT_EQ(region.File().ID(), 0x800002u);
    EXPECT_NE(region.AudioFile(), nullptr);
    unsigned long mapped = 0;
    EXPECT_EQ(map.Count(), 1);
    // The map is keyed by the old identifier and yields the new one, which lets other references
    // to file 2 be redirected later.
    EXPECT_EQ(map.Lookup(2, &mapped), 1);
    EXPECT_EQ(mapped, 0x800002u);
    ASSERT_EQ(vol->Update(1), 0);
    std::string listing = nativetest::Mtools("mdir", image, "::/AUDIO");
    EXPECT_NE(listing.find("00800002 SND"), std::string::npos) << listing;

    // Already shared: left alone. Another region of the file: it takes the
    // shared identifier, the name on disk stays, nothing is mapped.
    engine->ShareRegion(&region, &map);
    Region other;
    // This region still holds the old identifier 2. It leads to the same entry, whose name is
    // already the shared one, so the region's identifier changes and no rename is logged.
    other.File(fid);
    {
        morva::test::LogCapture log;
        engine->ShareRegion(&other, &map);
        EXPECT_EQ(log.Count("ShareRegion:"), 0);
    }
    EXPECT_EQ(other.File().ID(), 0x800002u);
    EXPECT_EQ(map.Count(), 1);
    // A region without a file on the volume is left.
    Region stray;
    stray.File(FileID(0x77ul));
    engine->ShareRegion(&stray, nullptr);
    EXPECT_EQ(stray.File().ID(), 0x77u);
}

TEST_F(RealRI8BFiles, LogicalMapsRawClustersThroughTheSaveVolume)
{
    MountNative(true);
    // Logical clusters are numbered from 2, as in a FAT, so the last one is the count plus 1: 100
    // clusters would be numbered 2 to 101.
    const unsigned long last = vol->NumLogicalClusters() + 1;
    for (unsigned long logical : {2ul, 3ul, 4ul, 5ul, 1000ul, last}) {
        ClusterID raw = vol->RawAudioCluster(logical);
        ASSERT_NE(raw.ID(), 0u) << logical;
        // The raw cluster is put under disk number 3 to show that Logical keeps the disk number it
        // is given and translates just the cluster, by the table of the save volume.
        ClusterID onDisk3(3, raw.RawCluster());
        EXPECT_EQ(engine->Logical(onDisk3).ID(), ClusterID(3, logical).ID()) << logical;
    }
}

TEST_F(RealRI8BFiles, AFullAudioFolderMakesNoFile)
{
    MountNative(false);
    // No cluster left for the folder to grow into, and its last unit full.
    ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", vol->FreeBytes()), 0);
    // Entries of the same name are added until CreateEntry returns null. The bound on the loop
    // keeps a folder that never fills from hanging the test.
    for (int i = 0; i < Directory::kMaxEntries && audio->CreateEntry("FILLER.SND", 0); ++i) {
    }
    FileID fid(0x55ul);
    morva::test::LogCapture log;
    // Asking for 0 bytes gets past the room test, so the failure must come from the missing folder
    // entry. The marker 0x55 is replaced by 0.
    EXPECT_EQ(engine->GetNewFile(&fid, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(fid.ID(), 0u);
    EXPECT_EQ(log.Count("CAN'T CREATE EMPTY FILE"), 1);
}

TEST_F(RealRI8BFiles, NothingMountedAnswersNone)
{
    // Replaces the fixture's engine with a new one that has never been mounted.
    engine = std::make_unique<nativeengine::TestEngine>();
    FileID fid(0x99ul);
    EXPECT_EQ(engine->GetNewFile(&fid, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(fid.ID(), 0u);
    EXPECT_EQ(engine->GetNewVolumeFile({.volume = kBay, .fid = &fid, .start = SampleNumber(0)}), nullptr);
    EXPECT_EQ(engine->GetNewVolumeFile({.volume = -1, .start = SampleNumber(0)}), nullptr);
    EXPECT_EQ(engine->GetBestVolume(0, 1000), -1);
    EXPECT_EQ(engine->GetBestVolume(5), -1);
    EXPECT_EQ(engine->GetFile(FileID(2ul)), nullptr);
    // Deleting reports the missing volume, whereas with a volume mounted a missing file gave 0.
    EXPECT_EQ(engine->DeleteFile(FileID(2ul), 0), err::NoVolume);
    EXPECT_EQ(engine->UpdateFileInfo(nullptr, {}), 0);
    Region region;
    region.File(FileID(2ul));
    engine->ShareRegion(&region, nullptr);
    engine->ShareRegion(nullptr, nullptr);
    EXPECT_EQ(region.File().ID(), 2u);
    // Covers a negative number and the bay itself as well as slots at the far end: a bad slot
    // number must give none, just like an empty one.
    for (int id : {-1, 0, kBay, 35, 36}) {
        EXPECT_EQ(engine->Volume(id), nullptr) << id;
        EXPECT_EQ(engine->AudioDir(id), nullptr) << id;
        EXPECT_EQ(engine->IsMountedAudioVolume(id), 0) << id;
    }
    // The preferred slot holds no native volume: no save volume, 1.
    EXPECT_EQ(engine->Mount(), err::UnknownError);
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(engine->InstalledFlag(0), 0);
    EXPECT_EQ(engine->GetFile(FileID(2ul)), nullptr);
    EXPECT_EQ(engine->DeleteFile(FileID(2ul), 1), err::NoVolume);
}

TEST(RealRI8BCreate, CreateMakesTheHardwareEngine)
{
    RI8 *made = RI8::Create();
    // Create also sets the global theRI8, and the destructor clears it again, so no later test
    // finds a dangling engine.
    EXPECT_EQ(theRI8, made);
    EXPECT_NE(dynamic_cast<RealRI8B *>(made), nullptr);
    // The answer is 0 for the hardware engine too, so IsReal cannot be used to recognise it; the
    // type check above does that.
    EXPECT_EQ(made->IsReal(), 0);
    delete made;
    EXPECT_EQ(theRI8, nullptr);
}
