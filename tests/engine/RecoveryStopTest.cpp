// A take recorded through the controller's record and stop with record
// recovery on, and the unit lost right after the stop: before the audio
// volume's table is written back and before the song that holds the take
// is saved. What the disk and the recovery files hold at that moment must
// be enough to get the take back: the disk alone no longer describes the
// file, the recovery copies of the table and the audio folder do, and the
// samples are on the disk where the copies say. The volume mounted again
// from that disk reads as left open by a recording, with its audio folder
// not matching the last copy, which is what offers the recovery.
//
// The recovery task is not scheduled: the test hands it its messages and
// ticks as its loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "RecoveryFixture.h"
#include "SessionFixture.h"
#include "filelib/BootSector.h"
#include "filelib/CFTManager.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "platform/Folders.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "util/LittleEndian.h"

namespace {

using sessiontest::VolumeKind;

constexpr unsigned long kNow = 0xFFFFFFFFul;

std::vector<unsigned char> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

using recoverytest::ReadAt;

// Copies a disk image onto `to` (written in place when it exists) with its
// holes kept: a byte-wise copy of the sparse 2 GB image writes every byte,
// many seconds of disk time that a loaded machine stretches past the
// test's limit.
void CopyImage(const std::string &from, const std::string &to)
{
    int status = 0;
    const std::string text = nativetest::Run("cp --sparse=always '" + from + "' '" + to + "'", &status);
    ASSERT_EQ(status, 0) << text;
}

// The 32-byte entry named `name83` (11 characters, as stored) in a folder
// image; empty when there is none.
std::vector<unsigned char> FindEntry(const std::vector<unsigned char> &folder, const std::string &name83)
{
    for (size_t at = 0; at + DirEntry::kSize <= folder.size(); at += DirEntry::kSize)
        if (std::equal(name83.begin(), name83.end(), folder.begin() + long(at)))
            return {folder.begin() + long(at), folder.begin() + long(at + DirEntry::kSize)};
    return {};
}

// The offset of the samples in a broadcast-wave file: after the "data"
// chunk's id and size.
size_t DataOffset(const std::vector<unsigned char> &wav)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        const size_t size = le::Get32(wav.data() + at + 4);
        if (std::equal(wav.begin() + long(at), wav.begin() + long(at + 4), "data"))
            return at + 8;
        at += 8 + size + (size & 1);
    }
    return 0;
}

class RecoveryStop : public recoverytest::RecoverySession {
protected:
    Directory *AudioFolder()
    {
        DirMatch match;
        EXPECT_EQ(vol->InitFindFirst(&match, "\\AUDIO", 0x20), 0);
        DirEntry *e = match.FindFirst(0);
        Directory *d = nullptr;
        EXPECT_EQ(vol->GetDir(&d, e, match.Dir()), 0);
        return d;
    }
    // Track 0 armed with its pattern input, RECORD from stop, `periods`
    // card periods, STOP, all through the controller; the region in the
    // middle of the take.
    //
    // Super reclaim is off: with it on, the stop's edit trims the take's
    // first clusters (the punch's fade files took their audio) and gives
    // the file a new first cluster, which the recovery copy of the folder
    // does not follow; here the take stays as it was recorded.
    Region RecordAndStop(int periods)
    {
        UseSong();
        controller.Prefs()->SuperReclaimFlag(0);
        PlaySong();
        PhysicalChannelMask armed;
        armed.SetTrack(0);
        Card()->SetInput(0, {sim::ChannelInput::Pattern});
        const long long cue = (long long)SampleNumber(0).Bias() + 48000;
        controller.CurSample(SampleNumber(cue));
        controller.Arm(armed);
        EXPECT_EQ(engine->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), 0);
        EXPECT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
        EXPECT_EQ(controller.State(), Controller::Recording);
        Service();
        for (int i = 0; i < periods && !HasFailure(); ++i) {
            EXPECT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }));
            EXPECT_TRUE(StepOnce());
            Service();
        }
        EXPECT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
        EXPECT_EQ(controller.State(), Controller::Stopped);
        const ::RegionList *list = controller.TheSong().RegionList(0);
        if (list->IsEmpty())
            return Region();
        const Region *middle =
            list->FindRegion(SampleNumber(((long long)list->StartSample() + (long long)list->EndSample()) / 2));
        return middle ? *middle : Region();
    }
    // The first `size` bytes of file along the chain from `first` in
    // the table `fat` (FAT32 entries), read from the disk image `disk`.
    std::vector<unsigned char> FollowChain(const std::vector<unsigned char> &fat, const std::string &disk,
                                           uint32_t first, size_t size)
    {
        BootSector *bs = vol->BootSector();
        const uint64_t clusterBytes = bs->BytesPerCluster();
        const uint64_t dataAt = bs->FirstDataSector() * bs->BytesPerSector();
        std::ifstream in(disk, std::ios::binary);
        std::vector<unsigned char> out;
        for (uint32_t c = first; c >= 2 && c < 0x0FFFFFF7 && out.size() < size;) {
            std::vector<unsigned char> cluster(clusterBytes);
            in.seekg(std::streamoff(dataAt + (c - 2) * clusterBytes));
            in.read(reinterpret_cast<char *>(cluster.data()), std::streamsize(clusterBytes));
            out.insert(out.end(), cluster.begin(), cluster.end());
            if (size_t(c) * 4 + 4 > fat.size())
                break;
            c = le::Get32(fat.data() + size_t(c) * 4) & 0x0FFFFFFF;
        }
        out.resize(std::min(out.size(), size));
        return out;
    }
};

TEST_P(RecoveryStop, ATakeLostBeforeItsSaveIsInTheRecoveryFilesAndTheMountSeesIt)
{
    ASSERT_TRUE(vol->FAT()->KeepsRecoveryCopy());
    Tick();
    const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples());
    const Region take = RecordAndStop(periods);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(take.File().ID(), 0u);
    Tick();

    // The unit is lost here: what the disk and the recovery files hold now
    // is all the next start finds.
    const std::string crash = home.Path() + "/crash.img";
    ASSERT_NO_FATAL_FAILURE(CopyImage(image, crash));
    const std::vector<unsigned char> fatCopy = ReadFile(platform::MapPath(vol->FAT()->RecoveryFatPath()));
    Directory *audio = AudioFolder();
    ASSERT_NE(audio, nullptr);
    const std::string folderCopyPath = audio->RecoveryDirPath();
    const std::vector<unsigned char> folderCopy = ReadFile(platform::MapPath(folderCopyPath));

    // The take as it stands once the write-back has run: the reference.
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    std::string wavPath;
    WaveInfo(take.File(), &wavPath);
    const std::vector<unsigned char> wav = ReadFile(wavPath);
    const size_t data = DataOffset(wav);
    ASSERT_GT(data, 0u);
    const size_t at = data + size_t((long long)take.FileOffset() * 3), bytes = size_t((long long)take.Length() * 3);
    ASSERT_GE(wav.size(), at + bytes);
    const long long from = (long long)take.StartSample();
    EXPECT_TRUE(std::equal(wav.begin() + long(at), wav.begin() + long(at + bytes),
                           Pattern(0, from, from + (long long)take.Length()).begin()))
        << "the written-back file holds the track's input";

    // The folder copy names the file (still under the name it records
    // under: the write-back gives it its broadcast-wave name, its header and
    // its size) with its first cluster; the table copy holds its chain, the
    // disk's own table does not.
    const std::string name83 = recordtest::Hex8(take.File().ID()) + "SND";
    const std::vector<unsigned char> entry = FindEntry(folderCopy, name83);
    ASSERT_EQ(entry.size(), size_t(DirEntry::kSize)) << "the folder copy holds " << name83;
    const uint32_t first = uint32_t(le::Get16(entry.data() + DirEntry::kHighClusterAt)) << 16 |
                           le::Get16(entry.data() + DirEntry::kLowClusterAt);
    ASSERT_GE(first, 2u);
    const uint64_t fatAt = vol->BootSector()->FirstFATSector() * vol->BootSector()->BytesPerSector();
    const std::vector<unsigned char> diskEntry = ReadAt(crash, fatAt + first * 4, 4);
    ASSERT_EQ(diskEntry.size(), 4u);
    ASSERT_GT(fatCopy.size(), size_t(first) * 4 + 4);
    EXPECT_EQ(le::Get32(diskEntry.data()) & 0x0FFFFFFF, 0u) << "the disk's table lacks the take";
    EXPECT_NE(le::Get32(fatCopy.data() + size_t(first) * 4) & 0x0FFFFFFF, 0u) << "the table copy has it";

    // The take's samples are on the lost disk, in order, along the copied
    // chain.
    // The chain runs on through the clusters still reserved for recording,
    // so only the file's own length and a cluster more are read.
    const size_t span = at + bytes + size_t(vol->BootSector()->BytesPerCluster());
    const std::vector<unsigned char> rebuilt = FollowChain(fatCopy, crash, first, span);
    ASSERT_EQ(rebuilt.size(), span);
    const std::boyer_moore_horspool_searcher samples(wav.begin() + long(at), wav.begin() + long(at + bytes));
    EXPECT_NE(std::search(rebuilt.begin(), rebuilt.end(), samples), rebuilt.end())
        << "the take's samples along the copied chain";

    // The next start mounts the lost disk: left open by a recording, its
    // audio folder unlike the last copy, which the mount keeps.
    ASSERT_EQ(engine->Unmount(0), err::NoError);
    vol = nullptr;
    ASSERT_NO_FATAL_FAILURE(CopyImage(crash, image));
    ASSERT_EQ(engine->Mount(), 0);
    vol = engine->Volume(recordtest::kBay);
    ASSERT_NE(vol, nullptr);
    char mark[33];
    EXPECT_FALSE(vol->ClosedForCFT(mark)) << "mark \"" << mark << "\"";
    Directory *again = AudioFolder();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->PreviousRecoveryDirPath(), folderCopyPath);
    EXPECT_EQ(vol->AudioDirMatch(), 0);
    EXPECT_TRUE(std::filesystem::exists(platform::MapPath(folderCopyPath)));
}

INSTANTIATE_TEST_SUITE_P(, RecoveryStop, ::testing::Values(VolumeKind::BroadcastWave), sessiontest::CaseName());

}  // namespace
