/*
 * Checks the volume manager in three settings: its static helpers without an object, a manager
 * held by a fixture in a fresh unit home, and the process-wide one that Init makes and Quit ends.
 * Stub volumes, a stub file and a stub streaming layer stand in for real ones and record what
 * reaches them, so a test can follow a call from drive path to volume. The sample size, the wait
 * hooks and the streaming layer are static and outlive a test, so the tests that change them set
 * them again at the end.
 */
#include "file/FileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FileTestSupport.h"
#include "file/MorvaDirExplorer.h"
#include "file/StreamingLayer.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/DirEntry.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "volume/FileBuffer.h"
#include "volume/VolumeWaveClusterData.h"

namespace {

using filetest::LogCapture;

// A host volume that records what the manager hands it: whether it was
// mounted and the paths it was given.
class RecordingVolume : public HostVolume {
public:
    explicit RecordingVolume(int id) : HostVolume(id, 5) {}
    // Follows the flag that Mount sets, so a caller that asks first mounts the volume once;
    // mountCalls shows whether it did.
    bool IsMounted() const override { return mounted; }
    err::Code Mount(int) override
    {
        mountCalls++;
        mounted = true;
        return err::NoError;
    }
    long long FreeBytes() override { return 4096; }
    err::Code CopyFile(const char *to, const Directory *, const DirEntry *, long long offset, long long length,
                       ProgressReporter *) override
    {
        seen = to;
        copied = {offset, length};
        return err::NoError;
    }
    // The fixed 7 differs from the counts the tests start with, so seeing it proves that the
    // answer came from the volume.
    err::Code CountMatches(char *pattern, int *count) override
    {
        seen = pattern;
        *count = 7;
        return err::NoError;
    }
    bool mounted = false;
    int mountCalls = 0;
    std::string seen;
    // A copy may start at 0, so -1 marks that no copy has been asked for.
    std::pair<long long, long long> copied{-1, -1};
};

// A volume with unwritten changes that reach its image file only through
// Update; a forced unmount drops them.
class DirtyImageVolume : public HostVolume {
public:
    DirtyImageVolume(int id, std::string image) : HostVolume(id, 5), image(std::move(image)) {}
    bool IsMounted() const override { return true; }
    // Derived from the pending text, so there is no separate flag to keep in step.
    bool IsDirty() const override { return !pending.empty(); }
    // Appends, so earlier image text stays in front and a second write-back would show up. The
    // pending text is cleared even when the stream failed, which leaves the error code as the one
    // sign of the loss.
    err::Code Update(int) override
    {
        std::ofstream out(image, std::ios::binary | std::ios::app);
        out << pending;
        pending.clear();
        return out ? err::NoError : err::FileWriteError;
    }
    err::Code Unmount(int) override
    {
        pending.clear();
        return err::NoError;
    }
    std::string image;
    std::string pending;
};

using morva::test::ReadFile;

}  // namespace

TEST(FileSystemNames, LettersVolumesAndTexts)
{
    for (int id = 0; id < FileSystem::kNumVolumes; id++) {
        char c = FileSystem::VolumeToLetter(id);
        // Ten digits come first, then letters: 9 gives '9', 10 gives 'A' and 35 gives 'Z'.
        EXPECT_EQ(c, id < 10 ? '0' + id : 'A' + id - 10) << id;
        EXPECT_EQ(FileSystem::LetterToVolume(c), id) << c;
    }
    EXPECT_EQ(FileSystem::LetterToVolume('e'), 14);
    EXPECT_EQ(FileSystem::LetterToVolume('E'), 14);
    // '#' is a second spelling of slot 10, whose own letter is 'A'; going from letter to slot and
    // back need not return the same character.
    EXPECT_EQ(FileSystem::LetterToVolume('#'), 10);
    EXPECT_EQ(FileSystem::VolumeToLetter(35), 'Z');

    // Units step by 1024 and the number fills three places: 10000 / 1024 is 9.77, shown as 9.8KB,
    // while 10240 is exactly 10 and loses its decimal. Zero is shown in MB, and a negative size as
    // a question mark.
    const struct {
        long long bytes;
        const char *text;
    } sizes[] = {
        {0, "  0MB"},       {-1, "  ?MB"},           {10000, "9.8KB"},     {10240, " 10KB"},
        {1048576, "1.0MB"}, {5000000000LL, "4.7GB"}, {3LL << 40, "3.0TB"}, {500LL << 40, "500TB"},
    };
    for (const auto &s : sizes) {
        char out[16];
        FileSystem::SizeString(out, s.bytes);
        EXPECT_STREQ(out, s.text) << s.bytes;
    }

    char take[] = "TAKE.WAV";
    char *ext = FileSystem::StripFileExt(take, 8);
    ASSERT_NE(ext, nullptr);
    EXPECT_STREQ(ext, "WAV");
    EXPECT_STREQ(take, "TAKE");
    // The four-letter ending is not split off: the result is null and the name keeps its dot.
    char wave[] = "A.WAVE";
    EXPECT_EQ(FileSystem::StripFileExt(wave, 6), nullptr);
    EXPECT_STREQ(wave, "A.WAVE");

    // The result is not the length of the new text: 9 comes back although the two trailing blanks
    // are cut and MY_SONG has 7 characters.
    char blanks[] = "MY SONG  ";
    EXPECT_EQ(FileSystem::ReplaceBlanks(blanks, 9, '_'), 9);
    EXPECT_STREQ(blanks, "MY_SONG");
    // The result is the index of the last character kept, here 4 for the C; trailing invalid
    // characters are cut instead of replaced. A text with nothing valid in it becomes empty and
    // gives 0.
    char invalid[] = "A:B*C??";
    EXPECT_EQ(FileSystem::ReplaceInvalidChars(invalid, 7, '-'), 4);
    EXPECT_STREQ(invalid, "A-B-C");
    char none[] = "??";
    EXPECT_EQ(FileSystem::ReplaceInvalidChars(none, 2, '-'), 0);
    EXPECT_STREQ(none, "");
    for (char c : std::string("\"*/:<>?\\|"))
        EXPECT_FALSE(FileSystem::IsValidChar(c)) << c;
    EXPECT_TRUE(FileSystem::IsValidChar('a'));

    // The copy turns letters to upper case and pads with blanks to 6 bytes without a terminator,
    // so the last two x survive and the check must name its length.
    char field[9] = "xxxxxxxx";
    FileSystem::TextCopy(field, "ab1", 6);
    EXPECT_EQ(std::string(field, 8), "AB1   xx");
    char trailing[] = "AB  ";
    FileSystem::StripTrailingBlanks(trailing, 4);
    EXPECT_STREQ(trailing, "AB");
    char leading[] = "  AB";
    FileSystem::StripLeadingBlanks(leading, 4);
    EXPECT_STREQ(leading, "AB");
    char allBlank[] = "   ";
    FileSystem::StripLeadingBlanks(allBlank, 3);
    EXPECT_STREQ(allBlank, "");
}

// The fixed-width helpers stop at their length: the text ends there (the
// replacing helpers write the terminator at s[len]), nothing after it is
// changed, and the copy writes exactly len bytes.
TEST(FileSystemNames, FixedWidthHelpersEndAtTheirLength)
{
    enum Helper { Blanks, Invalid, Trailing, Copy };
    // In the first row Blanks sees "AB C", puts '_' at index 2 and the terminator over the D at
    // index 4; " EF" behind it stays, which gives AB_C0 EF0###.
    struct {
        Helper helper;
        const char *text;  // the buffer before (16 bytes, '#'-padded)
        int len;
        int result;         // returned value (Blanks, Invalid)
        const char *after;  // the first 12 bytes after, NUL shown as '0'
    } cases[] = {
        {Blanks, "AB CD EF", 4, 4, "AB_C0 EF0###"},   {Blanks, "AB CD EF", 8, 8, "AB_CD_EF0###"},
        {Blanks, "A  ", 3, 3, "A000########"},        {Blanks, "AB", 6, 2, "AB0#########"},
        {Blanks, "    ", 2, 2, "000 0#######"},       {Invalid, "A:B*C?D", 4, 2, "A-B00?D0####"},
        {Invalid, "A:B*", 4, 2, "A-B00#######"},      {Invalid, "??xx", 2, 0, "000x0#######"},
        {Trailing, "AB  CD  ", 4, 0, "AB00CD  0###"}, {Trailing, "AB   ", 5, 0, "AB0000######"},
        {Copy, "ab cdefgh", 4, 0, "AB Cefgh0###"},    {Copy, "ab", 4, 0, "AB  efgh0###"},
    };
    for (const auto &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // The terminator is copied too, so the first '0' shown past the text is its own end and
        // the '#' bytes reveal a write beyond it.
        std::memcpy(buffer, c.text, std::strlen(c.text) + 1);
        int result = 0;
        switch (c.helper) {
        case Blanks: result = FileSystem::ReplaceBlanks(buffer, c.len, '_'); break;
        case Invalid: result = FileSystem::ReplaceInvalidChars(buffer, c.len, '-'); break;
        case Trailing: FileSystem::StripTrailingBlanks(buffer, c.len); break;
        // This helper needs a separate source, so the row's text moves there and the target gets a
        // known pattern: four '0' that must be overwritten, then efgh, a NUL and '#' that must
        // survive.
        case Copy: {
            char source[16];
            std::memcpy(source, buffer, sizeof source);
            std::memset(buffer, '0', sizeof buffer);
            std::memcpy(buffer + 4, "efgh", 4);
            std::memset(buffer + 8, 0, 1);
            std::memset(buffer + 9, '#', 7);
            FileSystem::TextCopy(buffer, source, c.len);
            break;
        }
        }
        // The explicit length keeps embedded NULs in the string; they are made visible before
        // comparing.
        std::string shown(buffer, 12);
        for (char &ch : shown)
            if (ch == 0)
                ch = '0';
        EXPECT_EQ(shown, c.after) << c.text << " " << c.len;
        // The other two helpers give no result to compare, and their rows hold a filler 0.
        if (c.helper == Blanks || c.helper == Invalid) {
            EXPECT_EQ(result, c.result) << c.text << " " << c.len;
        }
    }
}

TEST(FileSystemNames, SampleAndByteRoundTrips)
{
    // The fixed seed makes a failing number come back on each run.
    std::mt19937_64 random(2024);
    for (int bits : {16, 24}) {
        FileSystem::SampleSize(bits);
        // At 3 bytes a sample the upper limit gives 3,000,000,000 bytes, which still fits an
        // unsigned long of 32 bits.
        std::uniform_int_distribution<long long> pick(0, 1000000000LL);
        for (int i = 0; i < 2000; i++) {
            long long n = pick(random);
            unsigned long bytes = FileSystem::Samples2Bytes(SampleNumber(n));
            EXPECT_EQ((long long)FileSystem::Bytes2Samples(bytes), n) << bits << " " << n;
        }
    }
    FileSystem::SampleSize(24);
}

class FileSystemManager : public ::testing::Test {
protected:
    // Declared before the manager, so the home exists when the manager is built and is removed
    // after it is gone.
    morva::test::ScopedUnitHome home;
    FileSystem fs;
};

TEST_F(FileSystemManager, GetVolumeSplitsTheDrivePath)
{
    const char *rest = "untouched";
    EXPECT_EQ(fs.GetVolume("3AUDIO", &rest, false), nullptr);
    EXPECT_STREQ(rest, "untouched");
    // '#' is a slot letter for LetterToVolume, yet a drive path does not accept it. On a refusal
    // the rest pointer is not moved.
    EXPECT_EQ(fs.GetVolume("#:x", &rest, false), nullptr);
    EXPECT_STREQ(rest, "untouched");

    FileVolume *v = fs.GetVolume("3:", &rest, false);
    EXPECT_EQ(v, fs.Volume(3));
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(fs.GetVolume("e:/boot/mnt", &rest, false), fs.Volume(14));
    EXPECT_STREQ(rest, "/boot/mnt");

    // Construction fills every slot, so a missing volume has to be made by hand; slot 26 is drive
    // Q.
    fs.ReplaceVolume(26, nullptr);
    LogCapture log;
    EXPECT_EQ(fs.GetVolume("Q:/x", &rest, true), nullptr);
    EXPECT_TRUE(log.Has("GetVolume: No volume for Q:"));
}

TEST_F(FileSystemManager, ConstructionFillsEverySlot)
{
    for (int id = 0; id < FileSystem::kNumVolumes; id++) {
        ASSERT_NE(fs.Volume(id), nullptr) << id;
        EXPECT_EQ(fs.Volume(id)->DriveLetter(), FileSystem::VolumeToLetter(id));
        EXPECT_EQ(fs.Volume(id)->FileSysType(), -1);
        EXPECT_EQ(fs.Volume(id)->IsReadOnly(), id == 12 ? 1 : 0) << id;
    }
    EXPECT_EQ(fs.Volume(36), nullptr);
    EXPECT_NE(fs.NetVolume(0), nullptr);
    EXPECT_NE(fs.NetSettings(), nullptr);
    EXPECT_EQ(fs.GetSystemVolumeID(), -1);
    EXPECT_EQ(fs.BootDevice(), -1);
    EXPECT_EQ(fs.OpticalDevice(), -1);
    // List ids go on where volume ids end at 35, so 36 is no volume but is a valid list.
    EXPECT_EQ(fs.FileList(36), &fs.FileDeleteList());
    EXPECT_EQ(fs.FileList(38), &fs.FileBurnList());
    EXPECT_EQ(fs.FileList(39), nullptr);
    EXPECT_STREQ(BwavHeaderInfo::wavOriginatorRef, "CA MORVA0000000");
    EXPECT_EQ(std::string(BwavHeaderInfo::wavOriginator).rfind("Du Vidavivivo MORVA ", 0), 0u);
}

TEST_F(FileSystemManager, PathsOfAMissingVolume)
{
    fs.ReplaceVolume(26, nullptr);
    LogCapture log;
    // A non-null start value shows that FileOpen clears the handle even when it fails; the pointer
    // is never followed.
    FileBuffer *handle = reinterpret_cast<FileBuffer *>(&fs);
    EXPECT_EQ(fs.FileOpen(&handle, "Q:/a", 0), err::NoVolume);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fs.RemoveFile("Q:/a"), err::NoVolume);
    EXPECT_EQ(fs.CreateFile("Q:/a", 0), err::NoVolume);
    EXPECT_EQ(fs.RenameFile("Q:/a", "b"), err::NoVolume);
    EXPECT_FALSE(fs.IsFile("Q:/a", 0));
    EXPECT_EQ(fs.FindFile("Q:/a", 0), nullptr);
    EXPECT_EQ(fs.LoadDir("Q:/a"), nullptr);
    // Sizes answer -1 for a missing volume, because 0 is a valid size.
    EXPECT_EQ(fs.FileSize("Q:/a"), -1);
    EXPECT_EQ(fs.FreeBytes("Q:"), -1);
    EXPECT_EQ(fs.Capacity("Q:"), -1);
    int entries = 0, second = 0;
    long long bytes = 0;
    EXPECT_EQ(fs.CountEntries("Q:/a", &entries, &second, &bytes, 0), err::NoVolume);
    char pattern[] = "Q:/a/*.WAV";
    // An odd start value shows that a failed count leaves the caller's number alone, just as the
    // pattern keeps its drive.
    int count = -5;
    EXPECT_EQ(fs.CountMatches(pattern, &count), err::NoVolume);
    EXPECT_STREQ(pattern, "Q:/a/*.WAV");
    EXPECT_EQ(count, -5);

    EXPECT_EQ(fs.CreateDir("Q:/NEW", 0, false), err::NoVolume);
    EXPECT_TRUE(log.Has("Create Dir /NEW rc 16"));
    // A path without a drive is reported as a missing volume too, and is logged whole because
    // there is no prefix to cut.
    EXPECT_EQ(fs.CreateDir("bad", 0, false), err::NoVolume);
    EXPECT_TRUE(log.Has("Create Dir bad rc 16"));
}

TEST_F(FileSystemManager, CapacityDoesNotMountFreeBytesDoes)
{
    // The manager keeps this very object, so the test can go on reading its counters through v.
    auto *v = new RecordingVolume(20);
    fs.ReplaceVolume(20, v);
    EXPECT_EQ(v->DriveLetter(), 'K');
    fs.Volume(20)->Capacity(12345);
    // The capacity comes from the stored number, whereas the free space has to be asked of a
    // mounted volume.
    EXPECT_EQ(fs.Capacity("K:"), 12345);
    EXPECT_EQ(v->mountCalls, 0);
    EXPECT_EQ(fs.FreeBytes("K:"), 4096);
    EXPECT_EQ(v->mountCalls, 1);
    // A mounted volume is not mounted again.
    EXPECT_EQ(fs.FreeBytes("k:"), 4096);
    EXPECT_EQ(v->mountCalls, 1);
}

TEST_F(FileSystemManager, CountMatchesLeavesTheVolumePath)
{
    auto *v = new RecordingVolume(0);
    fs.ReplaceVolume(0, v);
    // Must be a writable array: the call cuts the drive off in the caller's buffer, which
    // afterwards no longer tells the volume.
    char buffer[1024] = "0:\\AUDIO\\*.WAV";
    int count = 0;
    EXPECT_EQ(fs.CountMatches(buffer, &count), 0);
    EXPECT_STREQ(buffer, "\\AUDIO\\*.WAV");
    EXPECT_EQ(v->seen, "\\AUDIO\\*.WAV");
    EXPECT_EQ(count, 7);
}

TEST_F(FileSystemManager, WholeEntryCopyIsTheRangeFromZero)
{
    auto *v = new RecordingVolume(0);
    fs.ReplaceVolume(0, v);
    DirEntry entry{};
    entry.Size(12345);
    // The call without a range takes the length from the entry, so 12345 bytes arrive as offset 0,
    // length 12345, with the drive cut from the path.
    EXPECT_EQ(fs.CopyFile("0:\\USER\\A.WAV", nullptr, &entry, nullptr), 0);
    EXPECT_EQ(v->seen, "\\USER\\A.WAV");
    EXPECT_EQ(v->copied, (std::pair<long long, long long>{0, 12345}));
    fs.ReplaceVolume(26, nullptr);
    EXPECT_EQ(fs.CopyFile("Q:/x", nullptr, &entry, nullptr), err::NoVolume);
}

TEST_F(FileSystemManager, DirExplorerOfUnusedAndOutOfRangeIds)
{
    LogCapture log;
    EXPECT_EQ(fs.DirExplorer(36), nullptr);
    EXPECT_EQ(fs.DirExplorer(-1), nullptr);
    // Ids outside the slots give null silently; a valid slot without an explorer, such as 20,
    // gives null and a log line.
    EXPECT_EQ(log.Count("INVALID"), 0);
    EXPECT_EQ(fs.DirExplorer(20), nullptr);
    EXPECT_TRUE(log.Has("FileSystem::DirExplorer(K) is INVALID!"));
    for (int id : {0, 9, 10, 12, 14}) {
        ASSERT_NE(fs.DirExplorer(id), nullptr) << id;
        EXPECT_EQ(fs.DirExplorer(id)->VolumeID(), id);
    }
    EXPECT_NE(dynamic_cast<MorvaDirExplorerSCSI *>(fs.DirExplorer(3)), nullptr);
    EXPECT_EQ(dynamic_cast<MorvaDirExplorerSCSI *>(fs.DirExplorer(12)), nullptr);
}

namespace {
// A file whose Close fails; it counts its own deletion.
class FailingClose : public BeOSFileBuffer {
public:
    FailingClose(bool *deleted) : BeOSFileBuffer("/boot/home/x", 0), deleted(deleted) {}
    ~FailingClose() override { *deleted = true; }
    err::Code Close() override { return fail ? err::FileWriteError : err::NoError; }
    // Points to a flag in the test, which can still be read once the object is gone.
    bool *deleted;
    bool fail = true;
};
}  // namespace

TEST_F(FileSystemManager, FileCloseKeepsAHandleThatFailedToClose)
{
    bool deleted = false;
    auto *file = new FailingClose(&deleted);
    EXPECT_EQ(fs.FileClose(file), err::FileWriteError);
    EXPECT_FALSE(deleted);
    // The handle is still valid after the failed close, so the caller can try again; after a
    // successful close it must not be used.
    file->fail = false;
    EXPECT_EQ(fs.FileClose(file), 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(fs.FileClose(nullptr), 0);
}

TEST_F(FileSystemManager, UnmountAllAndIsDirty)
{
    morva::test::TempDir dir("fsimg");
    auto *v = new DirtyImageVolume(4, dir / "img");
    fs.ReplaceVolume(4, v);
    EXPECT_FALSE(fs.IsDirty());
    v->pending = "abc";
    EXPECT_TRUE(fs.IsDirty());
    // With 1 the pending text is written to the image first; with 0 it is dropped. Had "def" been
    // written as well, the image would read "abcdef".
    EXPECT_EQ(fs.UnmountAll(1), 0);
    EXPECT_EQ(ReadFile(dir / "img"), "abc");
    v->pending = "def";
    EXPECT_EQ(fs.UnmountAll(0), 0);
    EXPECT_FALSE(fs.IsDirty());
    EXPECT_EQ(ReadFile(dir / "img"), "abc");
}

namespace {
// The host registration's waits and bus rescan pass at once.
struct NoHostWaits {
    NoHostWaits()
    {
        // The hooks are static, so the destructor must take them out again or later tests would
        // run with them.
        FileSystem::HostWaits([](int) {}, [] {});
    }
    ~NoHostWaits() { FileSystem::HostWaits(nullptr, nullptr); }
};
}  // namespace

TEST(FileSystemLifecycle, InitInitializeQuitWritesBackWhatIsDirty)
{
    NoHostWaits quick;
    morva::test::ScopedUnitHome home;
    morva::test::TempDir dir("fsquit");
    // Ends a manager left by an earlier test; Init would otherwise keep that one and still answer
    // 0.
    FileSystem::Quit();
    ASSERT_EQ(FileSystem::Init(), 0);
    ASSERT_NE(theFileSystem, nullptr);
    ASSERT_NE(FileSystem::SyncSem(), nullptr);
    EXPECT_EQ(FileSystem::Init(), 0);  // a second call keeps the manager

    EXPECT_EQ(theFileSystem->Initialize(0), 0);
    EXPECT_EQ(FileSystem::BytesPerCluster(), 131072u);
    EXPECT_EQ(FileSystem::ByteRatio(), 3u);
    const struct {
        int id;
        const char *label;
        const char *name;
    } labels[] = {{10, "A", "no disk"}, {11, "DVD", "no disk"}, {12, "0", "boot"}, {13, "0", ""}, {14, "N", ""}};
    for (const auto &l : labels) {
        FileVolume *v = theFileSystem->Volume(l.id);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->DriveLabel(), l.label) << l.id;
        char name[256];
        v->GetVolumeName(name);
        EXPECT_STREQ(name, l.name) << l.id;
    }

    // One writable volume and one made read-only, both with unwritten changes.
    std::string kept = dir / "kept.img", locked = dir / "locked.img";
    std::ofstream(kept) << "start:";
    std::ofstream(locked) << "start:";
    auto *writable = new DirtyImageVolume(1, kept);
    auto *readOnly = new DirtyImageVolume(2, locked);
    theFileSystem->ReplaceVolume(1, writable);
    theFileSystem->ReplaceVolume(2, readOnly);
    writable->pending = "written";
    readOnly->pending = "dropped";
    // The image file itself can be written, so only the volume's flag can keep "dropped" out of
    // it.
    readOnly->IsReadOnly(1);

    LogCapture log;
    FileSystem::Quit();
    EXPECT_EQ(theFileSystem, nullptr);
    EXPECT_EQ(FileSystem::SyncSem(), nullptr);
    // The volumes are judged by their files from here on, since the manager that held them is
    // gone.
    EXPECT_EQ(ReadFile(kept), "start:written");
    EXPECT_EQ(ReadFile(locked), "start:");
    EXPECT_TRUE(log.Has("Shutdown: volume 2: is read-only, its unwritten changes are dropped"));
}

TEST(FileSystemLifecycle, FailedWriteBackIsLogged)
{
    NoHostWaits quick;
    morva::test::ScopedUnitHome home;
    FileSystem::Quit();
    ASSERT_EQ(FileSystem::Init(), 0);
    // An image in a folder that does not exist cannot be written.
    auto *v = new DirtyImageVolume(5, "/nonexistent-folder/x.img");
    theFileSystem->ReplaceVolume(5, v);
    v->pending = "lost";
    LogCapture log;
    FileSystem::Quit();
    // An output stream makes no folders, so the open fails, Update answers with its write error
    // and Quit still finishes, leaving the loss in the log.
    EXPECT_TRUE(log.Has("Shutdown: write-back of volume 5: failed rc 19"));
}

namespace {
// A streaming layer that can mirror, keeps a 32-sample grid and records
// what it is told.
class MirroringLayer : public StreamingLayer {
public:
    bool CanMirrorDisks() const override { return true; }
    void MirrorSwitchesOn() const override { switchedOn++; }
    void SetByteRatio(int r) const override { ratio = r; }
    // Clears the low five bits, which rounds down to a multiple of 32.
    unsigned long ValidClusterBoundary(unsigned long samples) const override { return samples & ~31ul; }
    // The overrides are const, so the records must be mutable.
    mutable int switchedOn = 0;
    mutable int ratio = 0;
};
}  // namespace

TEST(FileSystemLifecycle, InitializeAsksTheStreamingLayer)
{
    NoHostWaits quick;
    morva::test::ScopedUnitHome home;
    // Without a streaming layer: no mirroring, the 16-sample grid.
    EXPECT_FALSE(FileSystem::Streaming().CanMirrorDisks());
    // A cluster of 131072 bytes holds 43690 whole samples of 3 bytes; rounded down to a multiple
    // of 16 that is 43680.
    EXPECT_EQ(FileSystem::SamplesPerCluster(3), 43680u);

    MirroringLayer layer;
    FileSystem::Streaming(&layer);
    FileSystem fs;
    LogCapture log;
    EXPECT_EQ(fs.Initialize(0), 0);
    EXPECT_TRUE(log.Has("***Turning on SCSI Wide/Ultra, true-96kHz"));
    EXPECT_EQ(layer.switchedOn, 1);
    EXPECT_EQ(layer.ratio, 3);
    // 43680 is 1365 times 32, so the coarser grid leaves the number as it was.
    EXPECT_EQ(FileSystem::SamplesPerCluster(3), 43680u & ~31ul);
    FileSystem::SampleSize(16);
    // Changing the sample size tells the layer at once: 16 bits are 2 bytes a sample.
    EXPECT_EQ(layer.ratio, 2);
    FileSystem::SampleSize(24);
    // The layer is a local object, so the static pointer to it must be cleared before the test
    // returns.
    FileSystem::Streaming(nullptr);
    EXPECT_EQ(FileSystem::SamplesPerCluster(3), 43680u);
}

namespace {

// Two copies on two tasks at once (a volume copy and a region copy): each
// keeps its own list of waveform clusters, so one emptying or filling its
// list never takes or drops the other's entries.
TEST(FileSystemWaveData, EachTasksCopyKeepsItsOwnWaveformList)
{
    ASSERT_EQ(FileSystem::Init(), 0);
    FileSystem *fs = theFileSystem;
    // The first latch holds both tasks until both lists are filled; the second holds the volume
    // copy until the region copy has emptied its list. Without them the tasks could run one after
    // the other and prove nothing.
    std::latch filled(2), emptied(1);
    // Reads the list of whichever thread calls it, so it must run inside the task being checked,
    // not in the main thread.
    auto entries = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (auto *n = fs->VolumeWaveData().peekHead(); n; n = fs->VolumeWaveData().next(n))
            out.push_back({n->srcClusterID(), n->destClusterID()});
        return out;
    };
    std::vector<std::pair<uint32_t, uint32_t>> volumeCopy, regionCopy;
    std::thread volume([&] {
        fs->EmptyVolumeWaveData();
        for (uint32_t c = 100; c < 140; ++c)
            fs->AddToVolumeWaveData(new VolumeWaveClusterData(c, c + 1000));
        // At this point 40 pairs are in, from 100/1100 to 139/1139.
        filled.arrive_and_wait();
        emptied.wait();  // the region copy has started and ended meanwhile
        volumeCopy = entries();
        fs->EmptyVolumeWaveData();
    });
    std::thread region([&] {
        fs->EmptyVolumeWaveData();
        fs->AddToVolumeWaveData(new VolumeWaveClusterData(7, 8));
        filled.arrive_and_wait();
        regionCopy = entries();
        // Emptied while the other task still holds its 40 entries; a shared list would lose them
        // here.
        fs->EmptyVolumeWaveData();
        emptied.count_down();
    });
    // Both threads are joined before the first ASSERT: an early return with a running thread would
    // end the program, and the vectors may be read only once their writers are done.
    volume.join();
    region.join();
    ASSERT_EQ(volumeCopy.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(volumeCopy[i], std::make_pair(100 + i, 1100 + i));
    EXPECT_EQ(regionCopy, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 8}}));
    FileSystem::Quit();
}

}  // namespace
