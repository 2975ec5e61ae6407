// Copying files, folders and whole volumes on the simulated unit: files
// between a host folder and a native audio disk compared byte for byte;
// the refusals (no volume, cancels, a copy onto itself); folder trees with
// long names, a damaged file and a planted name that would leave the
// destination; a whole audio disk re-created on a larger disk and judged by
// fsck.fat and mtools, with its waveform cache bytes following the audio;
// and a destination too small, refused before it is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NativeImage.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/ProgressReporter.h"
#include "volume/VolumeWaveClusterData.h"

namespace fs_ = std::filesystem;

namespace {

constexpr const char *kSourcePath = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kBigPath = "/dev/disk/scsi/0/1/0/raw";
constexpr const char *kTinyPath = "/dev/disk/scsi/0/2/0/raw";
constexpr const char *kNativePath = "/dev/disk/scsi/0/3/0/raw";
// The tiny disk is too small for any native volume (FAT32 needs 65,525
// clusters); the native one is just large enough at 32 KiB clusters.
constexpr int kSource = 1, kBig = 2, kTiny = 3, kNative = 4, kHost = 15;

std::string Random(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(gen());
    return s;
}

// Cancels as soon as the copy says it starts.
class CancelAtStart : public ProgressReporter {
public:
    using ProgressReporter::Report;
    err::Code Report(const char *, unsigned long, int code) override
    {
        if (code == -2)
            IsCancelling(1);
        return err::NoError;
    }
};

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"src.img", "big.img", "tiny.img", "native.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 4\n"
               "disk0_image = src.img\ndisk0_size_mb = 2253\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = big.img\ndisk1_size_mb = 2400\ndisk1_bus = 0\ndisk1_target = 1\n"
               "disk2_image = tiny.img\ndisk2_size_mb = 16\ndisk2_bus = 0\ndisk2_target = 2\n"
               "disk3_image = native.img\ndisk3_size_mb = 2100\ndisk3_bus = 0\ndisk3_target = 3\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 4);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        Attach(kSource, DeviceID(kSourcePath));
        Attach(kBig, DeviceID(kBigPath));
        Attach(kTiny, DeviceID(kTinyPath));
        Attach(kNative, DeviceID(kNativePath));
        fs->ReplaceVolume(kHost, new HostVolume(kHost, 5));
        platform::MakeFolders(platform::MapPath("/boot/home/copies"));
        ASSERT_NO_FATAL_FAILURE(FormatAudio(kSource, "TAKES"));
    }
    void TearDown() override
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }
    int DeviceID(const char *path)
    {
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == path)
                return int(i);
        return -1;
    }
    void Attach(int id, int device)
    {
        ASSERT_GE(device, 0);
        fs->Volume(id)->DeviceID(device, fs->Device(unsigned(device)));
    }
    void FormatAudio(int id, const char *label)
    {
        ASSERT_EQ(fs->InitializeVolume(id, FileSystem::kFormatDisk, 0, 131072, label, nullptr, 0, 0, 4), 0);
        FileVolume *v = fs->Volume(id);
        ASSERT_TRUE(v->IsMounted());
        ASSERT_EQ(v->BootSector()->OEMName(), "VEDEZI04");
        for (const char *folder : {"\\AUDIO", "\\USER"})
            ASSERT_EQ(v->CreateDir(folder, 0x10, false), 0) << folder;
        ASSERT_EQ(v->Update(1), 0);
    }
    static std::string Image(const char *name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }
    static std::string Host(const std::string &name) { return platform::MapPath("/boot/home/copies/" + name); }
    static std::string HostPath(const std::string &name) { return "F:/boot/home/copies/" + name; }

    // A file on a native volume, written through an open file.
    void WriteNative(int id, const std::string &path, const std::string &bytes, bool longNames = true)
    {
        FileVolume *v = fs->Volume(id);
        if (!v->IsMounted()) {
            ASSERT_EQ(v->Mount(0), 0);
        }
        FileBuffer *file = nullptr;
        ASSERT_EQ(v->FileOpen(&file, path.c_str(), FileBuffer::kWrite, longNames, false), 0) << path;
        int done = 0;
        if (!bytes.empty()) {
            ASSERT_EQ(file->Write(bytes.data(), int(bytes.size()), &done), 0);
        }
        ASSERT_EQ(v->FileClose(file), 0);
    }
    std::string ReadNative(int id, const std::string &path)
    {
        FileVolume *v = fs->Volume(id);
        if (!v->IsMounted()) {
            EXPECT_EQ(v->Mount(0), 0);
        }
        long long size = v->FileSize(path.c_str());
        if (size < 0)
            return "<missing>";
        unsigned char *data = nullptr;
        unsigned long length = 0;
        EXPECT_EQ(v->LoadFile(path.c_str(), &data, &length), 0) << path;
        std::string s(reinterpret_cast<char *>(data), size_t(size));
        delete[] data;
        return s;
    }
    // fsck.fat -n of a disk's partition: its output, *status its exit.
    static std::string Fsck(const std::string &image, int *status)
    {
        std::string part = image + ".part";
        nativetest::ExtractPartition(image, part);
        std::string out = nativetest::Run("fsck.fat -n " + part, status);
        ::unlink(part.c_str());
        return out;
    }

    // What fsck.fat -n finds beyond what every metacluster volume shows: a
    // file whose size is not a whole number of metaclusters has a longer
    // chain than its size needs (the format's own rule), and fsck, which
    // would truncate it, then counts the free clusters differently.
    static std::string Findings(const std::string &image)
    {
        int status = 0;
        std::istringstream lines(Fsck(image, &status));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        // A user file linked into a recording's clusters is the one
        // cross-link allowed: fsck names the pair, then the link's chain.
        std::set<std::string> links;
        std::string left;
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string &l = all[i];
            if (l.size() > 5 && l.compare(l.size() - 5, 5, "  and") == 0 && i + 3 < all.size() &&
                all[i + 2] == "  share clusters.") {
                links.insert(all[i + 1]);
                i += 3;
                continue;
            }
            if (links.count(l) && i + 2 < all.size() &&
                all[i + 1].find("cluster chain length is 0 bytes") != std::string::npos) {
                i += 2;
                continue;
            }
            bool longerChain = i + 1 < all.size() && all[i + 1].find("cluster chain length is >") != std::string::npos;
            if (longerChain) {
                i += 2;  // the file, its chain line and "Truncating file"
                continue;
            }
            if (l.empty() || l.rfind("Warning: Filesystem is FAT32", 0) == 0 || l.rfind("  but has only", 0) == 0 ||
                l.rfind("  This may lead", 0) == 0 || l.rfind("fsck.fat ", 0) == 0 ||
                l.rfind("Leaving filesystem", 0) == 0 || l.find(" files, ") != std::string::npos ||
                l.rfind("Free cluster summary wrong", 0) == 0 || l.rfind("  Auto-correcting", 0) == 0)
                continue;
            left += l + "\n";
        }
        return left;
    }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    FileSystem *fs = nullptr;
};

}  // namespace

TEST_F(CopyTest, FilesBetweenHostAndNativeDisksKeepEveryByte)
{
    struct Row {
        const char *name;
        size_t size;
    } rows[] = {{"empty", 0}, {"one byte", 1}, {"one cluster and a byte", 131073}, {"five MiB", 5u << 20}};
    unsigned seed = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = Random(row.size, seed++);
        morva::test::WriteFile(Host("in.bin"), bytes);
        ASSERT_EQ(fs->CopyFile("1:/USER/A take of many words.bin", HostPath("in.bin").c_str(), true, false, nullptr),
                  0);
        EXPECT_EQ(ReadNative(kSource, "/USER/A take of many words.bin"), bytes);
        ASSERT_EQ(fs->CopyFile(HostPath("out.bin").c_str(), "1:/USER/A take of many words.bin", true, false, nullptr),
                  0);
        EXPECT_EQ(morva::test::ReadFile(Host("out.bin")), bytes);
        // Native to native, and over an existing file of another size.
        ASSERT_EQ(fs->CopyFile("1:/USER/SECOND.BIN", "1:/USER/A take of many words.bin", false, false, nullptr), 0);
        EXPECT_EQ(ReadNative(kSource, "/USER/SECOND.BIN"), bytes);
    }
    // No temporary file is left behind, and the peers agree.
    for (const auto &e : fs_::directory_iterator(Host("")))
        EXPECT_EQ(e.path().filename().string().find("~CPY"), std::string::npos) << e.path();
    FileVolume *v = fs->Volume(kSource);
    EXPECT_EQ(v->FileSize("/USER/~CPY0000.TMP"), -1);
    (void)v->Unmount(0);
    int status = 0;
    std::string fsck = Fsck(Image("src.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
    std::string out = Host("mtools.bin");
    std::string copy =
        nativetest::Mtools("mcopy -n", Image("src.img"), "\"::/USER/A take of many words.bin\" " + out, &status);
    ASSERT_EQ(status, 0) << copy << nativetest::Mtools("mdir -/ -a", Image("src.img"), "::");
    EXPECT_EQ(morva::test::ReadFile(out), morva::test::ReadFile(Host("in.bin")));
}

// mcopy packs two small files into one metacluster of \USER; a copy that
// replaces one of them (from the host, native to native by path, or by
// entry) must leave the other's clusters taken and its bytes as they were.
TEST_F(CopyTest, ReplacingAFileSharingAMetaclusterKeepsItsNeighbour)
{
    struct Row {
        const char *name, *from;
        bool byEntry;
    } rows[] = {{"from the host", nullptr, false},
                {"native to native", "1:/USER/SOURCE.BIN", false},
                {"by entry", "1:/USER/SOURCE.BIN", true}};
    unsigned seed = 40;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(FormatAudio(kSource, "TAKES"));
        FileVolume *v = fs->Volume(kSource);
        const std::string fresh = Random(200000, seed++), first = Random(1000, seed++), second = Random(2000, seed++);
        morva::test::WriteFile(Host("in.bin"), fresh);
        if (row.from) {
            ASSERT_NO_FATAL_FAILURE(WriteNative(kSource, "/USER/SOURCE.BIN", fresh));
        }
        ASSERT_EQ(v->Unmount(0), 0);
        morva::test::WriteFile(Host("a.bin"), first);
        morva::test::WriteFile(Host("b.bin"), second);
        int status = 0;
        for (const char *name : {"a.bin ::/USER/A.BIN", "b.bin ::/USER/B.BIN"}) {
            std::string out = nativetest::Mtools("mcopy", Image("src.img"), Host("") + name, &status);
            ASSERT_EQ(status, 0) << out;
        }
        ASSERT_EQ(v->Mount(0), 0);
        FAT *fat = v->GetFAT();
        DirEntry *a = v->FindFile("\\USER\\A.BIN", 0), *b = v->FindFile("\\USER\\B.BIN", 0);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(fat->FirstCluster(a), fat->FirstCluster(b)) << "the files do not share a metacluster";

        if (row.byEntry) {
            DirMatch match;
            ASSERT_EQ(v->InitFindFirst(&match, "/USER/SOURCE.BIN", 1), 0);
            DirEntry *e = match.FindFirst(0);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(fs->CopyFile("1:/USER/A.BIN", match.Dir(), e, nullptr), 0);
        } else {
            ASSERT_EQ(
                fs->CopyFile("1:/USER/A.BIN", row.from ? row.from : HostPath("in.bin").c_str(), false, false, nullptr),
                0);
        }
        EXPECT_EQ(ReadNative(kSource, "/USER/A.BIN"), fresh);
        ASSERT_EQ(v->Unmount(0), 0);
        std::string fsck = Fsck(Image("src.img"), &status);
        EXPECT_EQ(fsck.find("free cluster"), std::string::npos) << fsck;
        EXPECT_EQ(fsck.find("share clusters"), std::string::npos) << fsck;
        std::string out = Host("mtools.bin");
        std::string copy = nativetest::Mtools("mcopy -n", Image("src.img"), "::/USER/B.BIN " + out, &status);
        ASSERT_EQ(status, 0) << copy;
        EXPECT_EQ(morva::test::ReadFile(out), second);
        ASSERT_EQ(v->Mount(0), 0);
    }
}

TEST_F(CopyTest, RefusedAndCancelledCopiesLeaveTheFilesAlone)
{
    const std::string bytes = Random(300000, 7), old = "the file that was here";
    morva::test::WriteFile(Host("in.bin"), bytes);
    WriteNative(kSource, "/USER/KEEP.BIN", old);

    // A drive letter without a volume: 16, nothing written.
    EXPECT_EQ(fs->CopyFile("Q:/x.bin", HostPath("in.bin").c_str(), true, false, nullptr), err::NoVolume);
    EXPECT_EQ(fs->CopyFile(HostPath("q.bin").c_str(), "Q:/x.bin", true, false, nullptr), err::NoVolume);
    EXPECT_FALSE(fs_::exists(Host("q.bin")));

    // Cancelled before it starts: 32; during the copy: 19. The old file
    // stays as it was and no part of the new one is left.
    ProgressReporter cancelled;
    cancelled.IsCancelling(1);
    EXPECT_EQ(fs->CopyFile("1:/USER/KEEP.BIN", HostPath("in.bin").c_str(), true, false, &cancelled),
              err::UserCancelled);
    CancelAtStart during;
    EXPECT_EQ(fs->CopyFile("1:/USER/KEEP.BIN", HostPath("in.bin").c_str(), true, false, &during), err::FileWriteError);
    EXPECT_EQ(ReadNative(kSource, "/USER/KEEP.BIN"), old);
    CancelAtStart hostDuring;
    morva::test::WriteFile(Host("keep.bin"), old);
    EXPECT_EQ(fs->CopyFile(HostPath("keep.bin").c_str(), "1:/USER/KEEP.BIN", true, false, &hostDuring),
              err::FileWriteError);
    EXPECT_EQ(morva::test::ReadFile(Host("keep.bin")), old);
    for (const auto &e : fs_::directory_iterator(Host("")))
        EXPECT_EQ(e.path().filename().string().find("~CPY"), std::string::npos) << e.path();

    // Onto itself, however the path is spelled: refused, source intact.
    struct Row {
        const char *to;
        const char *from;
    } rows[] = {
        {"1:/USER/KEEP.BIN", "1:/USER/KEEP.BIN"},
        {"1:\\user\\keep.bin", "1:/USER/KEEP.BIN"},
        {"1:/USER/../USER/KEEP.BIN", "1:/USER/KEEP.BIN"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.to);
        EXPECT_EQ(fs->CopyFile(row.to, row.from, true, false, nullptr), err::DuplicateFilename);
        EXPECT_EQ(ReadNative(kSource, "/USER/KEEP.BIN"), old);
    }
    EXPECT_EQ(fs->CopyFile(HostPath("./keep.bin").c_str(), HostPath("keep.bin").c_str(), true, false, nullptr),
              err::DuplicateFilename);
    EXPECT_EQ(morva::test::ReadFile(Host("keep.bin")), old);

    // The entry form on the volume: onto itself refused as well.
    DirMatch match;
    FileVolume *v = fs->Volume(kSource);
    ASSERT_EQ(v->InitFindFirst(&match, "/USER/KEEP.BIN", 1), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fs->CopyFile("1:/USER/KEEP.BIN", match.Dir(), e, nullptr), err::DuplicateFilename);
    EXPECT_EQ(ReadNative(kSource, "/USER/KEEP.BIN"), old);
    ASSERT_EQ(fs->CopyFile("1:/USER/RANGE.BIN", match.Dir(), e, nullptr), 0);
    EXPECT_EQ(ReadNative(kSource, "/USER/RANGE.BIN"), old);
    ASSERT_EQ(
        v->CopyMorvaFileToHost(platform::MapPath("/boot/home/copies/direct.bin").c_str(), "/USER/RANGE.BIN", nullptr),
        0);
    EXPECT_EQ(morva::test::ReadFile(Host("direct.bin")), old);
    // A copy that cannot take its name (a folder holds it) fails, leaves
    // the folder as it was and no temporary file behind.
    fs_::create_directory(Host("taken"));
    morva::test::WriteFile(Host("taken/inside.txt"), "kept");
    EXPECT_NE(v->CopyMorvaFileToHost(platform::MapPath("/boot/home/copies/taken").c_str(), "/USER/RANGE.BIN", nullptr),
              0);
    EXPECT_EQ(morva::test::ReadFile(Host("taken/inside.txt")), "kept");
    for (const auto &f : fs_::directory_iterator(Host("")))
        EXPECT_EQ(f.path().filename().string().find("~CPY"), std::string::npos) << f.path();
}

TEST_F(CopyTest, FolderTreesKeepLongNamesAndPassOverWhatIsDamaged)
{
    FileVolume *v = fs->Volume(kSource);
    ASSERT_EQ(v->CreateDir("/USER/Session with a long name", 0x10, true), 0);
    ASSERT_EQ(v->CreateDir("/USER/Session with a long name/Inner folder", 0x10, true), 0);
    const std::string a = Random(200000, 3), b = Random(10, 4), c = Random(70000, 5), d = Random(140000, 6);
    WriteNative(kSource, "/USER/Session with a long name/Lead vocal take 12.raw", a);
    WriteNative(kSource, "/USER/Session with a long name/Inner folder/Notes about the mix.txt", b);
    WriteNative(kSource, "/USER/Session with a long name/ab.x", c);
    WriteNative(kSource, "/USER/Session with a long name/Broken.raw", d);

    // A damaged chain: the file's second link leads nowhere.
    {
        DirMatch match;
        ASSERT_EQ(v->InitFindFirst(&match, "/USER/Session with a long name/Broken.raw", 1), 0);
        DirEntry *e = match.FindFirst(0);
        ASSERT_NE(e, nullptr);
        FAT *fat = v->GetFAT();
        fat->SetNextCluster(match.Dir()->FirstCluster(e), fat->BadValue());
    }
    // Where the folder lies on the disk.
    uint64_t folderAt = 0, folderBytes = 0;
    {
        DirMatch match;
        ASSERT_EQ(v->InitFindFirst(&match, "/USER/Session with a long name/*.*", 0x80), 0);
        ASSERT_NE(match.Dir(), nullptr);
        folderAt = match.Dir()->MapSector(0) * 512;
        folderBytes = uint64_t(match.Dir()->UnitCount()) * uint64_t(match.Dir()->UnitSize());
    }
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(1);
    ASSERT_FALSE(v->IsMounted());
    // Names planted on the disk that would climb out of the destination:
    // the long name "ab.x" becomes "../x" and its short name "../X.X".
    int status = 0;
    std::string planted = nativetest::Run(
        "/usr/bin/python3 -c 'import sys; p=sys.argv[1]; at=int(sys.argv[2]); f=open(p,\"r+b\"); f.seek(at); "
        "b=f.read(int(sys.argv[3])); "
        "pairs=[(\"ab.x\".encode(\"utf-16-le\"), \"../x\".encode(\"utf-16-le\")), (b\"AB      X  \", b\"../X    X  "
        "\")]; "
        "assert all(b.count(o)==1 for o, n in pairs); [(f.seek(at + b.index(o)), f.write(n)) for o, n in pairs]' " +
            Image("src.img") + " " + std::to_string(folderAt) + " " + std::to_string(folderBytes),
        &status);
    ASSERT_EQ(status, 0) << planted;

    // An old folder of the same name is replaced whole.
    platform::MakeFolders(Host("tree"));
    morva::test::WriteFile(Host("tree/stale.txt"), "old");
    morva::test::LogCapture log;
    EXPECT_EQ(fs->CopyDir(HostPath("tree").c_str(), "1:/USER/Session with a long name", true, false, nullptr),
              err::InvalidCluster);
    EXPECT_EQ(log.Count("Skipping damaged"), 2) << log.Text();
    EXPECT_FALSE(fs_::exists(Host("tree/stale.txt")));
    EXPECT_EQ(morva::test::ReadFile(Host("tree/Lead vocal take 12.raw")), a);
    EXPECT_EQ(morva::test::ReadFile(Host("tree/Inner folder/Notes about the mix.txt")), b);
    EXPECT_FALSE(fs_::exists(Host("tree/Broken.raw")));
    EXPECT_FALSE(fs_::exists(Host("x")));
    EXPECT_FALSE(fs_::exists(Host("tree/x")));
    std::set<std::string> files;
    for (const auto &e : fs_::recursive_directory_iterator(Host("")))
        if (e.is_regular_file())
            files.insert(fs_::relative(e.path(), Host("")).string());
    EXPECT_EQ(files,
              (std::set<std::string>{"tree/Lead vocal take 12.raw", "tree/Inner folder/Notes about the mix.txt"}));

    // Host back to native, long names kept; a folder into itself refused
    // with the source untouched.
    EXPECT_EQ(fs->CopyDir("1:/USER/Back", HostPath("tree").c_str(), true, false, nullptr), 0);
    EXPECT_EQ(ReadNative(kSource, "/USER/Back/Inner folder/Notes about the mix.txt"), b);
    EXPECT_EQ(ReadNative(kSource, "/USER/Back/Lead vocal take 12.raw"), a);
    EXPECT_EQ(fs->CopyDir("1:/USER/Back/Inner folder/Again", "1:/USER/Back", true, false, nullptr),
              err::DuplicateFilename);
    EXPECT_EQ(fs->CopyDir("1:/USER/Back", "1:/USER/Back", true, false, nullptr), err::DuplicateFilename);
    EXPECT_EQ(fs->CopyDir(HostPath("tree/deeper").c_str(), HostPath("tree").c_str(), true, false, nullptr),
              err::DuplicateFilename);
    // However the destination is spelt, nothing is written into the source.
    for (const char *into :
         {"F://boot/home/copies/tree/deeper", "F:/./boot/home/copies/tree/deeper",
          "F:/boot//home/./copies/tree/x/../deeper", "F:/boot/home/copies/tree//", "F:/boot/home/copies/./tree"}) {
        EXPECT_EQ(fs->CopyDir(into, HostPath("tree").c_str(), true, false, nullptr), err::DuplicateFilename) << into;
        EXPECT_FALSE(fs_::exists(Host("tree/deeper"))) << into;
    }
    EXPECT_EQ(ReadNative(kSource, "/USER/Back/Lead vocal take 12.raw"), a);
    EXPECT_EQ(morva::test::ReadFile(Host("tree/Lead vocal take 12.raw")), a);
}

namespace {

// A recording of `clusters` audio clusters in \AUDIO with its broadcast-
// wave header linked in front, as the engine leaves one.
void Record(FileVolume *v, unsigned number, int clusters, unsigned seed)
{
    char name[32];
    std::snprintf(name, sizeof name, "%08X.SND", number);
    std::string path = std::string("\\AUDIO\\") + name;
    ASSERT_EQ(v->CreateFile(path.c_str(), 0), 0);
    const unsigned long C = v->BytesPerCluster();
    std::string audio = Random(C * (unsigned long)clusters, seed);
    FileBuffer *file = nullptr;
    ASSERT_EQ(v->FileOpen(&file, path.c_str(), FileBuffer::kWrite, false, false), 0);
    int done = 0;
    ASSERT_EQ(file->Write(audio.data(), int(audio.size()), &done), 0);
    ASSERT_EQ(v->FileClose(file), 0);
    DirMatch match;
    ASSERT_EQ(v->InitFindFirst(&match, path.c_str(), 0), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);
    match.Dir()->AddNewBwavHeaderInfo(
        new BwavHeaderInfo(3, (unsigned long)match.Index(), 48000, 0, audio.size(), 48000, 1, 0, "take", 0));
    match.Dir()->SetDirty(e);
    ASSERT_EQ(v->Update(1), 0);
}

// The first cluster of each audio cluster of the recordings, in order.
std::vector<uint32_t> AudioClusters(FileVolume *v)
{
    std::vector<uint32_t> out;
    DirMatch match;
    EXPECT_EQ(v->InitFindFirst(&match, "\\AUDIO\\*.SND", 0), 0);
    FAT *fat = v->GetFAT();
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        uint32_t c = match.Dir()->FirstCluster(e);
        for (unsigned long n = 0; fat->IsValidCluster(c) && n * v->BytesPerCluster() < e->Size(); ++n) {
            out.push_back(c);
            c = fat->NextCluster(c);
        }
    }
    return out;
}

std::string Listing(const std::string &image)
{
    std::string all = nativetest::Mtools("mdir -/ -a", image, "::");
    std::istringstream lines(all);
    std::string line, kept;
    while (std::getline(lines, line))
        // The waveform cache is made for the destination's size.
        if (line.find("Serial Number") == std::string::npos && line.find(" bytes") == std::string::npos &&
            line.find("Volume in drive") == std::string::npos && line.find("WAVE0001 RAW") == std::string::npos)
            kept += line + "\n";
    return kept;
}

}  // namespace

TEST_F(CopyTest, AWholeAudioDiskIsRecreatedOnALargerDisk)
{
    FileVolume *v = fs->Volume(kSource);
    for (unsigned n = 1; n <= 3; ++n)
        ASSERT_NO_FATAL_FAILURE(Record(v, n, int(n) + 1, n));
    // A user file that is a link into the first recording's clusters.
    ASSERT_EQ(v->CreateDir("/USER/Links", 0x10, false), 0);
    ASSERT_EQ(v->CreateFile("/USER/Links/TAKE1.WAV", 0), 0);
    {
        DirMatch audio, link;
        ASSERT_EQ(v->InitFindFirst(&audio, "\\AUDIO\\00000001.SND", 0), 0);
        DirEntry *take = audio.FindFirst(0);
        ASSERT_NE(take, nullptr);
        DirEntry *real = audio.Dir()->RealEntry(audio.Index());
        ASSERT_NE(real, nullptr);
        ASSERT_EQ(v->InitFindFirst(&link, "/USER/Links/TAKE1.WAV", 1), 0);
        DirEntry *e = link.FindFirst(0);
        ASSERT_NE(e, nullptr);
        link.Dir()->FirstCluster(e, audio.Dir()->FirstCluster(real));
        e->Size(real->Size());
        link.Dir()->SetDirty(e);
        ASSERT_EQ(v->Update(1), 0);
    }
    ASSERT_EQ(v->CreateDir("/USER/Mixes of the week", 0x10, true), 0);
    WriteNative(kSource, "/USER/Mixes of the week/Rough mix.wav", Random(400000, 21));
    WriteNative(kSource, "/USER/EMPTY.TXT", "");
    // The waveform cache: one byte per KiB of the data area, each byte
    // telling where it lies.
    const long long cacheSize = (long long)v->BootSector()->TotalDataSectors() / 2;
    ASSERT_EQ(v->CreateDir("\\WAVEFORM", 0x10, false), 0);
    ASSERT_EQ(v->ReserveFile("\\WAVEFORM\\WAVE0001.RAW", cacheSize), 0);
    {
        std::string cache(size_t(cacheSize), '\0');
        for (size_t i = 0; i < cache.size(); ++i)
            cache[i] = char(1 + (i * 131 + i / 251) % 255);
        FileBuffer *file = nullptr;
        ASSERT_EQ(v->FileOpen(&file, "\\WAVEFORM\\WAVE0001.RAW", FileBuffer::kReadWrite, false, false), 0);
        int done = 0;
        ASSERT_EQ(file->Write(cache.data(), int(cache.size()), &done), 0);
        ASSERT_EQ(v->FileClose(file), 0);
    }
    ASSERT_EQ(v->Update(1), 0);
    const std::vector<uint32_t> sourceClusters = AudioClusters(v);
    ASSERT_EQ(sourceClusters.size(), 2u + 3u + 4u);
    std::string sourceCache = ReadNative(kSource, "\\WAVEFORM\\WAVE0001.RAW");

    ASSERT_NE(fs->ResetVolume(kBig, DeviceID(kBigPath), -1, 0), nullptr);
    ASSERT_TRUE(fs->Volume(kBig)->IsAudioVolume());
    ProgressReporter reporter;
    morva::test::LogCapture log;
    ASSERT_EQ(fs->CopyVolume(kSource, kBig, &reporter, 1), 0) << log.Text();
    EXPECT_FALSE(fs->Volume(kSource)->IsMounted());
    EXPECT_FALSE(fs->Volume(kBig)->IsMounted());
    EXPECT_EQ(int(reporter.CurrentBlock()), -7);  // the waveform phase came last

    int status = 0;
    for (const char *image : {"src.img", "big.img"})
        EXPECT_EQ(Findings(Image(image)), "") << image;
    EXPECT_EQ(Listing(Image("src.img")), Listing(Image("big.img")));
    const std::string a = Host("from-source"), b = Host("from-copy");
    platform::MakeFolders(a);
    platform::MakeFolders(b);
    nativetest::Mtools("mcopy -s -n", Image("src.img"), "\"::/*\" " + a, &status);
    ASSERT_EQ(status, 0);
    nativetest::Mtools("mcopy -s -n", Image("big.img"), "\"::/*\" " + b, &status);
    ASSERT_EQ(status, 0);
    // The waveform cache differs by design (sized and laid out for the
    // destination); every other file is equal.
    std::string diff = nativetest::Run("diff -r -x WAVE0001.RAW " + a + " " + b, &status);
    EXPECT_EQ(status, 0) << diff;
    EXPECT_TRUE(fs_::exists(a + "/AUDIO/00000003.WAV"));
    EXPECT_EQ(log.Count("Mapping TAKE1.WAV"), 1);

    // The waveform bytes moved with their clusters.
    FileVolume *copy = fs->Volume(kBig);
    ASSERT_EQ(copy->Mount(0), 0);
    // The link leads to the copied recording's header, as on the source.
    {
        DirMatch audio, link;
        ASSERT_EQ(copy->InitFindFirst(&audio, "\\AUDIO\\00000001.SND", 0), 0);
        ASSERT_NE(audio.FindFirst(0), nullptr);
        DirEntry *real = audio.Dir()->RealEntry(audio.Index());
        ASSERT_NE(real, nullptr);
        ASSERT_EQ(copy->InitFindFirst(&link, "/USER/Links/TAKE1.WAV", 1), 0);
        DirEntry *e = link.FindFirst(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(link.Dir()->FirstCluster(e), audio.Dir()->FirstCluster(real));
        EXPECT_EQ(e->Size(), real->Size());
    }
    const std::vector<uint32_t> copyClusters = AudioClusters(copy);
    ASSERT_EQ(copyClusters.size(), sourceClusters.size());
    std::string copyCache = ReadNative(kBig, "\\WAVEFORM\\WAVE0001.RAW");
    // One byte per KiB of the data area: a cluster's share follows the one
    // before it.
    const unsigned long share = copy->BytesPerCluster() / 1024;
    for (size_t i = 0; i < sourceClusters.size(); ++i) {
        SCOPED_TRACE(i);
        size_t from = size_t(sourceClusters[i] - 2) * share, to = size_t(copyClusters[i] - 2) * share;
        ASSERT_LE(from + share, sourceCache.size());
        ASSERT_LE(to + share, copyCache.size());
        EXPECT_EQ(copyCache.substr(to, share), sourceCache.substr(from, share));
    }
    (void)copy->Unmount(1);
}

namespace {

// A waveform cache of a volume, one byte per KiB of its data area, each
// byte telling where it lies (salted per volume); its content.
std::string MakeWaveCache(FileVolume *v, int salt)
{
    const long long size = (long long)v->BootSector()->TotalDataSectors() / 2;
    std::string cache(size_t(size), '\0');
    for (size_t i = 0; i < cache.size(); ++i)
        cache[i] = char(1 + (i * 131 + i / 251 + size_t(salt) * 17) % 255);
    if (!v->IsFile("\\WAVEFORM", 0x20)) {
        EXPECT_EQ(v->CreateDir("\\WAVEFORM", 0x10, false), 0);
    }
    EXPECT_EQ(v->ReserveFile("\\WAVEFORM\\WAVE0001.RAW", size), 0);
    FileBuffer *file = nullptr;
    EXPECT_EQ(v->FileOpen(&file, "\\WAVEFORM\\WAVE0001.RAW", FileBuffer::kReadWrite, false, false), 0);
    if (!file)
        return std::string();
    int done = 0;
    EXPECT_EQ(file->Write(cache.data(), int(cache.size()), &done), 0);
    EXPECT_EQ(v->FileClose(file), 0);
    EXPECT_EQ(v->Update(1), 0);
    return cache;
}

}  // namespace

// A volume copy on one task and region copies on another at the same time:
// each copy's waveform bytes arrive at its own new clusters, equal to its
// source's, whichever task holds the file system at each moment.
TEST_F(CopyTest, AVolumeCopyAndRegionCopiesAtOnceEachKeepTheirWaveforms)
{
    FileVolume *v = fs->Volume(kSource);
    for (unsigned n = 1; n <= 3; ++n)
        ASSERT_NO_FATAL_FAILURE(Record(v, n, int(n) + 1, n));
    const std::string sourceCache = MakeWaveCache(v, 1);
    const std::vector<uint32_t> sourceClusters = AudioClusters(v);
    ASSERT_NO_FATAL_FAILURE(FormatAudio(kNative, "REGIONS"));
    FileVolume *t = fs->Volume(kNative);
    ASSERT_NO_FATAL_FAILURE(Record(t, 7, 2, 77));
    const std::string regionCache = MakeWaveCache(t, 2);
    ASSERT_NE(fs->ResetVolume(kBig, DeviceID(kBigPath), -1, 0), nullptr);

    constexpr unsigned kRegionCopies = 3;
    int volumeRc = -1;
    std::vector<int> regionRcs;
    std::vector<std::pair<uint32_t, uint32_t>> regionPairs;  // source and copy cluster
    std::thread volumeCopy([&] { volumeRc = fs->CopyVolume(kSource, kBig, nullptr, 1); });
    std::thread regionCopy([&] {
        for (unsigned n = 0; n < kRegionCopies; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "\\AUDIO\\%08X.SND", 0x10 + n);
            int rc = t->CreateFile(name, 0);
            DirMatch to, from;
            DirEntry *dst = rc == 0 && t->InitFindFirst(&to, name, 0) == 0 ? to.FindFirst(0) : nullptr;
            DirEntry *src = t->InitFindFirst(&from, "\\AUDIO\\00000007.SND", 0) == 0 ? from.FindFirst(0) : nullptr;
            if (rc == 0 && (!dst || !src))
                rc = err::FileNotFound;
            fs->EmptyVolumeWaveData();
            if (rc == 0)
                rc = to.Dir()->CopyEntry(dst, from.Dir(), src, 0, (long long)src->Size(), nullptr, 1, 0);
            if (rc == 0)
                to.Dir()->SetDirty(dst);
            for (auto *node = fs->VolumeWaveData().peekHead(); node; node = fs->VolumeWaveData().next(node))
                regionPairs.push_back({node->srcClusterID(), node->destClusterID()});
            if (rc == 0)
                rc = fs->CopyVolumeWaveData((unsigned char)kNative, (unsigned char)kNative, 0);
            regionRcs.push_back(rc);
        }
    });
    volumeCopy.join();
    regionCopy.join();
    ASSERT_EQ(volumeRc, 0);
    EXPECT_EQ(regionRcs, std::vector<int>(kRegionCopies, 0));

    // The region copies: every copied cluster's bytes are its source's.
    const unsigned long share = t->BytesPerCluster() / 1024;
    ASSERT_EQ(regionPairs.size(), 2u * kRegionCopies);
    const std::string regionAfter = ReadNative(kNative, "\\WAVEFORM\\WAVE0001.RAW");
    for (auto [from, to] : regionPairs) {
        SCOPED_TRACE(to);
        size_t a = size_t(from - 2) * share, b = size_t(to - 2) * share;
        ASSERT_LE(b + share, regionAfter.size());
        EXPECT_EQ(regionAfter.substr(b, share), regionCache.substr(a, share));
    }

    EXPECT_EQ(t->Update(1), 0);

    // The volume copy: the same, cluster by cluster of its recordings.
    FileVolume *copy = fs->Volume(kBig);
    ASSERT_EQ(copy->Mount(0), 0);
    const std::vector<uint32_t> copyClusters = AudioClusters(copy);
    ASSERT_EQ(copyClusters.size(), sourceClusters.size());
    const std::string copyCache = ReadNative(kBig, "\\WAVEFORM\\WAVE0001.RAW");
    const unsigned long copyShare = copy->BytesPerCluster() / 1024;
    for (size_t i = 0; i < sourceClusters.size(); ++i) {
        SCOPED_TRACE(i);
        size_t a = size_t(sourceClusters[i] - 2) * copyShare, b = size_t(copyClusters[i] - 2) * copyShare;
        ASSERT_LE(b + copyShare, copyCache.size());
        EXPECT_EQ(copyCache.substr(b, copyShare), sourceCache.substr(a, copyShare));
    }
    (void)copy->Unmount(1);
    for (const char *image : {"src.img", "big.img"})
        EXPECT_EQ(Findings(Image(image)), "") << image;
}

// Only audio clusters have waveform bytes: a folder tree copy with the wave
// map records the clusters of the AUDIO folder's recordings and none of a
// USER file's, whichever of the two folders stands first in the root.
TEST_F(CopyTest, TheWaveMapFollowsTheAudioFolderWhereverItStands)
{
    for (const std::vector<const char *> &order :
         {std::vector<const char *>{"\\AUDIO", "\\USER"}, std::vector<const char *>{"\\USER", "\\AUDIO"}}) {
        SCOPED_TRACE(order[0]);
        ASSERT_EQ(fs->InitializeVolume(kSource, FileSystem::kFormatDisk, 0, 131072, "TAKES", nullptr, 0, 0, 4), 0);
        ASSERT_EQ(fs->InitializeVolume(kBig, FileSystem::kFormatDisk, 0, 131072, "COPY", nullptr, 0, 0, 4), 0);
        FileVolume *v = fs->Volume(kSource), *d = fs->Volume(kBig);
        for (const char *folder : order)
            ASSERT_EQ(v->CreateDir(folder, 0x10, false), 0) << folder;
        ASSERT_NO_FATAL_FAILURE(Record(v, 1, 3, 31));
        ASSERT_NO_FATAL_FAILURE(WriteNative(kSource, "/USER/NOTE.TXT", Random(300000, 32)));
        ASSERT_EQ(v->Update(1), 0);
        const std::vector<uint32_t> audio = AudioClusters(v);
        ASSERT_EQ(audio.size(), 3u);
        std::set<uint32_t> note;
        {
            DirMatch match;
            ASSERT_EQ(v->InitFindFirst(&match, "/USER/NOTE.TXT", 1), 0);
            DirEntry *e = match.FindFirst(0);
            ASSERT_NE(e, nullptr);
            FAT *fat = v->GetFAT();
            for (uint32_t c = match.Dir()->FirstCluster(e); fat->IsValidCluster(c); c = fat->NextCluster(c))
                note.insert(c);
            ASSERT_FALSE(note.empty());
        }

        fs->EmptyVolumeWaveData();
        ASSERT_EQ(v->RootDir()->CopyDir(d->RootDir(), nullptr, 1), 0);
        std::set<uint32_t> mapped;
        for (auto *node = fs->VolumeWaveData().peekHead(); node; node = fs->VolumeWaveData().next(node))
            mapped.insert(node->srcClusterID());
        fs->EmptyVolumeWaveData();
        for (uint32_t c : audio)
            EXPECT_TRUE(mapped.count(c)) << "audio cluster " << c << " has no wave map pair";
        for (uint32_t c : note)
            EXPECT_FALSE(mapped.count(c)) << "user cluster " << c << " is in the wave map";
        ASSERT_EQ(d->Unmount(1), 0);
        ASSERT_EQ(v->Unmount(1), 0);
    }
}

TEST_F(CopyTest, AVolumeCopyOntoTooSmallADiskWritesNothing)
{
    for (int i = 0; i < 5; ++i)
        WriteNative(kSource, "/USER/PART" + std::to_string(i) + ".BIN", Random(4u << 20, unsigned(40 + i)));
    ASSERT_NE(fs->ResetVolume(kTiny, DeviceID(kTinyPath), -1, 0), nullptr);
    std::string before = morva::test::ReadFile(Image("tiny.img"));
    morva::test::LogCapture log;
    EXPECT_EQ(fs->CopyVolume(kSource, kTiny, nullptr, 0), err::DiskFull);
    EXPECT_EQ(morva::test::ReadFile(Image("tiny.img")), before);
    EXPECT_FALSE(fs->Volume(kSource)->IsMounted());
    EXPECT_FALSE(fs->Volume(kTiny)->IsMounted());
    // The same volume, or a volume that is not a native audio volume.
    EXPECT_EQ(fs->CopyVolume(kSource, kSource, nullptr, 0), err::FormatError);
    EXPECT_EQ(fs->CopyVolume(kSource, kHost, nullptr, 0), err::NoVolume);
}

namespace {

// Removes an entry the first time the copy reports a batch, as another task
// could while the copy lets the semaphore go.
class RemoveOnFirstBatch : public ProgressReporter {
public:
    RemoveOnFirstBatch(Directory *dir, DirEntry *e) : dir(dir), entry(e) {}
    using ProgressReporter::Report;
    err::Code Report(unsigned long, long long) override
    {
        if (entry) {
            (void)dir->RemoveEntry(entry, 0);
            entry = nullptr;
        }
        return err::NoError;
    }

private:
    Directory *dir;
    DirEntry *entry;
};

struct Found {
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
};

Found Find(FileVolume *v, const char *path)
{
    static DirMatch match;  // the folder stays the volume's own
    Found f;
    if (v->InitFindFirst(&match, path, 1) == 0 && match.Dir()) {
        f.dir = match.Dir();
        f.entry = match.FindFirst(0);
    }
    return f;
}

}  // namespace

TEST_F(CopyTest, ClusterCopiesOfRangesAndTheirFailures)
{
    FileVolume *v = fs->Volume(kSource);
    const unsigned long C = v->BytesPerCluster();
    const std::string bytes = Random(C * 20 + 5, 9);
    WriteNative(kSource, "/USER/SOURCE.BIN", bytes, false);
    ASSERT_EQ(v->CreateFile("/USER/RANGE.BIN", 0), 0);
    Found src = Find(v, "/USER/SOURCE.BIN"), dst = Find(v, "/USER/RANGE.BIN");
    ASSERT_TRUE(src.entry && dst.entry);

    // A range inside the second cluster copies that whole cluster; the
    // size is the range's.
    struct Row {
        long long start, length;
        size_t firstByte;  // where the copy's bytes begin in the source
    } rows[] = {
        {(long long)C + 10, 20, C}, {0, (long long)bytes.size(), 0}, {(long long)C * 19, (long long)C + 5, C * 19}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.start);
        ASSERT_EQ(dst.dir->CopyEntry(dst.entry, src.dir, src.entry, row.start, row.length, nullptr, 0, 0), 0);
        ASSERT_EQ(v->Update(1), 0);
        EXPECT_EQ(ReadNative(kSource, "/USER/RANGE.BIN"), bytes.substr(row.firstByte, size_t(row.length)));
        dst = Find(v, "/USER/RANGE.BIN");
        ASSERT_TRUE(dst.entry);
    }
    // Onto itself: refused before the source's chain is touched.
    src = Find(v, "/USER/SOURCE.BIN");
    EXPECT_EQ(src.dir->CopyEntry(src.entry, src.dir, src.entry, 0, bytes.size(), nullptr, 0, 0),
              err::DuplicateFilename);
    EXPECT_EQ(ReadNative(kSource, "/USER/SOURCE.BIN"), bytes);

    // The destination goes away between two batches: 19, and the copy
    // writes nothing more into it.
    dst = Find(v, "/USER/RANGE.BIN");
    src = Find(v, "/USER/SOURCE.BIN");
    RemoveOnFirstBatch remover(dst.dir, dst.entry);
    EXPECT_EQ(dst.dir->CopyEntry(dst.entry, src.dir, src.entry, 0, bytes.size(), &remover, 0, 0), err::FileWriteError);
    EXPECT_EQ(v->FileSize("/USER/RANGE.BIN"), -1);

    // A disk that fills up: 33, and the size covers only what arrived.
    ASSERT_NO_FATAL_FAILURE(FormatAudio(kNative, "SMALL"));
    FileVolume *t = fs->Volume(kNative);
    // All but 16 MiB of the volume taken by one file.
    const long long room = 16ll << 20, freeBytes = (long long)t->FreeBytes();
    ASSERT_GT(freeBytes, room);
    ASSERT_EQ(t->ReserveFile("\\USER\\FILL.BIN", (freeBytes - room) / (long long)C * (long long)C), 0);
    const std::string big = Random(24u << 20, 10);
    WriteNative(kSource, "/USER/BIG.BIN", big, false);
    ASSERT_EQ(t->CreateFile("/USER/PART.BIN", 0), 0);
    Found from = Find(v, "/USER/BIG.BIN"), part = Find(t, "/USER/PART.BIN");
    ASSERT_TRUE(from.entry && part.entry);
    EXPECT_EQ(part.dir->CopyEntry(part.entry, from.dir, from.entry, 0, big.size(), nullptr, 0, 0), err::DiskFull);
    part = Find(t, "/USER/PART.BIN");
    ASSERT_TRUE(part.entry);
    const uint32_t size = part.entry->Size();
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, big.size());
    EXPECT_EQ(size % C, 0u);
    EXPECT_LE(uint64_t(size), uint64_t(t->GetFAT()->ChainCount(part.dir->FirstCluster(part.entry))) * C);
    ASSERT_EQ(t->Update(1), 0);
    EXPECT_TRUE(ReadNative(kNative, "/USER/PART.BIN") == big.substr(0, size));
}

TEST_F(CopyTest, NetworkTransfersMoveAClusterACall)
{
    FileVolume *v = fs->Volume(kSource);
    const unsigned long C = v->BytesPerCluster();
    const std::string bytes = Random(C * 3, 12);
    ASSERT_EQ(v->CreateFile("/USER/NET.BIN", 0x20), 0);
    Found f = Find(v, "/USER/NET.BIN");
    ASSERT_TRUE(f.entry);
    std::vector<unsigned char> buffer(C);
    morva::test::LogCapture log;
    for (int block = 0; block < 3; ++block) {
        std::memcpy(buffer.data(), bytes.data() + size_t(block) * C, C);
        ASSERT_EQ(f.dir->NetWriteEntry(buffer.data(), f.dir, f.entry, block, 2), 0) << block;
    }
    EXPECT_EQ(log.Count("Opened the file"), 1);
    EXPECT_EQ(log.Count("Closed the file"), 1);
    EXPECT_EQ(f.entry->Attrib(), 0);
    ASSERT_EQ(v->Update(1), 0);
    EXPECT_EQ(ReadNative(kSource, "/USER/NET.BIN"), bytes);
    std::string back;
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(f.dir->NetReadEntry(buffer.data(), f.dir, f.entry, block, 2), 0) << block;
        back.append(reinterpret_cast<char *>(buffer.data()), C);
    }
    EXPECT_TRUE(back == bytes);
    // A block after the first without an open file is refused.
    EXPECT_NE(f.dir->NetReadEntry(buffer.data(), f.dir, f.entry, 1, 2), 0);
    EXPECT_EQ(log.Count("Could not open the file"), 1);
}

namespace {

// Unmounts a volume by force the first time the copy reports a batch (or
// a file's end), as a dialog could while the copy lets the semaphore go.
class UnmountOnFirstBatch : public ProgressReporter {
public:
    // skipEnds: file ends (-1) passed over before the unmount.
    explicit UnmountOnFirstBatch(FileVolume *v, int skipEnds = 0) : volume(v), skip(skipEnds) {}
    using ProgressReporter::Report;
    err::Code Report(unsigned long, long long) override
    {
        Unmount();
        return err::NoError;
    }
    // A file copy reports only its start (-2) and end (-1).
    err::Code Report(const char *, unsigned long, int code) override
    {
        if (code == -1 && skip-- <= 0)
            Unmount();
        return err::NoError;
    }

private:
    void Unmount()
    {
        if (volume)
            (void)volume->Unmount(1);
        volume = nullptr;
    }
    FileVolume *volume;
    int skip;
};

}  // namespace

TEST_F(CopyTest, AVolumeUnmountedDuringACopyEndsItWithoutTouchingItsFolders)
{
    FileVolume *v = fs->Volume(kSource);
    const std::string bytes = Random(v->BytesPerCluster() * 20, 13);
    WriteNative(kSource, "/USER/SOURCE.BIN", bytes, false);
    ASSERT_EQ(v->CreateFile("/USER/TARGET.BIN", 0), 0);
    Found src = Find(v, "/USER/SOURCE.BIN"), dst = Find(v, "/USER/TARGET.BIN");
    ASSERT_TRUE(src.entry && dst.entry);
    UnmountOnFirstBatch unmount(v);
    EXPECT_EQ(dst.dir->CopyEntry(dst.entry, src.dir, src.entry, 0, bytes.size(), &unmount, 0, 0), err::FileWriteError);
    EXPECT_FALSE(v->IsMounted());
    // The source is as it was on the disk.
    EXPECT_TRUE(ReadNative(kSource, "/USER/SOURCE.BIN") == bytes);

    // A tree copy whose source goes the same way after its first file
    // (the folder's own creation reports an end first).
    ASSERT_EQ(v->CreateDir("/USER/TREE", 0x10, false), 0);
    WriteNative(kSource, "/USER/TREE/ONE.BIN", bytes, false);
    WriteNative(kSource, "/USER/TREE/TWO.BIN", bytes, false);
    UnmountOnFirstBatch again(v, 1);
    EXPECT_EQ(fs->CopyDir(HostPath("tree").c_str(), "1:/USER/TREE", true, false, &again), err::FileWriteError);
    EXPECT_FALSE(v->IsMounted());
    EXPECT_FALSE(fs_::exists(Host("tree/TWO.BIN")));
}

TEST_F(CopyTest, EntryCopiesThroughOpenFilesOntoAnInterchangeDisk)
{
    ASSERT_EQ(fs->InitializeVolume(kNative, FileSystem::kFormatDisk, 1, 32768, "SWAP", nullptr, -1, 1, 1), 0);
    FileVolume *t = fs->Volume(kNative);
    ASSERT_FALSE(t->IsAudioVolume());
    FileVolume *v = fs->Volume(kSource);
    const std::string bytes = Random(300001, 14);
    WriteNative(kSource, "/USER/TAKE.BIN", bytes, false);
    morva::test::WriteFile(Host("in.bin"), bytes);
    ASSERT_EQ(t->CreateFile("/GIVEN.BIN", 0), 0);
    ASSERT_EQ(t->CreateFile("/FROMHOST.BIN", 0), 0);
    Found src = Find(v, "/USER/TAKE.BIN"), given = Find(t, "/GIVEN.BIN"), host = Find(t, "/FROMHOST.BIN");
    ASSERT_TRUE(src.entry && given.entry && host.entry);
    Directory *root = t->RootDir();

    // Into a given entry, into a new entry of the source's name, and in
    // from a host path: each through open files of the two volumes.
    EXPECT_EQ(given.dir->CopyEntry(given.entry, src.dir, src.entry, nullptr), 0);
    EXPECT_EQ(root->CopyEntry(src.dir, src.entry, nullptr), 0);
    std::vector<unsigned char> buffer(4096);
    EXPECT_EQ(
        host.dir->CopyEntry(host.entry, Host("in.bin").c_str(), buffer.data(), int(buffer.size()), false, nullptr), 0);
    EXPECT_EQ(
        host.dir->CopyAudioEntry(host.entry, Host("in.bin").c_str(), buffer.data(), int(buffer.size()), false, nullptr),
        0);
    ASSERT_EQ(t->Update(1), 0);
    for (const char *name : {"/GIVEN.BIN", "/TAKE.BIN", "/FROMHOST.BIN"})
        EXPECT_TRUE(ReadNative(kNative, name) == bytes) << name;
    // A host path that is not there: the open error, nothing written.
    EXPECT_NE(
        host.dir->CopyEntry(host.entry, Host("missing.bin").c_str(), buffer.data(), int(buffer.size()), false, nullptr),
        0);
    EXPECT_TRUE(ReadNative(kNative, "/FROMHOST.BIN") == bytes);
    (void)t->Unmount(0);
    int status = 0;
    std::string fsck = Fsck(Image("native.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

namespace {

// When the copy starts, another task asks for the file system semaphore (as
// the engine does for a recording's next cluster); it notes whether it got
// in while the copy still ran.
class AnotherTaskWaits : public ProgressReporter {
public:
    using ProgressReporter::Report;
    err::Code Report(const char *, unsigned long, int code) override { return Started(code); }
    err::Code Report(const DirEntry *, int code) override { return Started(code); }
    // The copy returned: the task is let finish.
    void CopyEnded()
    {
        ended = true;
        if (task.joinable())
            task.join();
    }
    bool waited = false;
    std::atomic<bool> gotInDuringCopy{false};

private:
    err::Code Started(int code)
    {
        if (code != -2 || task.joinable())
            return err::NoError;
        task = std::thread([this] {
            RTXSemaphoreBlock hold(FileSystem::SyncSem());
            gotInDuringCopy = !ended;
        });
        waited = morva::test::WaitUntil([] { return FileSystem::SyncSem()->Waiting() > 0; });
        return err::NoError;
    }
    std::thread task;
    std::atomic<bool> ended{false};
};

}  // namespace

TEST_F(CopyTest, ALongCopyLetsAWaitingTaskIn)
{
    FileVolume *v = fs->Volume(kSource);
    const unsigned long C = v->BytesPerCluster();
    morva::test::WriteFile(Host("long.bin"), Random(C * 40, 15));
    ASSERT_EQ(v->CreateDir("/USER/SMALL", 0x10, false), 0);
    ASSERT_EQ(v->CreateDir("/USER/SMALLCPY", 0x10, false), 0);
    for (int i = 0; i < 24; ++i)
        WriteNative(kSource, "/USER/SMALL/F" + std::to_string(i) + ".BIN", Random(C / 2, unsigned(100 + i)), false);
    ASSERT_EQ(v->Update(1), 0);

    struct Row {
        const char *name;
        std::function<int(ProgressReporter *)> copy;
    } rows[] = {
        {"one file of 40 clusters",
         [&](ProgressReporter *r) {
             return fs->CopyFile("1:/USER/LONG.BIN", HostPath("long.bin").c_str(), true, false, r);
         }},
        {"a folder of 24 small files to the host",
         [&](ProgressReporter *r) { return fs->CopyDir(HostPath("small").c_str(), "1:/USER/SMALL", true, false, r); }},
        {"a folder of 24 small files cluster to cluster",
         [&](ProgressReporter *r) {
             DirMatch from, to;
             if (v->InitFindFirst(&from, "/USER/SMALL/*.*", 0x80) != 0 ||
                 v->InitFindFirst(&to, "/USER/SMALLCPY/*.*", 0x80) != 0 || !from.Dir() || !to.Dir())
                 return -1;
             return int(from.Dir()->CopyDir(to.Dir(), r, 0));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AnotherTaskWaits reporter;
        EXPECT_EQ(row.copy(&reporter), 0);
        reporter.CopyEnded();
        EXPECT_TRUE(reporter.waited);
        EXPECT_TRUE(reporter.gotInDuringCopy);
    }
    EXPECT_EQ(ReadNative(kSource, "/USER/SMALLCPY/F23.BIN"), ReadNative(kSource, "/USER/SMALL/F23.BIN"));
}

TEST_F(CopyTest, ASourceWhoseChainEndsBeforeItsSizeGivesNoLongerCopy)
{
    FileVolume *v = fs->Volume(kSource);
    const unsigned long C = v->BytesPerCluster();
    const std::string bytes = Random(C * 3, 16);
    // Sizes the entries claim against the chains they have: three clusters
    // claiming six, and a size without any chain.
    struct Row {
        const char *name;
        std::string written;
        uint32_t claimed;
        uint32_t kept;  // the copy's size afterwards
    } rows[] = {
        {"/USER/SHORT.BIN", bytes, uint32_t(C * 6), uint32_t(C * 3)},
        {"/USER/NOCHAIN.BIN", "", uint32_t(C + 7), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WriteNative(kSource, row.name, row.written, false);
        Found src = Find(v, row.name);
        ASSERT_TRUE(src.entry);
        src.entry->Size(row.claimed);
        src.dir->SetDirty(src.entry);
        ASSERT_EQ(v->CreateFile("/USER/COPY.BIN", 0), 0);
        Found dst = Find(v, "/USER/COPY.BIN");
        src = Find(v, row.name);
        ASSERT_TRUE(src.entry && dst.entry);
        EXPECT_EQ(dst.dir->CopyEntry(dst.entry, src.dir, src.entry, 0, row.claimed, nullptr, 0, 0), err::FileReadError);
        dst = Find(v, "/USER/COPY.BIN");
        ASSERT_TRUE(dst.entry);
        EXPECT_EQ(dst.entry->Size(), row.kept);
        const uint32_t first = dst.dir->FirstCluster(dst.entry);
        EXPECT_LE(uint64_t(dst.entry->Size()), first ? uint64_t(v->GetFAT()->ChainCount(first)) * C : 0);
        ASSERT_EQ(v->Update(1), 0);
        EXPECT_TRUE(ReadNative(kSource, "/USER/COPY.BIN") == row.written);
        ASSERT_EQ(v->RemoveFile("/USER/COPY.BIN"), 0);
    }
}

TEST_F(CopyTest, AFolderCopyOntoALinkReplacesTheLinkNotWhatItNames)
{
    FileVolume *v = fs->Volume(kSource);
    ASSERT_EQ(v->CreateDir("/USER/TREE", 0x10, false), 0);
    const std::string bytes = Random(5000, 17);
    WriteNative(kSource, "/USER/TREE/ONE.BIN", bytes, false);
    // The destination's name is a link to a folder elsewhere on the host.
    platform::MakeFolders(Host("elsewhere"));
    morva::test::WriteFile(Host("elsewhere/keep.txt"), "kept");
    fs_::create_directory_symlink(Host("elsewhere"), Host("linked"));
    EXPECT_EQ(fs->CopyDir(HostPath("linked").c_str(), "1:/USER/TREE", true, false, nullptr), 0);
    EXPECT_EQ(morva::test::ReadFile(Host("elsewhere/keep.txt")), "kept");
    EXPECT_FALSE(fs_::is_symlink(Host("linked")));
    EXPECT_TRUE(morva::test::ReadFile(Host("linked/ONE.BIN")) == bytes);
    EXPECT_FALSE(fs_::exists(Host("elsewhere/ONE.BIN")));
}

TEST_F(CopyTest, HostNamesThatWouldLeaveANativeFolderAreNotCopied)
{
    const std::string old = "the file that was here";
    WriteNative(kSource, "/USER/KEEP.BIN", old);
    WriteNative(kSource, "/USER/OTHER.BIN", old);
    // Names that are plain on the host but separators, parent folders or
    // wildcards on the recording disk.
    platform::MakeFolders(Host("incoming"));
    const std::string good = Random(3000, 18);
    morva::test::WriteFile(Host("incoming/good.bin"), good);
    for (const char *name : {"..\\KEEP.BIN", "..\\..\\EVIL.BIN", "*.BIN", "OTHER?.BIN"})
        morva::test::WriteFile(Host(std::string("incoming/") + name), "intruder");
    morva::test::LogCapture log;
    EXPECT_EQ(fs->CopyDir("1:/USER/IN", HostPath("incoming").c_str(), true, false, nullptr), err::InvalidCluster);
    EXPECT_EQ(log.Count("Skipping "), 4) << log.Text();
    EXPECT_EQ(ReadNative(kSource, "/USER/KEEP.BIN"), old);
    EXPECT_EQ(ReadNative(kSource, "/USER/OTHER.BIN"), old);
    EXPECT_EQ(ReadNative(kSource, "/EVIL.BIN"), "<missing>");
    EXPECT_TRUE(ReadNative(kSource, "/USER/IN/good.bin") == good);
    // Host to host the same names are ordinary files.
    EXPECT_EQ(fs->CopyDir(HostPath("again").c_str(), HostPath("incoming").c_str(), true, false, nullptr), 0);
    EXPECT_EQ(morva::test::ReadFile(Host("again/..\\KEEP.BIN")), "intruder");
}

namespace {

// Takes the volume down and up again the first time the copy lets others
// in, as a format or a disk swap on another task could: the copy's folders
// are gone though the volume is mounted once more.
class RemountOnFirstBatch : public ProgressReporter {
public:
    explicit RemountOnFirstBatch(FileVolume *v) : volume(v) {}
    using ProgressReporter::Report;
    err::Code Report(unsigned long, long long) override
    {
        if (volume) {
            (void)volume->Unmount(1);
            remounted = volume->Mount(0) == 0;
            volume = nullptr;
        }
        return err::NoError;
    }
    bool remounted = false;

private:
    FileVolume *volume;
};

// Another task that asks for the file system semaphore when the copy
// starts and, once let in, takes the volume down and up again.
class RemountWhenLetIn : public ProgressReporter {
public:
    explicit RemountWhenLetIn(FileVolume *v) : volume(v) {}
    using ProgressReporter::Report;
    err::Code Report(const char *, unsigned long, int code) override
    {
        if (code == -2 && !task.joinable()) {
            task = std::thread([this] {
                RTXSemaphoreBlock hold(FileSystem::SyncSem());
                (void)volume->Unmount(1);
                remounted = volume->Mount(0) == 0;
            });
            morva::test::WaitUntil([] { return FileSystem::SyncSem()->Waiting() > 0; });
        }
        return err::NoError;
    }
    void Join()
    {
        if (task.joinable())
            task.join();
    }
    std::atomic<bool> remounted{false};

private:
    FileVolume *volume;
    std::thread task;
};

}  // namespace

TEST_F(CopyTest, AVolumeRemountedDuringACopyEndsItWithoutTouchingItsOldFolders)
{
    FileVolume *v = fs->Volume(kSource);
    const std::string bytes = Random(v->BytesPerCluster() * 20, 20);
    WriteNative(kSource, "/USER/SOURCE.BIN", bytes, false);
    ASSERT_EQ(v->CreateFile("/USER/TARGET.BIN", 0), 0);
    ASSERT_EQ(v->Update(1), 0);

    // Cluster to cluster.
    {
        Found src = Find(v, "/USER/SOURCE.BIN"), dst = Find(v, "/USER/TARGET.BIN");
        ASSERT_TRUE(src.entry && dst.entry);
        RemountOnFirstBatch remount(v);
        EXPECT_EQ(dst.dir->CopyEntry(dst.entry, src.dir, src.entry, 0, bytes.size(), &remount, 0, 0),
                  err::FileWriteError);
        EXPECT_TRUE(remount.remounted);
        EXPECT_TRUE(ReadNative(kSource, "/USER/SOURCE.BIN") == bytes);
    }

    // Through open files, host to native and a native folder to the host:
    // another task remounts the disk when the copy first lets it in.
    morva::test::WriteFile(Host("in.bin"), bytes);
    ASSERT_EQ(v->CreateDir("/USER/TREE", 0x10, false), 0);
    WriteNative(kSource, "/USER/TREE/ONE.BIN", bytes, false);
    WriteNative(kSource, "/USER/TREE/TWO.BIN", bytes, false);
    ASSERT_EQ(v->Update(1), 0);
    struct Row {
        const char *name;
        std::function<int(ProgressReporter *)> copy;
    } rows[] = {
        {"a file host to native",
         [&](ProgressReporter *r) {
             return fs->CopyFile("1:/USER/COPY.BIN", HostPath("in.bin").c_str(), true, false, r);
         }},
        {"a native folder to the host",
         [&](ProgressReporter *r) { return fs->CopyDir(HostPath("tree").c_str(), "1:/USER/TREE", true, false, r); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RemountWhenLetIn remounter(v);
        EXPECT_EQ(row.copy(&remounter), err::FileWriteError);
        remounter.Join();
        EXPECT_TRUE(remounter.remounted);
        EXPECT_EQ(v->FileSize("/USER/COPY.BIN"), -1);
        EXPECT_FALSE(fs_::exists(Host("tree/TWO.BIN")));
        EXPECT_TRUE(ReadNative(kSource, "/USER/TREE/TWO.BIN") == bytes);
    }
}

TEST_F(CopyTest, AVolumeCopyOntoAnotherSlotOfItsOwnDiskIsRefused)
{
    WriteNative(kSource, "/USER/KEEP.BIN", Random(200000, 21));
    ASSERT_EQ(fs->Volume(kSource)->Update(1), 0);
    constexpr int kSameDisk = 4;
    ASSERT_NE(fs->ResetVolume(kSameDisk, DeviceID(kSourcePath), -1, 0), nullptr);
    ASSERT_TRUE(fs->Volume(kSameDisk)->IsAudioVolume());
    (void)fs->Volume(kSource)->Unmount(0);
    // The disk's start: partition, boot sector, tables and root folder.
    auto head = [&] {
        std::ifstream in(Image("src.img"), std::ios::binary);
        std::string bytes(8u << 20, '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    };
    const std::string before = head();
    EXPECT_EQ(fs->CopyVolume(kSource, kSameDisk, nullptr, 0), err::FormatError);
    EXPECT_TRUE(head() == before);
    EXPECT_TRUE(ReadNative(kSource, "/USER/KEEP.BIN") == Random(200000, 21));
}

namespace {

// Another task that, let in while the copy runs, removes the source file.
class RemoveSourceWhenLetIn : public ProgressReporter {
public:
    explicit RemoveSourceWhenLetIn(std::string path) : path(std::move(path)) {}
    using ProgressReporter::Report;
    err::Code Report(const char *, unsigned long, int code) override
    {
        if (code == -2 && !task.joinable()) {
            task = std::thread([this] {
                RTXSemaphoreBlock hold(FileSystem::SyncSem());
                removed = fs_::remove(path);
            });
            morva::test::WaitUntil([] { return FileSystem::SyncSem()->Waiting() > 0; });
        }
        return err::NoError;
    }
    void Join()
    {
        if (task.joinable())
            task.join();
    }
    std::atomic<bool> removed{false};

private:
    std::string path;
    std::thread task;
};

}  // namespace

TEST_F(CopyTest, ASourceRemovedWhileOthersAreInEndsTheCopy)
{
    FileVolume *v = fs->Volume(kSource);
    morva::test::WriteFile(Host("going.bin"), Random(v->BytesPerCluster() * 40, 22));
    RemoveSourceWhenLetIn remover(Host("going.bin"));
    EXPECT_EQ(fs->CopyFile("1:/USER/GONE.BIN", HostPath("going.bin").c_str(), true, false, &remover),
              err::FileWriteError);
    remover.Join();
    EXPECT_TRUE(remover.removed);
    EXPECT_EQ(v->FileSize("/USER/GONE.BIN"), -1);
    EXPECT_EQ(v->FileSize("/USER/~CPY0000.TMP"), -1);
    int status = 0;
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(0);
    std::string fsck = Fsck(Image("src.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

namespace {

// A damaged disk whose folders loop: \USER\SUB lists "BACK", whose first
// cluster is \USER's. A folder copy to the host and a cluster-to-cluster
// folder copy each end with 28 and a log line, having copied the rest and
// nothing of the looping branch.
TEST_F(CopyTest, FolderLoopEndsWithInvalidCluster)
{
    FileVolume *v = fs->Volume(kSource);
    ASSERT_EQ(v->CreateDir("\\USER\\SUB", 0, false), 0);
    const std::string take = Random(5000, 61);
    WriteNative(kSource, "/USER/SUB/TAKE.BIN", take, false);
    ASSERT_EQ(v->CreateDir("\\USER\\COPY", 0, false), 0);
    {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        DirMatch match;
        ASSERT_EQ(v->InitFindFirst(&match, "/USER/SUB/*.*", 0x80), 0);
        Directory *sub = match.Dir();
        ASSERT_NE(sub, nullptr);
        DirEntry *user = v->FindFile("\\USER", 0x20);
        ASSERT_NE(user, nullptr);
        uint32_t userCluster = v->GetFAT()->FirstCluster(user);
        DirEntry *back = sub->CreateEntry("BACK", "", DirEntry::kSubdir, 0);
        ASSERT_NE(back, nullptr);
        sub->FirstCluster(back, userCluster);
        sub->SetDirty(back);
        ASSERT_EQ(v->Update(1), 0);
    }
    morva::test::LogCapture log;
    EXPECT_EQ(fs->CopyDir(HostPath("looped").c_str(), "1:/USER/SUB", true, false, nullptr), err::InvalidCluster);
    EXPECT_GE(log.Count("folder loop"), 1) << log.Text();
    EXPECT_TRUE(morva::test::ReadFile(Host("looped/TAKE.BIN")) == take);
    // BACK is \USER once, whose SUB leads back into the walk: not copied.
    EXPECT_FALSE(fs_::exists(Host("looped/BACK/SUB")));
    size_t folders = 0;
    for (auto it = fs_::recursive_directory_iterator(Host("looped")); it != fs_::recursive_directory_iterator(); ++it)
        folders += it->is_directory() ? 1 : 0;
    EXPECT_LE(folders, 3u);

    DirMatch from, to;
    ASSERT_EQ(v->InitFindFirst(&from, "/USER/SUB/*.*", 0x80), 0);
    ASSERT_EQ(v->InitFindFirst(&to, "/USER/COPY/*.*", 0x80), 0);
    EXPECT_EQ(from.Dir()->CopyDir(to.Dir(), nullptr, 0), err::InvalidCluster);
    ASSERT_EQ(v->Update(1), 0);
    EXPECT_TRUE(ReadNative(kSource, "/USER/COPY/TAKE.BIN") == take);
}

}  // namespace

namespace {

// After copies onto a metacluster volume, the free count the volume keeps
// (FSInfo) is the table's. fsck.fat reads whole-metacluster allocation as
// chains longer than their files and, having truncated them in its own
// count, reports the free count short by exactly the clusters it would
// release: any other difference, or any other line, is a fault.
TEST_F(CopyTest, FreeCountFollowsCopiesOntoAMetaclusterVolume)
{
    struct Row {
        const char *name;
        size_t size;
    } rows[] = {{"100 B", 100}, {"1 MB", 1000000}, {"128 KiB + 1", 131073}};
    unsigned seed = 70;
    const uint64_t C = 32768, M = 4;  // real cluster bytes, clusters per metacluster
    uint64_t released = 0;            // what fsck's truncations would free
    for (const Row &row : rows) {
        uint64_t needed = (row.size + C - 1) / C;
        released += (needed + M - 1) / M * M - needed;
        SCOPED_TRACE(row.name);
        morva::test::WriteFile(Host("in.bin"), Random(row.size, seed));
        std::string name = "1:/USER/F" + std::to_string(seed++) + ".BIN";
        ASSERT_EQ(fs->CopyFile(name.c_str(), HostPath("in.bin").c_str(), false, false, nullptr), 0);
    }
    (void)fs->Volume(kSource)->Unmount(0);
    int status = 0;
    std::string fsck = Fsck(Image("src.img"), &status);
    std::istringstream lines(fsck);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    std::string left;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string &l = all[i];
        if (i + 1 < all.size() && all[i + 1].find("cluster chain length is >") != std::string::npos) {
            i += 2;  // the file, its chain line and "Truncating file"
            continue;
        }
        unsigned long kept = 0, really = 0;
        if (std::sscanf(l.c_str(), "Free cluster summary wrong (%lu vs. really %lu)", &kept, &really) == 2) {
            EXPECT_EQ(really - kept, released) << l;
            ++i;  // "Auto-correcting."
            continue;
        }
        if (l.empty() || l.rfind("fsck.fat ", 0) == 0 || l.rfind("Leaving filesystem", 0) == 0 ||
            l.find(" files, ") != std::string::npos)
            continue;
        left += l + "\n";
    }
    EXPECT_EQ(left, "") << fsck;
}

}  // namespace
