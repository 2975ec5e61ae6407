// The host group of host volumes: removal with patterns, folders, counts,
// the host find, capacity from the roster and the boot volume's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"
#include "volume/BeDirectory.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

namespace {

using filetest::HostFolder;
using filetest::LogCapture;
namespace fs = std::filesystem;

// Files are prepared and checked through Host(), the path the test itself opens, while the calls
// under test get Path(), a path as the volume sees it. Both name the same entry.
class HostVolumeFolders : public HostFolder {
protected:
    void SetUp() override
    {
        // The base part runs first, since volume and Host() come from it.
        HostFolder::SetUp();
        // The letter set here is what the "Delete F:" log lines below show; a new volume has '?'.
        volume->DriveLetter('F');
        fs::create_directories(Host("dir"));
    }
    void Touch(const std::string &name) { WriteAll(Host(name), "x"); }

    // Every name a find of `pattern` on `match` gives.
    std::vector<std::string> Find(DirMatch &match, const std::string &pattern)
    {
        // Runs one complete find: start it, step until BeFindNext() returns false, end it. The
        // names are sorted because a host folder gives its entries in no fixed order.
        std::vector<std::string> names;
        // EXPECT and not ASSERT, because ASSERT can only return from a function without a result.
        // After a failed start the loop below still runs.
        EXPECT_EQ(volume->InitFindFirst(&match, pattern.c_str(), 0), 0);
        char name[256];
        // Each step writes into the same buffer, so the name is copied into a string before the
        // next one.
        while (volume->BeFindNext(&match, name))
            names.push_back(name);
        // Ends the find, so that the same match can start another one, as the tests below do.
        volume->DeInitFindFirst(&match);
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(HostVolumeFolders, MountStateOfVolumesWithoutKind)
{
    // The second argument -1 means a volume without a kind, and Mount() refuses it.
    HostVolume none(20, -1);
    EXPECT_EQ(none.Mount(0), err::NoVolume);
    EXPECT_FALSE(none.IsMounted());
    HostVolume network(FileSystem::kNetworkID, -1);
    // The network id counts as mounted although Mount() refuses it just the same.
    EXPECT_TRUE(network.IsMounted());
    EXPECT_EQ(network.Mount(0), err::NoVolume);

    // Neither a roster volume nor a device: sizes unknown.
    EXPECT_EQ(none.GetCapacity(), err::NoVolume);
    // Unknown sizes are -1 in bytes. FreeKBytes() has an unsigned result and gives 0 instead.
    EXPECT_EQ(none.Capacity(), -1);
    EXPECT_EQ(none.FreeBytes(), -1);
    EXPECT_EQ(none.FreeKBytes(1), 0u);
}

TEST_F(HostVolumeFolders, CapacityFromTheDeviceWithoutARosterVolume)
{
    morva::test::TempDir dir("hvdev");
    std::string image = dir / "disk.img";
    {
        // One byte is enough to create the file. The block closes the stream before the file gets
        // its length.
        std::ofstream(image).put(0);
    }
    // 3 << 20 is 3145728 bytes, the number Capacity() must give once GetCapacity() has asked the
    // device.
    std::filesystem::resize_file(image, 3 << 20);
    DiskDevice disk(20, image.c_str());
    disk.Initialize();
    // Declared after the disk and so destroyed before it; the volume holds a pointer to that disk.
    HostVolume v(20, 5);
    v.DeviceID(20, &disk);
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_EQ(v.Capacity(), 3 << 20);
    // The roster's free space is not known: nothing to report.
    EXPECT_EQ(v.FreeBytes(), -1);

    // This image is never created and the device is not initialised, so asking it for its size
    // fails and the capacity stays -1.
    DiskDevice missing(21, (dir / "none.img").c_str());
    HostVolume gone(21, 5);
    gone.DeviceID(21, &missing);
    EXPECT_EQ(gone.GetCapacity(), err::NoSCSIDevice);
    EXPECT_EQ(gone.Capacity(), -1);
}

TEST_F(HostVolumeFolders, RemoveFileByNameAndByPattern)
{
    // "a*b" is a real name here, while "axb" is a name that the same text would also match as a
    // pattern.
    for (const char *n : {"dir/TAKE1.WAV", "dir/TAKE2.WAV", "dir/KEEP.TXT", "dir/a*b", "dir/axb"})
        Touch(n);
    LogCapture log;
    // The flag is global, so it is on for this one call only and set back at once for the calls
    // and tests that follow.
    FILESYS_DebugFlag = 1;
    EXPECT_EQ(volume->RemoveFile(Path("dir/TAKE*.WAV").c_str()), 0);
    FILESYS_DebugFlag = 0;
    EXPECT_FALSE(fs::exists(Host("dir/TAKE1.WAV")));
    EXPECT_FALSE(fs::exists(Host("dir/TAKE2.WAV")));
    EXPECT_TRUE(fs::exists(Host("dir/KEEP.TXT")));
    // One line for the call, not one for each of the two files removed.
    EXPECT_EQ(log.Count("Delete F:"), 1);

    // A name with "*" that exists is removed alone.
    EXPECT_EQ(volume->RemoveFile(Path("dir/a*b").c_str()), 0);
    EXPECT_FALSE(fs::exists(Host("dir/a*b")));
    EXPECT_TRUE(fs::exists(Host("dir/axb")));

    EXPECT_EQ(volume->RemoveFile(Path("dir/missing").c_str()), err::FileNotFound);
    // The debug flag is 0 by now: failures are logged without it.
    EXPECT_TRUE(log.Has("Delete F:" + Path("dir/missing") + " failed with error code 23"));
    // The log line shows the name in the single-byte character set.
    EXPECT_EQ(volume->RemoveFile(Path("dir/caf\xc3\xa9").c_str()), err::FileNotFound);
    // The two UTF-8 bytes c3 a9 of the argument come out as the single byte 8e.
    EXPECT_TRUE(log.Has("Delete F:" + Path("dir/caf\x8e") + " failed with error code 23"));
    // A null path and a name of 300 characters are reported as a missing file, like any other name
    // that is not there.
    EXPECT_EQ(volume->RemoveFile(nullptr), err::FileNotFound);
    std::string tooLong = Path("dir/" + std::string(300, 'z'));
    EXPECT_EQ(volume->RemoveFile(tooLong.c_str()), err::FileNotFound);
}

TEST_F(HostVolumeFolders, RemoveDirAndCountEntries)
{
    fs::create_directories(Host("dir/tree/deeper"));
    Touch("dir/tree/one");
    Touch("dir/tree/deeper/two");

    int entries = 0, second = 0;
    long long bytes = 0;
    // The last argument decides whether the folder itself counts: 4 with 1, 3 with 0.
    EXPECT_EQ(volume->CountEntries(Path("dir/tree").c_str(), &entries, &second, &bytes, 1), 0);
    EXPECT_EQ(entries, 4);  // one, deeper, two, and the folder itself
    EXPECT_EQ(second, 0);
    // Cleared so that 3 is the right answer whether the call sets the count or adds to it.
    entries = 0;
    EXPECT_EQ(volume->CountEntries(Path("dir/tree").c_str(), &entries, &second, &bytes, 0), 0);
    EXPECT_EQ(entries, 3);
    LogCapture log;
    // A missing folder throws inside the call; the exception is logged and comes back as an error
    // code.
    EXPECT_EQ(volume->CountEntries(Path("dir/none").c_str(), &entries, &second, &bytes, 0), err::FileReadError);
    EXPECT_TRUE(log.Has("CountEntries: Exception thrown:"));

    // With 0 as second argument a folder that still has contents is refused and stays whole; with
    // 1 it goes with everything below it.
    EXPECT_EQ(volume->RemoveDir(Path("dir/tree").c_str(), 0, false), err::DirectoryNotFound);
    EXPECT_TRUE(fs::exists(Host("dir/tree/one")));
    EXPECT_EQ(volume->RemoveDir(Path("dir/tree").c_str(), 1, false), 0);
    EXPECT_FALSE(fs::exists(Host("dir/tree")));
    EXPECT_TRUE(log.Has("Delete Dir " + Path("dir/tree")));
}

TEST_F(HostVolumeFolders, CountMatchesLeavesTheLastMatch)
{
    Touch("dir/PROJ1.TXT");
    Touch("dir/proj2.txt");
    char buffer[1024];
    // The buffer is both input and output: the pattern goes in and the path of the last match
    // comes out, so it must be writable and roomy. "proj2.txt" does not count, since case matters.
    snprintf(buffer, sizeof buffer, "%s", Path("dir/PROJ*.TXT").c_str());
    int count = 0;
    EXPECT_EQ(volume->CountMatches(buffer, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(buffer), Path("dir/PROJ1.TXT"));
}

TEST_F(HostVolumeFolders, FindMatchesNameAndUpperCaseExtension)
{
    // The two spellings of "take1.wav" are separate files only on a host that tells case apart.
    // For "TAKE*.WAV" the lower-case names fail on the name, and "*.WAV" still drops them for
    // their extension.
    for (const char *n : {"dir/TAKE1.WAV", "dir/take1.wav", "dir/take1.WAVE", "dir/OTHER.WAV", "dir/TAKE22.WAV"})
        Touch(n);
    fs::create_directories(Host("dir/TAKE9.WAV"));  // a folder is not found
    DirMatch match;
    EXPECT_EQ(Find(match, Path("dir/TAKE*.WAV")), (std::vector<std::string>{"TAKE1.WAV", "TAKE22.WAV"}));
    EXPECT_EQ(Find(match, Path("dir/*.WAV")), (std::vector<std::string>{"OTHER.WAV", "TAKE1.WAV", "TAKE22.WAV"}));

    // Without a folder in the pattern the find runs where the match folder stands.
    volume->MatchDir()->SetDirectory(Path("dir").c_str());
    // The pattern alone would not say where to look; the folder comes from the line above.
    EXPECT_EQ(Find(match, "OTHER.WAV"), std::vector<std::string>{"OTHER.WAV"});

    HostVolume none(20, -1);
    EXPECT_EQ(none.InitFindFirst(&match, Path("dir/*.WAV").c_str(), 0), err::NoVolume);
    EXPECT_EQ(volume->InitFindFirst(&match, Path("nowhere/*.WAV").c_str(), 0), -1);
    char name[256];
    // After a start that failed the match gives no names, not those of an earlier find.
    EXPECT_FALSE(volume->BeFindNext(&match, name));
}

// Two finds on one volume from two threads each see their whole folder.
TEST_F(HostVolumeFolders, TwoThreadsFindOnOneVolumeAtOnce)
{
    fs::create_directories(Host("a"));
    fs::create_directories(Host("b"));
    std::set<std::string> wantA, wantB;
    // Sixty entries in each folder keep both walks busy long enough to overlap.
    for (int i = 0; i < 60; i++) {
        std::string n = "T" + std::to_string(i) + ".WAV";
        Touch("a/" + n);
        Touch("b/" + n);
        wantA.insert(n);
        wantB.insert(n);
    }
    // Runs inside a thread and reports only through `seen`. Round 0 stores the names; a later
    // round that differs empties the set, so the final comparison with the 60 wanted names fails.
    auto walk = [this](const std::string &folder, std::set<std::string> *seen) {
        for (int round = 0; round < 10; round++) {
            // The state of a find is kept in its match, so each walk uses its own.
            DirMatch match;
            std::set<std::string> names;
            if (volume->InitFindFirst(&match, Path(folder + "/*.WAV").c_str(), 0) != 0)
                return;
            char name[256];
            while (volume->BeFindNext(&match, name))
                names.insert(name);
            volume->DeInitFindFirst(&match);
            if (round == 0)
                *seen = names;
            else if (names != *seen)
                seen->clear();
        }
    };
    std::set<std::string> seenA, seenB;
    std::thread one(walk, "a", &seenA);
    std::thread two(walk, "b", &seenB);
    // Both threads must have ended before their sets are read.
    one.join();
    two.join();
    EXPECT_EQ(seenA, wantA);
    EXPECT_EQ(seenB, wantB);
}

TEST_F(HostVolumeFolders, FileCloseThatFailsLeavesTheFileAlive)
{
    // The destructor sets a flag outside the object, which can still be read if the object is
    // gone.
    struct Failing : BeOSFileBuffer {
        explicit Failing(bool *gone) : BeOSFileBuffer("/boot/home/x", 0), gone(gone) {}
        ~Failing() override { *gone = true; }
        err::Code Close() override { return err::FileWriteError; }
        bool *gone;
    };
    bool gone = false;
    // Made with new because a successful FileClose() also disposes of the buffer. Here the close
    // fails, so the object stays with the test, which deletes it.
    auto *file = new Failing(&gone);
    EXPECT_EQ(volume->FileClose(file), err::FileWriteError);
    EXPECT_FALSE(gone);
    delete file;
}

TEST_F(HostVolumeFolders, BootVolumeTakesItsRosterVolumeAndFolders)
{
    HostVolume boot(FileSystem::kOpSysID, 5);
    // The pointer is used on the next line, so a null one must end the test here.
    ASSERT_NE(boot.AppDir(), nullptr);
    EXPECT_STREQ((const char *)boot.AppDir()->GetDirectory(), "/boot/home/morva/");
    EXPECT_STREQ((const char *)boot.MatchDir()->GetDirectory(), "/boot/home/morva/");
    char name[256];
    boot.GetVolumeName(name);
    EXPECT_STREQ(name, "boot");
    EXPECT_GT(boot.Capacity(), 0);
    EXPECT_GT(boot.FreeBytes(), 0);
    // The argument 0 gives 0 although FreeBytes() is above zero; with 1 the number of kilobytes is
    // given, as below.
    EXPECT_EQ(boot.FreeKBytes(0), 0u);
    EXPECT_EQ(boot.SetMountPath(), 0);
    EXPECT_EQ(std::string(boot.MountPath()), platform::UnitRoot());

    // Another volume gets its roster volume from the scan.
    morva::test::TempDir usb("usb");
    platform::SimulatedVolume stick;
    stick.name = "STICK";
    stick.folder = usb.Path();
    stick.capacity = 8 << 20;
    stick.freeBytes = 3 << 20;
    int device = platform::AddSimulatedVolume(stick);
    BVolume v(device);
    volume->BeVol(&v);
    // Takes the sizes over from the roster volume; the boot volume above had them without this
    // call.
    EXPECT_EQ(volume->GetCapacity(), 0);
    EXPECT_EQ(volume->Capacity(), 8 << 20);
    EXPECT_EQ(volume->FreeBytes(), 3 << 20);
    // 3 << 20 bytes divided by 1024 is 3 << 10, that is 3072.
    EXPECT_EQ(volume->FreeKBytes(1), 3u << 10);
    EXPECT_EQ(volume->SetMountPath(), 0);
    EXPECT_EQ(std::string(volume->MountPath()), usb.Path());
    // The roster outlives this test, so the stick must be taken out of it again.
    platform::RemoveSimulatedVolume(device);
}
