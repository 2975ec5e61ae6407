/*
 * Checks a host volume's defaults, text limits and mount state, then its work on real files:
 * reading, writing, creating, renaming, replacing and removing. The first tests build their own
 * volumes, and the later ones use the volume and folder of the shared fixture. FileOpen() hands
 * out a buffer through a pointer, the reads, writes and seeks go to that buffer, and FileClose()
 * ends its use. Many results are also read back from the host folder, so that a call which merely
 * returns success is not enough to pass.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "FileTestSupport.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

using filetest::HostFolder;
using filetest::LogCapture;

TEST(VolumeInterface, NewVolumeDefaults)
{
    // The first argument is the volume id, the second its kind; with -1 there a volume cannot be
    // mounted.
    HostVolume v(15, 5);
    EXPECT_EQ(v.VolumeID(), 15);
    EXPECT_EQ(v.DriveLetter(), '?');
    EXPECT_STREQ(v.DriveLabel(), "?");
    // Filled beforehand, so that the empty result shows that the call wrote to the buffer.
    char name[256] = "x";
    v.GetVolumeName(name);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(v.MountPath(), "");
    EXPECT_EQ(v.Capacity(), -1);
    // Not valid while BeID() is -1; after BeID(3) below it is.
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(v.BytesPerCluster(), 131072u);
    // Half of the 131072 bytes in a cluster: two bytes for each sample.
    EXPECT_EQ(v.SamplesPerCluster(), 65536u);
    EXPECT_EQ(v.AudioMegaCount(), 1u);
    EXPECT_EQ(v.BytesPerAudioCluster(), 131072u);
    // Equal to 16380 clusters of 131072 bytes, a little under 2^31.
    EXPECT_EQ(v.MaxFileSize(), 2146959360u);
    EXPECT_EQ(v.DeviceID(), -1);
    EXPECT_EQ(v.BeID(), -1);
    EXPECT_EQ(v.FAT(), nullptr);
    EXPECT_EQ(v.RootDir(), nullptr);
    EXPECT_EQ(v.TrackBuffer(), nullptr);
    EXPECT_EQ(v.BootSector(), nullptr);
    EXPECT_TRUE(v.ClosedForCFT(nullptr));
    EXPECT_EQ(v.RawWaveDataFileName(nullptr), -1);

    // 5LL << 32 is 21474836480, too big for 32 bits, so a capacity narrowed on the way in or out
    // would show.
    v.Capacity(5LL << 32);
    EXPECT_EQ(v.Capacity(), 5LL << 32);
    v.BeID(3);
    EXPECT_TRUE(v.IsValid());
    // Any address will do, since the test only compares the pointer it gets back.
    v.DeviceID(2, reinterpret_cast<SDevice *>(&v));
    EXPECT_EQ(v.DeviceID(), 2);
    EXPECT_EQ(v.Device(), reinterpret_cast<SDevice *>(&v));
}

// Kinds that change only one of the two factors still get the right audio
// allocation unit.
TEST(VolumeInterface, BytesPerAudioClusterGoesThroughTheInterface)
{
    // Overrides one factor only. The inherited product must call the virtual method to give 65536
    // * 1; with the base value it would stay 131072.
    struct Bigger : HostVolume {
        Bigger() : HostVolume(1, 0) {}
        unsigned long BytesPerCluster() const override { return 65536; }
    } bigger;
    // The other factor: 4 * 131072 is 524288.
    struct Mega : HostVolume {
        Mega() : HostVolume(2, 0) {}
        unsigned long AudioMegaCount() const override { return 4; }
    } mega;
    EXPECT_EQ(bigger.BytesPerAudioCluster(), 65536u);
    EXPECT_EQ(mega.BytesPerAudioCluster(), 4u * 131072u);
}

TEST(VolumeInterface, TextFieldsAreBounded)
{
    HostVolume v(15, 5);
    v.DriveLabel("A-LABEL-THAT-IS-TOO-LONG");
    // The label keeps its first 8 characters and drops the rest.
    EXPECT_STREQ(v.DriveLabel(), "A-LABEL-");
    std::string longName(400, 'n');
    v.SetVolumeName(longName.c_str());
    char name[256];
    v.GetVolumeName(name);
    // 255 characters and the terminator fill the 256 bytes a caller provides; the other 145 are
    // cut.
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
}

TEST(VolumeInterface, MountState)
{
    HostVolume none(20, -1);
    EXPECT_EQ(none.Mount(0), err::NoVolume);
    EXPECT_FALSE(none.IsMounted());
    HostVolume net(HostVolume::kNetworkVolumeID, -1);
    EXPECT_TRUE(net.IsMounted());
    HostVolume host(15, 5);
    EXPECT_EQ(host.Mount(0), 0);
    EXPECT_TRUE(host.IsMounted());
}

// Adds nothing to the shared fixture; it only gives these tests their own group name.
class HostFiles : public HostFolder {};

TEST_F(HostFiles, OpenWriteReadThroughBuffers)
{
    FileBuffer *f = nullptr;
    // Opening for writing creates the file, which does not exist yet.
    ASSERT_EQ(volume->FileOpen(&f, Path("data.bin").c_str(), FileBuffer::kWrite, false, false), 0);
    int done = 0;
    ASSERT_EQ(f->Write("hello world", 11, &done), 0);
    EXPECT_EQ(done, 11);
    EXPECT_EQ(f->CurPos(), 11);
    EXPECT_EQ(f->WriteLine("line"), 0);
    // 11 bytes from Write(), 4 from WriteLine() and the newline it adds make 16.
    EXPECT_EQ(f->FileSize(), 16);
    EXPECT_EQ(volume->FileClose(f), 0);
    EXPECT_EQ(ReadAll(Host("data.bin")), "hello worldline\n");

    ASSERT_EQ(volume->FileOpen(&f, Path("data.bin").c_str(), FileBuffer::kRead, false, false), 0);
    char buf[32] = {};
    // Position 6 is just behind "hello ". Of the 32 bytes asked for, 16 - 6 = 10 are left, and the
    // call succeeds with that count.
    ASSERT_EQ(f->Seek(6), 0);
    ASSERT_EQ(f->Read(buf, 32, &done), 0);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(std::string(buf, 5), "world");
    // Reading at the end is a short count, not an error.
    ASSERT_EQ(f->Read(buf, 32, &done), 0);
    EXPECT_EQ(done, 0);
    // A read-only buffer refuses writes.
    EXPECT_EQ(f->Write("x", 1, &done), err::FileWriteError);
    EXPECT_EQ(volume->FileClose(f), 0);

    // Mode 2 keeps the contents; Open(true) empties them.
    ASSERT_EQ(volume->FileOpen(&f, Path("data.bin").c_str(), FileBuffer::kReadWrite, false, false), 0);
    EXPECT_EQ(f->SeekToEnd(), 0);
    EXPECT_EQ(f->CurPos(), 16);
    EXPECT_EQ(volume->FileClose(f), 0);
    // Made directly and not through the volume, so the test opens and closes it itself.
    BeOSFileBuffer again(ZPath("data.bin"), FileBuffer::kReadWrite);
    EXPECT_EQ(again.Open(true), 0);
    EXPECT_EQ(again.FileSize(), 0);
    EXPECT_EQ(again.Close(), 0);
}

TEST_F(HostFiles, OpenFailures)
{
    FileBuffer *f = nullptr;
    EXPECT_EQ(volume->FileOpen(&f, Path("missing.bin").c_str(), FileBuffer::kRead, false, false), err::FileOpenError);
    // The made object stays with the caller, who closes it.
    ASSERT_NE(f, nullptr);
    // Closing a buffer that never opened succeeds and ends its use, as for an open one.
    EXPECT_EQ(volume->FileClose(f), 0);
    // Opening for writing creates a file but not the folders above it.
    EXPECT_EQ(volume->FileOpen(&f, Path("no/such/folder.bin").c_str(), FileBuffer::kWrite, false, false),
              err::FileOpenError);
    (void)volume->FileClose(f);

    LogCapture log;
    HostVolume none(20, -1);
    BeOSFileBuffer *b = new BeOSFileBuffer(ZPath("x"), 0);
    // The volume refuses before it takes the buffer over, so the buffer is still the caller's to
    // delete.
    EXPECT_EQ(none.FileClose(b), err::NoVolume);
    EXPECT_TRUE(log.Has("*** HostVolume::FileClose:  NO VOLUME MOUNTED! ***"));
    delete b;
}

TEST_F(HostFiles, CreateRenameRemove)
{
    EXPECT_EQ(volume->CreateFile(Path("new.txt").c_str(), 0), 0);
    EXPECT_TRUE(volume->IsFile(Path("new.txt").c_str(), 0));
    EXPECT_EQ(volume->CreateFile(Path("new.txt").c_str(), 0), err::DuplicateFilename);

    WriteAll(Host("other.txt"), "other");
    // The second argument is a bare name in the same folder, not a path. A name already in use is
    // refused and its file keeps its contents.
    EXPECT_EQ(volume->RenameFile(Path("new.txt").c_str(), "other.txt"), err::DuplicateFilename);
    EXPECT_EQ(ReadAll(Host("other.txt")), "other");
    EXPECT_EQ(volume->RenameFile(Path("new.txt").c_str(), "renamed.txt"), 0);
    EXPECT_TRUE(volume->IsFile(Path("renamed.txt").c_str(), 0));
    EXPECT_FALSE(volume->IsFile(Path("new.txt").c_str(), 0));
    // The first rename took the old name away, so there is nothing left to rename.
    EXPECT_EQ(volume->RenameFile(Path("new.txt").c_str(), "x.txt"), err::FileNotFound);

    LogCapture log;
    EXPECT_EQ(volume->RemoveFile(Path("renamed.txt").c_str()), 0);
    EXPECT_FALSE(volume->IsFile(Path("renamed.txt").c_str(), 0));
    EXPECT_EQ(volume->RemoveFile(Path("renamed.txt").c_str()), err::FileNotFound);
    // This fixture sets no drive letter, so the line shows the default '?'.
    EXPECT_TRUE(log.Has("Delete ?:/boot/home/renamed.txt failed with error code 23"));

    EXPECT_EQ(volume->CreateDir(Path("sub").c_str(), 0, false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("sub")));
    EXPECT_TRUE(volume->IsFile(Path("sub").c_str(), 0));  // any kind of entry
    EXPECT_EQ(volume->FileSize(Path("other.txt").c_str()), 5);
    // A missing file gives -1, which keeps it apart from an empty one.
    EXPECT_EQ(volume->FileSize(Path("missing.txt").c_str()), -1);
}

// A finished save takes the old file's place in one step; the codes are
// those of a rename, and a folder is never moved over a file or a file
// over a folder.
TEST_F(HostFiles, ReplaceSwapsTheNewFileInForTheOld)
{
    WriteAll(Host("song.tmp"), "new");
    WriteAll(Host("song.bin"), "old");
    EXPECT_EQ(volume->ReplaceFile(Path("song.tmp").c_str(), Path("song.bin").c_str()), 0);
    EXPECT_EQ(ReadAll(Host("song.bin")), "new");
    EXPECT_FALSE(std::filesystem::exists(Host("song.tmp")));
    // No old file: a plain rename.
    WriteAll(Host("first.tmp"), "first");
    EXPECT_EQ(volume->ReplaceFile(Path("first.tmp").c_str(), Path("first.bin").c_str()), 0);
    EXPECT_EQ(ReadAll(Host("first.bin")), "first");

    // Without a new file the old one must stay as it was; a replace that first removed the target
    // would lose it.
    EXPECT_EQ(volume->ReplaceFile(Path("gone.tmp").c_str(), Path("song.bin").c_str()), err::FileNotFound);
    EXPECT_EQ(ReadAll(Host("song.bin")), "new");
    ASSERT_EQ(volume->CreateDir(Path("folder").c_str(), 0, false), 0);
    // The source must be a file: a folder is reported as not found, even though the target name is
    // free.
    EXPECT_EQ(volume->ReplaceFile(Path("folder").c_str(), Path("other.bin").c_str()), err::FileNotFound);
    EXPECT_TRUE(std::filesystem::is_directory(Host("folder")));
    EXPECT_FALSE(std::filesystem::exists(Host("other.bin")));
    WriteAll(Host("into.tmp"), "into");
    // Both sides are checked afterwards, since a refusal must leave the folder and the waiting
    // file in place.
    EXPECT_EQ(volume->ReplaceFile(Path("into.tmp").c_str(), Path("folder").c_str()), err::DuplicateFilename);
    EXPECT_TRUE(std::filesystem::is_directory(Host("folder")));
    EXPECT_EQ(ReadAll(Host("into.tmp")), "into");
}

}  // namespace
