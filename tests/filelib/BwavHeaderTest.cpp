// Broadcast-wave header clusters: the layout table, a header read back by
// libsndfile and sox, and a recording on a VEDEZI04 disk whose queued
// header is linked at the folder's update and copied out with mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTime.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

std::string Description(int project, int track)
{
    char text[BwavHeaderInfo::kDescriptionSize] = {};
    std::snprintf(text, sizeof text, "PROJ%03d %-16s TRK%03d %-16s %s Notes: ", project, "UNTITLED", track, "Bass",
                  "00:00:01:00.00");
    return text;
}

TEST(BwavHeader, LayoutTable)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    std::string desc = Description(7, 12);
    struct Case {
        unsigned long C, D;
        int rate, bytes, kind;
        unsigned long long reference;
        const char *suffix;
    } cases[] = {{65536, 1000000, 48000, 3, 0, 77, " -n"},
                 {131072, 3 * 131072, 44100, 2, 2, (1ull << 32) + 5, " -f"},
                 {918, 0, 96000, 3, 1, 0, " -x"},
                 // An odd data chunk: RIFF counts its pad byte.
                 {65536, 3 * 333, 48000, 3, 0, 5, " -n"}};
    for (const Case &c : cases) {
        std::vector<uint8_t> h(c.C, 0);
        BwavHeaderInfo info(3, 4, c.reference, 0, c.D, c.rate, c.bytes, c.kind, desc.c_str(), 0);
        info.Build(h.data(), c.C, "123456789", 0);
        EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
        EXPECT_EQ(Get32(&h[4]), c.C + c.D + (c.D & 1) - 8);
        EXPECT_EQ(Get16(&h[22]), 1);
        EXPECT_EQ(Get32(&h[24]), uint32_t(c.rate));
        EXPECT_EQ(Get32(&h[28]), uint32_t(c.rate * c.bytes));
        EXPECT_EQ(Get16(&h[32]), c.bytes);
        EXPECT_EQ(Get16(&h[34]), c.bytes * 8);
        EXPECT_EQ(Get32(&h[40]), 858u);
        EXPECT_EQ(std::string((const char *)&h[44], 8), "PROJ007 ");
        EXPECT_EQ(std::string((const char *)&h[44 + 25], 6), "TRK012");
        EXPECT_EQ(std::string((const char *)&h[300]), std::string("MORVA HD") + c.suffix);
        EXPECT_EQ(std::string((const char *)&h[332], 8), "CA MORVA");
        EXPECT_EQ(std::string((const char *)&h[332 + 23], 9), "123456789");
        // The reference text is filled out with spaces before the time's
        // six digits: printable up to the field's end, no NUL inside.
        EXPECT_EQ(std::string((const char *)&h[332], 17), "CA MORVA         ");
        EXPECT_TRUE(std::all_of(&h[332], &h[364], [](uint8_t b) { return b >= 0x20 && b < 0x7F; }));
        EXPECT_EQ(Get32(&h[382]), uint32_t(c.reference));
        EXPECT_EQ(Get32(&h[386]), 0u) << "the record keeps the low 32 bits";
        EXPECT_EQ(Get16(&h[390]), 1);
        EXPECT_EQ(std::memcmp(&h[902], "DUMM", 4), 0);
        EXPECT_EQ(Get32(&h[906]), c.C - 918);
        EXPECT_EQ(std::memcmp(&h[c.C - 8], "data", 4), 0);
        EXPECT_EQ(Get32(&h[c.C - 4]), c.D + (c.D & 1));
    }
    // The first case's figures, spelled out.
    std::vector<uint8_t> h(65536, 0);
    BwavHeaderInfo(0, 0, 0, 0, 1000000, 48000, 3, 0, "", 0).Build(h.data(), 65536, "", 0);
    EXPECT_EQ(Get32(&h[4]), 1065528u);
    EXPECT_EQ(Get32(&h[906]), 64618u);
    EXPECT_EQ(std::memcmp(&h[65528], "data", 4), 0);
}

TEST(BwavHeader, LibsndfileAndSoxReadAHeaderCluster)
{
    morva::test::TempDir dir("bwavhdr");
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    const unsigned long C = 131072, D = 2 * C;
    std::vector<uint8_t> file(C + D, 0);
    BwavHeaderInfo(1, 2, 48000, 0, D, 48000, 3, 0, Description(7, 3).c_str(), 0)
        .Build(file.data(), C, "987654321", 1700000000);
    std::mt19937 gen(3);
    for (size_t i = C; i < file.size(); ++i)
        file[i] = uint8_t(gen());
    std::string path = dir / "take.wav";
    std::ofstream(path, std::ios::binary).write((const char *)file.data(), (long)file.size());
    int status = 0;
    std::string info = nativetest::Run("sndfile-info --broadcast " + path, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("PROJ007 UNTITLED"), std::string::npos) << info;
    EXPECT_NE(info.find("MORVA HD -n"), std::string::npos) << info;
    EXPECT_NE(info.find("0x00000bb80"), std::string::npos) << info;
    std::string sox = nativetest::Run("sox --i -s " + path, &status);
    ASSERT_EQ(status, 0) << sox;
    EXPECT_EQ(std::stoul(sox), D / 3);
}

class BwavVolumeTest : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        img = dir / "bwav.img";
        FormatSpec spec;
        spec.sectors = kSectors;
        spec.label = "!MORVA!";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "!MORVA!", dev, vol));
        ASSERT_TRUE(vol->IsNativeBWAV());
    }
    void TearDown() override { (void)vol->Unmount(1); }

    static constexpr uint64_t kSectors = 4613734;
    morva::test::TempDir dir{"bwavvol"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(BwavVolumeTest, QueuedHeaderMakesAWaveFileOtherToolsRead)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000000.SND", 0), 0);
    ASSERT_EQ(vol->RenameFile("\\AUDIO\\00000000.SND", "0000002A.SND"), 0);

    const unsigned long C = vol->BytesPerCluster();
    const unsigned long D = 3 * C;
    std::vector<uint8_t> audio(D);
    std::mt19937 gen(11);
    for (auto &b : audio)
        b = uint8_t(gen());
    FileBuffer *file = nullptr;
    ASSERT_EQ(vol->FileOpen(&file, "\\AUDIO\\0000002A.SND", FileBuffer::kWrite, false, false), 0);
    int done = 0;
    ASSERT_EQ(file->Write(audio.data(), int(D), &done), 0);
    ASSERT_EQ(vol->FileClose(file), 0);

    DirMatch match;
    ASSERT_EQ(vol->InitFindFirst(&match, "\\AUDIO\\0000002A.SND", 0), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);
    Directory *audioDir = match.Dir();
    const int n = match.Index();
    const std::string desc = Description(7, 3);
    const long before = RTXTime::RealTimeClock();
    auto *record = new BwavHeaderInfo(3, (unsigned long)n, 48000, 0, D, 48000, 3, 0, desc.c_str(), 0);
    // The record is made when the recording starts and keeps that time.
    EXPECT_GE(record->recordTime, before);
    EXPECT_LE(record->recordTime, RTXTime::RealTimeClock());
    // A recording that began well before its header is written: the header
    // says when it began.
    tm start{};
    start.tm_year = 121;
    start.tm_mon = 2;
    start.tm_mday = 4;
    start.tm_hour = 5;
    start.tm_min = 6;
    start.tm_sec = 7;
    start.tm_isdst = -1;
    record->recordTime = long(mktime(&start));
    audioDir->AddNewBwavHeaderInfo(record);
    EXPECT_EQ(Directory::PendingHeaderCount(0), 1);
    audioDir->SetDirty(e);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(Directory::PendingHeaderCount(0), 0);
    EXPECT_FALSE(vol->IsDirty());

    // The real entry: "0000002A.WAV", one cluster longer, header first.
    DirEntry *real = audioDir->RealEntry(n);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(std::memcmp(real->Ext(), "WAV", 3), 0);
    EXPECT_EQ(real->Size(), D + C);
    const uint32_t header = vol->FAT()->FirstCluster(real);
    EXPECT_EQ(vol->FAT()->NextCluster(header), vol->FAT()->FirstCluster(e));
    EXPECT_EQ(audioDir->GetBWAVHeaderProjectNumber(header), 7);
    EXPECT_EQ(audioDir->GetBWAVHeaderTrackNumber(header), 3);
    EXPECT_EQ(audioDir->GetBWAVHeaderStartSample(header), 48000u);
    char date[11], time[9];
    audioDir->GetBWAVHeaderDate(header, date);
    audioDir->GetBWAVHeaderTime(header, time);
    EXPECT_EQ(std::strlen(date), 10u);
    EXPECT_EQ(std::strlen(time), 8u);
    EXPECT_STREQ(date, "2021-03-04");
    EXPECT_STREQ(time, "05:06:07");

    // In place: the whole 64-bit reference; a cluster without a header is
    // left alone.
    ASSERT_EQ(audioDir->BWAVHeaderNewInfo(header, D, (1ull << 32) + 5, nullptr, 2), 0);
    EXPECT_EQ(audioDir->GetBWAVHeaderStartSample(header), (1ull << 32) + 5);
    EXPECT_EQ(audioDir->BWAVHeaderNewInfo(vol->FAT()->FirstCluster(e), D, 0, nullptr, 0), err::DataCorrupted);
    ASSERT_EQ(audioDir->BWAVHeaderNewInfo(header, D, 48000, nullptr, 0), 0);

    ASSERT_EQ(vol->Update(1), 0);
    std::string out = dir / "take.wav";
    int status = 0;
    std::string copy = Mtools("mcopy -n", img, "::/AUDIO/0000002A.WAV " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::string info = nativetest::Run("sndfile-info --broadcast " + out, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("PROJ007 UNTITLED"), std::string::npos) << info;
    EXPECT_NE(info.find("MORVA HD -n"), std::string::npos) << info;
    EXPECT_NE(info.find("0x00000bb80"), std::string::npos) << info;
    // The rewrites in place keep the recording's start.
    EXPECT_NE(info.find("2021-03-04"), std::string::npos) << info;
    EXPECT_NE(info.find("05:06:07"), std::string::npos) << info;
    std::string sox = nativetest::Run("sox --i -s " + out, &status);
    ASSERT_EQ(status, 0) << sox;
    EXPECT_EQ(std::stoul(sox), D / 3);
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(whole.size(), C + D);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), whole.begin() + long(C)));

    std::string part = dir / "part.img";
    nativetest::ExtractPartition(img, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// A header still queued when its volume is forced down (the disk taken out
// before the folder's update) goes with the volume: the next disk mounted
// under the same volume number, with a file of the same number in its
// audio folder, keeps that file as it wrote it. mdir, mcopy and fsck.fat
// judge the second disk.
TEST_F(BwavVolumeTest, AHeaderQueuedOnAVolumeForcedDownNeverReachesTheNextDisk)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    const unsigned long C = vol->BytesPerCluster();
    const unsigned long D = 2 * C;
    // The same file on both disks, each with audio of its own.
    auto write = [&](TestVolume &v, uint8_t fill, int *index) -> Directory * {
        EXPECT_EQ(v.CreateDir("\\AUDIO", 0, false), 0);
        EXPECT_EQ(v.CreateFile("\\AUDIO\\00000002.SND", 0), 0);
        std::vector<uint8_t> audio(D, fill);
        FileBuffer *file = nullptr;
        EXPECT_EQ(v.FileOpen(&file, "\\AUDIO\\00000002.SND", FileBuffer::kWrite, false, false), 0);
        if (!file)
            return nullptr;
        int done = 0;
        EXPECT_EQ(file->Write(audio.data(), int(D), &done), 0);
        EXPECT_EQ(v.FileClose(file), 0);
        DirMatch match;
        EXPECT_EQ(v.InitFindFirst(&match, "\\AUDIO\\00000002.SND", 0), 0);
        DirEntry *e = match.FindFirst(0);
        if (!e)
            return nullptr;
        *index = match.Index();
        match.Dir()->SetDirty(e);
        return match.Dir();
    };
    int n = -1;
    Directory *audioDir = write(*vol, 0x11, &n);
    ASSERT_NE(audioDir, nullptr);
    const std::string desc = Description(7, 2);
    audioDir->AddNewBwavHeaderInfo(new BwavHeaderInfo(2, (unsigned long)n, 48000, 0, D, 48000, 3, 0, desc.c_str(), 0));
    (void)vol->Unmount(1);

    const std::string img2 = dir / "second.img";
    std::unique_ptr<DiskDevice> dev2;
    std::unique_ptr<TestVolume> vol2;
    FormatSpec spec;
    spec.sectors = kSectors;
    spec.label = "!MORVA!";
    ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img2, spec, "!MORVA!", dev2, vol2));
    ASSERT_EQ(vol2->VolumeID(), vol->VolumeID());
    int n2 = -1;
    ASSERT_NE(write(*vol2, 0x22, &n2), nullptr);
    ASSERT_EQ(n2, n) << "the second disk's file must sit where the queued header points";
    ASSERT_EQ(vol2->Update(1), 0);
    (void)vol2->Unmount(1);

    int status = 0;
    std::string listing = Mtools("mdir", img2, "-b ::/AUDIO", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("00000002.SND"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("00000002.WAV"), std::string::npos) << listing;
    const std::string out = dir / "second.snd";
    std::string copy = Mtools("mcopy -n", img2, "::/AUDIO/00000002.SND " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(whole, std::vector<uint8_t>(D, 0x22));
    const std::string part = dir / "part2.img";
    nativetest::ExtractPartition(img2, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// A rename reaches the entry the disk holds: before a header is linked,
// after it (the disk's "WAV" name follows, its extension kept), and a
// linked recording cannot lose its "SND" extension. mdir judges the disk
// once the volume is unmounted.
TEST_F(BwavVolumeTest, RenameReachesTheEntryOnDisk)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
    const unsigned long C = vol->BytesPerCluster();
    const unsigned long D = 2 * C;
    std::vector<uint8_t> audio(D, 0x5A);
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000001.SND", 0), 0);
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000002.SND", 0), 0);
    FileBuffer *file = nullptr;
    ASSERT_EQ(vol->FileOpen(&file, "\\AUDIO\\00000002.SND", FileBuffer::kWrite, false, false), 0);
    int done = 0;
    ASSERT_EQ(file->Write(audio.data(), int(D), &done), 0);
    ASSERT_EQ(vol->FileClose(file), 0);
    // The second recording gets its header.
    DirMatch match;
    ASSERT_EQ(vol->InitFindFirst(&match, "\\AUDIO\\00000002.SND", 0), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);
    Directory *audioDir = match.Dir();
    const int n = match.Index();
    const std::string desc = Description(7, 2);
    audioDir->AddNewBwavHeaderInfo(new BwavHeaderInfo(2, (unsigned long)n, 0, 0, D, 48000, 3, 0, desc.c_str(), 0));
    audioDir->SetDirty(e);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(std::memcmp(audioDir->RealEntry(n)->Ext(), "WAV", 3), 0);

    EXPECT_EQ(vol->RenameFile("\\AUDIO\\00000001.SND", "0000001A.SND"), 0);
    EXPECT_EQ(vol->RenameFile("\\AUDIO\\00000002.SND", "0000002A.SND"), 0);
    // The disk's entry must stay "WAV" for its header to be found again.
    EXPECT_NE(vol->RenameFile("\\AUDIO\\0000002A.SND", "0000002A.TXT"), 0);
    ASSERT_EQ(vol->InitFindFirst(&match, "\\AUDIO\\0000002A.SND", 0), 0);
    EXPECT_NE(match.FindFirst(0), nullptr) << "a refused rename changes nothing";
    ASSERT_EQ(vol->Update(1), 0);
    (void)vol->Unmount(1);

    int status = 0;
    std::string listing = Mtools("mdir", img, "-b ::/AUDIO", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("0000001A.SND"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0000002A.WAV"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("00000001"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("00000002"), std::string::npos) << listing;
    std::string part = dir / "part.img";
    nativetest::ExtractPartition(img, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// Files written through the ordinary file path reach the entries the disk
// holds: a file without a header (grown, then cut shorter), a reserved
// file, and a linked recording grown by an append (its header's lengths
// follow). mdir, mcopy, sox and fsck.fat -n judge the disk once the volume
// is unmounted.
TEST_F(BwavVolumeTest, OrdinaryWritesReachTheEntryOnDisk)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
    const unsigned long C = vol->BytesPerCluster();
    std::vector<uint8_t> data(4 * C);
    std::mt19937 gen(5);
    for (auto &b : data)
        b = uint8_t(gen());
    auto write = [&](const char *path, const uint8_t *bytes, unsigned long n, bool append) {
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, path, append ? FileBuffer::kReadWrite : FileBuffer::kWrite, false, false), 0);
        if (append) {
            ASSERT_EQ(file->SeekToEnd(), 0);
        }
        int done = 0;
        ASSERT_EQ(file->Write(bytes, int(n), &done), 0);
        ASSERT_EQ(vol->FileClose(file), 0);
    };

    // Grown to four clusters, then rewritten two clusters long: the cut
    // clusters go back to the free space.
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000001.SND", 0), 0);
    ASSERT_NO_FATAL_FAILURE(write("\\AUDIO\\00000001.SND", data.data(), data.size(), false));
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000002.SND", 0), 0);
    ASSERT_NO_FATAL_FAILURE(write("\\AUDIO\\00000002.SND", data.data(), data.size(), false));
    ASSERT_NO_FATAL_FAILURE(write("\\AUDIO\\00000002.SND", data.data(), 2 * C, false));
    ASSERT_EQ(vol->ReserveFile("\\AUDIO\\00000003.SND", 2 * (long long)C), 0);

    // A recording whose header is linked, then appended to.
    ASSERT_EQ(vol->CreateFile("\\AUDIO\\00000004.SND", 0), 0);
    ASSERT_NO_FATAL_FAILURE(write("\\AUDIO\\00000004.SND", data.data(), C, false));
    DirMatch match;
    ASSERT_EQ(vol->InitFindFirst(&match, "\\AUDIO\\00000004.SND", 0), 0);
    DirEntry *e = match.FindFirst(0);
    ASSERT_NE(e, nullptr);
    Directory *audioDir = match.Dir();
    const int n = match.Index();
    const std::string desc = Description(7, 4);
    audioDir->AddNewBwavHeaderInfo(new BwavHeaderInfo(4, (unsigned long)n, 0, 0, C, 48000, 3, 0, desc.c_str(), 0));
    audioDir->SetDirty(e);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(std::memcmp(audioDir->RealEntry(n)->Ext(), "WAV", 3), 0);
    ASSERT_NO_FATAL_FAILURE(write("\\AUDIO\\00000004.SND", data.data() + C, 2 * C, true));
    ASSERT_EQ(vol->Update(1), 0);
    (void)vol->Unmount(1);

    int status = 0;
    std::string listing = Mtools("mdir", img, "::/AUDIO", &status);
    ASSERT_EQ(status, 0) << listing;
    struct Want {
        const char *name;
        const uint8_t *bytes;
        unsigned long size;
        bool header;
    } wants[] = {{"00000001.SND", data.data(), data.size(), false},
                 {"00000002.SND", data.data(), 2 * C, false},
                 {"00000003.SND", nullptr, 2 * C, false},
                 {"00000004.WAV", data.data(), 3 * C, true}};
    for (const Want &w : wants) {
        std::string out = dir / w.name;
        std::string copy = Mtools("mcopy -n", img, std::string("::/AUDIO/") + w.name + " " + out, &status);
        ASSERT_EQ(status, 0) << w.name << "\n" << copy << listing;
        std::ifstream in(out, std::ios::binary);
        std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
        const unsigned long skip = w.header ? C : 0;
        ASSERT_EQ(whole.size(), w.size + skip) << w.name << "\n" << listing;
        if (w.bytes) {
            EXPECT_TRUE(std::equal(w.bytes, w.bytes + w.size, whole.begin() + long(skip))) << w.name;
        }
        if (w.header) {
            // The header's lengths follow the append.
            EXPECT_EQ(std::memcmp(whole.data(), "RIFF", 4), 0) << w.name;
            EXPECT_EQ(Get32(&whole[4]), C + w.size - 8) << w.name;
            EXPECT_EQ(Get32(&whole[C - 4]), w.size) << w.name;
            std::string sox = nativetest::Run("sox --i -s " + out, &status);
            ASSERT_EQ(status, 0) << sox;
            EXPECT_EQ(std::stoul(sox), w.size / 3);
        }
    }
    std::string part = dir / "part.img";
    nativetest::ExtractPartition(img, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// Long names another program wrote into the audio folder go from the disk
// with their file when it is renamed or deleted through this volume. The
// file is planted with mcopy while the volume is unmounted; mdir and
// fsck.fat -n judge the disk afterwards.
class BwavPlantedNameTest : public BwavVolumeTest {
protected:
    void Plant(const char *name)
    {
        ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
        ASSERT_EQ(vol->Update(1), 0);
        (void)vol->Unmount(1);
        std::string note = dir / "note.txt";
        std::ofstream(note) << "a take's notes\n";
        int status = 0;
        std::string out = Mtools("mcopy", img, note + " '::/AUDIO/" + name + "'", &status);
        ASSERT_EQ(status, 0) << out;
        out = Mtools("mdir", img, "::/AUDIO", &status);
        ASSERT_NE(out.find(name), std::string::npos) << out;
        ASSERT_EQ(vol->Mount(0), 0);
    }
    // The folder's listing once the volume is unmounted; fsck.fat -n must
    // find nothing to mend or report.
    std::string Judge()
    {
        EXPECT_EQ(vol->Update(1), 0);
        (void)vol->Unmount(1);
        int status = 0;
        std::string listing = Mtools("mdir", img, "::/AUDIO", &status);
        EXPECT_EQ(status, 0) << listing;
        std::string part = dir / "part.img";
        nativetest::ExtractPartition(img, part);
        std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
        EXPECT_EQ(status, 0) << fsck;
        // A long name left over is only reported, not counted as a fault.
        EXPECT_EQ(fsck.find("long file name"), std::string::npos) << fsck;
        EXPECT_EQ(vol->Mount(0), 0);
        return listing;
    }
};

TEST_F(BwavPlantedNameTest, RenameRemovesTheLongNameOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(Plant("Take notes of the first day.txt"));
    ASSERT_EQ(vol->RenameFile("\\AUDIO\\Take notes of the first day.txt", "NOTES.TXT"), 0);
    std::string listing = Judge();
    EXPECT_NE(listing.find("NOTES    TXT"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("notes"), std::string::npos) << listing;
}

TEST_F(BwavPlantedNameTest, DeleteRemovesTheLongNameOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(Plant("Old mix notes for deletion.txt"));
    ASSERT_EQ(vol->RemoveFile("\\AUDIO\\Old mix notes for deletion.txt"), 0);
    std::string listing = Judge();
    EXPECT_EQ(listing.find("OLDMIX"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("notes"), std::string::npos) << listing;
}

}  // namespace
