// Long file names and the entry operations: mtools' long names read back,
// runs made here judged by fsck.fat and mdir, the long-name edge cases, and
// the entry operations' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "volume/TextEncoding.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

// Checks long file names and entry changes on real image files, comparing the results with mtools
// and fsck.fat. A test starts with Open for an image that already holds files, or Format for a
// fresh one; both set img, dev and vol, which the rest of the test uses. Entries are then made or
// damaged through Directory and read back by MakeFileName or as raw bytes. Where an outside tool
// judges the result, the test calls Update and Unmount first, because the tool reads the image
// file and not the mounted volume.
class LongNameTest : public morva::test::StartedFileSystem<> {
protected:
    void Open(const std::string &image, int type = 1)
    {
        img = image;
        dev = std::make_unique<DiskDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<TestVolume>(0, type);
        // The volume gets a plain pointer while dev keeps ownership, so the device must outlive
        // the volume.
        vol->DeviceID(0, dev.get());
        vol->DriveLetter('0');
        ASSERT_EQ(vol->Mount(0), 0);
    }

    void Format(uint64_t sectors, int kind, uint32_t clusterBytes, uint32_t meta, bool audio)
    {
        img = dir / "fmt.img";
        FormatSpec spec;
        spec.sectors = sectors;
        spec.kind = kind;
        spec.clusterBytes = clusterBytes;
        spec.metaClusters = meta;
        spec.audio = audio;
        spec.label = "LFN";
        // The helper fills dev and vol by reference. A fatal failure inside it would otherwise
        // only end the helper, so the macro passes it on to here.
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "LFN", dev, vol));
    }

    // Returns the checker's text, which callers search for "status 0". It reads the image file, so
    // changes still held in memory are not judged.
    std::string Fsck() { return morva::test::FsckPartition(img, dir / "part.img"); }

    // Being a set, the result folds equal names into one; a test that counts duplicates has to
    // search the raw mdir text instead.
    std::set<std::string> MdirNames()
    {
        int status = 0;
        std::string bare = Mtools("LANG=C.UTF-8 mdir", img, "-b ::", &status);
        return morva::test::MdirBareNames(bare);
    }

    // Visits the short entries and passes each one's index to MakeFileName, which finds the long
    // name in the slots before it. Long-name parts are skipped, so a file with several parts still
    // gives one name.
    std::set<std::string> OurNames()
    {
        std::set<std::string> names;
        Directory *root = vol->RootDir();
        for (int i = 0; i < root->EntryCount(); ++i) {
            DirEntry *e = root->Entry(i);
            if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsVolume())
                continue;
            char shortText[20], longText[256];
            EXPECT_EQ(root->MakeFileName(shortText, longText, i), 0);
            names.insert(longText);
        }
        return names;
    }

    // Members are destroyed in reverse order: vol goes before the device it points to, and the
    // folder holding the image goes last.
    morva::test::TempDir dir{"lfn"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(LongNameTest, MtoolsLongNamesReadBack)
{
    std::string image = dir / "m.img";
    nativetest::MakeForeignImage(image, 16, 16, "-s 1");
    std::ofstream(dir / "x") << "content";
    // The lengths matter, since one part holds 13 characters: "ThirteenChar!" fills a part
    // exactly, while the 42-character name needs four. The others cover non-ASCII UTF-8, a plain
    // 8.3 name and mixed case with a space.
    for (const char *name : {"Take One.wav", "ThirteenChar!", "\xE3\x83\x86\xE3\x82\xA4\xE3\x82\xAF.wav",
                             "a much longer name than one part holds.txt", "README.TXT", "mixed Case"}) {
        int status = 0;
        std::string out = Mtools("LANG=C.UTF-8 mcopy", image, dir / "x" + " \"::" + std::string(name) + "\"", &status);
        ASSERT_EQ(status, 0) << out;
    }
    Open(image);
    std::set<std::string> theirs = MdirNames();
    // Without this count, two empty sets would compare equal and the test would pass with nothing
    // read.
    EXPECT_EQ(theirs.size(), 6u);
    EXPECT_EQ(OurNames(), theirs);
}

TEST_F(LongNameTest, TwelveTimesTheSameLongName)
{
    Format(65536, BootSector::kFAT16, 2048, 1, false);
    Directory *root = vol->RootDir();
    std::vector<std::string> shorts;
    for (int i = 0; i < 12; ++i) {
        DirEntry *e = root->CreateLFNEntry("Take One.wav", "wav", 0, false);
        ASSERT_NE(e, nullptr) << i;
        // The 8 name bytes and 3 extension bytes lie side by side with no terminator, so the
        // length of 11 is given explicitly.
        shorts.push_back(std::string(reinterpret_cast<const char *>(e->Name()), 11));
    }
    EXPECT_EQ(shorts[0], "TAKEONE WAV");
    // The tail has to fit in the 8 name bytes: "TAKEON" plus "~1" is exactly 8, so the stem loses
    // its last letter.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(shorts[size_t(i)], "TAKEON~" + std::to_string(i) + "WAV");
    // The exact form of the last two short names is left open; they need only a tilde and no clash
    // with the other eleven.
    for (int i = 10; i < 12; ++i) {
        EXPECT_NE(shorts[size_t(i)].find('~'), std::string::npos);
        EXPECT_EQ(std::set<std::string>(shorts.begin(), shorts.end()).size(), 12u) << "all short names differ";
    }
    ASSERT_EQ(vol->Update(1), 0);
    (void)vol->Unmount(0);
    std::string fsck = Fsck();
    EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
    int status = 0;
    std::string bare = Mtools("LANG=C.UTF-8 mdir", img, "-b ::", &status);
    size_t count = 0;
    for (size_t at = bare.find("Take One.wav"); at != std::string::npos; at = bare.find("Take One.wav", at + 1))
        ++count;
    EXPECT_EQ(count, 12u) << bare;
}

TEST_F(LongNameTest, RunLayoutEdgeCases)
{
    Format(65536, BootSector::kFAT16, 2048, 1, false);
    Directory *root = vol->RootDir();
    DirEntry *take = root->CreateLFNEntry("Take One.wav", "wav", 0, false);
    int t = root->EntryIndex(take);
    DirEntry *part = root->Entry(t - 1);
    // 0x41 is the last-part flag 0x40 plus sequence number 1. The 12 characters and their
    // terminator fill the 13 places of a single part.
    EXPECT_EQ(part->Bytes()[0], 0x41);
    EXPECT_EQ(part->Attrib(), 0x0F);
    EXPECT_EQ(part->Bytes()[13], Directory::CreateLFNCheckSum(reinterpret_cast<const char *>(take->Name())));
    EXPECT_FALSE(root->Entry(t - 2)->IsLongFilename()) << "one part only";

    // Thirteen characters fill the first part and leave no room for the terminator, so a second
    // part is expected that holds only the terminator and fill. The run is stored backwards: part
    // 2 at k - 2, part 1 next to the short entry.
    DirEntry *thirteen = root->CreateLFNEntry("ThirteenChars", "", 0, false);
    int k = root->EntryIndex(thirteen);
    const uint8_t *p2 = root->Entry(k - 2)->Bytes();
    const uint8_t *p1 = root->Entry(k - 1)->Bytes();
    EXPECT_EQ(p2[0], 0x42);
    EXPECT_EQ(p2[1] | p2[2], 0) << "the terminator";
    EXPECT_EQ(p2[3] & p2[4], 0xFF) << "then the fill";
    EXPECT_EQ(p1[0], 0x01);
    EXPECT_EQ(p1[1], 'T');
    // A part keeps its characters at bytes 1-10, 14-25 and 28-31, so byte 30 is the low byte of
    // the thirteenth.
    EXPECT_EQ(p1[30], 's');

    DirEntry *con = root->CreateLFNEntry("con", "", 0, false);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(con->Name()), 11), "CON        ");
    EXPECT_FALSE(root->Entry(root->EntryIndex(con) - 1)->IsLongFilename()) << "device words get no run";

    DirEntry *plain = root->CreateLFNEntry("PLAIN.TXT", "TXT", 0, false);
    EXPECT_FALSE(root->Entry(root->EntryIndex(plain) - 1)->IsLongFilename());

    // A middle part with a wrong checksum: the short name and the log line.
    DirEntry *longer = root->CreateLFNEntry("a name of three parts, not less", "", 0, false);
    int l = root->EntryIndex(longer);
    // The 31 characters take three parts, at l - 1 to l - 3, so this is the middle one. XOR with a
    // nonzero value always changes the checksum, whatever it was.
    root->Entry(l - 2)->Bytes()[13] ^= 0x55;
    morva::test::LogCapture log;
    char shortText[20], longText[256];
    EXPECT_EQ(root->MakeFileName(shortText, longText, l), 0);
    EXPECT_STREQ(longText, shortText);
    EXPECT_EQ(log.Count("hash values don't match"), 1);

    // The first file's run still reads, so one damaged run does not affect another entry.
    char longOk[256];
    ASSERT_EQ(root->MakeFileName(shortText, longOk, t), 0);
    EXPECT_STREQ(longOk, "Take One.wav");
}

// A long name from disk that would steer a copy elsewhere is not taken.
TEST_F(LongNameTest, UnsafeLongNamesAreNotTaken)
{
    Format(65536, BootSector::kFAT16, 2048, 1, false);
    Directory *root = vol->RootDir();
    for (const char *bad : {"../../etc", "a\\b", "..", "."}) {
        DirEntry *e = root->CreateLFNEntry("placeholder name", "", 0, true);
        int i = root->EntryIndex(e);
        // Rewrite the run with the bad name, keeping the checksum.
        unsigned char ucs2[512];
        // Filling with 0xFF first leaves the unused places after the converted name as long-name
        // fill.
        std::memset(ucs2, 0xFF, sizeof ucs2);
        int n = utf8_to_unicode(bad, ucs2, sizeof ucs2);
        ASSERT_GT(n, 0);
        // "placeholder name" has 16 characters and so two parts. The longest bad name has 9 and
        // fits in one, which is why only the slot at i - 1 is rewritten below.
        DirEntry *first = root->Entry(i - 2);
        ASSERT_TRUE(first->IsLongFilename());
        root->RemoveLFNRun(i);
        // Passing the entry's own short name keeps the checksum matching, so the name itself is
        // what gets refused, not a hash mismatch.
        root->RenameLFNEntries(root->Entry(i - 1), reinterpret_cast<const char *>(e->Name()),
                               reinterpret_cast<const char *>(ucs2), n);
        // A new capture on each pass keeps the count of 1 below tied to this one name.
        morva::test::LogCapture log;
        char shortText[20], longText[256];
        EXPECT_EQ(root->MakeFileName(shortText, longText, i), 0) << bad;
        EXPECT_STREQ(longText, shortText) << bad;
        EXPECT_EQ(log.Count("not taken"), 1) << bad;
    }
}

// ---------------------------------------------------------------------------
// Entry operations.

TEST_F(LongNameTest, EntryOperationEdgeCases)
{
    Format(65536, BootSector::kFAT16, 2048, 1, false);
    Directory *root = vol->RootDir();
    FAT *fat = vol->GetFAT();

    DirEntry *a = root->CreateEntry("ALPHA.TXT", 0);
    root->CreateEntry("BETA.TXT", 0);
    EXPECT_EQ(root->RenameEntry(a, "beta.txt"), err::DuplicateFilename) << "names differ only in case";
    EXPECT_EQ(root->RenameEntry(a, "gamma.txt"), 0);
    EXPECT_EQ(a->GetFilename(), "GAMMA.TXT");

    // ResetEntry of a 10-cluster file.
    DirEntry *big = root->CreateEntry("BIG.DAT", 0);
    ASSERT_EQ(fat->ExtendChain(big, 0, 10), 0);
    big->Size(10 * 2048);
    // Remembered now because the reset clears the entry's first cluster, and the old chain's link
    // is checked afterwards.
    uint32_t first = fat->FirstCluster(big);
    // Counted while the ten clusters are still in use, so the reset must raise it by exactly 10.
    uint32_t freeBefore = fat->FreeClusterCount(true);
    DirEntry *reset = root->ResetEntry("BIG.DAT", DirEntry::kArchive);
    EXPECT_EQ(reset, big) << "left in place";
    EXPECT_EQ(big->Size(), 0u);
    EXPECT_EQ(fat->FirstCluster(big), 0u);
    EXPECT_EQ(big->Attrib(), DirEntry::kArchive);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore + 10);
    EXPECT_EQ(fat->NextCluster(first), 0u);
    // With no such file present, ResetEntry creates the entry instead of failing.
    DirEntry *created = root->ResetEntry("NEW.DAT", 0);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetFilename(), "NEW.DAT");

    // A move leaves 0xE5 behind, and takes the long name along.
    DirEntry *dirEntry = root->CreateEntry("SUB", DirEntry::kSubdir);
    Directory sub(vol.get(), dirEntry, root, 0);
    ASSERT_EQ(sub.Initialize(0, 0), 0);
    DirEntry *moving = root->CreateLFNEntry("A Long Moving Name.txt", "txt", 0, false);
    int from = root->EntryIndex(moving);
    ASSERT_EQ(sub.MoveEntry(root, moving), 0);
    EXPECT_EQ(root->Entry(from)->Bytes()[0], 0xE5);
    EXPECT_EQ(root->Entry(from - 1)->Bytes()[0], 0xE5) << "the old run is deleted";
    bool found = false;
    for (int i = 0; i < sub.EntryCount(); ++i) {
        DirEntry *e = sub.Entry(i);
        // The subdirectory test also passes over the "." and ".." entries that a FAT subdirectory
        // starts with.
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir())
            continue;
        char s[20], l[256];
        ASSERT_EQ(sub.MakeFileName(s, l, i), err::NoError);
        found = found || std::string(l) == "A Long Moving Name.txt";
    }
    EXPECT_TRUE(found) << "the long name arrived";

    // Removing a long-named file deletes its run.
    DirEntry *gone = root->CreateLFNEntry("Removed Long Name.txt", "txt", 0, false);
    // The index is taken before removal so the slots can be inspected afterwards. The 21-character
    // name has two parts, at g - 1 and g - 2.
    int g = root->EntryIndex(gone);
    ASSERT_EQ(root->RemoveEntry(gone, 1), 0);
    EXPECT_EQ(root->Entry(g - 1)->Bytes()[0], 0xE5);
    EXPECT_EQ(root->Entry(g - 2)->Bytes()[0], 0xE5);
    // This Directory object was built by hand, so the test writes it itself and marks its entry in
    // the root dirty before Update; fsck.fat must find both on disk.
    ASSERT_EQ(sub.Write(), 0);
    root->SetDirty(dirEntry);
    ASSERT_EQ(vol->Update(1), 0);
    (void)vol->Unmount(0);
    std::string fsck = Fsck();
    // fsck.fat reports long-name parts without a matching short entry as orphaned, so this catches
    // a run left behind by the move or removal.
    EXPECT_EQ(fsck.find("Orphan"), std::string::npos) << fsck;
    EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
}

// A broadcast-wave audio folder: removing a take frees header and audio.
TEST_F(LongNameTest, RemoveInAnAudioFolderFreesHeaderAndAudio)
{
    Format(1200000, BootSector::kFAT32, 32768, 4, true);
    Directory *root = vol->RootDir();
    DirEntry *audioEntry = root->CreateEntry("AUDIO", DirEntry::kSubdir);
    Directory audio(vol.get(), audioEntry, root, 0);
    ASSERT_EQ(audio.Initialize(1, 0), 0);
    ASSERT_TRUE(audio.HasRealEntries());
    FAT *fat = vol->GetFAT();
    DirEntry *snd = audio.CreateEntry("00000012", "SND", 0, 0);
    // In this folder an entry has a real counterpart at the same index: snd is the listed one, wav
    // the one behind it.
    DirEntry *wav = audio.RealEntry(audio.EntryIndex(snd));
    std::memcpy(wav->Ext(), "WAV", 3);
    uint32_t run = fat->GetContiguous(4);
    fat->FirstCluster(wav, run);
    wav->Size(4 * 131072);
    // Both entries describe the same run: wav covers all four units of 131072 bytes (4 clusters of
    // 32768), while snd starts at the audio and covers three.
    fat->FirstRealCluster(snd, fat->FirstAudioCluster(wav));
    snd->Size(3 * 131072);
    uint32_t freeBefore = fat->FreeClusterCount(true);
    ASSERT_EQ(audio.RemoveEntry(snd, 1), 0);
    // A gain of 3 would mean the header was left allocated; the shared audio must also not be
    // counted twice, which would give 7.
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore + 4) << "header and three audio clusters";
    EXPECT_TRUE(snd->IsEmpty());
    EXPECT_TRUE(wav->IsEmpty());
}

}  // namespace
