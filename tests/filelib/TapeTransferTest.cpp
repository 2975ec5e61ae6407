// Files and folders of a native volume to and from the simulated tape:
// tar entries judged by GNU tar (a whole folder's files, the empty ones
// included), the batches of a file with a partial tail, a restore that the
// tape cuts short, and whole folders backed up and restored (judged by
// mtools and fsck.fat), also from a blank and a foreign tape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NativeImage.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "platform/Folders.h"
#include "platform/RawScsi.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/ScsiFault.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"

using nativetest::FormatSpec;
using nativetest::TestVolume;

namespace {

constexpr unsigned kDisk = 3;
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";
constexpr uint32_t kCluster = 4096;  // 8 sectors
// 2024-03-15 13:45:58 as a DOS stamp.
constexpr uint32_t kStamp = (uint32_t((2024 - 1980) << 9 | 3 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 29);

std::string Bytes(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('A' + (i * 7 + size_t(seed) * 13 + i / 97) % 26);
    return s;
}

std::string ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TapeTransfer : public ::testing::Test {
protected:
    // The audio volume: FAT16 of 4 KiB clusters on a 64 MB disk.
    virtual FormatSpec VolumeSpec() const
    {
        FormatSpec spec;
        spec.sectors = 64 * 2048;
        spec.kind = BootSector::kFAT16;
        spec.clusterBytes = kCluster;
        spec.metaClusters = 1;
        spec.audio = true;
        spec.label = "TAKES";
        return spec;
    }

    void SetUp() override
    {
        const FormatSpec spec = VolumeSpec();
        setenv("TZ", "UTC", 1);
        tzset();
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/a.img";
        std::ofstream(image).put('\0');
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = "
                                                  << spec.sectors / 2048 << "\ndisk0_bus = 0\ndisk0_target = 0\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        sim::TapeConfig tc;
        tc.folder = home.Path() + "/tape";
        drive = std::make_shared<sim::SimTapeDrive>(tc);
        ASSERT_TRUE(drive->Load());
        sim::DeviceTable::Instance().Register(kTapePath, TapeDevice());

        ASSERT_EQ(FileSystem::Init(), err::NoError);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(kDisk, kDiskPath), 0);
        ASSERT_EQ(storage->SetClusterSize(kDisk, kCluster / 512, 0, 1), 0);
        SCSI::Init();
        SCSI::InitFlag(1);

        // The audio disk: a native volume on the same image, cluster-aligned.
        disk = std::make_unique<DiskDevice>(kDisk, image.c_str());
        disk->Initialize();
        vol = std::make_unique<TestVolume>(kDisk, 0);
        vol->IsAudio(1);
        vol->DeviceID(kDisk, disk.get());
        vol->DriveLetter('3');
        ASSERT_TRUE(nativetest::FormatLikeFormatter(disk.get(), spec));
        ASSERT_EQ(vol->Initialize("TAKES", 512), 0);
        ASSERT_TRUE(vol->IsMounted());
        ASSERT_TRUE(vol->BootSector()->RFSAlignedFlag());

        // The tape in the manager's device table, behind the volume id of
        // the same number.
        ASSERT_EQ(theFileSystem->AddRawDevice(kTapePath), 0);
        for (int id = 0; id < SDevice::kMaxDevices && !tape; ++id)
            if (SDevice *d = theFileSystem->Device(unsigned(id)); d && d->Matches(kTapePath))
                tape = d;
        ASSERT_TRUE(tape && tape->IsTape());
        kTape = tape->ID();
        theFileSystem->Volume(int(kTape))->DeviceID(int(kTape), tape);

        user = MakeFolder(vol->RootDir(), "USER");
        ASSERT_NE(user, nullptr);
    }

    // What the manager's tape device reaches at kTapePath: the drive itself.
    virtual std::shared_ptr<sim::Device> TapeDevice() { return drive; }

    void TearDown() override
    {
        if (theFileSystem && tape) {
            theFileSystem->Volume(int(kTape))->DeviceID(-1, nullptr);
            theFileSystem->RemoveRawDevice(tape);
        }
        folders.clear();
        if (vol)
            (void)vol->Unmount(1);
        vol.reset();
        disk.reset();
        FileSystem::Quit();
        SCSI::Quit();
        storage.reset();
        sim::DeviceTable::Instance().Unregister(kTapePath);
        sim::Unit::Remove();
        cardCount = 1;
        unsetenv("TZ");
        tzset();
    }

    Directory *MakeFolder(Directory *parent, const char *name)
    {
        DirEntry *e = parent->CreateEntry(name, DirEntry::kSubdir);
        if (!e)
            return nullptr;
        auto *d = new Directory(vol.get(), e, parent, 0);
        EXPECT_EQ(d->Initialize(0, 0), 0);
        parent->SetDirty(e);
        EXPECT_EQ(d->Write(), 0);
        EXPECT_EQ(parent->Write(), 0);
        folders.emplace_back(d);
        return d;
    }

    DirEntry *WriteFile(Directory *d, const char *name, const char *ext, const std::string &bytes,
                        uint32_t stamp = kStamp)
    {
        DirEntry *e = d->CreateEntry(name, ext, 0, 0);
        EXPECT_NE(e, nullptr);
        FAT *fat = vol->GetFAT();
        uint32_t last = 0;
        for (size_t off = 0; off < bytes.size(); off += kCluster) {
            std::string block = bytes.substr(off, kCluster);
            block.resize(kCluster, '\0');
            uint32_t c = fat->GrowChain(e, last);
            EXPECT_NE(c, 0u);
            EXPECT_EQ(vol->WriteCluster(block.data(), c), 0);
            last = c;
        }
        e->Size(uint32_t(bytes.size()));
        e->DateTime(stamp);
        d->SetDirty(e);
        return e;
    }

    std::string ReadEntry(Directory *d, const DirEntry *e)
    {
        std::string out;
        FAT *fat = vol->GetFAT();
        std::vector<char> block(kCluster);
        for (uint32_t c = d->FirstCluster(e); out.size() < e->Size() && fat->IsValidCluster(c);
             c = fat->NextCluster(c)) {
            EXPECT_EQ(vol->ReadCluster(block.data(), c), 0);
            out.append(block.data(), kCluster);
        }
        out.resize(std::min<size_t>(out.size(), e->Size()));
        return out;
    }

    DirEntry *Find(Directory *d, const char *pattern)
    {
        DirEntry wanted{};
        wanted.Pattern(pattern);
        return d->FindEntry(wanted.Name(), 1);
    }

    // Every plain file of a folder: name, bytes and stamp.
    std::vector<std::string> Listing(Directory *d)
    {
        std::vector<std::string> files;
        for (int i = 0; i < d->EntryCount(); ++i) {
            DirEntry *e = d->Entry(i);
            if (e && !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir() && !e->IsVolume())
                files.push_back(e->GetFilename() + " " + std::to_string(e->DateTime()) + " " + ReadEntry(d, e));
        }
        return files;
    }

    void Rewind() { ASSERT_EQ(tape->RewindTape(0), 0); }

    morva::test::ScopedUnitHome home;
    std::string image;
    std::shared_ptr<sim::SimTapeDrive> drive;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<DiskDevice> disk;
    std::unique_ptr<TestVolume> vol;
    SDevice *tape = nullptr;  // the manager's
    unsigned kTape = 0;
    std::vector<std::unique_ptr<Directory>> folders;
    Directory *user = nullptr;
};

TEST_F(TapeTransfer, TarEntriesListWithGnuTarAndRestoreWithTheirStamps)
{
    const std::string song = Bytes(1000, 1), take = Bytes(9000, 2);
    DirEntry *e = WriteFile(user, "SONG", "TXT", song);
    DirEntry *f = WriteFile(user, "TAKE1", "WAV", take, kStamp - 2);
    for (DirEntry *x : {e, f}) {
        TarHeader h;
        h.Update(x, 1);
        ASSERT_EQ(h.Backup(int(kTape), user, x, 0, x->Size(), nullptr, 1), 0);
    }
    unsigned char zeros[1024] = {};
    ASSERT_EQ(theFileSystem->WriteTapeBuffer(int(kTape), zeros, 2), 0);
    EXPECT_EQ(drive->EndOfData(0), 1u + 2 + 1 + 18 + 2);

    int status = -1;
    std::string part = drive->PartitionPath(0);
    std::string list = nativetest::Run("TZ=UTC tar -tvf '" + part + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_NE(list.find("-rwxrwxrwt 0/0            1000 2024-03-15 13:45 song.txt"), std::string::npos) << list;
    EXPECT_NE(list.find(" 9000 2024-03-15 13:45 take1.wav"), std::string::npos) << list;
    EXPECT_EQ(nativetest::Run("tar -xOf '" + part + "' song.txt", &status), song);
    EXPECT_EQ(nativetest::Run("tar -xOf '" + part + "' take1.wav", &status), take);

    // Back into the emptied folder.
    ASSERT_EQ(user->RemoveEntry(e, 1), 0);
    ASSERT_EQ(user->RemoveEntry(f, 1), 0);
    Rewind();
    for (const char *name : {"SONG.TXT", "TAKE1.WAV"}) {
        TarHeader h;
        ASSERT_EQ(h.Read(int(kTape)), 0);
        ASSERT_TRUE(h.IsValid());
        ASSERT_EQ(h.Restore(int(kTape), user, nullptr), 0) << name;
    }
    TarHeader end;
    ASSERT_EQ(end.Read(int(kTape)), 0);
    EXPECT_TRUE(end.IsBlank());
    DirEntry *s = Find(user, "SONG.TXT");
    DirEntry *t = Find(user, "TAKE1.WAV");
    ASSERT_TRUE(s && t);
    EXPECT_EQ(ReadEntry(user, s), song);
    EXPECT_EQ(ReadEntry(user, t), take);
    EXPECT_EQ(s->DateTime(), kStamp);
    EXPECT_EQ(t->DateTime(), kStamp - 2);
}

// Every plain file of a folder goes to tape as a tar entry, the empty ones
// among them wherever they stand: GNU tar lists each file and extracts each
// byte for byte, and the entries read back make the folder as it was.
TEST_F(TapeTransfer, EveryFileOfAFolderIsOnTheTapeTheEmptyOnesIncluded)
{
    std::mt19937 random(262);
    auto noise = [&random](size_t n) {
        std::string s(n, '\0');
        for (char &c : s)
            c = char(random() & 0xFF);
        return s;
    };
    // (name, extension, bytes): empty files first, between and last, beside
    // sizes at and around the block and cluster edges.
    const struct {
        const char *name, *ext;
        size_t size;
    } files[] = {
        {"EMPTY", "DAT", 0},
        {"ONE", "BIN", 1},
        {"BLOCK", "BIN", 512},
        {"PAST", "BIN", 513},
        {"NOTHING", "TXT", 0},
        {"CLUSTER", "BIN", kCluster},
        {"LONG", "WAV", kCluster * 9 + 700},
        {"LAST", "DAT", 0},
    };
    std::map<std::string, std::string> wanted;  // tar name -> bytes
    for (const auto &f : files) {
        const std::string bytes = noise(f.size);
        WriteFile(user, f.name, f.ext, bytes);
        std::string name = std::string(f.name) + "." + f.ext;
        for (char &c : name)
            c = char(std::tolower((unsigned char)c));
        wanted[name] = bytes;
    }
    ASSERT_EQ(vol->Update(1), 0);
    const std::vector<std::string> before = Listing(user);
    ASSERT_EQ(before.size(), std::size(files));

    // The folder as the tar writer sends it: each plain file in the
    // folder's order, then the two blank blocks that end the archive.
    int sent = 0;
    for (int i = 0; i < user->EntryCount(); ++i) {
        DirEntry *e = user->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir() || e->IsVolume())
            continue;
        TarHeader h;
        h.Update(e, 1);
        ASSERT_EQ(h.Backup(int(kTape), user, e, 0, e->Size(), nullptr, 1), 0) << e->GetFilename();
        ++sent;
    }
    ASSERT_EQ(sent, int(std::size(files)));
    unsigned char zeros[1024] = {};
    ASSERT_EQ(theFileSystem->WriteTapeBuffer(int(kTape), zeros, 2), 0);

    // GNU tar lists every file and gives back every byte.
    const std::string part = drive->PartitionPath(0);
    int status = -1;
    const std::string list = nativetest::Run("tar -tf '" + part + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << list;
    std::set<std::string> listed;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    std::set<std::string> names;
    for (const auto &[name, bytes] : wanted)
        names.insert(name);
    EXPECT_EQ(listed, names) << list;
    const std::string out = home.Path() + "/untarred";
    platform::MakeFolders(out);
    const std::string said = nativetest::Run("tar -xf '" + part + "' -C '" + out + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    for (const auto &[name, bytes] : wanted) {
        EXPECT_TRUE(std::ifstream(out + "/" + name).good()) << name;
        const std::string back = ReadHostFile(out + "/" + name);
        EXPECT_TRUE(back == bytes) << name << ": " << back.size() << " bytes, " << bytes.size() << " sent";
    }

    // Read back from tape into the emptied folder: the same files, bytes
    // and stamps.
    for (const auto &f : files)
        ASSERT_EQ(user->RemoveEntry(Find(user, (std::string(f.name) + "." + f.ext).c_str()), 1), 0) << f.name;
    ASSERT_TRUE(Listing(user).empty());
    Rewind();
    int restored = 0;
    for (;;) {
        TarHeader h;
        ASSERT_EQ(h.Read(int(kTape)), 0);
        if (h.IsBlank())
            break;
        ASSERT_TRUE(h.IsValid()) << restored;
        ASSERT_EQ(h.Restore(int(kTape), user, nullptr), 0) << h.Name();
        ++restored;
    }
    EXPECT_EQ(restored, int(std::size(files)));
    std::vector<std::string> after = Listing(user), expected = before;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);

    // The disk agrees once the folder is written: mtools lists the empty
    // files and reads the others, fsck.fat finds nothing.
    ASSERT_EQ(user->Write(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    folders.clear();
    user = nullptr;
    (void)vol->Unmount(0);
    const std::string dirList = nativetest::Mtools("mdir", image, "-b ::/USER", &status);
    for (const char *empty : {"EMPTY.DAT", "NOTHING.TXT", "LAST.DAT"})
        EXPECT_NE(dirList.find(empty), std::string::npos) << dirList;
    EXPECT_TRUE(nativetest::Mtools("mtype", image, "::/USER/LONG.WAV", &status) == wanted["long.wav"]);
    const std::string image2 = home.Path() + "/part.img";
    nativetest::ExtractPartition(image, image2);
    const std::string fsck = nativetest::Run("fsck.fat -n " + image2, &status);
    EXPECT_EQ(status, 0) << fsck;
}

TEST_F(TapeTransfer, TarNamesThatAreNo83NamesAreSkippedWithTheirData)
{
    const std::string data = Bytes(700, 3);
    DirEntry *e = WriteFile(user, "SONG", "TXT", data);
    struct {
        const char *name;
    } cases[] = {{"../evil.txt"}, {"a/b"}, {"toolongname.txt"}, {"bad*.txt"}};
    for (auto c : cases) {
        TarHeader h;
        h.Update(e, 1);
        h.Name(c.name);
        ASSERT_EQ(h.Backup(int(kTape), user, e, 0, e->Size(), nullptr, 1), 0);
    }
    TarHeader good;
    good.Update(e, 1);
    ASSERT_EQ(good.Backup(int(kTape), user, e, 0, e->Size(), nullptr, 1), 0);
    ASSERT_EQ(user->RemoveEntry(e, 1), 0);
    Rewind();
    morva::test::LogCapture log;
    for (auto c : cases) {
        TarHeader h;
        ASSERT_EQ(h.Read(int(kTape)), 0);
        EXPECT_EQ(h.Restore(int(kTape), user, nullptr), err::DataCorrupted) << c.name;
    }
    EXPECT_EQ(log.Count("Skipping '"), 4);
    TarHeader h;
    ASSERT_EQ(h.Read(int(kTape)), 0);
    ASSERT_EQ(h.Restore(int(kTape), user, nullptr), 0);
    EXPECT_EQ(Listing(user).size(), 1u);
    ASSERT_NE(Find(user, "SONG.TXT"), nullptr);
    EXPECT_EQ(ReadEntry(user, Find(user, "SONG.TXT")), data);
}

TEST_F(TapeTransfer, PartialTailGoesAsItsSectorsAndAShortTapeKeepsWhatCame)
{
    const std::string data = Bytes(kCluster * 5 / 2, 4);
    DirEntry *e = WriteFile(user, "TAKE", "WAV", data);
    {
        morva::test::LogCapture log;
        FILESYS_DebugFlag = 1;
        ASSERT_EQ(user->BackupEntry(int(kTape), e, 0, e->Size(), 1, nullptr, 0), 0);
        FILESYS_DebugFlag = 0;
        EXPECT_EQ(log.Count("BACKUP 00: "), 2);
        EXPECT_EQ(log.Count("BACKUP 01: "), 1);
        EXPECT_EQ(log.Count("[04 sectors]"), 1);
    }
    EXPECT_EQ(drive->EndOfData(0), 20u);
    EXPECT_EQ(ReadHostFile(drive->PartitionPath(0)), data);

    // The tape holds 12 blocks from here: one whole cluster and half of one.
    Rewind();
    ASSERT_EQ(tape->SkipBlocks(8), 0);
    DirEntry *back = user->CreateEntry("BACK", "WAV", 0, 0);
    ASSERT_NE(back, nullptr);
    morva::test::LogCapture log;
    ASSERT_EQ(user->RestoreEntry(int(kTape), back, e->Size(), 1, nullptr), 0);
    EXPECT_EQ(log.Count("WHAT GIVES?"), 1);
    EXPECT_EQ(back->Size(), kCluster);
    EXPECT_EQ(vol->GetFAT()->ChainCount(user->FirstCluster(back)), 1u);
    EXPECT_EQ(ReadEntry(user, back), data.substr(kCluster, kCluster));
}

// Records the entry reports; answers `cancelAt` with 32 (user cancel).
class Recorder : public ProgressReporter {
public:
    err::Code Report(unsigned long blocks, long long us) override
    {
        blockTotal += blocks;
        return ProgressReporter::Report(blocks, us);
    }
    err::Code Report(const DirEntry *e, int code) override
    {
        codes.push_back(code);
        sizes.push_back(e->Size());
        return code == cancelAt ? err::UserCancelled : err::NoError;
    }
    std::vector<int> codes;
    std::vector<uint32_t> sizes;
    unsigned long blockTotal = 0;
    int cancelAt = 1000;
};

TEST_F(TapeTransfer, HeaderClusterTakesTheRangeSizesAndProgressIsReported)
{
    std::string riff = "RIFF" + std::string(kCluster - 4, '\0');
    const std::string data = riff + Bytes(kCluster * 2, 12);
    DirEntry *e = WriteFile(user, "00000012", "WAV", data);
    Recorder rec;
    ASSERT_EQ(user->BackupEntry(int(kTape), e, 0, e->Size(), 1, &rec, 1), 0);
    EXPECT_EQ(rec.codes, (std::vector<int>{-6, -5}));
    EXPECT_EQ(rec.sizes.front(), 3 * kCluster);
    EXPECT_EQ(rec.blockTotal, 3u * kCluster / 512);
    std::string onTape = ReadHostFile(drive->PartitionPath(0));
    ASSERT_EQ(onTape.size(), 3u * kCluster);
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(onTape[at])) | uint32_t(uint8_t(onTape[at + 1])) << 8 |
               uint32_t(uint8_t(onTape[at + 2])) << 16 | uint32_t(uint8_t(onTape[at + 3])) << 24;
    };
    EXPECT_EQ(onTape.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), 3 * kCluster - 8);
    EXPECT_EQ(le32(kCluster - 4), 2 * kCluster);
    EXPECT_EQ(onTape.substr(kCluster), data.substr(kCluster));

    // A cancel at the start of a restore stops it before the tape moves.
    Rewind();
    DirEntry *back = user->CreateEntry("BACK", "WAV", 0, 0);
    Recorder cancel;
    cancel.cancelAt = -4;
    EXPECT_EQ(user->RestoreEntry(int(kTape), back, e->Size(), 1, &cancel), err::UserCancelled);
    EXPECT_EQ(drive->Position(), 0u);
    Recorder all;
    ASSERT_EQ(user->RestoreEntry(int(kTape), back, e->Size(), 1, &all), 0);
    EXPECT_EQ(all.codes, (std::vector<int>{-4, -3}));
    EXPECT_EQ(ReadEntry(user, back), onTape);
}

TEST_F(TapeTransfer, FolderComesBackByteForByteAndReplacesTheFiles)
{
    WriteFile(user, "A", "TXT", Bytes(1000, 5));
    WriteFile(user, "B", "BIN", Bytes(kCluster * 5 / 2, 6), kStamp - 4);
    WriteFile(user, "EMPTY", "DAT", "");
    WriteFile(user, "C", "WAV", Bytes(kCluster * 9, 7));  // more than one batch
    ASSERT_EQ(vol->Update(1), 0);
    const std::vector<std::string> before = Listing(user);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(user->Backup(int(kTape), nullptr), 0);

    // The folder changes: a file goes, one is rewritten, one is new.
    ASSERT_EQ(user->RemoveEntry(Find(user, "A.TXT"), 1), 0);
    ASSERT_EQ(user->RemoveEntry(Find(user, "B.BIN"), 1), 0);
    WriteFile(user, "B", "BIN", Bytes(300, 8));
    WriteFile(user, "NEW", "TXT", Bytes(5000, 9));
    Rewind();
    ASSERT_EQ(user->Restore(int(kTape), nullptr), 0);
    EXPECT_EQ(Listing(user), before);

    // The disk agrees: mtools reads the files, fsck.fat finds nothing.
    ASSERT_EQ(vol->Update(1), 0);
    folders.clear();
    user = nullptr;
    (void)vol->Unmount(0);
    int status = -1;
    EXPECT_EQ(nativetest::Mtools("mtype", image, "::/USER/A.TXT", &status), Bytes(1000, 5));
    EXPECT_EQ(nativetest::Mtools("mtype", image, "::/USER/C.WAV", &status), Bytes(kCluster * 9, 7));
    std::string dirList = nativetest::Mtools("mdir", image, "-b ::/USER", &status);
    EXPECT_EQ(dirList.find("NEW"), std::string::npos) << dirList;
    std::string part = home.Path() + "/part.img";
    nativetest::ExtractPartition(image, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

TEST_F(TapeTransfer, BlankOrForeignTapeLeavesTheFolderAsItWas)
{
    WriteFile(user, "A", "TXT", Bytes(1000, 10));
    WriteFile(user, "B", "BIN", Bytes(6000, 11));
    const std::vector<std::string> before = Listing(user);
    uint32_t freeBefore = vol->GetFAT()->FreeClusterCount(false);

    {
        morva::test::LogCapture log;
        EXPECT_EQ(user->Restore(int(kTape), nullptr), 0);
        EXPECT_EQ(log.Count("EOD! Empty directory restored"), 1);
    }
    EXPECT_EQ(Listing(user), before);

    // A tar archive (longer than a cluster) is no saved folder.
    DirEntry *a = Find(user, "B.BIN");
    TarHeader h;
    h.Update(a, 1);
    ASSERT_EQ(h.Backup(int(kTape), user, a, 0, a->Size(), nullptr, 1), 0);
    Rewind();
    EXPECT_EQ(user->Restore(int(kTape), nullptr), err::DirectoryNotFound);
    EXPECT_EQ(Listing(user), before);
    EXPECT_EQ(vol->GetFAT()->FreeClusterCount(false), freeBefore);
}

// The tape as a restore meets it while another task works on the disk: the
// hook runs (that task's work) just before the next SPACE command reaches
// the drive.
class HookedTape : public sim::Device {
public:
    explicit HookedTape(std::shared_ptr<sim::SimTapeDrive> drive) : drive(std::move(drive)) {}
    std::function<void()> beforeSpace;

    int32_t Control(uint32_t command, void *argument, size_t size) override
    {
        constexpr uint8_t kSpace = 0x11;
        if (beforeSpace && command == platform::kRawScsiCommand && argument &&
            size == sizeof(platform::RawScsiRequest) &&
            static_cast<platform::RawScsiRequest *>(argument)->command[0] == kSpace) {
            std::function<void()> hook = std::move(beforeSpace);
            beforeSpace = nullptr;
            hook();
        }
        return drive->Control(command, argument, size);
    }

private:
    std::shared_ptr<sim::SimTapeDrive> drive;
};

class HookedTapeTransfer : public TapeTransfer {
protected:
    std::shared_ptr<sim::Device> TapeDevice() override
    {
        hooked = std::make_shared<HookedTape>(drive);
        return hooked;
    }
    std::shared_ptr<HookedTape> hooked;
};

// The restore reads the saved folder's first cluster into a catalogue
// entry, removes that entry and skips back. A file another task makes in
// between may take the freed slot and clusters; when the skip back then
// fails, the restore's clean-up must not remove the catalogue entry again.
TEST_F(HookedTapeTransfer, AFailedSkipBackLeavesAFileMadeMeanwhileAlone)
{
    WriteFile(user, "A", "TXT", Bytes(1000, 20));
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(user->Backup(int(kTape), nullptr), 0);
    Rewind();

    sim::ScsiFault fault;
    fault.key = 0x04;  // hardware error
    fault.asc = 0x44;
    fault.opcode = 0x11;
    fault.count = 16;
    drive->InjectFault(fault);
    hooked->beforeSpace = [&] { WriteFile(user, "OTHER", "TXT", Bytes(3000, 21)); };
    EXPECT_NE(user->Restore(int(kTape), nullptr), 0);
    EXPECT_FALSE(hooked->beforeSpace) << "the restore never skipped back";

    DirEntry *other = Find(user, "OTHER.TXT");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ReadEntry(user, other), Bytes(3000, 21));
    EXPECT_EQ(ReadEntry(user, Find(user, "A.TXT")), Bytes(1000, 20));

    // The disk agrees: mtools reads the file, fsck.fat finds nothing.
    ASSERT_EQ(vol->Update(1), 0);
    folders.clear();
    user = nullptr;
    (void)vol->Unmount(0);
    int status = -1;
    EXPECT_EQ(nativetest::Mtools("mtype", image, "::/USER/OTHER.TXT", &status), Bytes(3000, 21));
    std::string part = home.Path() + "/part.img";
    nativetest::ExtractPartition(image, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// A FAT32 audio volume of metaclusters of four 32 KiB clusters.
class PackedTapeTransfer : public TapeTransfer {
protected:
    FormatSpec VolumeSpec() const override
    {
        FormatSpec spec = TapeTransfer::VolumeSpec();
        spec.sectors = 2253 * 2048;
        spec.kind = BootSector::kFAT32;
        spec.clusterBytes = 32768;
        spec.metaClusters = 4;
        return spec;
    }

    // The streaming engine reaches the volume's clusters as the engine sets
    // it up for a mounted audio volume.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TapeTransfer::SetUp());
        ASSERT_EQ(storage->SetClusterSize(kDisk, int(vol->BytesPerCluster() / 512), 0, int(vol->AudioMegaCount())), 0);
    }

    // A file of `bytes` in one cluster of \USER, written here: it starts on a
    // metacluster of its own.
    DirEntry *WriteOwnFile(const char *name, const std::string &bytes)
    {
        DirEntry *e = user->CreateEntry(name, "BIN", 0, 0);
        EXPECT_NE(e, nullptr);
        std::string block = bytes;
        block.resize(vol->BytesPerCluster(), '\0');
        uint32_t c = e ? vol->GetFAT()->GrowChain(e, 0) : 0;
        EXPECT_NE(c, 0u);
        EXPECT_EQ(vol->WriteCluster(block.data(), c), 0);
        if (e) {
            e->Size(uint32_t(bytes.size()));
            user->SetDirty(e);
        }
        return e;
    }

    // Plants \USER\A.BIN and \B.BIN through mcopy, packed into one
    // metacluster; the entry of A.
    DirEntry *PlantPackedPair()
    {
        Outside({{Bytes(1500, 6), "::/USER/A.BIN"}, {Bytes(2000, 7), "::/B.BIN"}});
        FAT *fat = vol->GetFAT();
        DirEntry *a = user ? Find(user, "A.BIN") : nullptr;
        DirEntry *b = Find(vol->RootDir(), "B.BIN");
        EXPECT_TRUE(a && b);
        if (a && b) {
            EXPECT_EQ(fat->FirstCluster(a), fat->FirstCluster(b)) << "the files do not share a metacluster";
        }
        return a;
    }

    // After a restore of `saved` over \USER\A.BIN: both read back with
    // mtype, and deleting A leaves B's cluster taken (fsck.fat finds no
    // file on a free cluster).
    void ExpectNeighbourKept(const std::string &saved)
    {
        ASSERT_EQ(vol->Update(1), 0);
        folders.clear();
        user = nullptr;
        ASSERT_EQ(vol->Unmount(0), 0);
        int status = -1;
        EXPECT_EQ(nativetest::Mtools("mtype", image, "::/B.BIN", &status), Bytes(2000, 7));
        EXPECT_EQ(nativetest::Mtools("mtype", image, "::/USER/A.BIN", &status), saved);
        ASSERT_EQ(vol->Mount(0), 0);
        ASSERT_EQ(vol->RemoveFile("\\USER\\A.BIN"), 0);
        ASSERT_EQ(vol->Update(1), 0);
        ASSERT_EQ(vol->Unmount(0), 0);
        EXPECT_EQ(nativetest::Mtools("mtype", image, "::/B.BIN", &status), Bytes(2000, 7));
        std::string part = home.Path() + "/part.img";
        nativetest::ExtractPartition(image, part);
        std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
        EXPECT_EQ(fsck.find("free cluster"), std::string::npos) << fsck;
        EXPECT_EQ(fsck.find("share clusters"), std::string::npos) << fsck;
    }

    // Lets mtools change the volume, then mounts it again and finds \USER.
    void Outside(const std::vector<std::pair<std::string, std::string>> &copies, const char *removed = nullptr)
    {
        ASSERT_EQ(vol->Update(1), 0);
        folders.clear();
        user = nullptr;
        ASSERT_EQ(vol->Unmount(0), 0);
        int status = -1;
        if (removed) {
            std::string out = nativetest::Mtools("mdel", image, removed, &status);
            ASSERT_EQ(status, 0) << out;
        }
        for (const auto &[bytes, to] : copies) {
            std::string host = home.Path() + "/planted";
            std::ofstream(host, std::ios::binary) << bytes;
            std::string out = nativetest::Mtools("mcopy", image, host + " " + to, &status);
            ASSERT_EQ(status, 0) << out;
        }
        ASSERT_EQ(vol->Mount(0), 0);
        DirEntry folder{};
        folder.Pattern("USER");
        DirEntry *e = vol->RootDir()->FindEntry(folder.Name(), 0);
        ASSERT_TRUE(e && e->IsSubdir());
        ASSERT_EQ(vol->GetDir(&user, e, vol->RootDir()), 0);
    }
};

// Another program packed the file a restore replaces into one metacluster
// with a neighbour in another folder: the restore frees only the old
// file's own cluster, so the neighbour keeps its cluster and its bytes.
TEST_F(PackedTapeTransfer, RestoringAFolderOverAPackedFileKeepsItsNeighbour)
{
    ASSERT_NO_FATAL_FAILURE(Outside({}));
    ASSERT_NE(WriteOwnFile("A", Bytes(1000, 5)), nullptr);
    ASSERT_EQ(user->Backup(int(kTape), nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(Outside({}, "::/USER/A.BIN"));
    ASSERT_NE(PlantPackedPair(), nullptr);

    Rewind();
    ASSERT_EQ(user->Restore(int(kTape), nullptr), 0);
    ExpectNeighbourKept(Bytes(1000, 5));
}

// The same for one entry restored in place.
TEST_F(PackedTapeTransfer, RestoringAnEntryOverAPackedFileKeepsItsNeighbour)
{
    ASSERT_NO_FATAL_FAILURE(Outside({}));
    DirEntry *s = WriteOwnFile("S", Bytes(1000, 5));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(user->BackupEntry(int(kTape), s, 0, s->Size(), 1, nullptr, 0), 0);
    DirEntry *a = PlantPackedPair();
    ASSERT_NE(a, nullptr);

    Rewind();
    ASSERT_EQ(user->RestoreEntry(int(kTape), a, 1000, 1, nullptr), 0);
    ExpectNeighbourKept(Bytes(1000, 5));
}

// Another program packed a file off a metacluster boundary: it starts in
// the second cluster of a metacluster and runs on through the next one.
// A backup sends exactly the file's own clusters, whole and with a
// partial tail, and the restored copies read back with mtype.
TEST_F(PackedTapeTransfer, BackupOfAFilePackedOffAMetaclusterBoundarySendsItsOwnClusters)
{
    const std::string small = Bytes(1500, 6), big = Bytes(5 * 32768 + 1000, 8);
    ASSERT_NO_FATAL_FAILURE(Outside({{small, "::/USER/A.BIN"}, {big, "::/USER/BIG.BIN"}}));
    FAT *fat = vol->GetFAT();
    DirEntry *a = Find(user, "A.BIN");
    DirEntry *b = Find(user, "BIG.BIN");
    ASSERT_TRUE(a && b);
    const uint32_t first = fat->FirstRealCluster(b);
    ASSERT_NE(fat->MetaToRealCluster(fat->RealToMetaCluster(first)), first) << "BIG.BIN starts on a boundary";
    ASSERT_EQ(fat->FirstCluster(a), fat->FirstCluster(b)) << "the files do not share a metacluster";
    // Only a chain laid out as this system lays chains out goes by metaclusters.
    DirEntry *own = WriteOwnFile("OWN", Bytes(1000, 9));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(fat->HoldsWholeMetaclusters(*own));
    EXPECT_FALSE(fat->HoldsWholeMetaclusters(*a)) << "one cluster of a metacluster";
    EXPECT_FALSE(fat->HoldsWholeMetaclusters(*b)) << "starts inside a metacluster";

    struct {
        const char *name;
        DirEntry *entry;
        const std::string *bytes;
        int partialTail;
    } cases[] = {{"BIG1", b, &big, 1}, {"BIG2", b, &big, 0}, {"SMALL", a, &small, 1}};
    const unsigned long C = vol->BytesPerCluster();
    unsigned long at = 0;
    for (auto &c : cases) {
        ASSERT_EQ(user->BackupEntry(int(kTape), c.entry, 0, c.entry->Size(), c.partialTail, nullptr, 0), 0) << c.name;
        const unsigned long blocks =
            c.partialTail ? (c.bytes->size() + 511) / 512 : (c.bytes->size() + C - 1) / C * (C / 512);
        std::string onTape = ReadHostFile(drive->PartitionPath(0));
        ASSERT_EQ(onTape.size(), (at + blocks) * 512) << c.name;
        EXPECT_TRUE(onTape.compare(at * 512, c.bytes->size(), *c.bytes) == 0) << c.name;
        at += blocks;
    }

    Rewind();
    for (auto &c : cases) {
        DirEntry *back = user->CreateEntry(c.name, "BIN", 0, 0);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(user->RestoreEntry(int(kTape), back, c.entry->Size(), c.partialTail, nullptr), 0) << c.name;
        EXPECT_EQ(back->Size(), c.bytes->size()) << c.name;
    }
    ASSERT_EQ(vol->Update(1), 0);
    folders.clear();
    user = nullptr;
    ASSERT_EQ(vol->Unmount(0), 0);
    int status = -1;
    for (auto &c : cases)
        EXPECT_EQ(nativetest::Mtools("mtype", image, std::string("::/USER/") + c.name + ".BIN", &status), *c.bytes)
            << c.name;
    EXPECT_EQ(nativetest::Mtools("mtype", image, "::/USER/BIG.BIN", &status), big);
    std::string part = home.Path() + "/part.img";
    nativetest::ExtractPartition(image, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(fsck.find("share clusters"), std::string::npos) << fsck;
}

}  // namespace
