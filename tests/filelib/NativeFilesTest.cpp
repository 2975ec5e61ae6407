// Files and folders by path on a native audio volume (metaclusters of four
// 32 KiB clusters): folders and files judged by fsck.fat and mtools, the
// open-file buffer's edge cases, the waveform levels against a numpy model
// of the level table, and the path operations' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "support/FsckTails.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileImage.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto &b : v)
        b = (unsigned char)gen();
    return v;
}

std::vector<unsigned char> ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class NativeFilesTest : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override { Format(true); }

    // A native audio volume with metaclusters of four 32 KiB clusters, or a
    // FAT32 interchange volume of 32 KiB clusters.
    void Format(bool audio)
    {
        if (vol)
            (void)vol->Unmount(1);
        vol.reset();
        dev.reset();
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        img = dir / (audio ? "audio.img" : "interchange.img");
        FormatSpec spec;
        spec.sectors = kSectors;
        spec.clusterBytes = 32768;
        spec.metaClusters = audio ? 4 : 1;
        spec.audio = audio;
        spec.label = "TAKES";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "TAKES", dev, vol));
        ASSERT_TRUE(vol->IsMounted());
    }

    void TearDown() override
    {
        if (vol)
            (void)vol->Unmount(1);
    }

    // Another program (mcopy) packs two small files into one metacluster of
    // \USER; the second file's bytes are returned.
    void PlantTwoFilesSharingAMetacluster(std::vector<unsigned char> &second)
    {
        ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
        ASSERT_EQ(vol->Unmount(0), 0);
        const std::vector<unsigned char> first = RandomBytes(1000, 5);
        second = RandomBytes(2000, 6);
        std::ofstream(dir / "a.bin", std::ios::binary).write((const char *)first.data(), (long)first.size());
        std::ofstream(dir / "b.bin", std::ios::binary).write((const char *)second.data(), (long)second.size());
        for (const char *name : {"a.bin ::/USER/A.BIN", "b.bin ::/USER/B.BIN"}) {
            int status = 0;
            std::string out = Mtools("mcopy", img, dir / "" + name, &status);
            ASSERT_EQ(status, 0) << out;
        }
        ASSERT_EQ(vol->Mount(0), 0);
        DirEntry *a = vol->FindFile("\\USER\\A.BIN", 0);
        DirEntry *b = vol->FindFile("\\USER\\B.BIN", 0);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(vol->FAT()->FirstCluster(a), vol->FAT()->FirstCluster(b)) << "the files do not share a metacluster";
    }

    std::string Fsck()
    {
        EXPECT_EQ(vol->Update(1), 0);
        return morva::test::FsckPartition(img, dir / "part.img");
    }

    // fsck.fat's report less the metacluster tails it always shows.
    std::string FsckBeyondMetaTails() { return morva::test::FsckBeyondMetaTails(Fsck()); }

    int WriteFile(const char *path, const std::vector<unsigned char> &data, bool longNames = false)
    {
        // A failed open or close leaves the handle to the caller.
        FileBuffer *file = nullptr;
        int rc = vol->FileOpen(&file, path, FileBuffer::kWrite, longNames, false);
        if (rc != 0) {
            delete file;
            return rc;
        }
        // Odd-sized writes cross cluster ends at every offset.
        size_t at = 0;
        while (rc == 0 && at < data.size()) {
            int n = int(std::min<size_t>(7777, data.size() - at));
            int done = 0;
            rc = file->Write(data.data() + at, n, &done);
            at += size_t(done);
        }
        int closed = vol->FileClose(file);
        if (closed != 0)
            delete file;
        return rc ? rc : closed;
    }

    std::vector<unsigned char> ReadFile(const char *path, int *status = nullptr)
    {
        FileBuffer *file = nullptr;
        std::vector<unsigned char> out;
        int rc = vol->FileOpen(&file, path, FileBuffer::kRead, false, false);
        if (rc == 0) {
            unsigned char chunk[5000];
            int got = 0;
            while ((rc = file->Read(chunk, sizeof chunk, &got)) == 0 && got > 0)
                out.insert(out.end(), chunk, chunk + got);
            (void)vol->FileClose(file);
        } else {
            delete file;
        }
        if (status)
            *status = rc;
        return out;
    }

    std::vector<unsigned char> Mcopy(const std::string &from)
    {
        std::string to = dir / "out.bin";
        std::remove(to.c_str());
        EXPECT_EQ(vol->Update(1), 0);
        int status = 0;
        std::string out = Mtools("mcopy -n", img, "\"::" + from + "\" " + to, &status);
        EXPECT_EQ(status, 0) << out;
        return ReadHostFile(to);
    }

    // Enough clusters (above 65,524) that mtools and fsck.fat take the
    // volume for FAT32.
    void RoundTrip(bool audio);

    static constexpr uint64_t kSectors = 4613734;
    morva::test::TempDir dir{"nativefiles"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

void NativeFilesTest::RoundTrip(bool audio)
{
    Format(audio);
    for (const char *folder : {"\\AUDIO", "\\USER", "\\_BEOS_"})
        ASSERT_EQ(vol->CreateDir(folder, 0, false), 0) << folder;
    EXPECT_EQ(vol->CreateDir("\\USER", 0, false), err::DuplicateFilename);
    std::string check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    int mdirStatus = 0;
    std::string listing = Mtools("mdir", img, "-b ::", &mdirStatus);
    EXPECT_EQ(mdirStatus, 0);
    for (const char *name : {"::/AUDIO/", "::/USER/", "::/_BEOS_/"})
        EXPECT_NE(listing.find(name), std::string::npos) << listing;

    struct Case {
        const char *path;
        size_t bytes;
    } cases[] = {
        {"\\USER\\EMPTY.BIN", 0}, {"\\USER\\ONE.BIN", 1}, {"\\USER\\ODD.BIN", 32769}, {"\\USER\\BIG.BIN", 5u << 20}};
    unsigned seed = 1;
    for (const Case &c : cases) {
        std::vector<unsigned char> data = RandomBytes(c.bytes, seed++);
        ASSERT_EQ(WriteFile(c.path, data), 0) << c.path;
        EXPECT_EQ(vol->FileSize(c.path), (long long)c.bytes);
        std::string unix = std::string(c.path);
        for (char &ch : unix)
            if (ch == '\\')
                ch = '/';
        EXPECT_EQ(Mcopy(unix), data) << c.path;
        EXPECT_EQ(ReadFile(c.path), data) << c.path;
    }

    // A record file saved through the record stream (a temporary file
    // renamed over the target).
    {
        TextFileStream out(vol.get(), "\\USER\\SONG.PRJ", 1, FileStream::kWrite);
        ASSERT_EQ(out.Open(), 0);
        ASSERT_EQ(out.WriteHeader("ProjectRecord"), 0);
        ASSERT_EQ(out.Write((unsigned long)7, "ProjectNumber"), 0);
        ASSERT_EQ(out.Write("Morning take", "ProjectName"), 0);
        ASSERT_EQ(out.Close(), 0);
    }
    std::vector<unsigned char> saved = Mcopy("/USER/SONG.PRJ");
    std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("BEGIN=ProjectRecord"), std::string::npos) << text;
    EXPECT_NE(text.find("ProjectName=Morning take"), std::string::npos) << text;
    EXPECT_EQ(ReadFile("\\USER\\SONG.PRJ"), saved);
    EXPECT_FALSE(vol->IsFile("\\USER\\SONG.TMP", 0));

    // A file mtools puts reads back the same, here and through LoadFile.
    std::vector<unsigned char> theirs = RandomBytes(300001, 99);
    {
        std::ofstream(dir / "in.bin", std::ios::binary).write((const char *)theirs.data(), (long)theirs.size());
    }
    ASSERT_EQ(vol->Unmount(0), 0);
    int status = 0;
    std::string out = Mtools("mcopy", img, dir / "in.bin" + " ::/USER/THEIRS.BIN", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(vol->Mount(0), 0);
    if (audio) {
        // mtools links single clusters: not a metacluster chain, refused
        // rather than read wrong, and counted as damaged.
        int status28 = 0;
        ReadFile("\\USER\\THEIRS.BIN", &status28);
        EXPECT_EQ(status28, err::InvalidCluster);
        int entries = 0, damaged = 0;
        long long bytes = 0;
        EXPECT_EQ(vol->CountEntries("\\USER", &entries, &damaged, &bytes, 0), err::InvalidCluster);
        EXPECT_EQ(damaged, 1);
        EXPECT_EQ(FsckBeyondMetaTails(), "");
        return;
    }
    EXPECT_EQ(ReadFile("\\USER\\THEIRS.BIN"), theirs);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(vol->LoadFile("\\USER\\THEIRS.BIN", &data, &size), 0);
    ASSERT_EQ(size, (theirs.size() + 511) / 512 * 512);
    EXPECT_EQ(std::memcmp(data, theirs.data(), theirs.size()), 0);
    for (size_t i = theirs.size(); i < size; ++i)
        ASSERT_EQ(data[i], 0) << "byte " << i << " after the end is not cleared";
    delete[] data;

    check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
}

TEST_F(NativeFilesTest, AudioVolumeFilesAgreeWithMtoolsAndFsck) { RoundTrip(true); }

TEST_F(NativeFilesTest, InterchangeVolumeFilesAgreeWithMtoolsAndFsck) { RoundTrip(false); }

// mtools packs small files into neighbouring clusters, so two of them can
// share one metacluster: deleting one here must leave the other's clusters
// taken, its data readable and the free count right.
TEST_F(NativeFilesTest, DeletingOneOfTwoFilesSharingAMetaclusterKeepsTheOther)
{
    std::vector<unsigned char> second;
    ASSERT_NO_FATAL_FAILURE(PlantTwoFilesSharingAMetacluster(second));
    FAT *fat = vol->FAT();
    const uint32_t freeBefore = fat->FreeClusterCount(true);

    ASSERT_EQ(vol->RemoveFile("\\USER\\A.BIN"), 0);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);
    EXPECT_FALSE(vol->IsFile("\\USER\\A.BIN", 0));
    std::string check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    EXPECT_EQ(check.find("free cluster"), std::string::npos) << check;
    EXPECT_EQ(check.find("summary wrong"), std::string::npos) << check;
    EXPECT_EQ(Mcopy("/USER/B.BIN"), second);

    // Deleting the other too frees the metacluster as a whole.
    ASSERT_EQ(vol->RemoveFile("\\USER\\B.BIN"), 0);
    EXPECT_EQ(vol->FAT()->FreeClusterCount(true), freeBefore + 1);
    check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    EXPECT_EQ(check.find("summary wrong"), std::string::npos) << check;
}

// Writing into one of them leaves the other's clusters taken and its bytes
// as they were, and the failed write's file object is not leaked.
TEST_F(NativeFilesTest, OverwritingOneOfTwoFilesSharingAMetaclusterKeepsTheOther)
{
    std::vector<unsigned char> second;
    ASSERT_NO_FATAL_FAILURE(PlantTwoFilesSharingAMetacluster(second));
    const std::vector<unsigned char> fresh = RandomBytes(5000, 7);
    // A file that does not start on a metacluster cannot be written in
    // place: the write is refused (28), and nothing else is touched.
    EXPECT_EQ(WriteFile("\\USER\\A.BIN", fresh), err::InvalidCluster);
    const std::string check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    EXPECT_EQ(check.find("free cluster"), std::string::npos) << check;
    EXPECT_EQ(Mcopy("/USER/B.BIN"), second);
}

// A folder mmd made can share its metacluster with a small file mcopy put
// beside it: removing the folder (not through its entry, as the scratch
// folders go) must leave the file's clusters taken and its bytes readable.
TEST_F(NativeFilesTest, RemovingAFolderSharingAMetaclusterKeepsTheFile)
{
    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    ASSERT_EQ(vol->Unmount(0), 0);
    const std::vector<unsigned char> data = RandomBytes(1000, 8);
    std::ofstream(dir / "a.bin", std::ios::binary).write((const char *)data.data(), (long)data.size());
    int status = 0;
    std::string out = Mtools("mmd", img, "::/USER/SUB", &status);
    ASSERT_EQ(status, 0) << out;
    out = Mtools("mcopy", img, dir / "a.bin ::/USER/A.BIN", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(vol->Mount(0), 0);
    FAT *fat = vol->FAT();
    DirEntry *sub = vol->FindFile("\\USER\\SUB", 0);
    DirEntry *a = vol->FindFile("\\USER\\A.BIN", 0);
    ASSERT_TRUE(sub && a);
    ASSERT_EQ(fat->FirstCluster(sub), fat->FirstCluster(a)) << "the folder and file do not share a metacluster";
    const uint32_t freeBefore = fat->FreeClusterCount(true);

    ASSERT_EQ(vol->RemoveDir("\\USER\\SUB", 1, false), 0);
    EXPECT_FALSE(vol->IsFile("\\USER\\SUB", 0));
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);
    const std::string check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    EXPECT_EQ(check.find("free cluster"), std::string::npos) << check;
    EXPECT_EQ(check.find("summary wrong"), std::string::npos) << check;
    EXPECT_EQ(Mcopy("/USER/A.BIN"), data);
}

TEST_F(NativeFilesTest, OpenFileEdgeCases)
{
    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    const unsigned long C = vol->BytesPerCluster();
    ASSERT_EQ(C, 131072u);
    FAT *fat = vol->FAT();

    // Opened for writing and closed at once: size 0 and no cluster.
    ASSERT_EQ(WriteFile("\\USER\\NONE.BIN", {}), 0);
    DirEntry *none = vol->FindFile("\\USER\\NONE.BIN", 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Size(), 0u);
    EXPECT_EQ(fat->FirstCluster(none), 0u);

    // 131,073 bytes: two clusters, read back whole and then short.
    std::vector<unsigned char> data = RandomBytes(131073, 5);
    ASSERT_EQ(WriteFile("\\USER\\TWO.BIN", data), 0);
    DirEntry *two = vol->FindFile("\\USER\\TWO.BIN", 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Size(), 131073u);
    EXPECT_EQ(fat->ChainCount(fat->FirstCluster(two)), (131073 + C - 1) / C);

    FileBuffer *file = nullptr;
    ASSERT_EQ(vol->FileOpen(&file, "\\USER\\TWO.BIN", FileBuffer::kRead, false, false), 0);
    std::vector<unsigned char> back(131073 + 100);
    int got = 0;
    EXPECT_EQ(file->Read(back.data(), int(back.size()), &got), 0);
    EXPECT_EQ(got, 131073);
    back.resize(131073);
    EXPECT_EQ(back, data);
    // Seek past the size stops at the size; a read there gives nothing.
    EXPECT_EQ(file->Seek(400000), 0);
    EXPECT_EQ(file->CurPos(), 131073);
    unsigned char byte = 0;
    EXPECT_EQ(file->Read(&byte, 1, &got), 0);
    EXPECT_EQ(got, 0);
    // SeekToEnd in mode 0 stands on the last byte.
    EXPECT_EQ(file->SeekToEnd(), 0);
    EXPECT_EQ(file->Read(&byte, 1, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, data.back());
    // Back into the first cluster after the second.
    EXPECT_EQ(file->Seek(10), 0);
    EXPECT_EQ(file->Read(&byte, 1, &got), 0);
    EXPECT_EQ(byte, data[10]);
    ASSERT_EQ(vol->FileClose(file), 0);

    // An append after SeekToEnd in mode 2 keeps the last byte.
    ASSERT_EQ(vol->FileOpen(&file, "\\USER\\TWO.BIN", FileBuffer::kReadWrite, false, false), 0);
    EXPECT_EQ(file->SeekToEnd(), 0);
    EXPECT_EQ(file->CurPos(), 131073);
    const unsigned char tail[3] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(file->Write(tail, 3, &got), 0);
    ASSERT_EQ(vol->FileClose(file), 0);
    data.insert(data.end(), tail, tail + 3);
    EXPECT_EQ(ReadFile("\\USER\\TWO.BIN"), data);

    // A seek past the end in mode 2 adds clusters of zeros, whatever the
    // disk held there before.
    std::vector<unsigned char> junk(3 * C, 0xEE);
    ASSERT_EQ(WriteFile("\\USER\\JUNK.BIN", junk), 0);
    ASSERT_EQ(vol->RemoveFile("\\USER\\JUNK.BIN"), 0);
    ASSERT_EQ(WriteFile("\\USER\\HOLE.BIN", {1, 2, 3}), 0);
    ASSERT_EQ(vol->FileOpen(&file, "\\USER\\HOLE.BIN", FileBuffer::kReadWrite, false, false), 0);
    ASSERT_EQ(file->Seek(2 * C + 5), 0);
    EXPECT_EQ(file->FileSize(), (long long)(2 * C + 5));
    EXPECT_EQ(file->Write(tail, 1, &got), 0);
    ASSERT_EQ(vol->FileClose(file), 0);
    std::vector<unsigned char> hole(2 * C + 6, 0);
    hole[0] = 1, hole[1] = 2, hole[2] = 3, hole[2 * C + 5] = 0xA1;
    EXPECT_EQ(ReadFile("\\USER\\HOLE.BIN"), hole);
    EXPECT_EQ(Mcopy("/USER/HOLE.BIN"), hole);

    // SeekToEnd of an empty file stands at 0 in every mode.
    for (int mode : {FileBuffer::kRead, FileBuffer::kReadWrite}) {
        ASSERT_EQ(vol->FileOpen(&file, "\\USER\\NONE.BIN", mode, false, false), 0);
        EXPECT_EQ(file->SeekToEnd(), 0);
        EXPECT_EQ(file->CurPos(), 0);
        ASSERT_EQ(vol->FileClose(file), 0);
    }

    // Truncation at close: a shorter rewrite frees the rest of the chain.
    ASSERT_EQ(WriteFile("\\USER\\TWO.BIN", {9}), 0);
    two = vol->FindFile("\\USER\\TWO.BIN", 0);
    EXPECT_EQ(two->Size(), 1u);
    EXPECT_EQ(fat->ChainCount(fat->FirstCluster(two)), 1u);

    // Reading a missing file, writing a read-only one.
    EXPECT_EQ(vol->FileOpen(&file, "\\USER\\MISSING.BIN", FileBuffer::kRead, false, false), err::FileNotFound);
    ASSERT_EQ(vol->AttribFile("\\USER\\TWO.BIN", DirEntry::kReadOnly, 1), 0);
    EXPECT_EQ(vol->FileOpen(&file, "\\USER\\TWO.BIN", FileBuffer::kWrite, false, false), err::WriteProtected);
    delete file;
    ASSERT_EQ(vol->AttribFile("\\USER\\TWO.BIN", DirEntry::kReadOnly, 0), 0);

    EXPECT_EQ(FsckBeyondMetaTails(), "");
}

TEST_F(NativeFilesTest, WaveformLevelsFollowTheTable)
{
    EXPECT_EQ(EmbeddedFileBuffer::Level(32767), 254);
    EXPECT_EQ(EmbeddedFileBuffer::Level(32768), 254);  // full scale is loud, never the empty marker
    EXPECT_EQ(EmbeddedFileBuffer::Level(0), 0);
    EXPECT_EQ(EmbeddedFileBuffer::Level(3), 0);
    EXPECT_EQ(EmbeddedFileBuffer::Level(4), 1);

    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    ASSERT_EQ(WriteFile("\\USER\\W.BIN", {0}), 0);
    FileBuffer *file = nullptr;
    ASSERT_EQ(vol->FileOpen(&file, "\\USER\\W.BIN", FileBuffer::kRead, false, false), 0);

    // Peaks: full scale, silence, at and above the threshold; -32,768 does
    // not count.
    std::vector<unsigned char> samples(EmbeddedFileBuffer::kCallerSampleBytes, 0);
    auto put16 = [&](size_t sample, int v) {
        samples[sample * 2] = (unsigned char)(v & 0xFF);
        samples[sample * 2 + 1] = (unsigned char)((v >> 8) & 0xFF);
    };
    put16(5, 32767);
    put16(512 + 9, -32768);
    put16(1024 + 1, 100);
    put16(1536 + 2, -101);
    unsigned char levels[130];
    std::memset(levels, 0x77, sizeof levels);
    ASSERT_EQ(file->WaveDownsample(16, levels, 0, 100, samples.data()), 0);
    EXPECT_EQ(levels[0], 254);
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[2], 0);
    EXPECT_EQ(levels[3], EmbeddedFileBuffer::Level(101));
    // 98,304 bytes of 16-bit samples are 96 blocks, and one byte repeats
    // the last.
    EXPECT_EQ(levels[96], levels[95]);
    EXPECT_EQ(levels[97], 0x77);

    // Random 16- and 24-bit data against the numpy model.
    for (int bits : {16, 24}) {
        std::vector<unsigned char> noise = RandomBytes(EmbeddedFileBuffer::kCallerSampleBytes, unsigned(bits));
        // Quieter blocks too, so that many levels are used.
        for (size_t i = 0; i < noise.size(); ++i)
            if ((i / (512 * (bits / 8))) % 3 == 1)
                noise[i] = (i % (bits / 8) == size_t(bits / 8 - 1)) ? (unsigned char)(noise[i] % 5) : noise[i];
        std::string in = dir / "noise.bin";
        std::ofstream(in, std::ios::binary).write((const char *)noise.data(), (long)noise.size());
        int status = 0;
        std::string model = nativetest::Run("/usr/bin/python3 " + nativetest::Script("wave_levels.py") + " " +
                                                std::to_string(bits) + " 30 " + in,
                                            &status);
        ASSERT_EQ(status, 0) << model;
        std::memset(levels, 0x77, sizeof levels);
        ASSERT_EQ(file->WaveDownsample(bits, levels, 0, 30, noise.data()), 0);
        std::istringstream words(model);
        int expected = 0, i = 0;
        for (; words >> expected; ++i)
            ASSERT_EQ(levels[i], expected) << bits << "-bit level " << i;
        EXPECT_GT(i, 60);
    }
    ASSERT_EQ(vol->FileClose(file), 0);
}

TEST_F(NativeFilesTest, PathOperationEdgeCases)
{
    ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    FAT *fat = vol->FAT();
    const unsigned long C = vol->BytesPerCluster();

    // The audio folder is found as a folder; the root too.
    EXPECT_TRUE(vol->IsFile("\\AUDIO", 0x20));
    EXPECT_TRUE(vol->IsFile("\\", 0x20));
    EXPECT_FALSE(vol->IsFile("\\AUDIO", 0x01));
    EXPECT_EQ(vol->FileSize("\\NOWHERE\\X.BIN"), -1);
    EXPECT_EQ(vol->CreateDir("\\NOWHERE\\SUB", 0, false), err::DirectoryNotFound);

    // A name with blanks: an 8.3 name on an audio volume, a long name when
    // asked for.
    ASSERT_EQ(WriteFile("\\USER\\my take.txt", {1}, false), 0);
    ASSERT_EQ(WriteFile("\\USER\\second take.txt", {2}, true), 0);
    std::string listing = Mtools("LANG=C.UTF-8 mdir", img, "-b ::/USER");
    EXPECT_EQ(listing.find("my take.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("second take.txt"), std::string::npos) << listing;

    // Patterns remove every match; a missing name is 23.
    for (const char *name : {"\\USER\\A.SND", "\\USER\\B.SND", "\\USER\\C.TXT"})
        ASSERT_EQ(vol->CreateFile(name, 0), 0);
    EXPECT_EQ(vol->CreateFile("\\USER\\A.SND", 0), err::DuplicateFilename);
    int count = 0;
    char pattern[] = "\\USER\\*.SND";
    EXPECT_EQ(vol->CountMatches(pattern, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vol->RemoveFile("\\USER\\*.SND"), 0);
    EXPECT_FALSE(vol->IsFile("\\USER\\A.SND", 0));
    EXPECT_FALSE(vol->IsFile("\\USER\\B.SND", 0));
    EXPECT_TRUE(vol->IsFile("\\USER\\C.TXT", 0));
    EXPECT_EQ(vol->RemoveFile("\\USER\\*.SND"), err::FileNotFound);
    EXPECT_EQ(vol->RemoveFile("\\USER\\GONE.TXT"), err::FileNotFound);

    // Rename, attributes, move into another folder.
    EXPECT_EQ(vol->RenameFile("\\USER\\C.TXT", "D.TXT"), 0);
    EXPECT_TRUE(vol->IsFile("\\USER\\D.TXT", 0));
    EXPECT_EQ(vol->RenameFile("\\USER\\C.TXT", "E.TXT"), err::FileNotFound);
    EXPECT_EQ(vol->AttribFile("\\USER\\D.TXT", DirEntry::kHidden, 1), 0);
    EXPECT_TRUE(vol->FindFile("\\USER\\D.TXT", 0)->IsHidden());
    EXPECT_EQ(vol->AttribFile("\\USER\\NONE.TXT", DirEntry::kHidden, 1), err::FileNotFound);
    EXPECT_EQ(vol->MoveFile("\\USER\\D.TXT", "\\AUDIO\\"), 0);
    EXPECT_TRUE(vol->IsFile("\\AUDIO\\D.TXT", 0));
    EXPECT_FALSE(vol->IsFile("\\USER\\D.TXT", 0));
    EXPECT_EQ(vol->MoveFile("\\USER\\D.TXT", "\\AUDIO\\"), err::FileNotFound);
    Directory *loaded = vol->LoadDir("\\AUDIO\\*.*");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsLocked());
    loaded->DecLockCount();

    // The waveform file of the volume.
    char raw[64] = "unchanged";
    EXPECT_EQ(vol->RawWaveDataFileName(raw), err::DirectoryNotFound);
    ASSERT_EQ(vol->CreateDir("\\WAVEFORM", 0, false), 0);
    EXPECT_EQ(vol->RawWaveDataFileName(raw), 0);
    EXPECT_STREQ(raw, "unchanged");
    ASSERT_EQ(vol->CreateFile("\\WAVEFORM\\WAVE0001.RAW", 0), 0);
    EXPECT_EQ(vol->RawWaveDataFileName(raw), 0);
    EXPECT_STREQ(raw, "\\WAVEFORM\\WAVE0001.RAW");

    // A folder that is not empty stays without the recursive flag.
    ASSERT_EQ(vol->CreateDir("\\USER\\SUB", 0, false), 0);
    ASSERT_EQ(vol->CreateDir("\\USER\\SUB\\DEEP", 0, false), 0);
    ASSERT_EQ(WriteFile("\\USER\\SUB\\DEEP\\F.BIN", RandomBytes(1000, 3)), 0);
    ASSERT_EQ(WriteFile("\\USER\\SUB\\G.BIN", RandomBytes(10, 4)), 0);
    EXPECT_EQ(vol->RemoveDir("\\USER\\SUB", 0, false), err::DirectoryNotEmpty);
    int entries = 0, damaged = 0;
    long long bytes = 0;
    EXPECT_EQ(vol->CountEntries("\\USER\\SUB", &entries, &damaged, &bytes, 1), 0);
    EXPECT_EQ(entries, 4);  // SUB, DEEP, F.BIN, G.BIN
    EXPECT_EQ(bytes, 1010);
    EXPECT_EQ(damaged, 0);
    uint32_t freeBefore = fat->FreeClusterCount(true);
    EXPECT_EQ(vol->RemoveDir("\\USER\\SUB", 1, false), 0);
    EXPECT_FALSE(vol->IsFile("\\USER\\SUB", 0x20));
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore + 4);  // two folders, two files

    // A long folder name goes with its long-name run.
    ASSERT_EQ(vol->CreateDir("\\USER\\Long Folder Name", 0, true), 0);
    EXPECT_EQ(vol->RemoveDir("\\USER\\Long Folder Name", 0, false), 0);

    // Reserve: one byte takes one cluster; an existing name gives its run
    // back.
    ASSERT_EQ(vol->ReserveFile("\\USER\\RES.BIN", 1), 0);
    DirEntry *res = vol->FindFile("\\USER\\RES.BIN", 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->Size(), 1u);
    EXPECT_EQ(fat->ChainCount(fat->FirstCluster(res)), 1u);
    freeBefore = fat->FreeClusterCount(true);
    EXPECT_EQ(vol->ReserveFile("\\USER\\RES.BIN", 3 * C), err::DuplicateFilename);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);

    // A file image taken as a chain is rebuilt only where clusters are free
    // and the geometry is the volume's.
    ASSERT_EQ(WriteFile("\\USER\\SYS.BIN", RandomBytes(2 * C + 1, 8)), 0);
    FileImage image;
    ASSERT_EQ(vol->LoadFile("\\USER\\SYS.BIN", &image, 1), 0);
    EXPECT_EQ(image.ChainCount(), 3u);
    EXPECT_EQ(vol->RebuildFile(&image), err::DuplicateFilename);
    image.SectorsPerCluster(int(image.SectorsPerCluster() * 2));
    ASSERT_EQ(vol->RemoveFile("\\USER\\SYS.BIN"), 0);
    EXPECT_EQ(vol->RebuildFile(&image), err::InvalidCluster);
    EXPECT_FALSE(vol->IsFile("\\USER\\SYS.BIN", 0));
    image.SectorsPerCluster(int(image.SectorsPerCluster() / 2));
    EXPECT_EQ(vol->RebuildFile(&image), 0);
    EXPECT_EQ(vol->FileSize("\\USER\\SYS.BIN"), (long long)(2 * C + 1));
    EXPECT_EQ(Mcopy("/USER/SYS.BIN"), RandomBytes(2 * C + 1, 8));
    FileImage whole;
    ASSERT_EQ(vol->LoadFile("\\USER\\SYS.BIN", &whole, 0), 0);
    EXPECT_EQ(whole.Size(), 2 * C + 1);
    EXPECT_EQ(whole.Block(0)[0], RandomBytes(1, 8)[0]);

    EXPECT_EQ(FsckBeyondMetaTails(), "");

    // A broken chain counts as damaged.
    DirEntry *broken = vol->FindFile("\\USER\\SYS.BIN", 0);
    ASSERT_NE(broken, nullptr);
    uint32_t first = fat->FirstCluster(broken);
    fat->SetNextCluster(first, 0);
    entries = damaged = 0;
    bytes = 0;
    EXPECT_EQ(vol->CountEntries("\\USER", &entries, &damaged, &bytes, 1), err::InvalidCluster);
    EXPECT_EQ(damaged, 1);
    fat->SetNextCluster(first, fat->LastValue());
}

TEST_F(NativeFilesTest, FolderLoopIsRefused)
{
    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    ASSERT_EQ(vol->CreateDir("\\USER\\SUB", 0, false), 0);
    // A damaged disk: SUB's entry "BACK" points at USER again.
    ASSERT_NO_FATAL_FAILURE(morva::test::LinkSubBackToUser(*vol));
    int entries = 0, damaged = 0;
    long long bytes = 0;
    EXPECT_EQ(vol->CountEntries("\\USER", &entries, &damaged, &bytes, 1), err::InvalidCluster);
    EXPECT_EQ(vol->RemoveDir("\\USER", 1, false), err::InvalidCluster);
}

// A file made by path under a name longer than 8.3 (the disk notes are
// named after the drive) is found again by that name: made twice it is
// refused the second time, not added as a second entry of one short name.
TEST_F(NativeFilesTest, ALongNameMadeByPathIsFoundByIt)
{
    ASSERT_EQ(vol->CreateDir("\\USER", 0, false), 0);
    const char *path = "\\USER\\MORVA_SIM_DISK_0.TXT";
    ASSERT_EQ(vol->CreateFile(path, 0), 0);
    EXPECT_TRUE(vol->IsFile(path, 0));
    EXPECT_EQ(vol->CreateFile(path, 0), err::DuplicateFilename);
    std::string listing = Mtools("LANG=C.UTF-8 mdir", img, "-b ::/USER");
    EXPECT_NE(listing.find("MORVA_SIM_DISK_0.TXT"), std::string::npos) << listing;
    std::string check = Fsck();
    EXPECT_NE(check.find("status 0"), std::string::npos) << check;
    EXPECT_EQ(vol->RemoveFile(path), 0);
    EXPECT_FALSE(vol->IsFile(path, 0));
    listing = Mtools("LANG=C.UTF-8 mdir", img, "-b ::/USER");
    EXPECT_EQ(listing.find("MORVA_SI"), std::string::npos) << listing;
}

TEST(HostVolumeNativeEntries, PlainHostVolumeHasNoNativeFolder)
{
    morva::test::FileSystemStop stop;
    ASSERT_EQ(FileSystem::Init(), err::NoError);
    HostVolume host(20, 5);
    char out[32] = "unchanged";
    unsigned char *data = reinterpret_cast<unsigned char *>(out);
    unsigned long size = 7;
    EXPECT_EQ(host.MoveFile("/a", "/b"), err::FileNotFound);
    EXPECT_EQ(host.AttribFile("/a", 1, 1), err::FileNotFound);
    EXPECT_EQ(host.FindFile("/a", 0), nullptr);
    EXPECT_EQ(host.LoadDir("/a"), nullptr);
    EXPECT_EQ(host.LoadFile("/a", &data, &size), err::FileNotFound);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(host.RawWaveDataFileName(out), -1);
    EXPECT_STREQ(out, "unchanged");
}

}  // namespace

namespace {

// A damaged disk found by the image fuzzer: an entry claims far more bytes
// than its chain holds. Loading it is refused without allocating its size.
TEST(NativeFilesDamaged, OversizedEntryIsRefused)
{
    morva::test::FileSystemStop stop;
    ASSERT_EQ(FileSystem::Init(), err::NoError);
    morva::test::TempDir dir("oversized");
    std::string img = dir / "disk.img";
    // The fuzzer's image is the start of a 64 KiB disk, as its volume says.
    nativetest::Run("cp " + std::string(MORVA_TEST_DATA) + "/oversized-entry.img " + img + " && truncate -s 64K " +
                    img);
    DiskDevice device(0, img.c_str());
    device.Initialize();
    Fat32Volume volume(0, 1);
    volume.DeviceID(0, &device);
    volume.DriveLetter('0');
    ASSERT_EQ(volume.Mount(0), 0);
    DirMatch match;
    ASSERT_EQ(volume.InitFindFirst(&match, "/*.*", 0x80), 0);
    int files = 0;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        if (e->IsSubdir())
            continue;
        char shortName[20] = "", longName[DirMatch::kLongNameSize] = "";
        // A damaged long name leaves the short one in its place.
        (void)match.GetFileName(shortName, longName);
        std::string path = std::string("/") + (*longName ? longName : shortName);
        unsigned char *data = nullptr;
        unsigned long size = 0;
        int status = volume.LoadFile(path.c_str(), &data, &size);
        if (status == 0)
            EXPECT_LE(size, 1u << 20) << path;
        else
            EXPECT_EQ(data, nullptr);
        delete[] data;
        ++files;
    }
    EXPECT_GT(files, 0);
    (void)volume.Unmount(1);
}

}  // namespace
