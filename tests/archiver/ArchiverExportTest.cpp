// Exports of projects as sound files through the archiver's requests, as
// the export dialogs send them (Reset, Export, Confirm(1), Ready, then Set
// until IDLE), onto a folder of the host. The takes on the engine's save
// volume hold a ramp of their own laid out in audio clusters (the 24-bit
// clusters' tails hold filler that must never reach a file); the projects
// place regions of them on their tracks. Every file is judged by the peers:
// sndfile-info reads it without a warning, sox turns it into raw samples
// that must equal the project's signal (or digital silence where the fill
// mode asks for it) sample for sample, and its header lengths are checked
// against its bytes. Also the broadcast-wave time reference, the tracks
// of 96 and 192 kHz projects, and the broadcast-wave backup of format 6.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExportRig.h"
#include "WholeBackupFixture.h"
#include "audio/Audio.h"
#include "file/FtpTestServer.h"
#include "file/NetVolume.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "sim/NetworkMountTools.h"
#include "support/WaitUntil.h"

namespace {

// The six fill modes over one track with two regions and a gap, in a
// project whose other track makes the export run from 0 to 14,000.
TEST_F(ExportRig, EachFillModeWritesTheSignalAndItsSilence)
{
    struct Case {
        int mode;
        std::vector<Expect> files;
    };
    const std::vector<Case> cases = {
        {0, {{"T01-0001.WAV", 2000, 4000}, {"T01-0002.WAV", 8000, 4000}}},
        {6, {{"T01-0001.WAV", 0, 6000}, {"T01-0002.WAV", 8000, 4000}}},
        {1, {{"T01-0001.WAV", 0, 14000}}},
        {5, {{"T01-0001.WAV", 2000, 12000}}},
        {4, {{"T01-0001.WAV", 0, 12000}}},
        {3, {{"T01-0001.WAV", 2000, 10000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("fill mode " + std::to_string(c.mode));
        ASSERT_NO_FATAL_FAILURE(
            Define(48000, 2, {{0, 0x31, 2000, 100, 4000}, {0, 0x31, 8000, 5000, 4000}, {1, 0x32, 0, 3000, 14000}}));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(c.mode);
        A().TimeRange(Archiver::kWholeSong);
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        std::vector<std::string> want;
        for (const Expect &e : c.files)
            want.push_back(e.name);
        want.push_back("T02-0001.WAV");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Names("SONG_EXPORT"), want);
        for (const Expect &e : c.files)
            ExpectFile(AudioFiles("SONG_EXPORT") / e.name, 0, 1, 48000, e);
        ExpectFile(AudioFiles("SONG_EXPORT") / "T02-0001.WAV", 1, 1, 48000, {"T02-0001.WAV", 0, 14000});
        task.reset();
        std::filesystem::remove_all(Find("SONG_EXPORT"));
    }
}

// The ranges: between the marks with the whole fill (the file runs from IN
// to OUT, silent around the region), each of three multi-mark ranges in a
// file of its own, and a track whose only region starts after the export
// start begins at its region when the front is not filled.
TEST_F(ExportRig, TheTimeRangesChooseWhereFilesBeginAndEnd)
{
    {
        SCOPED_TRACE("IN/OUT");
        ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x41, 10000, 700, 10000}}, {{-1, 5000}, {-2, 30000}}));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(1);
        A().TimeRange(Archiver::kMarkInOut);
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        EXPECT_EQ(Names("SONG_EXPORT"), std::vector<std::string>{"T01-0001.WAV"});
        ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 5000, 25000});
        task.reset();
        std::filesystem::remove_all(Find("SONG_EXPORT"));
    }
    {
        SCOPED_TRACE("MULTI");
        const int in1 = Song::MultiMarkInPointID(1), out1 = Song::MultiMarkOutPointID(1);
        const int in2 = Song::MultiMarkInPointID(2), out2 = Song::MultiMarkOutPointID(2);
        const int in4 = Song::MultiMarkInPointID(4), out4 = Song::MultiMarkOutPointID(4);
        ASSERT_NO_FATAL_FAILURE(
            Define(48000, 2, {{0, 0x42, 0, 3000, 12000}},
                   {{in1, 1000}, {out1, 3000}, {in2, 5000}, {out2, 7100}, {in4, 9000}, {out4, 9500}}));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(0);
        A().TimeRange(Archiver::kMultiMarks);
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        EXPECT_EQ(Names("SONG_EXPORT"), (std::vector<std::string>{"T01-0001.WAV", "T01-0002.WAV", "T01-0003.WAV"}));
        ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 1000, 2000});
        ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0002.WAV", 0, 1, 48000, {"", 5000, 2100});
        ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0003.WAV", 0, 1, 48000, {"", 9000, 500});
        task.reset();
        std::filesystem::remove_all(Find("SONG_EXPORT"));
    }
    {
        SCOPED_TRACE("ALL, gaps and back filled");
        ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x43, 0, 0, 10000}, {1, 0x44, 15000, 123, 10000}}));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(5);
        A().TimeRange(Archiver::kWholeSong);
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 0, 25000});
        ExpectFile(AudioFiles("SONG_EXPORT") / "T02-0001.WAV", 1, 1, 48000, {"", 15000, 10000});
    }
}

// At 24 bits a cluster holds 1,360 samples and a tail of filler that no
// file may carry; a file of an odd number of samples announces its exact
// bytes and carries a pad byte.
TEST_F(ExportRig, TwentyFourBitFilesAreWholeAndPadded)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 3, {{0, 0x51, 100, 1000, 4801}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    const std::filesystem::path file = AudioFiles("SONG_EXPORT") / "T01-0001.WAV";
    ExpectFile(file, 0, 1, 48000, {"", 100, 4801});
    const std::vector<unsigned char> bytes = ReadHostFile(file);
    EXPECT_EQ(Le32(bytes, 40), 14403u);
    EXPECT_EQ(bytes.size(), 44u + 14403u + 1u);
}

// The tracks of 96 and 192 kHz projects: each file holds its physical
// sub-tracks' samples in turn at the project's rate; a broadcast wave's
// time reference counts samples at that rate from the timeline's zero.
TEST_F(ExportRig, HighRateTracksInterleaveTheirSubTracks)
{
    struct Case {
        long rate;
        int bytes;
        int ratio;
    };
    for (const Case &c : {Case{96000, 2, 2}, Case{192000, 3, 4}}) {
        SCOPED_TRACE(std::to_string(c.rate));
        std::vector<Lay> lays;
        for (int sub = 0; sub < c.ratio; ++sub) {
            // Logical track 2: each sub-track a take of its own, from
            // different places in their files.
            lays.push_back({c.ratio + sub, 0x60ul + unsigned(sub), 3000, 250LL * sub, 5000});
        }
        ASSERT_NO_FATAL_FAILURE(Define(c.rate, c.bytes, lays));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(0);
        A().WaveFormat(1);
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        EXPECT_EQ(Names("SONG_EXPORT"), std::vector<std::string>{"T02-0001.WAV"});
        const std::filesystem::path file = AudioFiles("SONG_EXPORT") / "T02-0001.WAV";
        ExpectFile(file, 1, c.ratio, c.rate, {"", 3000, 5000});
        const std::vector<unsigned char> bytes = ReadHostFile(file);
        const size_t bext = Chunk(bytes, "bext");
        ASSERT_NE(bext, std::string::npos);
        const uint64_t reference = uint64_t(Le32(bytes, bext + 8 + 338)) | uint64_t(Le32(bytes, bext + 8 + 342)) << 32;
        EXPECT_EQ(reference, uint64_t(3000 * c.ratio));
        const std::string date(reinterpret_cast<const char *>(bytes.data() + bext + 8 + 320), 10);
        const std::string time(reinterpret_cast<const char *>(bytes.data() + bext + 8 + 330), 8);
        EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-') << date;
        EXPECT_TRUE(time[2] == ':' && time[5] == ':') << time;
        task.reset();
        std::filesystem::remove_all(Find("SONG_EXPORT"));
    }
}

// With two disk groups each physical track's audio file is read on the
// current volume of its own group: the second group's volume holds a file
// of the same number with a signal of its own.
TEST_F(ExportRig, EachTrackReadsTheVolumeOfItsOwnGroup)
{
    (void)engine.TracksPerDisk(24);
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x71, 0, 0, 3000}, {30, 0x71, 0, 0, 3000}}));
    // The second group's disk: the same file number, another ramp.
    const std::string second = dir / "second.img";
    ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(second, 32, 300, "-s 8"));
    nativetest::Mtools("mmd", second, "::AUDIO");
    std::vector<unsigned char> other = ReadHostFile(dir / "00000071.SND");
    for (size_t i = 0; i + 1 < other.size(); i += 2)
        other[i] ^= 0x55;
    WriteHostFile(dir / "00000071.SND", other);
    int status = 0;
    const std::string out =
        nativetest::Mtools("mcopy -o", second, dir / "00000071.SND" + " ::AUDIO/00000071.SND", &status);
    ASSERT_EQ(status, 0) << out;
    DiskDevice device(kSecondID, second.c_str());
    device.Initialize();
    Fat32Volume volume(kSecondID, 1);
    volume.DeviceID(kSecondID, &device);
    ASSERT_EQ(volume.Mount(0), 0);
    engine.Source(1, kSecondID, &volume);

    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(Names("SONG_EXPORT"), (std::vector<std::string>{"T01-0001.WAV", "T31-0001.WAV"}));
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 0, 3000});
    const std::vector<long> got = Samples(AudioFiles("SONG_EXPORT") / "T31-0001.WAV");
    ASSERT_EQ(got.size(), 3000u);
    size_t bad = 0;
    for (long k = 0; k < 3000; ++k) {
        const long mine = Pattern(0x71, k, 2);
        const long want = long(int16_t(uint16_t(uint16_t(mine) ^ 0x55)));
        if (got[size_t(k)] != want)
            ++bad;
    }
    EXPECT_EQ(bad, 0u) << "the second group's track read the first group's file";
    task.reset();
    (void)volume.Unmount(1);
}

// Format 6: the native set, then the same project's broadcast-wave files
// as a set of their own: a header of one audio cluster before the samples,
// the flattened project and its map, the set recorded in the catalog.
TEST_F(ExportRig, FormatSixWritesTheBroadcastWaveSet)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x11, 1000, 0, 6000}, {1, 0x12, 0, 100, 4000}}));
    controller.ArchiveFormat(6);
    ASSERT_NO_FATAL_FAILURE(Start());
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(RunBackup(), std::vector<int>{1});
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(standIns, "");
    EXPECT_EQ(A().Catalog()->SetCount(), 2);
    const std::string tree = Tree("SONG_01-24_BWAV");
    for (const char *name :
         {"SONG_01-24_BWAV/Audio Files/T01-0001.WAV\n", "SONG_01-24_BWAV/Audio Files/T02-0001.WAV\n",
          "SONG_01-24_BWAV/MORVA System Files/DSET.TXT\n", "SONG_01-24_BWAV/MORVA System Files/MAP.TXT\n"})
        EXPECT_NE(tree.find(name), std::string::npos) << name << tree;
    bytesPerSample = 2;
    const std::filesystem::path t1 = AudioFiles("SONG_01-24_BWAV") / "T01-0001.WAV";
    ExpectFile(t1, 0, 1, 48000, {"", 1000, 6000});
    ExpectFile(AudioFiles("SONG_01-24_BWAV") / "T02-0001.WAV", 1, 1, 48000, {"", 0, 4000});
    const std::vector<unsigned char> bytes = ReadHostFile(t1);
    EXPECT_EQ(Chunk(bytes, "data") + 8, size_t(kBytesPerCluster)) << "the samples start at the second cluster";
    int status = 0;
    const std::string description =
        nativetest::Run("sndfile-metadata-get --bext-description \"" + t1.string() + "\"", &status);
    EXPECT_NE(description.find("TRK"), std::string::npos) << description;
    // The flattened project names each file by its region.
    Song flat(SampleNumber(0), 0, "");
    ASSERT_EQ(A0().LoadSong(saveVolume.get(), "\\BACKUP", "PROJ01.TMP", &flat), 0);
    ASSERT_EQ(flat.RegionList(0)->GetCount(), 1);
    EXPECT_EQ((long long)flat.RegionList(0)->GetHead()->StartSample().Unbias(), 1000);
    EXPECT_EQ((long long)flat.RegionList(0)->GetHead()->Length(), 6000);
}

// Format 5 (the export request, as the write page sends it for every
// format): the broadcast-wave files alone, as a set with its record, the
// flattened project and its map in the save volume's BACKUP folder, the
// set recorded in the catalog, which a restore then reads off the folder.
TEST_F(ExportRig, FormatFiveWritesTheBroadcastWaveFilesAsASet)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x13, 500, 0, 6000}, {2, 0x14, 0, 100, 4000}}));
    controller.ArchiveFormat(5);
    ASSERT_NO_FATAL_FAILURE(Start());
    A().WaveFormat(1);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(A().Catalog()->SetCount(), 1);
    const std::string tree = Tree("SONG_01-24_BWAV");
    EXPECT_EQ(tree, "SONG_01-24_BWAV/Audio Files/T01-0001.WAV\nSONG_01-24_BWAV/Audio Files/T03-0001.WAV\n"
                    "SONG_01-24_BWAV/MORVA System Files/DSET.TXT\nSONG_01-24_BWAV/MORVA System Files/MAP.TXT\n"
                    "SONG_01-24_BWAV/MORVA System Files/PROJ001-SONG.TXT\n")
        << tree;
    EXPECT_TRUE(Find("SONG_EXPORT").empty()) << "no plain export beside the set";
    const std::filesystem::path t1 = AudioFiles("SONG_01-24_BWAV") / "T01-0001.WAV";
    ExpectFile(t1, 0, 1, 48000, {"", 500, 6000});
    ExpectFile(AudioFiles("SONG_01-24_BWAV") / "T03-0001.WAV", 2, 1, 48000, {"", 0, 4000});
    int status = 0;
    const std::string description =
        nativetest::Run("sndfile-metadata-get --bext-description \"" + t1.string() + "\"", &status);
    EXPECT_NE(description.find("TRK"), std::string::npos) << description;
    // The flattened project and its map stay in BACKUP for the set.
    Song flat(SampleNumber(0), 0, "");
    ASSERT_EQ(A0().LoadSong(saveVolume.get(), "\\BACKUP", "PROJ01.TMP", &flat), 0);
    ASSERT_EQ(flat.RegionList(0)->GetCount(), 1);
    EXPECT_EQ((long long)flat.RegionList(0)->GetHead()->StartSample().Unbias(), 500);
    EXPECT_EQ((long long)flat.RegionList(2)->GetHead()->Length(), 4000);
    const std::string listing = nativetest::Mtools("mdir -b", saveImage, "::BACKUP", &status);
    EXPECT_NE(listing.find("MAP.TXT"), std::string::npos) << listing;
    // A restore's look at the host folder reads its catalog: the set is
    // listed under its folder.
    EXPECT_EQ(Settle([&] { return A().Restore(0, (unsigned long)-1); }), 0);
    ASSERT_EQ(A().Catalog()->SetCount(), 1) << Messages();
    EXPECT_EQ(std::string(A().Catalog()->SetDirName(0)), "SONG_01-24_BWAV");
    (void)A().Abort();
}

// A host folder whose volume has little room (a boot disk of fixed free
// bytes): a track larger than the room is split into files of exactly the
// room's whole clusters, each the next region number, and each file begins
// at the sample after the last one of the file before it.
TEST_F(ExportRig, ATrackLargerThanTheRoomIsSplitWithoutLosingASample)
{
    constexpr long long kRoomClusters = 24;
    constexpr long long kRoom = kRoomClusters * kBytesPerCluster;
    constexpr long long kLength = 130000;  // a little over 2.5 rooms of 16-bit samples
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x83, 300, 700, kLength}}));
    // The export keeps 2,048 blocks spare on the medium.
    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "boot_free_bytes = " << 2048 * 512 + kRoom << "\n";
    ASSERT_NO_FATAL_FAILURE(Start());
    LogCapture log;
    A().LinearMode(0);
    A().TimeRange(Archiver::kWholeSong);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(log.Count("DetermineFileSize: reduce"), 2) << log.Text();
    EXPECT_EQ(Names("SONG_EXPORT"), (std::vector<std::string>{"T01-0001.WAV", "T01-0002.WAV", "T01-0003.WAV"}))
        << log.Text();
    const long long perFile = kRoom / 2;
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 300, perFile});
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0002.WAV", 0, 1, 48000, {"", 300 + perFile, perFile});
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0003.WAV", 0, 1, 48000, {"", 300 + 2 * perFile, kLength - 2 * perFile});
}

// A removable disk with little room: a track larger than the room fills
// a first file with exactly the room's whole clusters, whose header tells
// its bytes, and the next file of the track finds the disk full, so the
// export waits for the next disk with the set recorded as continued.
class NearlyFullDisk : public ExportRig {
protected:
    NearlyFullDisk() { removableFreeKiB = 2600; }
};

TEST_F(NearlyFullDisk, ALargeTrackFillsTheRoomThenWaitsForTheNextDisk)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x81, 0, 500, 900000}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    LogCapture log;
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(Settle([&] { return A().Export(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
    EXPECT_EQ(A().Confirm(1), 0);
    EXPECT_EQ(Settle([&] { return A().Ready(); }), 0);
    for (int steps = 0; A().State() == Archiver::kPreparing && steps < 4; ++steps) {
        (void)MarkNext();
        EXPECT_EQ(Settle([&] { return A().Set(); }), 0);
    }
    EXPECT_EQ(log.Count("DetermineFileSize: reduce"), 1) << log.Text();
    EXPECT_EQ(Messages(), "[DISK 1 IS FULL!|]");
    EXPECT_EQ(A().State(), Archiver::kWaitingForTape);
    EXPECT_EQ(A().ErrorCode(), 0);
    ASSERT_EQ(A().Abort(), 0);

    Fsck();
    EXPECT_EQ(Mdir("\"::SONG_EXPORT/Audio Files\""), "::/SONG_EXPORT/Audio Files/T01-0001.WAV\n");
    const std::string wav = dir / "T01-0001.WAV";
    WriteHostFile(wav, Mcopy("\"::SONG_EXPORT/Audio Files/T01-0001.WAV\""));
    const std::vector<unsigned char> bytes = ReadHostFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    const uint32_t length = Le32(bytes, 40);
    EXPECT_EQ(length % kBytesPerCluster, 0u) << "the room in whole clusters";
    EXPECT_LT(length, 900000u * 2);
    ExpectFile(wav, 0, 1, 48000, {"", 0, length / 2});
}

// A removable disk with fewer than 4,096 blocks left takes no new file:
// the export waits for the next disk.
class AlmostNoRoom : public ExportRig {
protected:
    AlmostNoRoom() { removableFreeKiB = 1500; }
};

TEST_F(AlmostNoRoom, NoFileIsMadeAndTheNextDiskIsAskedFor)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x82, 0, 0, 1000}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(Settle([&] { return A().Export(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
    EXPECT_EQ(A().Confirm(1), 0);
    EXPECT_EQ(Settle([&] { return A().Ready(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kPreparing) << Messages();
    (void)MarkNext();
    EXPECT_EQ(Settle([&] { return A().Set(); }), 0);
    EXPECT_EQ(Messages(), "[DISK 1 IS FULL!|]");
    EXPECT_EQ(A().State(), Archiver::kWaitingForTape);
    EXPECT_EQ(A().ErrorCode(), 0);
    ASSERT_EQ(A().Abort(), 0);
    Fsck();
    EXPECT_EQ(Mdir("\"::SONG_EXPORT/Audio Files\""), "");
}

// An export stopped half-way through a file (here by the task's own abort
// after some progress reports) leaves a file whose header lengths are the
// bytes it holds, and those bytes are the signal's first samples.
TEST_F(ExportRig, AnExportStoppedHalfWayLeavesAnHonestFile)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x91, 0, 0, 400000}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    A().ProjectList()->peekTail()->Unselect();
    ASSERT_EQ(MarkNext(), 1);
    std::atomic<int> reports{0};
    Archiver *archiver = &A();
    Archiver::ProgressHook([&reports, archiver](unsigned long) {
        if (++reports == 20)
            ArchiverTestAccess::RaiseWithoutWaiting(*archiver, ArchiverTestAccess::kSelfAbort);
    });
    A().WasStartedByDQT(1);
    EXPECT_EQ(Settle([&] { return A().Export(); }), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return A().State() == Archiver::kIdle; }));
    Archiver::ProgressHook({});
    EXPECT_GE(reports.load(), 20);
    EXPECT_EQ(A().ErrorCode(), err::UserCancelled);

    const std::filesystem::path file = AudioFiles("SONG_EXPORT") / "T01-0001.WAV";
    const std::vector<unsigned char> bytes = ReadHostFile(file);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_LT(bytes.size(), 44u + 400000u * 2) << "the export was to stop half-way";
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
    ExpectFile(file, 0, 1, 48000, {"", 0, (long long)(bytes.size() - 44) / 2});
}

// The network volume with the FTP transfer: the folders are made through
// the volume's mount, the files go up by FTP to a real server that serves
// the mount's folder, as the unit and the server share one tree.
class FtpExport : public ExportRig {
protected:
    // The server, cutting every upload as `cut` says ("" for none), the
    // network volume mounted and connected to it, and the archiver on it.
    void Serve(const std::string &cut)
    {
        const std::string served = platform::MapPath("/boot/mnt");
        platform::MakeFolders(served);
        ftp = std::make_unique<morva::test::FtpTestServer>(served, cut);
        ASSERT_TRUE(ftp->Running());
        std::ofstream(platform::UnitConfigPath(), std::ios::app) << "ftp_port = " << ftp->Port() << "\n";
        mounts.AddServer("127.0.0.1", ftp->Port());
        NetServer *s = theFileSystem->NetVolume(0)->Server();
        morva::test::UseFtpTestServer(s);
        LogCapture log;
        ASSERT_EQ(theFileSystem->MountNetVolume(0), 0) << log.Text();
        ASSERT_TRUE(theFileSystem->ConnectNetVolume(0)) << log.Text();
        controller.Prefs()->NetworkTransferProtocolFlag(1);
        archiveID = FileSystem::kNetworkID;
    }
    void TearDown() override
    {
        task.reset();
        if (ftp && theFileSystem) {
            (void)theFileSystem->DisconnectNetVolume(0);
            theFileSystem->UnMountNetVolume(0);
        }
        ExportRig::TearDown();
        ftp.reset();
        platform::RemoveAllSimulatedVolumes();
    }
    // The bytes of every file under a set's "Audio Files", by name.
    std::map<std::string, std::vector<unsigned char>> Files(const std::string &folder)
    {
        std::map<std::string, std::vector<unsigned char>> files;
        for (const std::string &name : Names(folder))
            files[name] = ReadHostFile(AudioFiles(folder) / name);
        return files;
    }

    sim::NetworkMountTools mounts;
    std::unique_ptr<morva::test::FtpTestServer> ftp;
};

// The files the server holds are the signal, whole, and byte for byte the
// files the same export writes to a folder of the host (at 24 bits with a
// pad byte, and at 16 bits).
TEST_F(FtpExport, TheServerHoldsTheSameFilesAsAHostFolder)
{
    ASSERT_NO_FATAL_FAILURE(Define(48000, 3, {{0, 0xA1, 100, 1000, 4801}, {1, 0xA2, 0, 37, 20000}}));
    ASSERT_NO_FATAL_FAILURE(Serve(""));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(log.Count("destination file incomplete"), 0) << log.Text();
    EXPECT_EQ(log.Count("FTP: ftp put /SONG_EXPORT/Audio Files/T01-0001.WAV"), 1) << log.Text();
    EXPECT_EQ(Names("SONG_EXPORT"), (std::vector<std::string>{"T01-0001.WAV", "T02-0001.WAV"}));
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"", 100, 4801});
    ExpectFile(AudioFiles("SONG_EXPORT") / "T02-0001.WAV", 1, 1, 48000, {"", 0, 20000});
    const auto sent = Files("SONG_EXPORT");
    task.reset();
    std::filesystem::remove_all(Find("SONG_EXPORT"));

    archiveID = theFileSystem->GetSystemVolumeID();
    controller.Prefs()->NetworkTransferProtocolFlag(0);
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(0);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(Files("SONG_EXPORT"), sent);
}

// A take from stop plays its last cluster whole while its file ends where
// the cards stopped; a later punch may leave a region that starts past the
// file's end. The export plays silence there, as the track does, instead
// of failing the whole project with a read error.
TEST_F(ExportRig, ARegionPastItsFilesEndExportsAsSilence)
{
    constexpr long long kHeld = 3584;  // three and a half clusters of 2,048
    heldSamples[0x31] = kHeld;
    signal = [](unsigned long f, long long k, int bytes) { return f == 0x31 && k >= kHeld ? 0 : Pattern(f, k, bytes); };
    // Track 1: a region across the file's end, then one wholly past it;
    // track 2 runs the export from 0 to 4,200.
    ASSERT_NO_FATAL_FAILURE(
        Define(48000, 2, {{0, 0x31, 0, 0, 3600}, {0, 0x31, 3600, 3700, 300}, {1, 0x32, 0, 0, 4200}}));
    ASSERT_NO_FATAL_FAILURE(Start());
    A().LinearMode(1);
    A().TimeRange(Archiver::kWholeSong);
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(Names("SONG_EXPORT"), (std::vector<std::string>{"T01-0001.WAV", "T02-0001.WAV"}));
    ExpectFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV", 0, 1, 48000, {"T01-0001.WAV", 0, 4200});
    ExpectFile(AudioFiles("SONG_EXPORT") / "T02-0001.WAV", 1, 1, 48000, {"T02-0001.WAV", 0, 4200});
}

// A server that cuts the upload short: one that keeps the first bytes yet
// answers the transfer as complete leaves the close without an error, and
// the file is reported not saved with a write error (19); one that aborts
// the transfer is reported with the close's own error.
TEST_F(FtpExport, AnUploadCutShortIsReportedNotSaved)
{
    struct Case {
        const char *cut;
        bool closeFails;
    };
    for (const Case &c : {Case{"keep:5000", false}, Case{"fail:5000", true}}) {
        SCOPED_TRACE(c.cut);
        ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0xB1, 0, 0, 8000}}));
        ASSERT_NO_FATAL_FAILURE(Serve(c.cut));
        ASSERT_NO_FATAL_FAILURE(Start());
        A().LinearMode(0);
        LogCapture log;
        // The error stops the export where it stood, for the user to see.
        ASSERT_NO_FATAL_FAILURE(RunExport(Archiver::kExportingFiles));
        const int code = A().ErrorCode();
        if (c.closeFails) {
            EXPECT_NE(code, 0);
            EXPECT_NE(code, int(err::FileWriteError));
        } else {
            EXPECT_EQ(code, int(err::FileWriteError));
        }
        EXPECT_EQ(log.Count("destination file incomplete:  000001388 of 000003eac written"), 1) << log.Text();
        std::string text = ErrorText(err::Code(code));
        for (char &ch : text)
            ch = char(std::toupper((unsigned char)ch));
        const std::string messages = Messages();
        EXPECT_NE(messages.find("[FILE NOT SAVED  |" + text.substr(0, 17) + "]"), std::string::npos) << messages;
        // What the server kept is the signal's first bytes.
        const std::vector<unsigned char> kept = ReadHostFile(AudioFiles("SONG_EXPORT") / "T01-0001.WAV");
        ASSERT_EQ(kept.size(), 5000u);
        bool same = true;
        for (size_t k = 0; 44 + 2 * k + 1 < kept.size(); ++k)
            same = same && int16_t(uint16_t(kept[44 + 2 * k] | kept[45 + 2 * k] << 8)) == Pattern(0xB1, long(k), 2);
        EXPECT_TRUE(same);
        ASSERT_EQ(A().Abort(), 0);
        task.reset();
        (void)theFileSystem->DisconnectNetVolume(0);
        theFileSystem->UnMountNetVolume(0);
        ftp.reset();
        std::filesystem::remove_all(Find("SONG_EXPORT"));
    }
}

}  // namespace
