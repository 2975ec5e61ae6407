// The hardware engine's whole-disk file jobs on a native volume on a
// simulated disk: the marks in the audio folder entries (read straight from
// the image's sectors by data/audio_entries.py, the archive bit by
// mattrib), sharing by the marks, reclaiming and parking unmarked files,
// renumbering after the entry index, erasing everything, and the disk-full
// state. mdir and fsck.fat judge what reaches the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "engine/RealRI8B.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"

namespace {

using nativeengine::kBay;

// The jobs' two seams open to the test: a delete that fails at the n-th
// call, and a count of the groups asked for clusters.
class JobsEngine : public nativeengine::TestEngine {
public:
    // Counts each call and fails the one whose number equals failAt, without touching the entry.
    // With failAt 3 the first two deletes reach the real code, the third returns FileWriteError,
    // and a fourth would go through again.
    err::Code RemoveAudioEntry(Directory *dir, DirEntry *entry) override
    {
        if (++removes == failAt)
            return err::FileWriteError;
        return RealRI8B::RemoveAudioEntry(dir, entry);
    }
    // Records the group and does not call the base class, so a test can tell how often and for
    // which groups clusters were requested.
    void AskForClusters(int group) override { asked.push_back(group); }
    // Sets the mask of full groups directly, so a job can be seen to clear it without the disk
    // being filled first.
    void SetFull(PhysicalChannelMask mask) { fullGroupsMask = mask; }
    int removes = 0;
    // The call counter starts at 0 and rises before it is compared, so -1 is never met and deletes
    // go through by default.
    int failAt = -1;
    std::vector<int> asked;
};

// One file entry as the script prints it: the name, the attribute byte and six further bytes of
// the entry. The marks lie in the attribute's archive bit, 0x20, and in the first three of the
// extra bytes.
struct Entry {
    std::string name;
    unsigned attrib = 0;
    unsigned extra[6] = {};
};

class RealRI8BJobs : public nativeengine::NativeEngineTest {
protected:
    // The base fixture builds its engine through this hook. Because it returns a JobsEngine, and
    // the nothing-mounted test puts in another JobsEngine, the static_cast in Jobs() is valid.
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override { return std::make_unique<JobsEngine>(); }
    JobsEngine *Jobs() { return static_cast<JobsEngine *>(engine.get()); }

    // A new file with `clusters` audio clusters; its identifier.
    FileID NewFile(int clusters)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function that returns void.
        // The code goes on after a failure, which is why the steps below test the pointer again.
        EXPECT_NE(file, nullptr);
        if (file && clusters > 0)
            Record(file.get(), clusters);
        // On a broadcast-wave volume the header links the audio to the
        // file's entry on disk.
        if (file && vol->IsNativeBWAV())
            file->UpdateBWAVHeader(0, 0, file->Size(), 0, 0, "", 0);
        // The file object is destroyed on return, so the jobs run on files that nobody holds open.
        return fid;
    }

    // Brings the image up to date before an outside tool reads it, then gives back clusters that
    // were set aside but not used. A failed ASSERT here leaves just this helper; the calling test
    // carries on.
    void Write()
    {
        ASSERT_EQ(vol->Update(1), 0);
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    }

    // The audio folder's file entries as they lie in the image, by index.
    std::map<int, Entry> Entries()
    {
        // The partition starts at sector 32 of the disk.
        int status = 0;
        // The script is given the start of the partition in bytes: sector 32 times 512 is 16384.
        std::string out = nativetest::Run(
            "/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/audio_entries.py " + image + " 16384", &status);
        EXPECT_EQ(status, 0) << out;
        std::map<int, Entry> entries;
        std::istringstream lines(out);
        int index = 0;
        // The index is printed in decimal and the bytes after it in hex, so the stream is switched
        // for each line and back again. Left in hex, the next index 10 would be read as 16.
        while (lines >> index) {
            Entry e;
            lines >> e.name >> std::hex >> e.attrib;
            for (unsigned &b : e.extra)
                lines >> b;
            lines >> std::dec;
            entries[index] = e;
        }
        return entries;
    }

    // Lists the audio folder from the image. Pass "-a" to have hidden entries listed too.
    std::string Mdir(const char *flags = "")
    {
        return nativetest::Mtools(std::string("mdir ") + flags, image, "::/AUDIO");
    }

    // The region just holds the identifier; no file has to exist for it, which the tests use to
    // build regions that point nowhere.
    static Region RegionOf(FileID fid)
    {
        Region r;
        r.File(fid);
        return r;
    }

    // Marks by two projects, an unknown file, then ClearMarks.
    void CheckMarks(bool bwav)
    {
        MountNative(bwav);
        // A fresh folder numbers its files from 2, so ids[0], ids[1] and ids[2] are entries 2, 3
        // and 4. The third is never marked and serves as the control.
        std::vector<FileID> ids = MakeFiles(3, 1);
        Region a = RegionOf(ids[0]), b = RegionOf(ids[1]);
        // The third argument is the project number. It turns up in the entry as extra[2] with
        // extra[1] at 0, while the second argument shows in extra[0]: 0x18 for 2 and 0x10 for 0.
        EXPECT_EQ(engine->MarkRegion(&a, 2, 3, nullptr), 0);
        EXPECT_EQ(engine->MarkRegion(&b, 0, 3, nullptr), 0);
        EXPECT_EQ(engine->MarkRegion(&b, 0, 3, nullptr), 0);  // same project again: no change
        Write();
        std::map<int, Entry> e = Entries();
        ASSERT_EQ(e.count(2), 1u);
        // 0x20 is the archive attribute of FAT, used here as the sign that a file is in use.
        EXPECT_EQ(e[2].attrib & 0x20, 0x20u);
        EXPECT_EQ(e[2].extra[0], 0x18u);
        EXPECT_EQ(e[2].extra[1], 0u);
        EXPECT_EQ(e[2].extra[2], 3u);
        EXPECT_EQ(e[3].extra[0], 0x10u);
        EXPECT_EQ(e[3].extra[2], 3u);
        EXPECT_EQ(e[4].attrib & 0x20, 0u);
        EXPECT_EQ(e[4].extra[0] | e[4].extra[1] | e[4].extra[2], 0u);
        const std::string file2 = bwav ? "00000002.WAV" : "00000002.SND";
        std::string attrib = nativetest::Mtools("mattrib", image, "::/AUDIO/" + file2);
        EXPECT_NE(attrib.find("A "), std::string::npos) << attrib;

        // A second project: many projects.
        EXPECT_EQ(engine->MarkRegion(&a, 2, 5, nullptr), 0);
        Write();
        e = Entries();
        EXPECT_EQ(e[2].extra[1], 0xFFu);
        EXPECT_EQ(e[2].extra[2], 0xFFu);

        {
            morva::test::LogCapture log;
            Region stray = RegionOf(FileID(0x77ul));
            EXPECT_EQ(engine->MarkRegion(&stray, 0, 3, nullptr), err::FileNotFound);
            EXPECT_EQ(log.Count("MarkFile( 00000077 ): FILE NOT FOUND!"), 1) << log.Text();
        }

        EXPECT_EQ(engine->ClearMarks(), 0);
        Write();
        // Read from the disk again: in every file entry the archive bit and the extra bytes must
        // be zero, including those of the file used by two projects.
        for (auto &[index, entry] : Entries()) {
            EXPECT_EQ(entry.attrib & 0x20, 0u) << index;
            for (unsigned byte : entry.extra)
                EXPECT_EQ(byte, 0u) << index;
        }
        Fsck();
    }

    // Makes the files one after the other. In an empty folder ids[i] is therefore entry i + 2, a
    // relation the tests rely on when they name files.
    std::vector<FileID> MakeFiles(int count, int clusters)
    {
        std::vector<FileID> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(NewFile(clusters));
        return ids;
    }
};

}  // namespace

TEST_F(RealRI8BJobs, MarksReachTheEntryBytesAndClearMarksZeroesThem) { CheckMarks(false); }

TEST_F(RealRI8BJobs, MarksReachTheRealEntriesOfBroadcastWaveFolders) { CheckMarks(true); }

TEST_F(RealRI8BJobs, MapSharedFilesFollowsTheMarks)
{
    MountNative(false);
    // Files without audio are enough, because this job works on names and marks.
    std::vector<FileID> ids = MakeFiles(3, 0);
    // The third file is shared already and used by one project only; the
    // second is used by one project and stays local.
    audio->NameEntry(audio->Entry(4), "00800004");
    // The third region uses 0x800004 to match the name just given to entry 4; the low part of the
    // identifier still leads to that entry.
    Region a = RegionOf(ids[0]), b = RegionOf(ids[1]), c = RegionOf(FileID(0x800004ul));
    ASSERT_EQ(engine->MarkRegion(&a, 0, 3, nullptr), 0);
    // The second project on the first file is what makes it shared. The other two files have a
    // single project, so they end up local whatever their name was before.
    ASSERT_EQ(engine->MarkRegion(&a, 0, 5, nullptr), 0);
    ASSERT_EQ(engine->MarkRegion(&b, 0, 3, nullptr), 0);
    ASSERT_EQ(engine->MarkRegion(&c, 0, 5, nullptr), 0);
    FileMap map;
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine->MapSharedFiles(&map), 0);
        EXPECT_EQ(log.Count("MapFiles: 00000002.SND -> 00800002.SND [File is now shared]"), 1) << log.Text();
        EXPECT_EQ(log.Count("MapFiles: 00800004.SND -> 00000004.SND [File is now local]"), 1) << log.Text();
    }
    EXPECT_EQ(map.Count(), 2);
    unsigned long mapped = 0;
    EXPECT_EQ(map.Lookup(0x2, &mapped), 1);
    EXPECT_EQ(mapped, 0x800002u);
    // The way back is mapped too: the shared identifier is the key and the value has bit 23
    // cleared, 0x800004 to 0x000004.
    EXPECT_EQ(map.Lookup(0x800004, &mapped), 1);
    EXPECT_EQ(mapped, 0x4u);
    ASSERT_EQ(vol->Update(1), 0);
    std::string listing = Mdir();
    EXPECT_NE(listing.find("00800002 SND"), std::string::npos) << listing;
    EXPECT_NE(listing.find("00000003 SND"), std::string::npos) << listing;
    EXPECT_NE(listing.find("00000004 SND"), std::string::npos) << listing;
    // A second pass changes nothing.
    FileMap again;
    EXPECT_EQ(engine->MapSharedFiles(&again), 0);
    EXPECT_EQ(again.Count(), 0);
}

TEST_F(RealRI8BJobs, ReclaimSpaceDeletesExactlyTheUnmarkedFiles)
{
    MountNative(true);
    FAT *fat = vol->FAT();
    std::vector<FileID> ids = MakeFiles(6, 3);
    Write();
    ASSERT_EQ(engine->ClearMarks(), 0);
    // Marks entries 2, 5 and 6, so entries 3, 4 and 7 are to be deleted. Kept and deleted files
    // lie mixed, which shows that the job goes by the marks and not by position.
    for (size_t i : {0u, 3u, 4u}) {
        Region r = RegionOf(ids[i]);
        ASSERT_EQ(engine->MarkRegion(&r, 2, 1, nullptr), 0);
    }
    const uint32_t freeBefore = fat->FreeClusterCount(true);
    // The group is declared full beforehand so that the job has something to clear; it must also
    // ask for clusters again for that group, once.
    Jobs()->SetFull(engine->GroupMask(0));
    Jobs()->asked.clear();
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine->ReclaimSpace(), 0);
        EXPECT_EQ(log.Count("ReclaimSpace: Delete "), 3) << log.Text();
    }
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_TRUE(engine->FullGroupsMask().IsZero());
    EXPECT_EQ(Jobs()->asked, std::vector<int>{0});
    // Each deleted file held three audio clusters and its header's.
    EXPECT_GT(fat->FreeClusterCount(true), freeBefore);
    // Three equal files must free the same number of clusters each. The division drops a
    // remainder, so multiplying back exposes an uneven result: 40 clusters would give 13 and then
    // 39.
    const uint32_t perFile = (fat->FreeClusterCount(true) - freeBefore) / 3;
    EXPECT_EQ(fat->FreeClusterCount(true) - freeBefore, 3 * perFile);
    // Lower limit of three audio clusters counted in FAT clusters: with 32 KB and 4 KB that would
    // be 24. The header's share comes on top, hence at least and not equal.
    EXPECT_GE(perFile, 3u * vol->BytesPerAudioCluster() / vol->BytesPerCluster());
    std::string listing = Mdir();
    for (size_t i = 0; i < ids.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%08lX WAV", ids[i].ID());
        bool kept = i == 0 || i == 3 || i == 4;
        EXPECT_EQ(listing.find(name) != std::string::npos, kept) << name << "\n" << listing;
    }
    // The marks are used up by the job; the kept files must not carry theirs into the next run.
    for (auto &[index, entry] : Entries())
        EXPECT_EQ(entry.attrib & 0x20, 0u) << index;
    Fsck();
}

TEST_F(RealRI8BJobs, AFailedDeleteEndsReclaimWithItsCode)
{
    MountNative(false);
    std::vector<FileID> ids = MakeFiles(5, 1);
    Write();
    // Nothing is marked, so all five files are due for deletion, in entry order. The third delete
    // is that of 00000004, after 00000002 and 00000003 are gone.
    Jobs()->failAt = 3;
    Jobs()->asked.clear();
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine->ReclaimSpace(), err::FileWriteError);
        EXPECT_EQ(log.Count("RealRI8B::ReclaimSpace(): 00000004.SND[00000004]"), 1) << log.Text();
        // The delete line is logged after a delete has worked, so the failed one does not add to
        // the count.
        EXPECT_EQ(log.Count("ReclaimSpace: Delete "), 2) << log.Text();
    }
    // A run that breaks off does not ask for clusters, although two files were already deleted.
    EXPECT_TRUE(Jobs()->asked.empty());
    ASSERT_EQ(vol->Update(1), 0);
    std::string listing = Mdir();
    for (const char *gone : {"00000002 SND", "00000003 SND"})
        EXPECT_EQ(listing.find(gone), std::string::npos) << gone << "\n" << listing;
    // The file that failed is still there, and the two after it were never tried. The disk must
    // nevertheless pass fsck at this halfway point.
    for (const char *kept : {"00000004 SND", "00000005 SND", "00000006 SND"})
        EXPECT_NE(listing.find(kept), std::string::npos) << kept << "\n" << listing;
    Fsck();
}

TEST_F(RealRI8BJobs, MakePortableParksAndConvertAllRenumbers)
{
    MountNative(false);
    std::vector<FileID> ids = MakeFiles(5, 1);  // indexes 2 to 6
    // Names that do not match their index: 2A.SND is entry 7 and 00002B.SND entry 8. They give
    // ConvertAll something to renumber.
    DirEntry *odd = audio->CreateEntry("2A.SND", 0);
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(audio->EntryIndex(odd), 7);
    DirEntry *six = audio->CreateEntry("00002B.SND", 0);
    ASSERT_NE(six, nullptr);
    ASSERT_EQ(audio->EntryIndex(six), 8);
    Write();
    for (size_t i : {0u, 2u}) {
        Region r = RegionOf(ids[i]);
        ASSERT_EQ(engine->MarkRegion(&r, 0, 1, nullptr), 0);
    }
    // These two are marked through their entry index, not through the number in their name.
    // Unmarked, they would be parked like entries 3, 5 and 6.
    for (unsigned long index : {7ul, 8ul}) {
        Region r = RegionOf(FileID(index));
        ASSERT_EQ(engine->MarkRegion(&r, 0, 1, nullptr), 0);
    }
    // Parking keeps the file and its number and turns the first letter of the ending into a tilde,
    // SND to ~ND. There is no Write() before the listing, so the job itself must have brought the
    // new names to the disk.
    EXPECT_EQ(engine->MakePortable(), 0);
    std::string listing = Mdir("-a");
    for (const char *parked : {"00000003 ~ND", "00000005 ~ND", "00000006 ~ND"})
        EXPECT_NE(listing.find(parked), std::string::npos) << parked << "\n" << listing;
    for (const char *kept : {"00000002 SND", "00000004 SND", "2A       SND"})
        EXPECT_NE(listing.find(kept), std::string::npos) << kept << "\n" << listing;
    Fsck();

    FileMap map;
    EXPECT_EQ(engine->ConvertAll(&map), 0);
    listing = Mdir("-a");
    // Every file, parked or not, is now named after its entry index as eight hex digits and has
    // its normal ending back.
    for (int i = 2; i <= 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%08X SND", i);
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    }
    EXPECT_EQ(listing.find("~ND"), std::string::npos) << listing;
    unsigned long mapped = 0;
    // The key is the number the old name spelled, 0x2A, and the value is the entry index 7. Files
    // whose number stays the same, the parked ones among them, get no mapping, so the count is 2.
    EXPECT_EQ(map.Lookup(0x2A, &mapped), 1);
    EXPECT_EQ(mapped, 0x7u);
    EXPECT_EQ(map.Lookup(0x2B, &mapped), 1);
    EXPECT_EQ(mapped, 0x8u);
    EXPECT_EQ(map.Count(), 2);
    Fsck();
}

TEST_F(RealRI8BJobs, EraseAllEmptiesTheFoldersAndMakesAudioAgain)
{
    MountNative(false);
    ASSERT_EQ(engine->Mount(), 0);  // the layout in place before counting
    vol = engine->Volume(kBay);
    audio = engine->AudioDir(kBay);
    FAT *fat = vol->FAT();
    Write();
    // Free clusters with nothing but the folder layout on the volume; EraseAll has to come back to
    // exactly this number.
    const uint32_t layoutFree = fat->FreeClusterCount(true);
    MakeFiles(4, 2);
    // A file in each of the other two folders, so that emptying the audio folder alone would not
    // pass.
    ASSERT_EQ(vol->CreateFile("\\PROJECTS\\PROJ001.TXT", 0x20), 0);
    ASSERT_EQ(vol->CreateFile("\\RECOVERY\\REC001.BIN", 0x20), 0);
    Write();
    ASSERT_LT(fat->FreeClusterCount(true), layoutFree);

    EXPECT_EQ(engine->EraseAll(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    // The audio folder is removed and made again, so its object is fetched from the engine; the
    // pointer stored before the erase must not be used any more. The new folder has to be locked
    // and flagged as an audio folder like the first.
    Directory *fresh = engine->AudioDir(kBay);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->IsLocked());
    EXPECT_EQ(fresh->AnAudioDir(), 1);
    for (const char *folder : {"::/AUDIO", "::/PROJECTS", "::/RECOVERY"}) {
        int status = 0;
        // The -b form prints plain paths with a dot before the ending, so the search is for .SND
        // and not for the padded columns of the other listings.
        std::string listing = nativetest::Mtools("mdir -a -b", image, folder, &status);
        EXPECT_EQ(listing.find(".SND"), std::string::npos) << folder << "\n" << listing;
        EXPECT_EQ(listing.find("PROJ001"), std::string::npos) << folder << "\n" << listing;
        EXPECT_EQ(listing.find("REC001"), std::string::npos) << folder << "\n" << listing;
    }
    // The new folder must carry the hidden attribute, which mattrib shows as H.
    std::string root = nativetest::Mtools("mattrib", image, "::/AUDIO");
    EXPECT_NE(root.find("H"), std::string::npos) << root;
    EXPECT_EQ(fat->FreeClusterCount(true), layoutFree);
    Fsck();
    // A file can be made in the new folder.
    FileID fid = NewFile(1);
    // Numbering starts over at 2, the first index after dot and dot-dot.
    EXPECT_EQ(fid.ID(), 2u);
}

TEST_F(RealRI8BJobs, DiskFullFollowsTheReserveAndAsksForClustersOnce)
{
    MountNative(false);
    const PhysicalChannelMask group0 = engine->GroupMask(0);
    // Fill the volume to just below its reserve.
    const unsigned long long reserveBytes = (unsigned long long)engine->ReservedDiskSpace(vol) * 1024;
    ASSERT_GT(vol->FreeBytes(), reserveBytes);
    // One byte more than the space above the reserve: with 1,000,000 bytes free and a reserve of
    // 200,000 the file gets 800,001, which leaves 199,999 at most.
    ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", (long long)(vol->FreeBytes() - reserveBytes + 1)), 0);
    Jobs()->asked.clear();
    EXPECT_EQ(engine->UpdateDiskFull(1), 0);
    // With less left than the reserve the free space reads 0 and not a negative number.
    EXPECT_EQ(engine->DiskFree(0), 0);
    EXPECT_EQ(engine->FullGroupsMask() & group0, group0);
    EXPECT_TRUE(Jobs()->asked.empty());
    // Still full: nothing changes.
    EXPECT_EQ(engine->UpdateDiskFull(1), 0);
    EXPECT_EQ(engine->FullGroupsMask() & group0, group0);

    ASSERT_EQ(vol->RemoveFile("\\FILL.BIN"), 0);
    EXPECT_EQ(engine->UpdateDiskFull(1), 0);
    EXPECT_GT(engine->DiskFree(0), 0);
    EXPECT_TRUE((engine->FullGroupsMask() & group0).IsZero());
    // Clusters are requested at the change from full to not full. The update after it finds the
    // same state and must not add a second request.
    EXPECT_EQ(Jobs()->asked, std::vector<int>{0});
    EXPECT_EQ(engine->UpdateDiskFull(1), 0);
    EXPECT_EQ(Jobs()->asked, std::vector<int>{0});
}

TEST_F(RealRI8BJobs, NothingMountedLeavesTheJobsQuiet)
{
    // A new engine that was never mounted, again a JobsEngine so that Jobs() stays valid.
    engine = std::make_unique<JobsEngine>();
    Region r = RegionOf(FileID(2ul));
    // Marking names one particular file and so reports it as not found, a null region included.
    // The jobs that go over whole volumes find nothing to do and return 0.
    EXPECT_EQ(engine->MarkRegion(&r, 0, 1, nullptr), err::FileNotFound);
    EXPECT_EQ(engine->MarkRegion(nullptr, 0, 1, nullptr), err::FileNotFound);
    FileMap map;
    EXPECT_EQ(engine->ClearMarks(), 0);
    EXPECT_EQ(engine->MapSharedFiles(&map), 0);
    EXPECT_EQ(engine->ReclaimSpace(), 0);
    EXPECT_EQ(engine->MakePortable(), 0);
    EXPECT_EQ(engine->ConvertAll(&map), 0);
    EXPECT_EQ(engine->EraseAll(), 0);
    EXPECT_EQ(engine->UpdateDiskFull(0), 0);
    EXPECT_TRUE(engine->FullGroupsMask().IsZero());
    EXPECT_TRUE(Jobs()->asked.empty());
}
