// Crossfaded edits on a native volume: a paste with fades, a short piece
// whose render switches inside the first seam, a punch-in, one region laid
// with its seams rendered, a span extracted with and without munge, a
// randomised run of edits, and a disk that fills up half-way through an
// edit. The track's audio is read back from the disk image by a numpy model
// of the crossfades (tests/engine/data/crossfade_model.py); fsck.fat and
// mtools judge the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "CrossfadeFixture.h"
#include "NativeEngine.h"
#include "audio/Audio.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"

namespace {

using nativeengine::kBay;

// The engine whose supply of new files a test can cut off: after `limit`
// more files every request finds the disk full.
class LimitedEngine : public nativeengine::TestEngine {
public:
    AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int a, int b) override
    {
        if (Exhausted())
            return nullptr;
        return TestEngine::GetNewFile(fid, track, bytes, a, b);
    }
    AudioFile *GetNewVolumeFile(const NewFileRequest &request) override
    {
        if (Exhausted())
            return nullptr;
        return TestEngine::GetNewVolumeFile(request);
    }
    int limit = -1;  // -1: no limit

private:
    bool Exhausted()
    {
        if (limit < 0)
            return false;
        if (limit == 0)
            return true;
        --limit;
        return false;
    }
};

class CrossfadeEdit : public crossfadetest::CrossfadeVolumeTest {
protected:
    void SetUp() override
    {
        CrossfadeVolumeTest::SetUp();
        ASSERT_EQ(spc, (long long)RegionList::MaxSamplesPerCluster());
        MungeQueue::InitMunge();
    }
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override
    {
        auto limited = std::make_unique<LimitedEngine>();
        limitedEngine = limited.get();
        return limited;
    }
    Region *NewRegion(long long start, long long length, FileID fid, long long offset = 0)
    {
        return new Region(SampleNumber(start), fid, SampleNumber(offset), SampleNumber(length));
    }

    // The model lines of a paste of `fresh` over start..end of `old`.
    // Without alignment the old material between the windows is removed
    // before the seams are rendered, so the start seam fades out only what
    // is left of it.
    static std::string PasteModel(long long lo, long long hi, long long start, long long end, unsigned long fi,
                                  unsigned long fo, const char *oldName = "old", const char *newName = "new",
                                  bool aligned = false)
    {
        RegionList scratch(10);
        SampleNumber is, ie, os, oe;
        scratch.CalcExtremes(SampleNumber(start), SampleNumber(end), fi, fo, &is, &ie, &os, &oe);
        const long long inStart = is, outStart = os;
        const long long inZone = std::min(inStart + (long long)fi + 1, outStart - 1);
        const long long outZone = outStart + (long long)fo + 1;
        std::ostringstream m;
        m << "range " << lo << " " << hi << "\n";
        m << "copy " << lo << " " << inStart - 1 << " " << oldName << "\n";
        const long long inEnd = ie;
        std::string fadingOut = oldName;
        if (!aligned && std::string(oldName) != "-") {
            fadingOut = std::string(oldName) + "cut";
            m << "mask " << fadingOut << " " << oldName << " " << inEnd + 1 << " " << outStart - 1 << "\n";
        }
        m << "fade " << inStart << " " << inZone << " " << inStart << " " << fi << " " << newName << " " << fadingOut
          << "\n";
        if (inZone + 1 <= outStart - 1)
            m << "copy " << inZone + 1 << " " << outStart - 1 << " " << newName << "\n";
        m << "fade " << outStart << " " << outZone << " " << outStart << " " << fo << " " << oldName << " " << newName
          << "\n";
        m << "copy " << outZone + 1 << " " << hi << " " << oldName << "\n";
        return m.str();
    }

    int StrictIntegrity(const RegionList &list, bool boundaries = true)
    {
        return list.Integrity(RegionList::IntegrityOptions{boundaries, false, false, nullptr});
    }

    std::set<std::string> AudioNames()
    {
        int status = 0;
        std::string out = nativetest::Mtools("mdir", image, "-b ::/AUDIO", &status);
        EXPECT_EQ(status, 0) << out;
        return morva::test::MdirBareNames(out);
    }

    LimitedEngine *limitedEngine = nullptr;
};

}  // namespace

// A paste with fade-in and fade-out times: the old audio fades out and the
// new fades in over each window with the render queue's ramps, and every
// other sample is exact.
TEST_F(CrossfadeEdit, PasteWithFadesMatchesTheModel)
{
    const FileID oldFile = MakeSource(8, 1), newFile = MakeSource(4, 2);
    RegionList list(10), fresh(10);
    list.AddTail(NewRegion(base, 8 * spc, oldFile), DelRegion);
    const long long start = base + 2 * spc + 3000, length = 3 * spc + 500, end = start + length - 1;
    const unsigned long fi = 2000, fo = 1200;
    // The new material reaches beyond both windows, as material kept for
    // crossfades does; what lies outside them is not laid.
    const long long roll = 2500;
    fresh.AddTail(NewRegion(start - fi / 2 - roll, length + fi / 2 + fo + 2 * roll, newFile), DelRegion);
    const std::string before = Describe("old", list) + Describe("new", fresh);

    ASSERT_EQ(list.MungeRegions(0, &fresh, SampleNumber(start), SampleNumber(end), fi, fo, 0, false), 0);
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);

    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_EQ(StrictIntegrity(list), 1);
    // Every fade region's file is one of the edit's fade files.
    std::set<unsigned long> fades = FadeFiles();
    int fadeRegions = 0;
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        if (r->File().ID() != oldFile.ID() && r->File().ID() != newFile.ID()) {
            EXPECT_TRUE(fades.count(r->File().ID())) << std::hex << r->File().ID();
            ++fadeRegions;
        }
    }
    EXPECT_GT(fadeRegions, 1);
    EXPECT_TRUE(ModelAgrees(before + Describe("after", list) +
                            PasteModel(base, base + 8 * spc - 1, start, end, fi, fo) + "check after\n"));
    Fsck();
    list.DestroyAll();
}

// A piece shorter than its fades allow: the render of the first seam runs
// into the second and switches there; the second render is skipped and the
// audio still matches the model.
TEST_F(CrossfadeEdit, ShortPieceSwitchesInsideTheFirstSeam)
{
    const FileID oldFile = MakeSource(6, 3), newFile = MakeSource(2, 4);
    RegionList list(10), fresh(10);
    list.AddTail(NewRegion(base, 6 * spc, oldFile), DelRegion);
    const unsigned long fi = 3000, fo = 3000;
    const long long start = base + 2 * spc + 5000, length = 4000, end = start + length - 1;
    // With material beyond both windows, which is not laid.
    fresh.AddTail(NewRegion(start - 4000, length + 8000, newFile, 700), DelRegion);
    const std::string before = Describe("old", list) + Describe("new", fresh);

    morva::test::LogCapture log;
    MORVA_mungeDebug = 1;
    const int result = list.MungeRegions(0, &fresh, SampleNumber(start), SampleNumber(end), fi, fo, 0, false);
    MORVA_mungeDebug = 0;
    ASSERT_EQ(result, 0);
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_EQ(log.Count("Switch: FC"), 1) << "the render switched once";
    EXPECT_EQ(log.Count(": +++ TR"), 1) << "one render for both seams";
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_EQ(StrictIntegrity(list), 1);
    EXPECT_TRUE(ModelAgrees(before + Describe("after", list) +
                            PasteModel(base, base + 6 * spc - 1, start, end, fi, fo) + "check after\n"));
    list.DestroyAll();
}

// Punch-in: the new material was recorded in clusters aligned with the
// timeline; its clusters stay as recorded and the old material between the
// two rendered windows is gone.
TEST_F(CrossfadeEdit, PunchInKeepsTheRecordedClusters)
{
    const FileID oldFile = MakeSource(8, 5), newFile = MakeSource(8, 6);
    RegionList list(10), fresh(10);
    list.AddTail(NewRegion(base, 8 * spc, oldFile), DelRegion);
    // Recorded from the start of the old material: file sample k plays at
    // base + k. The punch takes 3.5 clusters from 2.25 clusters in.
    const long long start = base + 2 * spc + spc / 4, length = 3 * spc + spc / 2, end = start + length - 1;
    fresh.AddTail(NewRegion(start, length, newFile, start - base), DelRegion);
    const unsigned long fi = 1600, fo = 1600;
    const std::string before = Describe("old", list) + Describe("new", fresh);

    ASSERT_EQ(list.MungeAlignedRegions(0, &fresh, SampleNumber(start), SampleNumber(end), fi, fo), 0);
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_EQ(StrictIntegrity(list), 1);

    long long firstNew = -1, lastNew = -1;
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        if (r->File().ID() == newFile.ID()) {
            // As recorded: the same file sample plays at the same time.
            EXPECT_EQ((long long)r->StartSample() - (long long)r->FileOffset(), base);
            if (firstNew < 0)
                firstNew = r->StartSample();
            lastNew = r->EndSample();
        }
    }
    ASSERT_GE(firstNew, 0);
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        if (r->File().ID() == oldFile.ID()) {
            EXPECT_TRUE(r->EndSample() < firstNew || r->StartSample() > lastNew)
                << "old material under the punch at " << (long long)r->StartSample();
        }
    }
    EXPECT_TRUE(ModelAgrees(before + Describe("after", list) +
                            PasteModel(base, base + 8 * spc - 1, start, end, fi, fo, "old", "new", true) +
                            "check after\n"));
    list.DestroyAll();
}

// One region laid over a list with both seams rendered and no crossfade
// length: the old audio up to the region's start, the region's audio, then
// the old again, cut without a ramp.
TEST_F(CrossfadeEdit, MungeRegionRendersBothSeams)
{
    const FileID oldFile = MakeSource(6, 7), newFile = MakeSource(3, 8);
    RegionList list(10), fresh(10);
    list.AddTail(NewRegion(base, 6 * spc, oldFile), DelRegion);
    const long long start = base + spc + 4000, length = 2 * spc, end = start + length - 1;
    fresh.AddTail(NewRegion(start, length, newFile, 100), DelRegion);
    const std::string before = Describe("old", list) + Describe("new", fresh);
    Region *one = fresh.RemoveHead();

    ASSERT_EQ(list.MungeRegion(0, one, DelRegion, false), 0);
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_EQ(StrictIntegrity(list), 1);
    EXPECT_TRUE(ModelAgrees(before + Describe("after", list) + PasteModel(base, base + 6 * spc - 1, start, end, 0, 0) +
                            "check after\n"));
    // Both seams were rendered: the region's own file plays only between
    // fade regions.
    EXPECT_NE(list.GetHead()->File().ID(), newFile.ID());
    list.DestroyAll();
}

// Extract with munge and munge-ends: the returned list holds the span with
// both windows and its two ends rendered; the track is crossfaded into
// silence over the edit.
TEST_F(CrossfadeEdit, ExtractWithMungeCrossfadesTheTrackIntoSilence)
{
    const FileID oldFile = MakeSource(8, 9);
    RegionList list(10);
    list.AddTail(NewRegion(base, 8 * spc, oldFile), DelRegion);
    const std::string before = Describe("old", list);
    const long long start = base + 2 * spc + 1000, end = start + 3 * spc;
    const unsigned long fade = 2400;

    std::unique_ptr<RegionList> taken(list.ExtractRegions(0, SampleNumber(start), SampleNumber(end), fade, 1, 1));
    ASSERT_NE(taken, nullptr);
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_EQ(StrictIntegrity(list), 1);
    EXPECT_EQ(StrictIntegrity(*taken), 1);

    SampleNumber is, ie, os, oe;
    list.CalcExtremes(SampleNumber(start), SampleNumber(end), fade, fade, &is, &ie, &os, &oe);
    // The rendered ends may run on into silence up to a cluster boundary.
    EXPECT_EQ((long long)taken->StartSample(), (long long)is);
    EXPECT_GE((long long)taken->EndSample(), (long long)oe);
    const long long takenEnd = taken->EndSample();
    EXPECT_NE(taken->GetHead()->File().ID(), oldFile.ID()) << "first end rendered";
    EXPECT_NE(taken->GetTail()->File().ID(), oldFile.ID()) << "last end rendered";

    // The track: the old audio crossfaded into silence ("-") and back.
    EXPECT_TRUE(ModelAgrees(before + Describe("after", list) +
                            PasteModel(base, base + 8 * spc - 1, start, end, fade, fade, "old", "-") +
                            "check after\n"));
    // The extracted list: the old audio over the span, ends included.
    std::ostringstream m;
    m << "range " << (long long)is << " " << takenEnd << "\n"
      << "copy " << (long long)is << " " << (long long)oe << " old\n";
    if (takenEnd > (long long)oe)
        m << "copy " << (long long)oe + 1 << " " << takenEnd << " -\n";
    EXPECT_TRUE(ModelAgrees(before + Describe("taken", *taken) + m.str() + "check taken\n"));
    taken->DestroyAll();
    list.DestroyAll();
}

// A randomised run of pastes and cuts on one track: after each edit the
// list passes its strict check and its audio matches the model of that
// edit applied to the audio before it.
TEST_F(CrossfadeEdit, RandomEditsKeepIntegrityAndTheAudioModel)
{
    std::mt19937 rng(20261212);
    const FileID oldFile = MakeSource(12, 10);
    RegionList list(10);
    list.AddTail(NewRegion(base, 12 * spc, oldFile), DelRegion);
    const long long lo = base - spc, hi = base + 13 * spc;
    for (int edit = 0; edit < 6; ++edit) {
        SCOPED_TRACE("edit " + std::to_string(edit));
        const unsigned long fi = std::uniform_int_distribution<int>(0, 4)(rng) * 700;
        const unsigned long fo = std::uniform_int_distribution<int>(0, 4)(rng) * 700;
        const long long length = std::uniform_int_distribution<long long>(spc / 2, 3 * spc)(rng);
        const long long start = base + std::uniform_int_distribution<long long>(spc / 2, 8 * spc)(rng);
        const long long end = start + length - 1;
        const std::string before = Describe("old", list);
        if (edit % 3 == 2) {
            // A cut: the span is crossfaded into silence.
            std::unique_ptr<RegionList> taken(list.ExtractRegions(0, SampleNumber(start), SampleNumber(end), fi, 1, 0));
            ASSERT_NE(taken, nullptr);
            ASSERT_EQ(MungeQueue::PerformMunge(), 0);
            ASSERT_EQ(StrictIntegrity(list), 1);
            ASSERT_TRUE(ModelAgrees(before + Describe("after", list) +
                                    PasteModel(lo, hi, start, end, fi, fi, "old", "-") + "check after\n"));
            taken->DestroyAll();
            continue;
        }
        const FileID newFile = MakeSource(4, 100 + unsigned(edit));
        RegionList fresh(10);
        const long long offset = std::uniform_int_distribution<long long>(0, spc / 2)(rng);
        fresh.AddTail(NewRegion(start, length, newFile, offset), DelRegion);
        const std::string freshLines = Describe("new", fresh);
        ASSERT_EQ(list.MungeRegions(0, &fresh, SampleNumber(start), SampleNumber(end), fi, fo, 0, false), 0);
        ASSERT_EQ(MungeQueue::PerformMunge(), 0);
        EXPECT_TRUE(fresh.IsEmpty());
        ASSERT_EQ(StrictIntegrity(list), 1);
        ASSERT_TRUE(ModelAgrees(before + freshLines + Describe("after", list) + PasteModel(lo, hi, start, end, fi, fo) +
                                "check after\n"));
    }
    Fsck();
    list.DestroyAll();
}

// The disk fills up part-way through an edit, at every point from the first
// fade file on: 33, the track's list and newList exactly as before, no fade
// file of the call left on disk or in the edit's map; with room the same
// edit then succeeds.
TEST_F(CrossfadeEdit, DiskFullLeavesEverythingAsBefore)
{
    const FileID oldFile = MakeSource(8, 11), newFile = MakeSource(4, 12);
    RegionList list(10), fresh(10);
    list.AddTail(NewRegion(base, 3 * spc, oldFile), DelRegion);
    list.AddTail(NewRegion(base + 4 * spc, 4 * spc, oldFile, 4 * spc), DelRegion);
    const long long start = base + 2 * spc + 3000, length = 3 * spc + 500, end = start + length - 1;
    fresh.AddTail(NewRegion(start, length, newFile), DelRegion);
    const unsigned long fi = 2000, fo = 2000;
    const std::string beforeLines = Describe("old", list) + Describe("new", fresh);

    const auto listBefore = [&] {
        std::vector<std::tuple<long long, long long, unsigned long, long long>> v;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            v.emplace_back((long long)r->StartSample(), (long long)r->Length(), r->File().ID(),
                           (long long)r->FileOffset());
        }
        return v;
    };
    const auto spansOf = [](const RegionList &l) {
        std::vector<std::tuple<long long, long long, unsigned long, long long>> v;
        for (void *pos = l.GetHeadPosition(); pos;) {
            const Region *r = l.GetNext(pos);
            v.emplace_back((long long)r->StartSample(), (long long)r->Length(), r->File().ID(),
                           (long long)r->FileOffset());
        }
        return v;
    };
    const auto oldSpans = listBefore();
    const auto freshSpans = spansOf(fresh);
    const std::set<std::string> namesBefore = AudioNames();
    ASSERT_EQ(vol->Update(1), 0);
    const uint32_t freeBefore = vol->FAT()->FreeClusterCount(true);
    ASSERT_NE(MungeQueue::NewFilesMap(), nullptr);
    MungeQueue::NewFilesMap()->Add(0x777, 0x777);  // an earlier edit's entry stays

    int failures = 0;
    int result = -1;
    for (int files = 0; files < 40 && result != 0; ++files) {
        SCOPED_TRACE("files " + std::to_string(files));
        limitedEngine->limit = files;
        morva::test::LogCapture log;
        result = list.MungeRegions(0, &fresh, SampleNumber(start), SampleNumber(end), fi, fo, 0, false);
        limitedEngine->limit = -1;
        if (result == 0)
            break;
        ++failures;
        EXPECT_EQ(result, err::DiskFull);
        EXPECT_EQ(listBefore(), oldSpans);
        EXPECT_EQ(spansOf(fresh), freshSpans);
        EXPECT_EQ(MungeQueue::NewFilesMap()->Count(), 1);
        EXPECT_EQ(MungeQueue::PerformMunge(), 0);
        EXPECT_EQ(vol->FAT()->FreeClusterCount(true), freeBefore);
    }
    ASSERT_EQ(result, 0);
    // Failures came in both seams: the start seam's fade clusters (and the
    // file it opens last and finds empty) were made in every run that
    // failed after them.
    std::set<unsigned long> fadeIDs;
    int startSeamRegions = 0;
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        if (r->File().ID() != oldFile.ID() && r->File().ID() != newFile.ID()) {
            fadeIDs.insert(r->File().ID());
            if (r->StartSample() < start + length / 2)
                ++startSeamRegions;
        }
    }
    EXPECT_GT(startSeamRegions, 0);
    EXPECT_GE(failures, startSeamRegions + 2);
    // On disk: the files from before and the fade files the list plays,
    // nothing left over from the failed runs.
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(AudioNames().size(), namesBefore.size() + fadeIDs.size());
    Fsck();

    // The edit that found room matches the model of the audio from before
    // the failed runs.
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    EXPECT_TRUE(ModelAgrees(beforeLines + Describe("after", list) +
                            PasteModel(base, base + 8 * spc - 1, start, end, fi, fo) + "check after\n"));
    list.DestroyAll();
}

// Two crossfaded edits of one session share the fade-file map. Each render
// ends by deleting the empty fade file it opened last, and the directory
// hands that entry (and with it the file identifier) to the next new file:
// the second edit's first fade file has an identifier the map already
// listed before it began. When the second edit fails, that file is still
// one it made and must go like the others.
TEST_F(CrossfadeEdit, AFailedEditRemovesFilesWhoseIdentifiersAnEarlierEditUsed)
{
    const FileID oldFile = MakeSource(8, 13), newFile = MakeSource(4, 14);
    const long long start = base + 2 * spc + 3000, length = 3 * spc + 500, end = start + length - 1;
    const unsigned long fi = 2000, fo = 2000;
    RegionList first(10), firstNew(10);
    first.AddTail(NewRegion(base, 8 * spc, oldFile), DelRegion);
    firstNew.AddTail(NewRegion(start, length, newFile), DelRegion);
    ASSERT_EQ(first.MungeRegions(0, &firstNew, SampleNumber(start), SampleNumber(end), fi, fo, 0, false), 0);
    ASSERT_EQ(vol->Update(1), 0);
    const std::set<std::string> namesBefore = AudioNames();
    const int mapBefore = MungeQueue::NewFilesMap()->Count();

    for (int files = 1; files <= 3; ++files) {
        SCOPED_TRACE("files " + std::to_string(files));
        RegionList second(10), secondNew(10);
        second.AddTail(NewRegion(base, 8 * spc, oldFile), DelRegion);
        secondNew.AddTail(NewRegion(start, length, newFile), DelRegion);
        limitedEngine->limit = files;
        morva::test::LogCapture log;
        const int result = second.MungeRegions(0, &secondNew, SampleNumber(start), SampleNumber(end), fi, fo, 0, false);
        limitedEngine->limit = -1;
        EXPECT_EQ(result, err::DiskFull);
        EXPECT_EQ(MungeQueue::NewFilesMap()->Count(), mapBefore);
        ASSERT_EQ(vol->Update(1), 0);
        EXPECT_EQ(AudioNames(), namesBefore) << "no file of the failed edit is left";
        second.DestroyAll();
        secondNew.DestroyAll();
    }
    ASSERT_EQ(MungeQueue::PerformMunge(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
    first.DestroyAll();
}
