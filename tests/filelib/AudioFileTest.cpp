// Audio files on a VEDEZI04 broadcast-wave disk: a take recorded cluster
// by cluster into reserved clusters with a queued header, copied out with
// mtools and read by libsndfile and sox; and the cluster-link edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXQueue.h"
#include "support/FsckTails.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"
#include "util/LittleEndian.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

class AudioFileTest : public morva::test::StartedFileSystem<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartedFileSystem::SetUp());
        img = dir / "takes.img";
        FormatSpec spec;
        spec.sectors = kSectors;
        spec.label = "!MORVA!";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "!MORVA!", dev, vol));
        ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
        std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
        std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    }
    void TearDown() override { (void)vol->Unmount(1); }

    // The engine's way to a new recording: "00000000.SND" renamed to the id.
    std::unique_ptr<AudioFile> NewTake(const char *name, int *index)
    {
        EXPECT_EQ(vol->CreateFile("\\AUDIO\\00000000.SND", 0), 0);
        EXPECT_EQ(vol->RenameFile("\\AUDIO\\00000000.SND", name), 0);
        DirMatch match;
        std::string path = std::string("\\AUDIO\\") + name;
        EXPECT_EQ(vol->InitFindFirst(&match, path.c_str(), 0), 0);
        DirEntry *e = match.FindFirst(0);
        EXPECT_NE(e, nullptr);
        *index = match.Index();
        return std::make_unique<AudioFile>(vol.get(), match.Dir(), e);
    }

    // A take already in "\AUDIO", opened to record on.
    std::unique_ptr<AudioFile> OpenTake(const char *name)
    {
        DirMatch match;
        const std::string path = std::string("\\AUDIO\\") + name;
        EXPECT_EQ(vol->InitFindFirst(&match, path.c_str(), 0), 0);
        DirEntry *e = match.FindFirst(0);
        if (!e)
            return nullptr;
        return std::make_unique<AudioFile>(vol.get(), match.Dir(), e);
    }

    // Records `count` clusters of random bytes (from `seed`) into the take
    // as the engine does, each into a reserved cluster it links first (the
    // first starting the take's chain); the bytes in *audio, the logical
    // clusters in order in *clusters (when given).
    void RecordClusters(AudioFile *take, int count, unsigned seed, std::vector<uint8_t> *audio,
                        std::vector<unsigned long> *clusters = nullptr)
    {
        const unsigned long C = vol->BytesPerCluster();
        audio->resize(C * size_t(count));
        std::mt19937 gen(seed);
        for (auto &b : *audio)
            b = uint8_t(gen());
        for (int i = 0; i < count; ++i) {
            unsigned long id = vol->ReservedAudioCluster().ID();
            ASSERT_NE(id, 0u);
            int flags = RFATFile::kMustBeReserved;
            ASSERT_EQ(take->AddCluster(&id, C, &flags), 0);
            EXPECT_EQ((flags & RFATFile::kNewChain) != 0, i == 0) << "cluster " << i;
            const unsigned long logical = vol->LogicalCluster(id);
            if (clusters)
                clusters->push_back(logical);
            ASSERT_EQ(vol->WriteCluster(&(*audio)[size_t(i) * C], logical), 0);
        }
    }

    // Writes a whole file through the volume's file buffer; 0 or the
    // first failure.
    int WriteFile(const char *path, const std::vector<uint8_t> &data)
    {
        FileBuffer *file = nullptr;
        int rc = vol->FileOpen(&file, path, FileBuffer::kWrite, false, false);
        if (rc != 0) {
            delete file;
            return rc;
        }
        int done = 0;
        rc = file->Write(data.data(), int(data.size()), &done);
        int closed = vol->FileClose(file);
        if (closed != 0)
            delete file;
        return rc ? rc : closed;
    }

    // Writes the volume back; fsck.fat's findings, less the lines a file
    // holding whole metaclusters causes (a chain longer than the size).
    std::string FsckFaults()
    {
        EXPECT_EQ(vol->Update(1), 0);
        return morva::test::FsckBeyondMetaTails(morva::test::FsckPartition(img, dir / "part.img"));
    }

    static constexpr uint64_t kSectors = 4613734;
    morva::test::TempDir dir{"audiofile"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(AudioFileTest, RecordedTakeOpensInOtherTools)
{
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("0000002A.SND", &n);
    char desc[BwavHeaderInfo::kDescriptionSize] = {};
    std::snprintf(desc, sizeof desc, "PROJ%03d %-16s TRK%03d %-16s %s Notes: ", 7, "UNTITLED", 3, "Vocals",
                  "00:00:01:00.00");
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 3, 0, desc);
    ASSERT_NE(take->HeaderInfo(), nullptr);

    const unsigned long C = vol->BytesPerCluster();
    const int clusters = 4;
    std::vector<uint8_t> audio;
    ASSERT_NO_FATAL_FAILURE(RecordClusters(take.get(), clusters, 5, &audio));
    EXPECT_EQ(take->Size(), C * clusters);
    take->UpdateBWAVHeader(48000, 0, C * clusters, 3, 0, desc, 0);
    EXPECT_EQ(vol->FAT()->WaveHDRClusterCount(), 1u);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(vol->FAT()->WaveHDRClusterCount(), 0u);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    const unsigned long header = take->BWAVHeaderCluster();
    ASSERT_NE(header, 0u);
    EXPECT_EQ(vol->FAT()->NextCluster(uint32_t(header)), take->FirstAudioCluster());
    // A later update rewrites the header where it is.
    take->UpdateBWAVHeader(48000, 0, C * clusters, 3, 0, desc, 0);
    EXPECT_EQ(take->BWAVHeaderCluster(), header);
    ASSERT_EQ(vol->Update(1), 0);

    std::string out = dir / "take.wav";
    int status = 0;
    std::string copy = Mtools("mcopy -n", img, "::/AUDIO/0000002A.WAV " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::string info = nativetest::Run("sndfile-info --broadcast " + out, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("PROJ007 UNTITLED"), std::string::npos) << info;
    EXPECT_NE(info.find("MORVA HD -n"), std::string::npos) << info;
    EXPECT_NE(info.find("Origination date"), std::string::npos) << info;
    EXPECT_NE(info.find("0x00000bb80"), std::string::npos) << info;
    std::string sox = nativetest::Run("sox --i -s " + out, &status);
    ASSERT_EQ(status, 0) << sox;
    EXPECT_EQ(std::stoul(sox), C * clusters / 3);
    // The clusters end inside a 24-bit frame: the data chunk holds the
    // whole frames, and the file ends where its RIFF does.
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    const size_t frames = audio.size() / 3;
    ASSERT_EQ(whole.size(), C + 3 * frames + (frames & 1));
    EXPECT_EQ(le::Get32(&whole[4]), whole.size() - 8);
    EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + long(3 * frames), whole.begin() + long(C)));

    std::string part = dir / "part.img";
    nativetest::ExtractPartition(img, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}

// 24-bit mono takes of an odd and an even frame count, each header first
// queued and written at the folder's update, then rewritten in place: the
// data chunk holds the frames, the odd one with its pad byte (an even
// length), RIFF's size is the file's length less 8, and neither
// libsndfile nor sox prints a warning line; both read the frame count. fsck.fat finds the files' sizes within their
// chains.
TEST_F(AudioFileTest, TakesOfOddAndEvenFrameCountsAreWellFormedRiffs)
{
    const unsigned long C = vol->BytesPerCluster();
    struct Case {
        const char *name;
        unsigned long frames;
    } cases[] = {{"0000003A.SND", 80001}, {"0000003B.SND", 80000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        int n = 0;
        std::unique_ptr<AudioFile> take = NewTake(c.name, &n);
        take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 3, 0, "PROJ007");
        std::vector<uint8_t> audio;
        ASSERT_NO_FATAL_FAILURE(RecordClusters(take.get(), 2, 11, &audio));
        // The take stopped inside its second cluster.
        take->Size(3 * c.frames);
        take->UpdateBWAVHeader(48000, 0, 3 * c.frames, 3, 0, "PROJ007", 0);
        ASSERT_EQ(vol->Update(1), 0);
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
        take->UpdateBWAVHeader(96000, 0, 3 * c.frames, 3, 0, "PROJ007", 0);
        ASSERT_EQ(vol->Update(1), 0);

        std::string wav = dir / (std::string(c.name, 8) + ".wav");
        int status = 0;
        std::string copy = Mtools("mcopy -n", img, "::/AUDIO/" + std::string(c.name, 8) + ".WAV " + wav, &status);
        ASSERT_EQ(status, 0) << copy;
        std::ifstream in(wav, std::ios::binary);
        std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(whole.size(), C + 3 * c.frames + (c.frames & 1));
        EXPECT_EQ(le::Get32(&whole[4]), whole.size() - 8);
        EXPECT_EQ(std::memcmp(&whole[C - 8], "data", 4), 0);
        EXPECT_EQ(le::Get32(&whole[C - 4]), 3 * c.frames + (c.frames & 1));
        EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + long(3 * c.frames), whole.begin() + long(C)));
        // Every line of the readers' reports that finds fault, the one that
        // lists the header's own "DUMM" filler aside.
        const std::string said = nativetest::Run("sndfile-info " + wav + " 2>&1; sox -V2 " + wav +
                                                 " -t raw /dev/null 2>&1; sox --i -s " + wav + " 2>&1");
        std::istringstream lines(said);
        std::string line, faults;
        while (std::getline(lines, line))
            if ((line.find("***") != std::string::npos && line.find("*** DUMM :") == std::string::npos) ||
                line.find("should be") != std::string::npos || line.find("WARN") != std::string::npos ||
                line.find("FAIL") != std::string::npos)
                faults += line + "\n";
        EXPECT_EQ(faults, "") << said;
        EXPECT_NE(said.find("\n" + std::to_string(c.frames) + "\n"), std::string::npos) << said;
    }
    EXPECT_EQ(FsckFaults(), "");
}

// A take closed on a disk with no cluster left for its header: its audio
// stays on the disk as a plain file whose entry leads into its chain, so
// fsck.fat reclaims nothing and mtools copies the audio out whole. A
// re-punch that grows it while the header still finds no cluster keeps
// the entry's size that of the audio chain (no header cluster counted);
// the header follows once a cluster is free again, in front of all of it.
TEST_F(AudioFileTest, ATakeWhoseHeaderFindsNoClusterKeepsItsAudio)
{
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("0000002B.SND", &n);
    char desc[BwavHeaderInfo::kDescriptionSize] = "PROJ007";
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 3, 0, desc);
    const unsigned long C = vol->BytesPerCluster();
    const int clusters = 2;
    std::vector<uint8_t> audio(C * clusters);
    std::mt19937 gen(11);
    for (auto &b : audio)
        b = uint8_t(gen());
    unsigned long lastID = 0;
    for (int i = 0; i < clusters; ++i) {
        unsigned long id = vol->ReservedAudioCluster().ID();
        ASSERT_NE(id, 0u);
        int flags = RFATFile::kMustBeReserved;
        ASSERT_EQ(take->AddCluster(&id, C, &flags), 0);
        ASSERT_EQ(vol->WriteCluster(&audio[size_t(i) * C], vol->LogicalCluster(id)), 0);
        lastID = id;
    }
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    // Every free cluster goes to a file of its own.
    ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", (long long)(vol->FreeBytes() / C * C)), 0);
    ASSERT_EQ(vol->FAT()->GetNextFreeCluster(true), 0u) << "a cluster is still free";

    morva::test::LogCapture log;
    take->UpdateBWAVHeader(48000, 0, C * clusters, 3, 0, desc, 0);
    EXPECT_EQ(FsckFaults(), "");
    EXPECT_EQ(log.Count("no cluster for the header"), 1) << log.Text();
    std::string out = dir / "take.raw";
    int status = 0;
    std::string copy = Mtools("mcopy -n", img, "::/AUDIO/0000002B.SND " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(whole == audio) << whole.size() << " bytes copied";

    // Mounted again (the queued header goes with the table) and reopened
    // to record on, the header still unlinked: a re-punch into its last
    // cluster and a cluster more. The size is the audio's.
    ASSERT_EQ(vol->Update(1), 0);
    take.reset();
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    ASSERT_EQ(vol->RemoveFile("\\FILL.BIN"), 0);
    take = OpenTake("0000002B.SND");
    ASSERT_NE(take, nullptr);
    int flags = RFATFile::kPunchIn;
    ASSERT_EQ(take->AddCluster(&lastID, C, &flags), 0);
    std::vector<uint8_t> more(C);
    for (auto &b : more)
        b = uint8_t(gen());
    unsigned long id = vol->ReservedAudioCluster().ID();
    ASSERT_NE(id, 0u);
    flags = RFATFile::kMustBeReserved;
    ASSERT_EQ(take->AddCluster(&id, C, &flags), 0);
    ASSERT_EQ(vol->WriteCluster(more.data(), vol->LogicalCluster(id)), 0);
    audio.insert(audio.end(), more.begin(), more.end());
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    EXPECT_EQ(FsckFaults(), "");
    EXPECT_EQ(take->BWAVHeaderCluster(), 0u);
    const std::string grown = dir / "grown.raw";
    copy = Mtools("mcopy -n", img, "::/AUDIO/0000002B.SND " + grown, &status);
    ASSERT_EQ(status, 0) << copy;
    std::ifstream grownIn(grown, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(grownIn), {});
    EXPECT_TRUE(whole == audio) << whole.size() << " bytes copied";

    // The next close writes the header in front of the audio, and
    // libsndfile reads every sample of it.
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 3, 0, desc);
    take->UpdateBWAVHeader(48000, 0, (unsigned long)audio.size(), 3, 0, desc, 0);
    EXPECT_EQ(FsckFaults(), "");
    const unsigned long header = take->BWAVHeaderCluster();
    ASSERT_NE(header, 0u);
    EXPECT_EQ(vol->FAT()->NextCluster(uint32_t(header)), take->FirstAudioCluster());
    std::string wav = dir / "take.wav";
    copy = Mtools("mcopy -n", img, "::/AUDIO/0000002B.WAV " + wav, &status);
    ASSERT_EQ(status, 0) << copy;
    std::string info = nativetest::Run("sndfile-info " + wav, &status);
    EXPECT_EQ(status, 0) << info;
    const std::string raw = dir / "samples.raw";
    std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
    ASSERT_EQ(status, 0) << conv;
    std::ifstream rawIn(raw, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(rawIn), {});
    EXPECT_TRUE(whole == audio) << whole.size() << " bytes of samples";
}

TEST_F(AudioFileTest, ClusterLinkEdgeCases)
{
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000001.SND", &n);
    FAT *fat = vol->FAT();
    const unsigned long C = vol->BytesPerCluster();

    // Not reserved: refused, nothing changes.
    uint32_t freeCluster = fat->NextFreeCluster();
    unsigned long id = vol->RawAudioCluster(freeCluster).ID();
    int flags = RFATFile::kMustBeReserved;
    EXPECT_EQ(take->AddCluster(&id, 0, &flags), err::InvalidCluster);
    EXPECT_EQ(take->Size(), 0u);
    EXPECT_EQ(take->FirstAudioCluster(), 0u);
    // Outside the table: refused.
    unsigned long bad = 0x0FFFFFF;
    EXPECT_EQ(take->AddCluster(&bad, 0, &flags), err::InvalidCluster);

    // Three clusters: bit 8 out on the first only, linked in order.
    unsigned long c[3];
    for (int i = 0; i < 3; ++i) {
        id = vol->ReservedAudioCluster().ID();
        flags = RFATFile::kMustBeReserved;
        ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
        EXPECT_EQ((flags & RFATFile::kNewChain) != 0, i == 0);
        c[i] = vol->LogicalCluster(id);
    }
    EXPECT_EQ(take->FirstAudioCluster(), c[0]);
    EXPECT_EQ(take->NextCluster(c[0], 1), c[1]);
    EXPECT_EQ(take->NextCluster(c[0], 2), c[2]);
    EXPECT_EQ(take->PrevCluster(c[2], 1), c[1]);
    EXPECT_TRUE(take->IsLastCluster(vol->RawAudioCluster(c[2]).ID()));
    EXPECT_FALSE(take->IsLastCluster(vol->RawAudioCluster(c[1]).ID()));
    EXPECT_EQ(take->Size(), 3 * C);
    EXPECT_EQ(take->ChainCount(c[0]), 3u);

    // The real entry counts a header cluster only once one is linked: until
    // then its chain is the audio's.
    take->Size(1000);
    DirEntry *real = take->Dir()->RealEntry(n);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(take->Entry()->Size(), 1000u);
    EXPECT_EQ(take->BWAVHeaderCluster(), 0u);
    EXPECT_EQ(real->Size(), 1000u);

    // Cutting within the last cluster frees nothing; to one cluster frees
    // the rest.
    take->Size(3 * C);
    uint32_t freeBefore = fat->FreeClusterCount(true);
    take->SetFileSize(3 * C - 10);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);
    take->SetFileSize(C);
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore + 2);
    // The read that takes no lock (the heartbeat's) sees the same count.
    EXPECT_EQ(fat->FreeClusterCount(false), freeBefore + 2);
    EXPECT_TRUE(fat->IsLast(fat->NextCluster(uint32_t(c[0]))));
    EXPECT_EQ(take->Size(), C);

    // Bit 8 in: a new chain starts at this cluster, and comes back cleared.
    id = vol->ReservedAudioCluster().ID();
    flags = RFATFile::kMustBeReserved | RFATFile::kNewChain;
    ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
    EXPECT_EQ(flags & RFATFile::kNewChain, 0);
    EXPECT_EQ(take->FirstAudioCluster(), vol->LogicalCluster(id));

    // No header before one is linked; not a native broadcast-wave volume:
    // the header calls do nothing.
    EXPECT_EQ(take->BWAVHeaderCluster(), 0u);
    AudioFile plain(nullptr, nullptr, nullptr);
    plain.CreateBWAVHeader(0, 48000, 3, 0, 0, 0, 1, 0, "PROJ001");
    EXPECT_EQ(plain.HeaderInfo(), nullptr);
    EXPECT_EQ(plain.BWAVHeaderCluster(), 0u);
}

TEST_F(AudioFileTest, RecordRecoveryLearnsOfNewChainsAndHeaders)
{
    CFTManager recovery;
    RTXQueue *queue = recovery.MessageQueue();
    ASSERT_NE(queue, nullptr);
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000003.SND", &n);
    ASSERT_TRUE(take->Dir()->AnAudioDir());

    // Off: nothing is posted.
    CFTManager::RecordRecovery(false);
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 0, 0, 0, 1, 0, "PROJ001");
    unsigned long id = vol->ReservedAudioCluster().ID();
    int flags = RFATFile::kMustBeReserved;
    ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
    EXPECT_EQ(queue->MessageCount(), 0);

    // On: one entry copy for a chain started, none for an append, and a
    // copy of a new header record.
    CFTManager::RecordRecovery(true);
    id = vol->ReservedAudioCluster().ID();
    flags = RFATFile::kMustBeReserved | RFATFile::kNewChain;
    ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
    id = vol->ReservedAudioCluster().ID();
    flags = RFATFile::kMustBeReserved;
    ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 0, 0, 0, 1, 0, "PROJ002");
    CFTManager::RecordRecovery(false);
    ASSERT_EQ(queue->MessageCount(), 2);
    RTXMessage m;
    ASSERT_EQ(queue->ReceiveMessage(m, -1), 0);
    EXPECT_EQ(m.half[1], CFTManager::CFT_DirtyEntry);
    auto *entryCopy = reinterpret_cast<DirEntry *>(m.word[0]);
    EXPECT_EQ(reinterpret_cast<Directory *>(m.word[1]), take->Dir());
    EXPECT_NE(entryCopy, take->Entry());
    EXPECT_EQ(std::memcmp(entryCopy->Name(), "00000003SND", 11), 0);
    delete entryCopy;
    ASSERT_EQ(queue->ReceiveMessage(m, -1), 0);
    EXPECT_EQ(m.half[1], CFTManager::CFT_AddBwavHeader);
    auto *headerCopy = reinterpret_cast<BwavHeaderInfo *>(m.word[0]);
    EXPECT_NE(headerCopy, take->HeaderInfo());
    EXPECT_STREQ(headerCopy->description.data(), "PROJ002");
    delete headerCopy;
}

TEST_F(AudioFileTest, AudioMegaclustersLinkThreeTableClusters)
{
    // The volume taken for one with audio megaclusters (three table
    // clusters per audio cluster).
    vol->BootSector()->OEMName("DAZUVI01");
    ASSERT_EQ(vol->AudioMegaCount(), 3u);
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000004.SND", &n);
    FAT *fat = vol->FAT();

    // Only the first of the three reserved: refused before any link.
    unsigned long id = vol->ReservedAudioCluster().ID();
    const unsigned long first = vol->LogicalCluster(id);
    int flags = RFATFile::kMustBeReserved;
    EXPECT_EQ(take->AddCluster(&id, 0, &flags), err::InvalidCluster);
    EXPECT_EQ(take->FirstAudioCluster(), 0u);
    EXPECT_TRUE(fat->IsRFSReserved(fat->NextCluster(uint32_t(first))));
    EXPECT_EQ(take->Size(), 0u);

    // Linked in order c, c+1, c+2; the chain starts there and bit 8 is set.
    flags = 0;
    ASSERT_EQ(take->AddCluster(&id, 0, &flags), 0);
    EXPECT_NE(flags & RFATFile::kNewChain, 0);
    EXPECT_EQ(take->FirstAudioCluster(), first);
    EXPECT_EQ(fat->NextCluster(uint32_t(first)), first + 1);
    EXPECT_EQ(fat->NextCluster(uint32_t(first + 1)), first + 2);
    EXPECT_TRUE(fat->IsLast(fat->NextCluster(uint32_t(first + 2))));
    EXPECT_TRUE(take->IsLastCluster(vol->RawAudioCluster(first).ID()));
    for (int i = 0; i < 2; ++i) {
        unsigned long more = 0;
        flags = 0;
        ASSERT_EQ(take->AddCluster(&more, 0, &flags), 0);
        EXPECT_EQ(flags & RFATFile::kNewChain, 0);
    }
    // Two audio clusters on are six table steps.
    const unsigned long sixth = fat->NextCluster(uint32_t(first), 6u);
    EXPECT_NE(sixth, 0u);
    EXPECT_EQ(take->NextCluster(first, 2), sixth);
    EXPECT_EQ(take->PrevCluster(sixth, 2), first);
}

// Growing a file (as a fade render does) by an audio cluster takes its
// three table clusters in a row, since the audio cluster is written whole
// from its first: never one table cluster with the next two someone
// else's, and never a size the chain does not hold.
TEST_F(AudioFileTest, AudioMegaclustersGrowByThreeTableClustersInARow)
{
    vol->BootSector()->OEMName("DAZUVI01");
    ASSERT_EQ(vol->AudioMegaCount(), 3u);
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000005.SND", &n);
    FAT *fat = vol->FAT();
    const uint32_t before = fat->FreeClusterCount(true);

    const unsigned long first = take->GrowFile(0);
    ASSERT_NE(first, 0u);
    // The next free table cluster is free, the one after it taken.
    const unsigned long gap = vol->LogicalCluster(vol->ReservedAudioCluster().ID());
    const unsigned long taken = vol->LogicalCluster(vol->ReservedAudioCluster().ID());
    ASSERT_EQ(taken, gap + 1);
    fat->FreeCluster(uint32_t(gap));

    const unsigned long second = take->GrowFile(first);
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(second > taken || second + 2 < gap) << second;
    for (unsigned long a : {first, second})
        for (unsigned long k = 0; k < 2; ++k)
            EXPECT_EQ(fat->NextCluster(uint32_t(a + k)), a + k + 1) << a << "+" << k;
    EXPECT_EQ(fat->NextCluster(uint32_t(first + 2)), second);
    EXPECT_TRUE(fat->IsLast(fat->NextCluster(uint32_t(second + 2))));
    EXPECT_EQ(take->FirstAudioCluster(), first);
    EXPECT_EQ(take->ChainCount(first), 6u);
    EXPECT_EQ(take->Size(), 2 * vol->BytesPerAudioCluster());
    EXPECT_TRUE(fat->IsRFSReserved(fat->NextCluster(uint32_t(taken))));
    EXPECT_EQ(fat->FreeClusterCount(true), before - 7);
    EXPECT_EQ(fat->FreeClusterCount(false), before - 7);
}

// Adding an audio cluster whose following table clusters another chain
// holds is refused, the neighbour's chain unchanged; growth near the end
// of the disk takes room left earlier on the disk.
TEST_F(AudioFileTest, AudioMegaclustersNeverTakeANeighboursTableClusters)
{
    vol->BootSector()->OEMName("DAZUVI01");
    ASSERT_EQ(vol->AudioMegaCount(), 3u);
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000006.SND", &n);
    std::unique_ptr<AudioFile> neighbour = NewTake("00000007.SND", &n);
    FAT *fat = vol->FAT();

    // The neighbour holds the table cluster right after a free one.
    const unsigned long free = vol->LogicalCluster(vol->ReservedAudioCluster().ID());
    fat->FreeCluster(uint32_t(free));
    const uint32_t neighbourNext = fat->NextCluster(uint32_t(free + 1));
    ASSERT_TRUE(fat->IsRFSReserved(neighbourNext) || fat->IsFree(neighbourNext));
    fat->SetNextCluster(uint32_t(free + 1), fat->LastValue());
    fat->FirstCluster(neighbour->Entry(), uint32_t(free + 1));
    unsigned long id = vol->RawAudioCluster(free).ID();
    int flags = 0;
    EXPECT_EQ(take->AddCluster(&id, 0, &flags), err::InvalidCluster);
    EXPECT_TRUE(fat->IsLast(fat->NextCluster(uint32_t(free + 1)))) << "the neighbour's chain is unchanged";
    EXPECT_EQ(take->FirstAudioCluster(), 0u);
    EXPECT_EQ(take->Size(), 0u);

    // Growth from a chain whose end lies past every free run: the run
    // earlier on the disk is taken.
    const uint32_t last = fat->NumClusters() - 1;
    for (uint32_t c = uint32_t(free + 2); c < last; ++c)
        if (fat->IsFree(fat->NextCluster(c)))
            fat->SetNextCluster(c, fat->LastValue());
    fat->SetNextCluster(last, fat->LastValue());
    for (uint32_t c = uint32_t(free + 2); c < free + 5; ++c)
        fat->FreeCluster(c);
    EXPECT_EQ(fat->GetContiguous(last, 3), uint32_t(free + 2)) << "room before the chain's end is found";
}

// On the disk itself: an audio cluster (three table clusters of four
// on-disk clusters each) added by number, without the must-be-reserved
// flag, where the following table clusters are a neighbour's file, is
// refused; the neighbour reads back byte for byte in mtools and fsck.fat
// finds nothing.
TEST_F(AudioFileTest, AddedAudioClusterLeavesANeighboursFileOnDisk)
{
    vol->BootSector()->OEMName("DAZUVI01");
    ASSERT_EQ(vol->AudioMegaCount(), 3u);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    FAT *fat = vol->FAT();
    ASSERT_EQ(fat->MetaClusters(), 4u);

    // A one-cluster spacer, then the neighbour right after it; the spacer
    // removed leaves one free table cluster before the neighbour's.
    std::vector<uint8_t> neighbour(300000);
    std::mt19937 gen(11);
    for (auto &b : neighbour)
        b = uint8_t(gen());
    ASSERT_EQ(WriteFile("\\SPACER.BIN", std::vector<uint8_t>(100, 0x5a)), 0);
    ASSERT_EQ(WriteFile("\\NEIGHBOR.BIN", neighbour), 0);
    DirEntry *spacer = vol->FindFile("\\SPACER.BIN", 0);
    DirEntry *held = vol->FindFile("\\NEIGHBOR.BIN", 0);
    ASSERT_TRUE(spacer && held);
    const uint32_t gap = fat->FirstCluster(spacer);
    ASSERT_EQ(fat->FirstCluster(held), gap + 1) << "the neighbour does not follow the spacer";
    ASSERT_EQ(vol->RemoveFile("\\SPACER.BIN"), 0);
    ASSERT_TRUE(fat->IsFree(fat->NextCluster(gap)));
    const uint32_t freeBefore = fat->FreeClusterCount(true);

    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000009.SND", &n);
    unsigned long id = vol->RawAudioCluster(gap).ID();
    int flags = 0;
    EXPECT_EQ(take->AddCluster(&id, 0, &flags), err::InvalidCluster);
    EXPECT_EQ(take->FirstAudioCluster(), 0u);
    EXPECT_EQ(take->Size(), 0u);
    EXPECT_TRUE(fat->IsFree(fat->NextCluster(gap))) << "the refused cluster is left free";
    EXPECT_EQ(fat->FreeClusterCount(true), freeBefore);

    EXPECT_EQ(FsckFaults(), "");
    int status = 0;
    std::string out = dir / "neighbour.bin";
    std::string copy = Mtools("mcopy -n", img, "::/NEIGHBOR.BIN " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(back == neighbour) << "the neighbour's " << back.size() << " bytes changed";
}

// On the disk itself: a take grown forward to the disk's end, with no run
// of three free table clusters left after it, grows into room at the
// disk's start, and fsck.fat finds the grown chain sound.
TEST_F(AudioFileTest, GrowthAtTheDisksEndTakesRoomAtItsStart)
{
    vol->BootSector()->OEMName("DAZUVI01");
    ASSERT_EQ(vol->AudioMegaCount(), 3u);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    FAT *fat = vol->FAT();

    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("0000000B.SND", &n);
    char desc[BwavHeaderInfo::kDescriptionSize] = {};
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 3, 0, desc);
    unsigned long last = 0, grown = 0, size = 0;
    for (unsigned long c = take->GrowFile(0); c != 0; c = take->GrowFile(c)) {
        if (c < last) {
            grown = c;
            break;
        }
        last = c;
        size = take->Size();
    }
    ASSERT_NE(grown, 0u) << "the take never grew back to the disk's start";
    uint32_t run = 0;
    for (uint32_t c = uint32_t(last + 3); c < fat->NumClusters(); ++c) {
        run = fat->IsFree(fat->NextCluster(c)) ? run + 1 : 0;
        ASSERT_LT(run, 3u) << "room left after the chain's end at " << c;
    }
    EXPECT_EQ(take->Size(), size + vol->BytesPerAudioCluster());
    EXPECT_EQ(fat->NextCluster(uint32_t(last + 2)), grown);
    EXPECT_TRUE(fat->IsLast(fat->NextCluster(uint32_t(grown + 2))));
    take->UpdateBWAVHeader(48000, 0, take->Size(), 3, 0, desc, 0);
    EXPECT_EQ(FsckFaults(), "");
}

}  // namespace

// Relinking recorded audio into new files, as a flatten does: a take of four
// clusters with its header written keeps its first two clusters; the other
// two become a new file of their own. Both files are copied out with mtools
// and read by sox, and fsck.fat judges the table.
class RelinkTest : public AudioFileTest {
protected:
    static constexpr int kClusters = 4;

    void SetUp() override
    {
        AudioFileTest::SetUp();
        ASSERT_EQ(vol->FAT()->MetaClusters(), 4u) << "the header must span a metacluster of four";
        C = vol->BytesPerCluster();
        take = NewTake("0000002A.SND", &takeIndex);
        take->CreateBWAVHeader((unsigned long)takeIndex, 48000, 3, 48000, 0, 0, 3, 0, "PROJ007");
        ASSERT_NO_FATAL_FAILURE(RecordClusters(take.get(), kClusters, 17, &audio, &clusters));
        take->UpdateBWAVHeader(48000, 0, C * kClusters, 3, 0, "PROJ007", 0);
        ASSERT_EQ(vol->Update(1), 0);
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
        ASSERT_NE(take->BWAVHeaderCluster(), 0u);
    }

    // The file copied out and read by sox: its audio bytes, and its sample
    // count through *samples (-1 when sox cannot read it).
    std::vector<uint8_t> CopyOut(const std::string &name, long long *samples)
    {
        std::string out = dir / name;
        int status = 0;
        std::string copy = Mtools("mcopy -n", img, "::/AUDIO/" + name + " " + out, &status);
        EXPECT_EQ(status, 0) << copy;
        std::string sox = nativetest::Run("sox --i -s " + out + " 2>&1", &status);
        *samples = status == 0 ? std::stoll(sox) : -1;
        EXPECT_EQ(status, 0) << name << ": " << sox;
        std::ifstream in(out, std::ios::binary);
        std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
        if (whole.size() < C)
            return {};
        return std::vector<uint8_t>(whole.begin() + long(C), whole.end());
    }

    std::vector<uint8_t> Audio(int from, int count) const
    {
        return std::vector<uint8_t>(audio.begin() + long(size_t(from) * C),
                                    audio.begin() + long(size_t(from + count) * C));
    }

    unsigned long C = 0;
    int takeIndex = 0;
    std::unique_ptr<AudioFile> take;
    std::vector<uint8_t> audio;
    std::vector<unsigned long> clusters;
};

// The take's header relinked onto its third cluster (its first two given
// back): the whole header, all four table clusters of its metacluster, still
// leads the file, so readers find its data chunk and the audio after it.
TEST_F(RelinkTest, AFlattenedHeaderKeepsItsWholeMetacluster)
{
    FAT *fat = vol->FAT();
    const unsigned long header = take->BWAVHeaderCluster();
    ASSERT_EQ(take->FlattenCluster(clusters[2]), 0);
    fat->SetNextCluster(uint32_t(clusters[0]), fat->FreeValue());
    fat->SetNextCluster(uint32_t(clusters[1]), fat->FreeValue());
    take->Size(2 * C);
    take->UpdateBWAVHeader(48000, 0, 2 * C, 3, 0, "PROJ007", 0);
    ASSERT_EQ(vol->Update(1), 0);

    EXPECT_EQ(take->FirstAudioCluster(), clusters[2]);
    EXPECT_EQ(take->BWAVHeaderCluster(), header);
    const uint32_t real = fat->MetaToRealCluster(uint32_t(header));
    for (uint32_t k = 0; k + 1 < fat->MetaClusters(); ++k)
        EXPECT_EQ(fat->RealCluster(real + k), real + k + 1) << "header table cluster " << k;
    EXPECT_EQ(fat->RealCluster(real + fat->MetaClusters() - 1), fat->MetaToRealCluster(uint32_t(clusters[2])));

    long long samples = 0;
    std::vector<uint8_t> back = CopyOut("0000002A.WAV", &samples);
    EXPECT_EQ(samples, (long long)(2 * C / 3));
    EXPECT_TRUE(back == Audio(2, 2)) << back.size() << " bytes after the header";
    EXPECT_EQ(FsckFaults(), "");
}

// The take cut after its second cluster and its last two made the chain of
// a second file whose header is already on the disk (a take of one cluster
// of its own, given back), as a flatten moves a run onto a file of its own:
// the second file's header leads into the new chain, so both files read
// back as their halves.
TEST_F(RelinkTest, ANewFlattenedChainKeepsTheFilesHeader)
{
    FAT *fat = vol->FAT();
    fat->SetNextCluster(uint32_t(clusters[1]), fat->LastValue());
    take->Size(2 * C);
    take->UpdateBWAVHeader(48000, 0, 2 * C, 3, 0, "PROJ007", 0);

    int n = 0;
    std::unique_ptr<AudioFile> piece = NewTake("0000002B.SND", &n);
    const unsigned long long start = 48000 + 2 * C / 3;
    piece->CreateBWAVHeader((unsigned long)n, 48000, 3, start, 0, 0, 3, 0, "PROJ007");
    unsigned long id = vol->ReservedAudioCluster().ID();
    int flags = RFATFile::kMustBeReserved;
    ASSERT_EQ(piece->AddCluster(&id, C, &flags), 0);
    const unsigned long own = vol->LogicalCluster(id);
    piece->UpdateBWAVHeader(start, 0, C, 3, 0, "PROJ007", 0);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    const unsigned long header = piece->BWAVHeaderCluster();
    ASSERT_NE(header, 0u);

    ASSERT_EQ(piece->NewFlattenClusterChain(clusters[2]), 0);
    fat->SetNextCluster(uint32_t(own), fat->FreeValue());
    piece->Size(2 * C);
    piece->UpdateBWAVHeader(start, 0, 2 * C, 3, 0, "PROJ007", 1);
    ASSERT_EQ(vol->Update(1), 0);

    EXPECT_EQ(piece->FirstAudioCluster(), clusters[2]);
    EXPECT_EQ(piece->BWAVHeaderCluster(), header) << "the file lost its header";
    EXPECT_EQ(fat->NextCluster(uint32_t(header)), clusters[2]);

    long long samples = 0;
    EXPECT_TRUE(CopyOut("0000002A.WAV", &samples) == Audio(0, 2));
    EXPECT_EQ(samples, (long long)(2 * C / 3));
    std::vector<uint8_t> back = CopyOut("0000002B.WAV", &samples);
    EXPECT_EQ(samples, (long long)(2 * C / 3));
    EXPECT_TRUE(back == Audio(2, 2)) << back.size() << " bytes after the header";
    EXPECT_EQ(FsckFaults(), "");
}
