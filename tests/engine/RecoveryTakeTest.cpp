// A take recorded with record recovery on: the audio volume's table keeps
// a recovery copy that the recovery task mirrors into a ".FAT" file on the
// system volume, fed by a message for every entry the recording changes.
// After the take ends and one tick of the task, before anything writes the
// table back, the file must already describe the table as it is live
// (which the write-back then puts on the disk); after the write-back and
// the next tick it still does, with nothing left to write. The volume
// passes fsck.fat as it does without recovery.
//
// The task is not scheduled: the test hands it its queued messages and its
// ticks, as its loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RecoveryFixture.h"
#include "SessionFixture.h"
#include "filelib/CFTManager.h"
#include "filelib/FAT.h"
#include "platform/Folders.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "util/LittleEndian.h"

namespace {

using sessiontest::VolumeKind;

// The first sector at which two tables differ, or -1.
long FirstDifferentSector(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return long(i / 512);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()) / 512);
}

class RecoveryTake : public recoverytest::RecoverySession {
protected:
    // Copy 0 of the table as the image holds it.
    std::vector<unsigned char> ImageTable()
    {
        BootSector *bs = vol->BootSector();
        const uint64_t at = (uint64_t(bs->PartitionStart()) + bs->ReservedSectors()) * 512;
        return recoverytest::ReadAt(image, at, size_t(vol->FAT()->TableSectors()) * 512);
    }
    std::vector<unsigned char> RecoveryTable()
    {
        return recoverytest::ReadAt(platform::MapPath(vol->FAT()->RecoveryFatPath()), 0,
                                    size_t(vol->FAT()->TableSectors()) * 512);
    }

    // The entries (from 2 on) where the recovery file and the live
    // on-disk table differ, the first few; "" when none do.
    std::string LiveTableDiffers()
    {
        FAT *table = vol->FAT();
        const std::vector<unsigned char> copy = RecoveryTable();
        const bool wide = GetParam() == VolumeKind::BroadcastWave;  // FAT32, else FAT16
        const size_t width = wide ? 4 : 2;
        if (copy.size() != size_t(table->TableSectors()) * 512)
            return "the file holds " + std::to_string(copy.size()) + " bytes";
        std::string out;
        int shown = 0;
        for (uint32_t r = 2; size_t(r + 1) * width <= copy.size() && shown < 8; ++r) {
            const uint8_t *p = copy.data() + size_t(r) * width;
            const uint32_t kept = wide ? le::Get32(p) & 0x0FFFFFFF : le::Get16(p);
            const uint32_t live = table->RealCluster(r);
            if (kept == live)
                continue;
            char line[80];
            std::snprintf(line, sizeof line, "entry %u: file %08x, live %08x\n", unsigned(r), unsigned(kept),
                          unsigned(live));
            out += line;
            ++shown;
        }
        return out;
    }
};

TEST_P(RecoveryTake, TheRecoveryCopyAfterATakeIsTheLiveTable)
{
    FAT *table = vol->FAT();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->KeepsRecoveryCopy());
    ASSERT_FALSE(table->RecoveryFatPath().empty());
    Tick();
    // The mount's reservations for recording are in the copy already.
    EXPECT_EQ(LiveTableDiffers(), "") << "at the mount";

    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = SampleNumber::ZeroBias() + 48000, in = cue + 6400, out = in + 2 * spc + 6400;
    ASSERT_NO_FATAL_FAILURE(Record(kTracks, cue, in, out));
    ASSERT_GE(Takes().size(), size_t(kTracks));

    // Ended and ticked, not yet written back: the file holds the take's
    // chains, which the disk does not.
    Tick();
    EXPECT_EQ(LiveTableDiffers(), "") << "after the take";
    EXPECT_NE(RecoveryTable(), ImageTable());

    // The write-back (which places the broadcast-wave headers at the head
    // of their chains) and a tick: the file, the live table and the disk
    // agree, and nothing waits to be written.
    ASSERT_EQ(vol->Update(1), 0);
    Tick();
    EXPECT_EQ(LiveTableDiffers(), "") << "after the write-back";
    EXPECT_EQ(FirstDifferentSector(RecoveryTable(), ImageTable()), -1) << "after the write-back";
    EXPECT_EQ(table->RecoveryDirtyCount(), 0);

    // The clusters still reserved for recording go back to the free ones.
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    Tick();
    EXPECT_EQ(LiveTableDiffers(), "") << "after the reserved clusters are freed";
    EXPECT_EQ(FirstDifferentSector(RecoveryTable(), ImageTable()), -1) << "after the reserved clusters are freed";
    Fsck();
}

INSTANTIATE_TEST_SUITE_P(, RecoveryTake, ::testing::Values(VolumeKind::Native, VolumeKind::BroadcastWave),
                         sessiontest::CaseName());

}  // namespace
