// HFS volumes through the real file system manager of a simulated unit
// whose disks hold: an HFS volume made by tools/hfsimage.py on the whole
// medium (its clean-unmount bit cleared), one the judge made in partition 1
// of a map parted made, one formatted by the engine, an HFS+ volume in an
// HFS wrapper (tests/hfs/scripts/hfsplus_image.py) and a FAT volume
// (mkfs.fat). Every disk sits on a volume id other than its device id.
// Judged by the detection log lines, the images' bytes (typing writes
// nothing) and tools/hfsimage.py (ls -R, get and check of what the
// recorder wrote).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "HFSVolumeFixture.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "hfs/HFS.h"
#include "hfs/HFSDirMatch.h"
#include "hfs/HFSFileBuffer.h"
#include "hfs/HFSVol.h"
#include "platform/Folders.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/SimUnitFileSystem.h"
#include "volume/VolumeKind.h"

namespace {

using morva::test::SimUnitFileSystem;

// One disk of the unit: its image, the volume id it is given, and the
// kind its detection must find.
struct Disk {
    const char *image;
    int target;
    int volume;
    int kind;
    int sizeMB;
};

// Volume ids 5 to 9 over targets 0 to 4: never a device's own id.
const Disk kDisks[] = {
    {"whole.img", 0, 9, kHfsVolume, 8},       {"parted.img", 1, 8, kHfsVolume, 8},  {"engine.img", 2, 7, kHfsVolume, 8},
    {"wrapped.img", 3, 6, kHfsPlusVolume, 1}, {"fat.img", 4, 5, kUnknownVolume, 8},  // any kind but a Mac one
};
enum { kWhole, kParted, kEngine, kWrapped, kFat };

std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3 " : "python3 "; }

std::string Bytes(const std::string &path) { return morva::test::ReadFile(path); }

// A copy of every image beside it (".was"), and whether an image still
// equals its copy (cmp).
void Snapshot(const std::string &image)
{
    int status = 0;
    morva::test::Shell("cp --sparse=always " + image + " " + image + ".was", &status);
    ASSERT_EQ(status, 0);
}
bool Unchanged(const std::string &image)
{
    int status = 0;
    morva::test::Shell("cmp -s " + image + " " + image + ".was", &status);
    return status == 0;
}

class HFSManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        ASSERT_NO_FATAL_FAILURE(MakeImages(dir));
        std::string config = "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 5\n";
        for (int i = 0; i < 5; i++) {
            const std::string n = "disk" + std::to_string(i);
            config += n + "_image = " + kDisks[i].image + "\n" + n + "_size_mb = " + std::to_string(kDisks[i].sizeMB) +
                      "\n" + n + "_bus = 0\n" + n + "_target = " + std::to_string(kDisks[i].target) + "\n";
        }
        ASSERT_NO_FATAL_FAILURE(unit.Up({}, config, 5));
        fs = unit.fs;
        for (const Disk &d : kDisks) {
            ASSERT_NO_FATAL_FAILURE(unit.Attach(d.volume, Path(d)));
            ASSERT_NE(fs->Volume(d.volume)->DeviceID(), d.volume);
        }
        // The engine's own volume: formatted through hfs_format on its device.
        ASSERT_EQ(hfs_format("", 0, 0, "Engine", 0, nullptr, fs->Volume(kDisks[kEngine].volume)->DeviceID()), 0)
            << hfs_error;
    }
    void TearDown() override { unit.Down(); }

    static std::string Path(const Disk &d) { return "/dev/disk/scsi/0/" + std::to_string(d.target) + "/0/raw"; }
    static std::string Image(int i) { return SimUnitFileSystem::Image(kDisks[i].image); }

    void MakeImages(const std::string &dir)
    {
        int status = 0;
        hfstest::Judge("make " + dir + "/whole.img 8 --name Whole");
        hfstest::Judge("put " + dir + "/whole.img Music");
        morva::test::WriteFile(dir + "/take.bin", morva::test::SignalBytes(7, 5000));
        hfstest::Judge("put " + dir + "/whole.img Music:a " + dir + "/take.bin");
        morva::test::WriteFile(dir + "/deep.bin", morva::test::SignalBytes(8, 3000));
        hfstest::Judge("put " + dir + "/whole.img Music:Sub:c " + dir + "/deep.bin");
        hfstest::Judge("put " + dir + "/whole.img a " + dir + "/take.bin");
        hfstest::Judge("put " + dir + "/whole.img b " + dir + "/take.bin");
        hfstest::Judge("put " + dir + "/whole.img Other:music " + dir + "/take.bin");
        hfstest::Judge("put " + dir + "/whole.img Other:a " + dir + "/take.bin");
        // Not cleanly unmounted: a read-write mount would repair and rewrite
        // the MDB; typing must not.
        std::fstream f(dir + "/whole.img", std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(1024 + 10);
        char atrb[2];
        f.read(atrb, 2);
        atrb[0] = char(atrb[0] & ~0x01);  // bit 8 of the big-endian word
        f.seekp(1024 + 10);
        f.write(atrb, 2);
        f.close();

        const std::string parted = dir + "/parted.img";
        morva::test::Shell("truncate -s 8M " + parted, &status);
        ASSERT_EQ(status, 0);
        std::string out = morva::test::Shell(
            "parted -s " + parted + " mklabel mac mkpart MacOS hfs 100s 16000s 2>&1 | grep -v udevadm", &status);
        hfstest::Judge("format " + parted + " --name Parted --partition 1");
        morva::test::Shell("truncate -s 8M " + dir + "/engine.img", &status);
        out = morva::test::Shell(Python() + MORVA_SOURCE_DIR + "/tests/hfs/scripts/hfsplus_image.py " + dir +
                                     "/wrapped.img --name Wrapped 2>&1",
                                 &status);
        ASSERT_EQ(status, 0) << out;
        out = morva::test::Shell("truncate -s 8M " + dir + "/fat.img && mkfs.fat -F 12 " + dir + "/fat.img 2>&1",
                                 &status);
        ASSERT_EQ(status, 0) << out;
    }

    // Types every disk, makes its slot the kind found and mounts the HFS ones.
    void TypeAndMount()
    {
        for (const Disk &d : kDisks) {
            int kind = fs->GetFileSystemType(d.volume);
            if (d.kind == kUnknownVolume) {
                ASSERT_NE(kind, kHfsVolume);
                ASSERT_NE(kind, kHfsPlusVolume);
                continue;
            }
            ASSERT_EQ(kind, d.kind) << d.image;
            ASSERT_NE(fs->ResetVolume(d.volume, -1, -1, kind), nullptr);
        }
    }
    HFSVolume *Hfs(int i) { return dynamic_cast<HFSVolume *>(fs->Volume(kDisks[i].volume)); }

    SimUnitFileSystem unit;
    FileSystem *fs = nullptr;
};

TEST_F(HFSManager, TypesEveryDiskWithoutWritingAndMountsTheMacOnes)
{
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(Snapshot(Image(i)));
    {
        morva::test::LogCapture log;
        ASSERT_NO_FATAL_FAILURE(TypeAndMount());
        for (const Disk &d : kDisks) {
            if (d.kind == kUnknownVolume)
                continue;
            const std::string line = std::string("Drive ") + FileSystem::VolumeToLetter(d.volume) + ": is a ";
            EXPECT_EQ(log.Count(line + VolumeKindName(d.kind)), 1) << d.image << "\n" << log.Text();
        }
    }
    // Typing wrote nothing, also on the volume that was not cleanly unmounted.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(Unchanged(Image(i))) << kDisks[i].image;

    // The partitioned one mounts after partition 0 fails; the names are the
    // volumes' own.
    const char *names[] = {"Whole", "Parted", "Engine"};
    for (int i : {kWhole, kParted, kEngine}) {
        HFSVolume *v = Hfs(i);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->Mount(0), 0) << kDisks[i].image;
        char name[256];
        v->GetVolumeName(name);
        EXPECT_STREQ(name, names[i]);
        EXPECT_GT(v->Capacity(), 7ll * 1024 * 1024);
        EXPECT_GT(v->FreeBytes(), 0);
        EXPECT_EQ(v->Record()->pnum, i == kParted ? 1 : 0);
    }

    // The HFS+ volume shows its wrapper MDB's name, size and free space.
    const std::string wrapped = Bytes(Image(kWrapped));
    auto be16 = [&](size_t at) { return unsigned((uint8_t)wrapped[at]) << 8 | (uint8_t)wrapped[at + 1]; };
    auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
    // The first "Apple_HFS" entry of the map: the third block's start.
    const size_t mdb = size_t(be32(2 * 512 + 8)) * 512 + 1024;
    ASSERT_EQ(be16(mdb), 0x4244u);
    HFSVolume *plus = Hfs(kWrapped);
    ASSERT_NE(plus, nullptr);
    ASSERT_EQ(plus->Mount(0), 0);
    char name[256];
    plus->GetVolumeName(name);
    EXPECT_EQ(std::string(name), wrapped.substr(mdb + 37, (uint8_t)wrapped[mdb + 36]));
    EXPECT_EQ(plus->Capacity(), (long long)be16(mdb + 18) * be32(mdb + 20));
    EXPECT_EQ(plus->FreeBytes(), (long long)be16(mdb + 34) * be32(mdb + 20));
    // Its files belong to the ZU-2424 engine: the adapter refuses them.
    EXPECT_EQ(plus->CreateFile("x", 0), err::NoVolume);
    EXPECT_EQ(plus->GetDirectory(":", 0, 0), err::NoVolume);
    EXPECT_EQ(plus->RemoveFile("x"), err::NoVolume);
    EXPECT_EQ(plus->Unmount(0), 0);
    EXPECT_FALSE(plus->IsMounted());
    EXPECT_TRUE(Bytes(Image(kWrapped)) == wrapped);

    for (int i : {kWhole, kParted, kEngine})
        EXPECT_EQ(Hfs(i)->Unmount(0), 0);
    hfstest::Judge("check " + Image(kWhole));
    hfstest::Judge("check " + Image(kParted) + " --partition 1");
    hfstest::Judge("check " + Image(kEngine));
}

TEST_F(HFSManager, ListsSelectsAndNamesAsTheBrowserAsks)
{
    ASSERT_NO_FATAL_FAILURE(TypeAndMount());
    HFSVolume *v = Hfs(kWhole);
    ASSERT_EQ(v->Mount(0), 0);
    const char drive = v->DriveLetter();

    struct Conversion {
        const char *path, *want;
    };
    for (const Conversion &c : {Conversion{"A:Music\\Take 1", ":Music:Take 1"}, Conversion{"Take 1", ":Take 1"},
                                Conversion{"/Music/Take 1", ":Music:Take 1"}, Conversion{"\\", ":"}}) {
        char out[HFSVolume::kPathMax + 1];
        EXPECT_EQ(HFSVolume::ConvertPathName(out, c.path), int(std::strlen(c.want))) << c.path;
        EXPECT_STREQ(out, c.want);
    }
    char out[HFSVolume::kPathMax + 1];
    EXPECT_EQ(HFSVolume::ConvertPathName(out, std::string(300, 'x').c_str()), -1);
    EXPECT_STREQ(out, "");

    // The root lists in catalog order; an invisible file is left out.
    hfsdirent ent;
    ASSERT_EQ(hfs_stat(v->Record(), ":b", &ent), 0);
    ent.fdflags |= 0x4000;
    ASSERT_EQ(hfs_setattr(v->Record(), ":b", &ent), 0);
    ASSERT_EQ(v->InitFindFirst("*.*", 0), 0);
    std::vector<std::string> names;
    for (HFSDirEntry *e = v->Listing().peekHead(); e; e = v->Listing().next(e))
        names.push_back(e->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "Music", "Other"}));
    EXPECT_TRUE(v->RootDirFlag());
    EXPECT_EQ(v->CurDirEntries(), (unsigned long)err::EntryNotFound);

    // Selection: the letter m after the cursor, without regard to case.
    char name[256];
    unsigned long count = 7;
    ASSERT_EQ(v->SelectFirstFile(name, 0, &count), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(count, 0ul);
    char path[HFSVolume::kPathMax + 1];
    ASSERT_EQ(v->MakePathName(path), 0);
    EXPECT_EQ(std::string(path), std::string(1, drive) + ":\\a");
    ASSERT_EQ(v->SelectNextFile(name, 'm', 0, &count), 0);
    EXPECT_STREQ(name, "Music");
    ASSERT_EQ(v->MakePathName(path), 0);
    EXPECT_EQ(std::string(path), std::string(1, drive) + ":\\Music");
    EXPECT_EQ(v->SelectLastFile(name, 1, &count), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(v->SelectFile(name, "Nothing", 0, &count), err::EntryNotFound);

    ASSERT_EQ(v->InitFindFirst("/Other/*.wav", 0), 0);
    ASSERT_EQ(v->SelectFirstFile(name, 0, &count), 0);
    EXPECT_STREQ(name, "a");
    ASSERT_EQ(v->SelectNextFile(name, 'M', 0, &count), 0);
    EXPECT_STREQ(name, "music");

    // One matching entry and wrap: the search comes back to it.
    ASSERT_EQ(v->GetDirectory("/Music", 0, 0), 0);
    EXPECT_FALSE(v->RootDirFlag());
    ASSERT_EQ(v->SelectFirstFile(name, 1, &count), 0);
    EXPECT_EQ(v->SelectNextFile(name, 1, &count, true), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(v->SelectNextFile(name, 1, &count, false), err::EntryNotFound);
    ASSERT_EQ(v->MakePathName(path), 0);
    EXPECT_EQ(std::string(path), std::string(1, drive) + ":\\Music\\a");
    ASSERT_EQ(v->MakeDirName(name), 0);
    EXPECT_STREQ(name, "Music");

    // Into a folder and back by name.
    ASSERT_EQ(v->GetDirectory("", 0, 0), 0);
    ASSERT_EQ(v->SetToParentDir(name, "Other", nullptr, &count), 0);
    char current[HFSVolume::kPathMax + 1] = "";
    ASSERT_EQ(v->OpenCurrentDirectory(current, name, &count), 0);
    EXPECT_STREQ(current, "/Other");
    EXPECT_EQ(v->SelectFile(name, "music", 1, &count), 0);

    EXPECT_TRUE(v->IsFile("/Music/a", 0));
    EXPECT_FALSE(v->IsFile("/Music/zz", 0));
    EXPECT_EQ(v->GetDirectory("/Missing", 0, 0), HFSVolume::kUnsupported);
    EXPECT_EQ(v->Listing().numberOfItems(), 0);

    // The volume's browser walks it through the same calls.
    fs->ResetExplorer(kDisks[kWhole].volume);
    MorvaDirExplorer *browser = fs->DirExplorer(kDisks[kWhole].volume);
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(dynamic_cast<MorvaDirExplorerSCSI *>(browser), nullptr);
    ASSERT_EQ(browser->SelectFirstFile(MorvaDirExplorer::kAnyEntry), 0);
    char *selected = nullptr;
    ASSERT_EQ(browser->GetSelectionLongName(selected), 0);
    EXPECT_STREQ(selected, "a");
    ASSERT_EQ(browser->SelectLastFile(MorvaDirExplorer::kFoldersOnly), 0);
    ASSERT_EQ(browser->GetSelectionLongName(selected), 0);
    EXPECT_STREQ(selected, "Other");

    // The manager's search object gets the entries; the volume's listing stays.
    ASSERT_EQ(v->GetDirectory("/Music", 0, 0), 0);
    HFSDirMatch match;
    ASSERT_EQ(v->InitFindFirst(&match, "*.*", 0), 0);
    EXPECT_EQ(match.List().numberOfItems(), 3);
    EXPECT_EQ(v->Listing().numberOfItems(), 2);

    // A folder tree deeper than the walk keeps: refused, nothing written.
    std::string deep;
    for (int level = 0; level <= HFSVolume::kMaxDepth; level++) {
        deep += ":d";
        ASSERT_EQ(hfs_mkdir(v->Record(), deep.c_str()), 0) << level;
    }
    std::string slashed = deep;
    for (char &c : slashed)
        if (c == ':')
            c = '/';
    ASSERT_EQ(v->GetDirectory(slashed.c_str(), 0, 0), 0);
    std::strcpy(path, "untouched");
    EXPECT_EQ(v->MakePathName(path), HFSVolume::kUnsupported);
    EXPECT_STREQ(path, "untouched");
    // The cursor on the 99th folder: its path is the deepest one named.
    ASSERT_EQ(v->GetDirectory(slashed.substr(0, slashed.size() - 4).c_str(), 0, 0), 0);
    ASSERT_EQ(v->MakePathName(path), 0);
    EXPECT_EQ(std::strlen(path), 3u + 2 * HFSVolume::kMaxDepth - 1);

    EXPECT_EQ(v->Unmount(0), 0);
}

TEST_F(HFSManager, FilesWrittenThroughTheManagerReadBackByTheJudge)
{
    ASSERT_NO_FATAL_FAILURE(TypeAndMount());
    HFSVolume *v = Hfs(kWhole);
    ASSERT_EQ(v->Mount(0), 0);
    const std::string data = morva::test::SignalBytes(11, 70000);

    ASSERT_EQ(v->CreateDir("/Takes", 0, false), 0);
    ASSERT_EQ(v->CreateFile("/Takes/empty", 0), 0);
    FileBuffer *f = nullptr;
    ASSERT_EQ(v->FileOpen(&f, "/Takes/one", FileBuffer::kWrite, false, false), 0);
    int done = 0;
    ASSERT_EQ(f->Write(data.data(), int(data.size()), &done), 0);
    EXPECT_EQ(done, int(data.size()));
    EXPECT_EQ(f->FileSize(), (long long)data.size());
    ASSERT_EQ(v->FileClose(f), 0);
    ASSERT_EQ(v->RenameFile("/Takes/one", "/Takes/two"), 0);
    ASSERT_EQ(v->MoveFile("/Takes/two", "/Music/two"), 0);
    ASSERT_EQ(v->CreateDir("/Gone", 0, false), 0);
    ASSERT_EQ(v->RemoveDir("/Gone", 0, false), 0);
    ASSERT_EQ(v->RemoveFile("/b"), 0);

    // Read back through the manager's buffer.
    ASSERT_EQ(v->FileOpen(&f, "/Music/two", FileBuffer::kRead, false, false), 0);
    std::string back(data.size() + 10, '\0');
    ASSERT_EQ(f->Read(back.data(), int(back.size()), &done), 0);
    EXPECT_EQ(done, int(data.size()));
    EXPECT_TRUE(back.substr(0, data.size()) == data);
    EXPECT_EQ(f->Seek(data.size() + 1), err::FileReadError);
    EXPECT_EQ(f->Seek(100), 0);
    EXPECT_EQ(f->CurPos(), 100);
    ASSERT_EQ(v->FileClose(f), 0);

    // The buffer itself: a missing file, made only when asked; closed twice.
    FileBuffer *b = nullptr;
    ASSERT_EQ(v->GetFileBuffer(&b, "/Takes/new", FileBuffer::kRead, false, false), 0);
    EXPECT_EQ(b->Open(false), err::FileOpenError);
    EXPECT_EQ(b->FileSize(), 0);
    EXPECT_EQ(b->Open(true), 0);
    EXPECT_EQ(b->Close(), 0);
    EXPECT_EQ(b->Close(), err::FileNotFound);
    delete b;
    // A buffer left open over an unmount answers as a closed one.
    ASSERT_EQ(v->FileOpen(&f, "/a", FileBuffer::kRead, false, false), 0);
    ASSERT_EQ(v->Unmount(0), 0);
    EXPECT_EQ(f->Read(back.data(), 10, &done), err::FileReadError);
    EXPECT_EQ(f->Close(), err::FileNotFound);
    delete f;
    EXPECT_EQ(v->CreateFile("/x", 0), err::NoVolume);

    const std::string img = Image(kWhole);
    const std::string ls = "\n" + hfstest::Judge("ls -R " + img);
    EXPECT_NE(ls.find("\nTakes:empty\tF\t0\t0\tTEXT\tUNIX"), std::string::npos) << ls;
    EXPECT_NE(ls.find("\nTakes:new\tF\t0\t0\tTEXT\tUNIX"), std::string::npos) << ls;
    EXPECT_NE(ls.find("\nMusic:two\tF\t70000\t0\tTEXT\tUNIX"), std::string::npos) << ls;
    EXPECT_EQ(ls.find("\nGone"), std::string::npos) << ls;
    EXPECT_EQ(ls.find("\nb\t"), std::string::npos) << ls;
    EXPECT_EQ(ls.find("\nTakes:one"), std::string::npos) << ls;
    const std::string out = platform::FolderPath(platform::Folder::Devices) + "/two.out";
    hfstest::Judge("get " + img + " :Music:two " + out);
    EXPECT_TRUE(Bytes(out) == data);
    EXPECT_NE(hfstest::Judge("check " + img).find("ok"), std::string::npos);
}

// The manager's folder copy from an HFS volume to a host folder: the copy
// holds what the judge takes out of the image, folder for folder.
TEST_F(HFSManager, CopiesAnHfsFolderToTheHost)
{
    ASSERT_NO_FATAL_FAILURE(TypeAndMount());
    ASSERT_EQ(Hfs(kWhole)->Mount(0), 0);
    constexpr int kHost = 20;  // a host volume over the unit's home
    ASSERT_NE(fs->ResetVolume(kHost, -1, -1, kHostVolume), nullptr);
    const std::string home = std::getenv("MORVA_ROOT");
    std::filesystem::create_directories(home + "/copy");
    const std::string from = std::string(1, FileSystem::VolumeToLetter(kDisks[kWhole].volume)) + ":/Music";
    const std::string to = std::string(1, FileSystem::VolumeToLetter(kHost)) + ":/copy/Music";
    ASSERT_EQ(fs->CopyDir(to.c_str(), from.c_str(), true, false, nullptr), 0);
    ASSERT_EQ(Hfs(kWhole)->Unmount(0), 0);

    const std::string judge = home + "/judge";
    std::filesystem::create_directories(judge + "/Music/Sub");
    hfstest::Judge("get " + Image(kWhole) + " :Music:a " + judge + "/Music/a");
    hfstest::Judge("get " + Image(kWhole) + " :Music:Sub:c " + judge + "/Music/Sub/c");
    int status = 0;
    const std::string diff = morva::test::Shell("diff -r " + judge + "/Music " + home + "/copy/Music 2>&1", &status);
    EXPECT_EQ(status, 0) << diff;
}

TEST_F(HFSManager, FormatsTheVolumesDeviceAndNoOther)
{
    ASSERT_NO_FATAL_FAILURE(TypeAndMount());
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(Snapshot(Image(i)));
    const int id = kDisks[kParted].volume;
    ASSERT_EQ(fs->InitializeVolume(id, FileSystem::kFormatDisk, kHfsVolume, 0, "HFS", nullptr, 0, 0, 1), 0);
    for (int i = 0; i < 5; i++) {
        if (i != kParted) {
            EXPECT_TRUE(Unchanged(Image(i))) << kDisks[i].image;
        }
    }
    // The whole medium now holds one volume named "MAC_HFS".
    const std::string img = Bytes(Image(kParted));
    EXPECT_EQ(img.substr(1024 + 37, (uint8_t)img[1024 + 36]), "MAC_HFS");
    EXPECT_NE(hfstest::Judge("check " + Image(kParted)).find("ok"), std::string::npos);
    HFSVolume *v = Hfs(kParted);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->FileSysType(), kHfsVolume);
    ASSERT_EQ(v->Mount(0), 0);
    char name[256];
    v->GetVolumeName(name);
    EXPECT_STREQ(name, "MAC_HFS");
    EXPECT_EQ(v->Unmount(0), 0);
}

}  // namespace
