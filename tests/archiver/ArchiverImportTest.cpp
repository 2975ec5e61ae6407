// The import of WAV and broadcast-wave files onto an audio volume: files
// made by python (numpy noise) and by sox are listed as the import dialogs
// list them and imported through the archiver's requests; each audio file
// written is brought out of the image with mcopy and its samples compared
// with the source's, the regions the controller was asked for are checked,
// and the image passes fsck.fat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverTask.h"
#include "SaveVolumeFixture.h"
#include "archiver/Archiver.h"
#include "archiver/SampleConverter.h"
#include "audio/Audio.h"
#include "control/ContCommand.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "util/WaveLevels.h"

namespace {

using morva::test::LogCapture;

constexpr int kHostSlot = 15;  // drive F:, the unit's home
constexpr int kSaveID = 9;
constexpr unsigned long kCluster = 4096;  // the audio volume's clusters ("-s 8")

// Interleaves a track over two physical tracks from 88.2 kHz; edits fall
// on multiples of 64 samples.
class ImportAudio : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate >= 88200 ? 2 : 1; }
    SampleNumber EditBoundary(SampleNumber position, int) const override
    {
        const long long at = (long long)position - SampleNumber::ZeroBias();
        return SampleNumber(at - at % 64 + SampleNumber::ZeroBias());
    }
};

// The engine as the import sees it: every track on the audio volume, new
// audio files made in its AUDIO folder as the engine names them.
class ImportEngine : public SetEngine {
public:
    void Use(FileVolume *volume)
    {
        Save(volume);
        save = volume;
        PhysicalChannelMask all;
        all.SetAllTracks();
        installedStorageTracks = all;
        for (int g = 0; g < 2; ++g)
            groups[g].currentVolume = kSaveID;
    }
    FileVolume *Volume(int id) const override { return id == kSaveID ? save : RI8::Volume(id); }
    AudioFile *GetNewFile(FileID *fid, int, unsigned long, int, int) override
    {
        Directory *dir = AudioDir(0);
        DirEntry *e = dir ? dir->CreateEntry("00000000.SND", 0) : nullptr;
        if (!e)
            return nullptr;
        FileID id;
        id.FileNum((unsigned long)dir->EntryIndex(e));
        char name[16];
        dir->Pattern(e, id.FileName(name, sizeof name));
        if (fid)
            *fid = id;
        return new AudioFile(save, dir, e);
    }
    FileVolume *save = nullptr;
};

// A region the controller was asked to make.
struct Made {
    std::string file;
    int track;
    long long start;  // unbiased
    unsigned long bytes;
    int last;
};

std::vector<unsigned char> DataOf(const std::vector<unsigned char> &wav)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t length = uint32_t(wav[at + 4]) | uint32_t(wav[at + 5]) << 8 | uint32_t(wav[at + 6]) << 16 |
                                uint32_t(wav[at + 7]) << 24;
        if (std::memcmp(wav.data() + at, "data", 4) == 0)
            return {wav.begin() + long(at + 8), wav.begin() + long(std::min(wav.size(), at + 8 + length))};
        at += 8 + length + (length & 1);
    }
    return {};
}

long Word(const unsigned char *p, int bytes)
{
    unsigned long v = 0;
    for (int b = 0; b < bytes; ++b)
        v |= (unsigned long)p[b] << (8 * b);
    const int bits = bytes * 8;
    return long(v ^ (1ul << (bits - 1))) - long(1ul << (bits - 1));
}

class ImportRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAudio = theAudio;
        theAudio = &audio;
        savedWaveFlag = MORVA_grafixWaveFlag;
        MORVA_grafixWaveFlag = 0;
        // A unit without disks: the boot volume alone, the system volume,
        // whose browser the import reads its folder from.
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 0);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        theFileSystem->ReplaceVolume(kHostSlot, new HostVolume(kHostSlot, 5));
        source = platform::MapPath("/boot/home/Takes");
        std::filesystem::create_directories(source);
        ASSERT_NO_FATAL_FAILURE(MakeImage());
        controller.Prefs()->ImportDestination(0);
        controller.Prefs()->RateConvertMode(2);
        controller.Prefs()->CurProject(1);
        controller.Prefs()->DefaultStartMask(0);
        Stubs();
        Archiver::Hooks hooks;
        sleeps.Hook(hooks);
        task = std::make_unique<archivertest::ArchiverTask>();
        task->Start(hooks);
        ASSERT_GE(theFileSystem->GetSystemVolumeID(), 0);
        A().Device(theFileSystem->GetSystemVolumeID());
        ASSERT_EQ(A().Reset(), 0);
        A().BackgroundModeFlag(1);
    }
    void TearDown() override
    {
        task.reset();
        engine.Save(nullptr);
        if (volume)
            (void)volume->Unmount(1);
        volume.reset();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        storage.reset();
        sim::Unit::Remove();
        device.reset();
        controller.ClearStubs();
        theAudio = savedAudio;
        MORVA_grafixWaveFlag = savedWaveFlag;
    }

    // The audio volume: a FAT32 image of 4 KB clusters with the engine's
    // folders; `freeKiB` above 0 leaves only that much room.
    void MakeImage(long long freeKiB = 0)
    {
        if (volume)
            (void)volume->Unmount(1);
        volume.reset();
        device.reset();
        image = dir / "audio.img";
        std::filesystem::remove(image);
        ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(image, 32, 300, "-s 8"));
        for (const char *folder : {"::AUDIO", "::BACKUP", "::WAVEFORM", "::PROJECTS", "::RESTORE"})
            nativetest::Mtools("mmd", image, folder);
        // The volume's overview file, empty, as the volume's set-up makes it.
        WriteHostFile(dir / "WAVE00.RAW", {});
        nativetest::Mtools("mcopy", image, dir / "WAVE00.RAW" + " ::WAVEFORM/WAVE00.RAW");
        if (freeKiB > 0) {
            int status = 0;
            const std::string out =
                nativetest::Run("MTOOLS_SKIP_CHECK=1 mdir -i " + image + "@@16384 :: | grep 'bytes free'", &status);
            std::string digits;
            for (char c : out.substr(0, out.find("bytes free")))
                if (c >= '0' && c <= '9')
                    digits += c;
                else if (c != ' ')
                    digits.clear();
            ASSERT_FALSE(digits.empty()) << out;
            nativetest::MakeSparse(dir / "FILLER.BIN", uint64_t(std::stoll(digits) - freeKiB * 1024));
            nativetest::Mtools("mcopy", image, dir / "FILLER.BIN" + " ::FILLER.BIN", &status);
            ASSERT_EQ(status, 0);
        }
        device = std::make_unique<DiskDevice>(kSaveID, image.c_str());
        device->Initialize();
        volume = std::make_unique<Fat32Volume>(kSaveID, 1);
        volume->DeviceID(kSaveID, device.get());
        ASSERT_EQ(volume->Mount(0), 0);
        engine.Use(volume.get());
    }

    // The controller's commands the import sends, answered here: the
    // regions are recorded (and made on the clipboard), the project
    // commands change the system record as the controller would.
    void Stubs()
    {
        controller.StubAction("ImportEntry", [this](const ContCommand &c) {
            auto *entry = reinterpret_cast<DirEntry *>(c.Arg(0));
            auto *start = reinterpret_cast<SampleNumber *>(c.Arg(2));
            char name[16] = {};
            std::memcpy(name, entry->Name(), 8);
            made.push_back({std::string(name) + ".SND", int(c.Arg(1)), (long long)*start - SampleNumber::ZeroBias(),
                            entry->Size(), int(c.Arg(3))});
            if (controller.Prefs()->ImportDestination() == 1) {
                // As the controller does: the clipboard as long as its
                // longest track (24-bit samples, 1,360 to a cluster).
                Clipboard *clip = controller.System()->Clip();
                const long long samples = (long long)(entry->Size() / kCluster * 1360 + entry->Size() % kCluster / 3);
                clip->Length(SampleNumber(std::max((long long)clip->Length(), samples)));
            }
            return err::NoError;
        });
        controller.StubAction("GotoProject", [this](const ContCommand &c) {
            controller.Prefs()->CurProject(int(c.Arg(0)));
            ++gotos;
            return err::NoError;
        });
        controller.StubAction("NameProject", [this](const ContCommand &c) {
            Project *p = controller.System()->Projects()->GetProject(int(c.Arg(0)));
            p->Name(reinterpret_cast<const char *>(c.Arg(1)));
            p->Timestamp();
            return err::NoError;
        });
        for (const char *name : {"DeleteProject", "AudioFormat", "SampleRate", "DirtyState", "SetEditMask"})
            controller.StubResult(name, err::NoError);
    }

    // A source file of the unit's home: made by the python writer.
    std::string Write(const std::string &name, int channels, int bits, int rate, int frames,
                      const std::string &extra = "")
    {
        const std::string path = source + "/" + name;
        int status = 0;
        const std::string said = nativetest::Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                                     "/tests/archiver/scripts/import_inputs.py '" + path + "' " +
                                                     std::to_string(channels) + " " + std::to_string(bits) + " " +
                                                     std::to_string(rate) + " " + std::to_string(frames) + " " + extra,
                                                 &status);
        EXPECT_EQ(status, 0) << said;
        return path;
    }
    static std::string OnDrive(const std::string &path) { return "F:" + path; }
    // Lists a file onto a track (from 0) with the targets, as the dialogs do.
    void List(const std::string &path, int track, int rate, int bits)
    {
        int t = track;
        ASSERT_EQ(int(A().AddFile(OnDrive(path).c_str(), &t, rate, bits, 2)), 0) << path;
        ASSERT_EQ(t, track);
    }
    // The archive explorer (the system volume's) stands in a folder of the
    // unit's home.
    void Enter(const std::string &folder)
    {
        const int id = theFileSystem->GetSystemVolumeID();
        MorvaDirExplorer *explorer = theFileSystem->DirExplorer(id);
        ASSERT_NE(explorer, nullptr);
        explorer->InitClear();
        ASSERT_EQ(int(explorer->InitExplorer(folder.c_str(), "/boot/home", theFileSystem->Volume(id), 1)), 0) << folder;
    }
    void Import()
    {
        A().BackgroundModeFlag(1);  // the whole operation in one request, as the network remote starts it
        EXPECT_EQ(sleeps.Settle([&] { return A().Import(); }), 0);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return A().State() == Archiver::kIdle; }));
    }

    // An audio file brought out of the image.
    std::vector<unsigned char> Bring(const std::string &file, const std::string &folder = "::AUDIO/")
    {
        EXPECT_EQ(volume->Update(1), 0);
        const std::string host = dir / "out.bin";
        std::filesystem::remove(host);
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy -n", image, folder + file + " " + host, &status);
        EXPECT_EQ(status, 0) << out;
        return ReadHostFile(host);
    }
    // The samples of an audio file: each cluster's payload in turn.
    std::vector<unsigned char> Payload(const std::string &file, int bytes)
    {
        const std::vector<unsigned char> raw = Bring(file);
        const size_t payload = ((kCluster / size_t(bytes)) & ~size_t(15)) * size_t(bytes);
        std::vector<unsigned char> out;
        for (size_t at = 0; at < raw.size(); at += kCluster)
            out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(std::min(raw.size(), at + payload)));
        return out;
    }
    // One channel of interleaved frames.
    static std::vector<unsigned char> Channel(const std::vector<unsigned char> &frames, int channels, int channel,
                                              int bytes, int every = 1, int phase = 0)
    {
        std::vector<unsigned char> out;
        const size_t frame = size_t(channels) * size_t(bytes);
        for (size_t at = 0, n = 0; at + frame <= frames.size(); at += frame, ++n)
            if (int(n % size_t(every)) == phase)
                out.insert(out.end(), frames.begin() + long(at + size_t(channel) * size_t(bytes)),
                           frames.begin() + long(at + size_t(channel + 1) * size_t(bytes)));
        return out;
    }
    const Made *On(int track) const
    {
        for (const Made &m : made)
            if (m.track == track)
                return &m;
        return nullptr;
    }
    std::string Fsck()
    {
        EXPECT_EQ(volume->Update(1), 0);
        const std::string part = dir / "part.img";
        nativetest::ExtractPartition(image, part);
        int status = 0;
        const std::string said = nativetest::Run("fsck.fat -n " + part, &status);
        EXPECT_EQ(status, 0) << said;
        return said;
    }
    std::string FreeClusters()
    {
        EXPECT_EQ(volume->Update(1), 0);
        return nativetest::Run("MTOOLS_SKIP_CHECK=1 mdir -i " + image + "@@16384 :: | grep 'bytes free'");
    }
    Archiver &A() { return **task; }

    morva::test::ScopedUnitHome home;
    morva::test::TempDir dir{"import"};
    ImportAudio audio;
    Audio *savedAudio = nullptr;
    int savedWaveFlag = 0;
    ImportEngine engine;
    Controller controller;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<DiskDevice> device;
    std::unique_ptr<Fat32Volume> volume;
    std::string image, source;
    std::unique_ptr<archivertest::ArchiverTask> task;
    archivertest::TaskSleeps sleeps;
    std::vector<Made> made;
    int gotos = 0;
};

// Files at the project's rate and depth (48 kHz, 24 bits) are copied as
// they are: a mono file into one audio file of whole clusters and a last
// partial one; a stereo sox file at track 3 onto tracks 3 and 4; an
// eight-channel broadcast-wave file onto eight tracks at its time stamp.
TEST_F(ImportRig, FilesAreCopiedOntoTheirTracksInWholeClusters)
{
    const std::string mono = Write("mono.wav", 1, 24, 48000, 5000, "--seed 3");
    const std::string stereo = source + "/stereo.wav";
    int status = 0;
    const std::string said =
        nativetest::Run("sox -n -r 48000 -b 24 -c 2 -t wavpcm '" + stereo + "' synth 0.3 sine 440 sine 1000", &status);
    ASSERT_EQ(status, 0) << said;
    const std::string wide = Write("wide.wav", 8, 24, 48000, 3000, "--bext 96000 --seed 4");
    ASSERT_NO_FATAL_FAILURE(Enter("/boot/home/Takes"));
    List(mono, 0, 0, 0);
    List(stereo, 2, 0, 0);
    List(wide, 10, 0, 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    ASSERT_EQ(made.size(), 1u + 2u + 8u) << log.Text();

    // The mono file: three whole clusters of 1,360 samples and 920 more.
    const Made *m = On(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bytes, 3 * kCluster + 920 * 3);
    EXPECT_EQ(m->start, 0);
    EXPECT_EQ(Bring(m->file).size(), 3 * kCluster + 920 * 3);
    EXPECT_EQ(Payload(m->file, 3), DataOf(ReadHostFile(mono)));

    // Left on track 3, right on track 4.
    const std::vector<unsigned char> frames = DataOf(ReadHostFile(stereo));
    for (int c = 0; c < 2; ++c) {
        const Made *side = On(2 + c);
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(Payload(side->file, 3), Channel(frames, 2, c, 3)) << "channel " << c;
    }
    // Eight channels from track 11 at two seconds.
    const std::vector<unsigned char> eight = DataOf(ReadHostFile(wide));
    for (int c = 0; c < 8; ++c) {
        const Made *t = On(10 + c);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->start, 96000);
        EXPECT_EQ(Payload(t->file, 3), Channel(eight, 8, c, 3)) << "channel " << c;
    }
    // The project is named after the folder and its tracks after the files.
    std::string named = controller.System()->Projects()->GetProject(1)->Name();
    named.erase(named.find_last_not_of(' ') + 1);
    EXPECT_EQ(named, "Takes");
    EXPECT_STREQ(controller.Song()->TrackName(0), "mono");
    EXPECT_NE(log.Text().find("Importing audio to PROJ=001 'Takes'"), std::string::npos) << log.Text();
    Fsck();
}

// At two physical tracks per track (96 kHz), a mono file's samples
// alternate between the track's two physical tracks.
TEST_F(ImportRig, AtTrackRatioTwoSamplesAlternateBetweenThePhysicalTracks)
{
    const std::string file = Write("fast.wav", 1, 24, 96000, 6000, "--seed 5");
    List(file, 1, 0, 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    const std::vector<unsigned char> data = DataOf(ReadHostFile(file));
    for (int sub = 0; sub < 2; ++sub) {
        const Made *m = On(2 + sub);
        ASSERT_NE(m, nullptr) << log.Text();
        EXPECT_EQ(Payload(m->file, 3), Channel(data, 1, 0, 3, 2, sub)) << "sub-track " << sub;
    }
    EXPECT_NE(log.Text().find("StartImport target 96000/24 ratio 2 channels 1"), std::string::npos) << log.Text();
}

// A broadcast-wave file stamped 10 samples after an edit boundary is
// written from the boundary with 10 samples of silence per channel.
TEST_F(ImportRig, AStampAfterAnEditBoundaryIsWrittenFromTheBoundary)
{
    const long long boundary = 64 * 1000;
    const std::string file = Write("late.wav", 2, 24, 48000, 2000, "--bext " + std::to_string(boundary + 10));
    List(file, 4, 0, 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    EXPECT_NE(log.Text().find("Import: fill 60 bytes to buffer boundary"), std::string::npos) << log.Text();
    const std::vector<unsigned char> data = DataOf(ReadHostFile(file));
    for (int c = 0; c < 2; ++c) {
        const Made *m = On(4 + c);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->start, boundary);
        std::vector<unsigned char> want(30, 0);
        const std::vector<unsigned char> side = Channel(data, 2, c, 3);
        want.insert(want.end(), side.begin(), side.end());
        EXPECT_EQ(Payload(m->file, 3), want) << "channel " << c;
    }
}

// Two files end to end on a track share the audio files and the second
// gets a locate point; the second's odd data length is read with its pad
// byte and the chunk after it. A file beyond the largest file size goes on
// in a second audio file whose region follows the first.
TEST_F(ImportRig, ContiguousFilesShareAudioFilesAndLongFilesSplit)
{
    const std::string a = Write("first.wav", 1, 24, 48000, 1500, "--seed 6");
    const std::string b = Write("second.wav", 1, 24, 48000, 1001, "--seed 7 --list");
    List(a, 0, 0, 0);
    List(b, 0, 0, 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    ASSERT_EQ(made.size(), 1u) << log.Text();
    std::vector<unsigned char> want = DataOf(ReadHostFile(a));
    const std::vector<unsigned char> second = DataOf(ReadHostFile(b));
    EXPECT_EQ(second.size(), 3003u);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(Payload(made[0].file, 3), want);
    const LocatePoint *point = nullptr;
    for (int i = 0; controller.Song()->Index2Point(i) && !point; ++i)
        if (const LocatePoint *p = controller.Song()->Index2Point(i); std::string(p->Name()).find("second") == 0)
            point = p;
    ASSERT_NE(point, nullptr);
    EXPECT_EQ((long long)point->SongOffset() - SampleNumber::ZeroBias(), 1472);  // 1500 on the 64-sample grid
    EXPECT_NE(log.Text().find("Anticipating 1 padding byte(s) from data chunk"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Read 1 padding byte(s) from data chunk"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("found LIST chunk"), std::string::npos) << log.Text();

    // The largest file size at five clusters: 12,000 samples take two files.
    made.clear();
    volume->MaxFileSize(5 * kCluster);
    const std::string big = Write("big.wav", 1, 16, 48000, 12000, "--seed 8");
    List(big, 3, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].start, 0);
    EXPECT_EQ(made[0].bytes, 5 * kCluster);
    EXPECT_EQ(made[1].start, 5 * 2048);
    std::vector<unsigned char> joined = Payload(made[0].file, 2);
    const std::vector<unsigned char> rest = Payload(made[1].file, 2);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, DataOf(ReadHostFile(big)));
    Fsck();
}

// A 44.1 kHz 16-bit file into a 48 kHz 24-bit project: the conversion
// stage's frames for the same input, within 1 LSB of sndfile-resample's on
// a 24-bit copy, and no longer than the length listed.
TEST_F(ImportRig, ConversionGivesTheStagesFramesAndMatchesSndfileResample)
{
    const std::string file = source + "/cd.wav";
    int status = 0;
    std::string said = nativetest::Run(
        "sox -n -r 44100 -b 16 -c 1 -t wavpcm '" + file + "' synth 0.4 sine 300 sine 2500 remix 1,2 gain -3", &status);
    ASSERT_EQ(status, 0) << said;
    // A 22.05 kHz file beside it, reformatted the same way.
    const std::string slow = Write("slow.wav", 1, 16, 22050, 7000, "--seed 11");
    List(file, 0, 48000, 24);
    List(slow, 1, 48000, 24);
    CImportFileData *listed = A().ImportFileList(0)->peekHead();
    ASSERT_NE(listed, nullptr);
    const unsigned long planned = (unsigned long)listed->DataLength();
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    ASSERT_EQ(made.size(), 2u) << log.Text();
    ASSERT_NE(On(0), nullptr);
    ASSERT_NE(On(1), nullptr);
    const std::vector<unsigned char> got = Payload(On(0)->file, 3);
    EXPECT_LE(got.size(), planned);

    // The stage on the same input.
    auto staged = [](const std::string &path, long rate) {
        const std::vector<unsigned char> in = DataOf(ReadHostFile(path));
        SampleConverter stage;
        SampleConverter::Format format;
        format.inRate = rate;
        format.outRate = 48000;
        format.channels = 1;
        format.inBytes = 2;
        format.outBytes = 3;
        format.quality = 2;
        std::vector<unsigned char> want;
        EXPECT_EQ(stage.Open(format), err::NoError);
        EXPECT_EQ(stage.Push(in.data(), in.size(), &want), err::NoError);
        EXPECT_EQ(stage.Finish(&want), err::NoError);
        return want;
    };
    std::vector<unsigned char> want = staged(file, 44100);
    want.resize(std::min(want.size(), size_t(planned)));
    EXPECT_EQ(got, want);
    const std::vector<unsigned char> slowGot = Payload(On(1)->file, 3);
    std::vector<unsigned char> slowWant = staged(slow, 22050);
    slowWant.resize(std::min(slowWant.size(), slowGot.size()));
    EXPECT_EQ(slowGot, slowWant);
    EXPECT_GE(slowGot.size(), size_t(7000 * 48000 / 22050 - 2) * 3);

    // sndfile-resample with the best converter (0) on a 24-bit copy.
    const std::string copy = dir / "in24.wav";
    const std::string resampled = dir / "out48.wav";
    said = nativetest::Run("sox '" + file + "' -b 24 '" + copy + "'", &status);
    ASSERT_EQ(status, 0) << said;
    said =
        nativetest::Run("sndfile-resample --no-normalize -to 48000 -c 0 '" + copy + "' '" + resampled + "'", &status);
    ASSERT_EQ(status, 0) << said;
    const std::vector<unsigned char> peer = DataOf(ReadHostFile(resampled));
    const size_t n = std::min(peer.size(), got.size()) / 3;
    ASSERT_GT(n, 15000u);
    long worst = 0;
    bool heard = false;
    for (size_t k = 0; k < n; ++k) {
        const long a = Word(got.data() + 3 * k, 3), b = Word(peer.data() + 3 * k, 3);
        worst = std::max(worst, std::labs(a - b));
        heard = heard || std::labs(a) > 100000;
    }
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(heard);
}

// Too little room: "AUDIO DRIVE FULL" before anything is written.
TEST_F(ImportRig, AFullDriveIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(MakeImage(200));
    const std::string file = Write("long.wav", 1, 24, 48000, 100000);
    List(file, 0, 0, 0);
    const std::string before = FreeClusters();
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), int(err::DiskFull)) << log.Text();
    EXPECT_TRUE(made.empty());
    const std::string messages = TakeMessages(A());
    EXPECT_NE(messages.find("AUDIO DRIVE FULL"), std::string::npos) << messages;
    EXPECT_NE(messages.find("XTRA REQ'D"), std::string::npos) << messages;
    EXPECT_EQ(FreeClusters(), before);
    Fsck();
}

// The project's name: the folder's, its parent's for "Audio Files", cut at
// "(T1-24)"; a second import of the folder the next version; with every
// project taken, 7 and "NO MORE PROJECTS".
TEST_F(ImportRig, TheProjectIsNamedAfterTheFolderAndVersioned)
{
    const std::string folder = platform::MapPath("/boot/home/Session (T1-24) b/Audio Files");
    std::filesystem::create_directories(folder);
    source = folder;
    const std::string file = Write("take.wav", 1, 16, 48000, 3000);
    ProjectArray *projects = controller.System()->Projects();
    for (int round = 1; round <= 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(Enter("/boot/home/Session (T1-24) b/Audio Files"));
        List(file, 0, 0, 0);
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Import());
        EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
        const Project *p = projects->GetProject(controller.Prefs()->CurProject());
        char base[Project::kBaseLength + 1] = {};
        p->GetBaseName(base);
        EXPECT_EQ(std::string(base).substr(0, 8), "Session ") << round;
        EXPECT_EQ(p->Version(), round) << p->Name();
    }
    EXPECT_EQ(gotos, 1);  // the first reuses the empty project 1

    for (int n = 1; n < 1000; ++n)
        if (!projects->GetProject(n)->IsDefined())
            projects->GetProject(n)->Timestamp();
    List(file, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), int(err::ProjectLoadError));
    EXPECT_NE(TakeMessages(A()).find("NO MORE PROJECTS"), std::string::npos);
}

// The clipboard destination: the clipboard emptied and given the files'
// length, its source start the files' common start, its rate the target's.
TEST_F(ImportRig, TheClipboardTakesTheFilesAtTheirCommonStart)
{
    controller.Prefs()->ImportDestination(1);
    const std::string a = Write("left.wav", 1, 24, 48000, 4000, "--bext 6410 --seed 9");
    const std::string b = Write("right.wav", 1, 24, 48000, 4000, "--bext 6410 --seed 10");
    List(a, 0, 0, 0);
    List(b, 1, 0, 0);
    controller.System()->Clip()->Length(SampleNumber(123456));
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].start, 0);
    EXPECT_EQ((long long)controller.System()->Clip()->Length(), 4000);
    EXPECT_EQ((long long)controller.System()->NPE()->FromStart() - SampleNumber::ZeroBias(), 6400);
    EXPECT_EQ(controller.System()->Clip()->SourceSampleRate(), 48000);
    EXPECT_EQ(controller.System()->Clip()->SourceAudioFormat(), 2);
    EXPECT_EQ(Payload(made[1].file, 3), DataOf(ReadHostFile(b)));
}

// With /GFXWAVE each imported cluster's overview levels go into the
// volume's waveform file at the cluster's slot: loud clusters show levels,
// silent ones level 0.
TEST_F(ImportRig, WithWaveformsEachClustersLevelsGoIntoTheOverviewFile)
{
    WaveFormCache cache{48};
    (void)cache.AllocateTrackBuffers(0, kCluster, 0);  // 4 bytes of levels a cluster
    waveFormCache = &cache;
    MORVA_grafixWaveFlag = 1;
    const std::string file = source + "/half.wav";
    int status = 0;
    const std::string said = nativetest::Run(
        "sox -n -r 48000 -b 16 -c 1 -t wavpcm '" + file + "' synth 0.1 sine 1000 gain -1 pad 0 0.1", &status);
    ASSERT_EQ(status, 0) << said;
    List(file, 0, 0, 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Import());
    waveFormCache = nullptr;
    MORVA_grafixWaveFlag = 0;
    EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
    const Made *m = On(0);
    ASSERT_NE(m, nullptr);
    Directory *audio = engine.AudioDir(0);
    ASSERT_NE(audio, nullptr);
    DirEntry *entry = nullptr;
    for (int i = 0; i < audio->EntryCount() && !entry; ++i)
        if (DirEntry *e = audio->Entry(i); e && std::memcmp(e->Name(), m->file.data(), 8) == 0)
            entry = e;
    ASSERT_NE(entry, nullptr);
    AudioFile chain(volume.get(), audio, entry);
    std::vector<unsigned long> clusters;
    for (unsigned long c = chain.FirstAudioCluster(); chain.IsValidCluster(c) && clusters.size() < 16;
         c = chain.NextCluster(c, 1))
        clusters.push_back(c);
    ASSERT_EQ(clusters.size(), 5u);  // 9,600 samples, 2,048 to a cluster
    const std::vector<unsigned char> levels = Bring("WAVE00.RAW", "::WAVEFORM/");
    for (size_t k = 0; k < clusters.size(); ++k) {
        ASSERT_GE(levels.size(), clusters[k] * 4 + 4) << k;
        const unsigned char *slot = levels.data() + clusters[k] * 4;
        for (int i = 0; i < 4; ++i) {
            if (k < 2) {
                EXPECT_GT(int(slot[i]), 0) << "cluster " << k << " level " << i;
                EXPECT_NE(int(slot[i]), 0xFF) << "cluster " << k << " level " << i;
            } else if (k >= 3) {
                EXPECT_EQ(int(slot[i]), 0) << "cluster " << k << " level " << i;
            }
        }
    }
}

}  // namespace

// The waveform file read back against the signal imported: a sine whose
// level climbs across the first clusters and then stops, at 16 and 24 bits.
// The file grows to hold a slot for every cluster of the new audio file;
// each slot holds, per block of 512 samples of the cluster's audio, the
// level of the source's peak in that block (0 where it is silent) and the
// empty marker in the bytes the cluster has no block for.
TEST_F(ImportRig, TheOverviewFileHoldsTheLevelsOfTheSourcesBlocks)
{
    WaveFormCache cache{48};
    (void)cache.AllocateTrackBuffers(0, kCluster, 0);  // 4 bytes of levels a cluster
    const int slot = cache.WaveBytesPerCluster();
    ASSERT_EQ(slot, 4);
    struct Case {
        int bits;
        unsigned long samplesPerCluster;  // the cluster's audio, whole 16-sample frames
    } cases[] = {{16, 2048}, {24, 1360}};
    size_t grown = Bring("WAVE00.RAW", "::WAVEFORM/").size();
    EXPECT_EQ(grown, 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        made.clear();
        const std::string file = source + "/ramp" + std::to_string(c.bits) + ".wav";
        int status = 0;
        const std::string said = nativetest::Run("sox -n -r 48000 -b " + std::to_string(c.bits) + " -c 1 -t wavpcm '" +
                                                     file + "' synth 0.15 sine 700 fade t 0.15 0.15 0 pad 0 0.05",
                                                 &status);
        ASSERT_EQ(status, 0) << said;
        List(file, 0, 0, 0);
        waveFormCache = &cache;
        MORVA_grafixWaveFlag = 1;
        // The project takes the file's depth, and the file system its
        // sample width, as the controller's format change sets it.
        const unsigned width = FileSystem::ByteRatio();
        FileSystem::SampleSize(c.bits);
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Import());
        FileSystem::SampleSize(int(width) * 8);
        waveFormCache = nullptr;
        MORVA_grafixWaveFlag = 0;
        EXPECT_EQ(A().ErrorCode(), 0) << log.Text();
        const Made *m = On(0);
        ASSERT_NE(m, nullptr) << log.Text();

        // The clusters of the new audio file, in order.
        Directory *audio = engine.AudioDir(0);
        ASSERT_NE(audio, nullptr);
        DirEntry *entry = nullptr;
        for (int i = 0; i < audio->EntryCount() && !entry; ++i)
            if (DirEntry *e = audio->Entry(i); e && std::memcmp(e->Name(), m->file.data(), 8) == 0)
                entry = e;
        ASSERT_NE(entry, nullptr);
        AudioFile chain(volume.get(), audio, entry);
        std::vector<unsigned long> clusters;
        for (unsigned long k = chain.FirstAudioCluster(); chain.IsValidCluster(k) && clusters.size() < 64;
             k = chain.NextCluster(k, 1))
            clusters.push_back(k);
        const std::vector<unsigned char> data = DataOf(ReadHostFile(file));
        const size_t bytes = size_t(c.bits / 8);
        const size_t frames = data.size() / bytes;
        ASSERT_EQ(clusters.size(), (frames + c.samplesPerCluster - 1) / c.samplesPerCluster);

        const std::vector<unsigned char> levels = Bring("WAVE00.RAW", "::WAVEFORM/");
        const unsigned long last = *std::max_element(clusters.begin(), clusters.end());
        EXPECT_EQ(levels.size(), std::max(grown, size_t(last + 1) * size_t(slot)));
        grown = levels.size();

        // The source's level of each block, from its samples' top 16 bits.
        const int blocks = std::min(slot, WaveFormCache::WaveSamplesPerCluster(int(c.samplesPerCluster)));
        const unsigned char *table = wavelevel::DefaultTable();
        int loud = 0;
        for (size_t k = 0; k < clusters.size(); ++k) {
            ASSERT_GE(levels.size(), (clusters[k] + 1) * size_t(slot)) << k;
            const unsigned char *got = levels.data() + clusters[k] * size_t(slot);
            for (int b = 0; b < slot; ++b) {
                unsigned char want = wavelevel::kEmpty;
                if (b < blocks) {
                    int peak = 0;
                    for (size_t s = k * c.samplesPerCluster + size_t(b) * 512;
                         s < std::min(frames,
                                      k * c.samplesPerCluster + std::min<size_t>((b + 1) * 512, c.samplesPerCluster));
                         ++s) {
                        const unsigned char *p = data.data() + s * bytes + bytes - 2;
                        const int v = int16_t(uint16_t(p[0] | p[1] << 8));
                        if (v != -32768)
                            peak = std::max(peak, std::abs(v));
                    }
                    want = peak > cache.NoiseFloorThreshold() ? table[peak] : 0;
                    loud += want > 100;
                }
                EXPECT_EQ(int(got[b]), int(want)) << "cluster " << k << " block " << b;
            }
        }
        // The ramp reaches near full scale: the judge saw a signal.
        EXPECT_GT(loud, 2);
    }
}
