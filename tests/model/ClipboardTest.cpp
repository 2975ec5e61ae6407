// The clipboard: ownership of its lists through the undo copies, its track
// mask, and its record forms with track subsets and older files.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "RecordTestSupport.h"
#include "model/Clipboard.h"
#include "model/RegionList.h"

using namespace modeltest;
using namespace recordtest;

namespace {

void FillClip(Clipboard &c)
{
    c.List(0, ListWith(0, 1000, 0x11));
    c.List(30, ListWith(500, 2000, 0x12));
    c.List(47, new RegionList(10));  // a list without regions still counts
    c.GroupList(1, 3, ListWith(10, 50, 0x13));
    c.Length(3000);
    c.RefDelta(250);
    c.SourceProjNum(7);
    c.SourceSampleRate(96000);
    c.SourceAudioFormat(1);
    c.HasExtraXfadeData(1);
    c.OverviewPhase(-100);
}

}  // namespace

class ClipboardUndo : public RecordFiles {};

TEST_F(ClipboardUndo, SwapTwiceRestoresBothAndKeepsTheFlag)
{
    Clipboard live, level;
    FillClip(live);
    RegionList *l0 = live.List(0);
    live.SwapUndo(&level);
    EXPECT_EQ(live.List(0), nullptr);
    EXPECT_EQ(level.List(0), l0);
    EXPECT_EQ(live.SourceProjNum(), -1);
    EXPECT_EQ(level.SourceSampleRate(), 96000);
    EXPECT_EQ(level.OverviewPhase(), -100) << "the phase goes with the lists";
    EXPECT_EQ(live.HasExtraXfadeData(), 1) << "not exchanged";
    EXPECT_EQ(level.HasExtraXfadeData(), 0);
    live.SwapUndo(&level);
    EXPECT_EQ(live.List(0), l0);
    EXPECT_EQ((long long)live.Length(), 3000);
    EXPECT_EQ(level.List(0), nullptr);
    DebugCapture log;
    live.SwapUndo(nullptr);
    EXPECT_TRUE(log.Contains("Can't swap null clipboard"));
}

TEST_F(ClipboardUndo, EveryListHasOneOwner)
{
    Clipboard live;
    FillClip(live);
    {
        // Saving duplicates: the copies are the level's own. A level that
        // still held lists gives them up rather than leaking them.
        Clipboard level;
        level.List(5, ListWith(0, 10, 0x99));
        live.SaveUndo(&level);
        EXPECT_EQ(level.List(5), nullptr);
        ASSERT_NE(level.List(30), nullptr);
        EXPECT_NE(level.List(30), live.List(30));
        EXPECT_EQ(Spans(*level.List(30)), Spans(*live.List(30)));
        EXPECT_NE(level.GroupList(1, 3), live.GroupList(1, 3));
        EXPECT_EQ(level.SourceProjNum(), 7);
        EXPECT_EQ(level.HasExtraXfadeData(), 0);

        // Getting moves: the level keeps nothing, this clipboard's old lists
        // are destroyed. Both are then destroyed without a double free.
        Clipboard other;
        other.List(1, ListWith(0, 10, 0x98));
        other.GetUndo(&level);
        EXPECT_EQ(other.List(1), nullptr);
        EXPECT_NE(other.List(30), nullptr);
        EXPECT_EQ(level.List(30), nullptr);
        EXPECT_EQ(level.GroupList(1, 3), nullptr);
        EXPECT_EQ(other.TrackMask(), PhysicalChannelMask(0x1, (1u << 6) | (1u << 23)));
    }
    DebugCapture log;
    live.SaveUndo(nullptr);
    live.GetUndo(nullptr);
    EXPECT_TRUE(log.Contains("Undo clipboard is not defined"));
    EXPECT_TRUE(log.Contains("Can't get null clipboard"));
}

// The lights task reads the clip mask while the controller task fills and
// empties the clipboard: every mask it sees is one the clipboard had (the
// first k tracks here, as they are added in order), and the mask follows
// the lists through the undo exchanges (ThreadSanitizer checks the reads in
// `make tsan`).
TEST_F(ClipboardUndo, TheMaskFollowsTheListsWhileAnotherTaskReadsIt)
{
    auto firstTracks = [](int k) {
        PhysicalChannelMask m;
        for (int t = 0; t < k; ++t)
            m.SetTrack(t);
        return m;
    };
    Clipboard live, level;
    std::atomic<bool> done{false};
    std::vector<PhysicalChannelMask> seen;
    std::thread reader([&] {
        while (!done.load()) {
            PhysicalChannelMask m = live.TrackMask();
            if (seen.empty() || seen.back() != m)
                seen.push_back(m);
        }
    });
    for (int round = 0; round < 20; ++round) {
        for (int t = 0; t < Clipboard::kTracks; ++t)
            live.List(t, new RegionList(10));
        EXPECT_EQ(live.TrackMask(), firstTracks(Clipboard::kTracks));
        live.SwapUndo(&level);
        EXPECT_TRUE(live.TrackMask().IsZero());
        EXPECT_EQ(level.TrackMask(), firstTracks(Clipboard::kTracks));
        live.GetUndo(&level);
        EXPECT_EQ(live.TrackMask(), firstTracks(Clipboard::kTracks));
        EXPECT_TRUE(level.TrackMask().IsZero());
        live.SaveUndo(&level);
        EXPECT_EQ(level.TrackMask(), firstTracks(Clipboard::kTracks));
        live.Reset(0);
        EXPECT_TRUE(live.TrackMask().IsZero());
        level.Reset(0);
    }
    done = true;
    reader.join();
    for (const PhysicalChannelMask &m : seen) {
        bool known = false;
        for (int k = 0; k <= Clipboard::kTracks && !known; ++k)
            known = m == firstTracks(k);
        EXPECT_TRUE(known) << std::hex << m.Mask(0) << " " << m.Mask(1);
    }
}

TEST_F(ClipboardUndo, ResetEmptiesEverythingButTheReservedWords)
{
    Clipboard c;
    FillClip(c);
    EXPECT_TRUE(c.IsOwnedBy(7));
    EXPECT_TRUE(c.IsFileUsed(FileID(0x13)));  // a group list counts
    c.Reset(SampleNumber(42));
    EXPECT_EQ((long long)c.Length(), 42);
    EXPECT_EQ(c.SourceProjNum(), -1);
    EXPECT_EQ(c.SourceAudioFormat(), 2);
    EXPECT_TRUE(c.TrackMask().IsZero());
    EXPECT_EQ(c.GroupList(1, 3), nullptr);
    EXPECT_FALSE(c.IsFileUsed(FileID(0x13)));
    EXPECT_EQ(c.OverviewPhase(), -100) << "the overview phase is kept in a reserved word";
}

class ClipboardRecords : public RecordFiles {};

TEST_F(ClipboardRecords, SubsetOfTracksBothForms)
{
    for (bool binary : {false, true}) {
        Clipboard out;
        out.List(24, ListWith(0, 100, 0x21));
        out.List(47, ListWith(200, 300, 0x22));
        out.List(3, ListWith(0, 10, 0x23));  // outside the written tracks
        out.Length(900);
        out.SourceProjNum(4);
        out.OverviewPhase(-300);
        {
            auto s = Open("clip", binary, FileStream::kWrite, 296);
            ASSERT_EQ(binary ? out.Write(s.get(), 24, 24) : out.Export(s.get(), 24, 24), 0);
            ASSERT_EQ(s->Close(), 0);
        }
        if (!binary) {
            EXPECT_NE(Bytes("clip").find("ClipMask=00800001\r\nClipMaskHigh=00000000\r\n"), std::string::npos)
                << Bytes("clip");
        }
        Clipboard in;
        in.List(30, ListWith(0, 10, 0x24));  // replaced by the read
        auto s = Open("clip", binary, FileStream::kRead, 296);
        s->Sample64Flag(1);
        ASSERT_EQ(binary ? in.Read(s.get(), 258, 24, 24, -1) : in.Import(s.get(), 24, 24, -1), 0);
        EXPECT_EQ(in.TrackMask(), PhysicalChannelMask(0, 0x800001)) << binary;
        EXPECT_EQ(Spans(*in.List(47)), Spans(*out.List(47)));
        EXPECT_EQ((long long)in.Length(), 900);
        EXPECT_EQ(in.SourceProjNum(), 4);
        EXPECT_EQ(in.OverviewPhase(), -300) << binary;
    }
}

TEST_F(ClipboardRecords, TextDefaultsAndOldGenerationLimit)
{
    char head[96];
    snprintf(head, sizeof head, "\r\nBEGIN=VersionRecord\r\nVersionNumber=%08x\r\nEND=VersionRecord\r\n", 296);
    PutBytes("nokeys.txt", std::string(head) + "\r\nBEGIN=ClipState\r\nSourceSampleRate=0000bb80\r\nEND=ClipState\r\n");
    Clipboard c;
    {
        auto s = Open("nokeys.txt", false, FileStream::kRead, 296);
        ASSERT_EQ(c.Import(s.get(), 48, 0, -1), 0);
    }
    EXPECT_EQ(c.SourceProjNum(), 0) << "a missing project reads as 0";
    EXPECT_EQ(c.SourceSampleRate(), 48000);
    EXPECT_EQ(c.SourceAudioFormat(), 0);

    // A version-291 file is read for 24 tracks at most.
    Clipboard out;
    out.List(0, ListWith(0, 100, 0x31));
    out.List(30, ListWith(0, 100, 0x32));
    {
        auto s = Open("old.txt", false, FileStream::kWrite, 291);
        ASSERT_EQ(out.Export(s.get(), 48, 0), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    Clipboard in;
    auto s = Open("old.txt", false, FileStream::kRead, 296);
    ASSERT_EQ(in.Import(s.get(), 48, 0, -1), 0);
    EXPECT_EQ(in.TrackMask(), PhysicalChannelMask(1, 0));
}

TEST_F(ClipboardRecords, BinaryThirtyTwoBitFormAndDamage)
{
    // 32-bit positions: the mask as ClipMaskHigh, then ClipMask; lists of
    // format 256 (a count only).
    std::string body = Le32(5000) + Le32(100);  // length, reference delta
    for (uint32_t v : {3u, 44100u, 1u, 0u, 0u, 0u})
        body += Le32(v);
    body += Le32(0x1) + Le32(0x2);  // track 25; track 2
    body += Le32(0) + Le32(0);      // two empty lists
    PutBytes("old.bin", Le32(291) + body);
    {
        Clipboard c;
        auto s = Open("old.bin", true, FileStream::kRead, 296);
        ASSERT_EQ(c.Read(s.get(), 256, 48, 0, -1), 0);
        // A file of this generation holds 24 tracks: track 25 is not read.
        EXPECT_EQ(c.TrackMask(), PhysicalChannelMask(0x2, 0));
        EXPECT_EQ((long long)c.Length(), 5000);
        EXPECT_EQ(c.SourceSampleRate(), 44100);
        EXPECT_EQ(c.OverviewPhase(), 0) << "written before the phase was kept";
    }
    // A phase no copy makes reads as 0 (the levels load as they did
    // before the phase was kept); the rest of the record is read.
    {
        std::string damaged = body;
        damaged.replace(4 * 6, 4, Le32(5000));  // the first reserved word
        PutBytes("phase.bin", Le32(291) + damaged);
        Clipboard c;
        auto s = Open("phase.bin", true, FileStream::kRead, 296);
        ASSERT_EQ(c.Read(s.get(), 256, 48, 0, -1), 0);
        EXPECT_EQ(c.OverviewPhase(), 0);
        EXPECT_EQ(c.TrackMask(), PhysicalChannelMask(0x2, 0));
    }
    // Cut anywhere: an error code, the lists read so far owned once.
    for (size_t cut : {size_t(6), size_t(30), size_t(42)}) {
        PutBytes("cut.bin", Le32(291) + body.substr(0, cut));
        Clipboard c;
        auto s = Open("cut.bin", true, FileStream::kRead, 296);
        EXPECT_EQ(c.Read(s.get(), 256, 48, 0, -1), 27) << cut;
    }
}
