// Thousands of random region lists played by a play stream and judged
// against an independent per-sample model: for every timeline sample, the
// file and file offset that must sound there (silence as file 0). The
// stream's entries are played by the test player from a native disk image
// whose every sample names its file and offset, so a wrong cluster, a wrong
// offset or one sample of drift shows as a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "PatternDisk.h"
#include "engine/PlayStream.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "support/LogCapture.h"

using enginetest::Batch;
using enginetest::PatternDisk;
using enginetest::StreamEngine;
using enginetest::Tap;
using enginetest::TestPlayer;

namespace {

// Samples in one 512-byte cluster: 160 samples of 3 bytes fill 480 bytes. PatternDisk::Format
// asserts the same number for its default cluster size, which this fixture uses.
constexpr long long kSpc = 160;

// The default value is silence. Equality compares the offset too, so a silent cell has to keep
// offset 0 on both the model's and the player's side.
struct Cell {
    unsigned long file = 0;
    long long offset = 0;
    bool operator==(const Cell &o) const { return file == o.file && offset == o.offset; }
};

std::ostream &operator<<(std::ostream &out, const Cell &c)
{
    return out << "file " << c.file << " offset " << c.offset;
}

// Covers start up to but not including start + length on the timeline. The offset is the place in
// the file that sounds at start.
struct Piece {
    long long start, length, offset;
    unsigned long file;
};

// The per-sample model of a list of pieces: which file and offset plays
// at each timeline sample (later pieces win, as an overlay edit does).
class Model {
public:
    void Lay(const Piece &p) { pieces.push_back(p); }
    // Searches from the piece laid last, so the first hit is the one on top. A piece starting at
    // 1000 with offset 50 gives offset 60 at t = 1010. File length isn't checked here; RandomPiece
    // keeps its pieces inside their files.
    Cell At(long long t) const
    {
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
            if (t >= it->start && t < it->start + it->length)
                return {it->file, it->offset + (t - it->start)};
        return {};
    }
    std::vector<Piece> pieces;
};

// Turns a played sample back into the file and offset it names. A silent entry has cluster ID 0
// and nothing to read, so it becomes the default cell that Model::At also returns for a gap.
Cell Heard(TestPlayer &player, const Tap &tap)
{
    if (tap.cluster.ID() == 0)
        return {};
    int32_t s = player.Read(tap.cluster, tap.index);
    return {PatternDisk::FileOf(s), PatternDisk::OffsetOf(s)};
}

std::string Describe(const std::vector<Piece> &pieces)
{
    std::ostringstream out;
    for (const Piece &p : pieces)
        out << " [" << p.start << "+" << p.length << " f" << p.file << "@" << p.offset << "]";
    return out.str();
}

class PlayStreamPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(disk.Format(dir / "pattern.img"));
        std::vector<int> lengths;
        // Gives lengths from 6 to 30 clusters, 960 to 4800 samples. Even the longest stays far
        // below the 65536 offsets that fit in the lower 16 bits of a pattern sample.
        for (int i = 0; i < 12; ++i)
            lengths.push_back(6 + (i * 7) % 25);
        ASSERT_NO_FATAL_FAILURE(disk.MakeFiles(lengths));
        engine.openFile = [this](FileID f) { return disk.Open(f); };
    }

    // Both ends are included, and lo must not exceed hi.
    long long Pick(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); }

    long long FileSamples(unsigned long file) const { return (long long)disk.files[file - 1].clusters.size() * kSpc; }

    // A random piece of a random file, `length` long, often starting or
    // ending on a file cluster edge.
    Piece RandomPiece(long long start, long long length)
    {
        Piece p{start, length, 0, (unsigned long)Pick(1, (long long)disk.files.size())};
        // Room is the largest offset at which the piece still fits: 900 samples from a 960-sample
        // file leave 60. A piece longer than its file is cut to the file, so callers must go on
        // with the returned length, not the one they asked for.
        long long room = FileSamples(p.file) - length;
        if (room < 0) {
            p.length = FileSamples(p.file);
            room = 0;
        }
        switch (Pick(0, 2)) {
        case 0: p.offset = Pick(0, room); break;
        case 1: p.offset = std::min(room, Pick(0, room / kSpc) * kSpc); break;
        default:
            // Puts the end of the piece on a cluster edge by rounding the end down. With length
            // 300 and a pick of 100, 400 rounds to 320 and the offset becomes 20. With a pick of
            // 10 the end rounds to 160, which would make the offset negative, so it is held at 0
            // and the end misses the edge.
            p.offset = std::max(0LL, ((p.offset + p.length + Pick(0, room)) / kSpc) * kSpc - p.length);
            p.offset = std::min(p.offset, room);
            break;
        }
        return p;
    }

    long long RandomLength()
    {
        // Two of the four picks reach the default, so half the lengths are 21 to 900. The maximum
        // is below the shortest file's 960 samples.
        switch (Pick(0, 3)) {
        case 0: return Pick(1, 20);        // a short piece
        case 1: return kSpc * Pick(1, 3);  // whole clusters
        default: return Pick(21, 900);
        }
    }

    long long RandomGap()
    {
        switch (Pick(0, 4)) {
        case 0: return 0;  // touching
        case 1: return 1;
        case 2: return Pick(2, 40);
        case 3: return kSpc * Pick(1, 2);
        default: return Pick(41, 800);
        }
    }

    // Lays the same pieces in the list and the model. Gaps are never negative, so the pieces don't
    // overlap and AddTail keeps them in time order. With n = 0 the list stays empty and the stream
    // must play only silence.
    void Build(RegionList &list, Model &model, long long base)
    {
        long long t = base + Pick(0, 300);
        int n = int(Pick(0, 7));
        for (int i = 0; i < n; ++i) {
            Piece p = RandomPiece(t, RandomLength());
            list.AddTail(
                new Region(SampleNumber(p.start), FileID(p.file), SampleNumber(p.offset), SampleNumber(p.length)),
                DelRegion);
            model.Lay(p);
            t += p.length + RandomGap();
        }
    }

    // Sends batches until the expansion from the cue holds `needed` samples.
    std::vector<Tap> PlayOn(PlayStream &s, size_t first, int direction, int index, unsigned long offset, size_t needed)
    {
        // Batches sent before the call count too. The extra four clusters cover what is skipped
        // when play starts inside the first batch: four entries of at most 160 samples, or 640.
        // The guard ends the loop if the stream stops sending.
        unsigned long long total = 0;
        for (size_t b = first; b < engine.batches.size(); ++b)
            for (const Playlist &e : engine.batches[b].entries)
                total += e.SampleCount();
        for (int guard = 0; total < needed + 4 * kSpc && guard < 4000; ++guard) {
            size_t before = engine.batches.size();
            EXPECT_EQ(s.MoreLists(0), 0);
            for (size_t b = before; b < engine.batches.size(); ++b)
                for (const Playlist &e : engine.batches[b].entries)
                    total += e.SampleCount();
        }
        std::vector<Batch> mine(engine.batches.begin() + long(first), engine.batches.end());
        std::vector<Tap> taps = TestPlayer::Expand(mine, direction, index, offset, needed);
        EXPECT_EQ(taps.size(), needed) << "the stream stopped giving samples";
        return taps;
    }

    // The ASSERTs leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. An
    // entry holds at least one sample and never more than a cluster.
    void CheckEntries(size_t from)
    {
        for (size_t b = from; b < engine.batches.size(); ++b)
            for (const Playlist &e : engine.batches[b].entries) {
                ASSERT_GT(e.SampleCount(), 0u) << "batch " << b;
                ASSERT_LE(e.SampleCount(), (unsigned long)kSpc) << "batch " << b;
                ASSERT_LT(e.InWord(), e.OutWord()) << "batch " << b;
                ASSERT_EQ(e.InFade() | e.OutFade() | e.PunchOut(), 0u);
                if (e.IsSilent()) {
                    ASSERT_EQ(e.InWord(), 0u);
                }
            }
    }

    morva::test::TempDir dir{"playstream-prop"};
    PatternDisk disk;
    StreamEngine engine;
    // The fixed seed makes a failing iteration come up again with the same lists and cues.
    std::mt19937 rng{20261213};
};

TEST_F(PlayStreamPropertyTest, RandomListsAndCuesPlayThePerSampleModel)
{
    morva::test::LogCapture quiet;
    TestPlayer player = disk.Player();
    const long long base = (long long)SampleNumber(0).Bias() + 48000;
    int changes = 0, reloads = 0, reverse = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        RegionList list(10);
        Model model;
        Build(list, model, base);
        // The targets reach 400 samples before the earliest piece and may also fall past the last
        // one, so cues into silence are covered.
        const long long lo = base - 400, hi = base + 8000;
        const int direction = Pick(0, 1) ? 1 : 0;
        reverse += direction != 1;
        const long long target = Pick(lo, hi);
        engine.Clear();
        PlayStream stream;
        stream.Track(int(Pick(0, 47)));
        stream.RegionList(&list);
        ASSERT_EQ(stream.InitCue(SampleNumber(target), direction), 0);
        ASSERT_EQ(stream.Cue(), 0);
        ASSERT_EQ(engine.cues.size(), 1u);
        const int index = engine.cues[0].index;
        const unsigned long offset = engine.cues[0].offset;
        // The cue puts the target in the third entry of the batch, in both directions.
        ASSERT_EQ(index, 2) << "target " << target << Describe(model.pieces);

        // What the stream plays from the cue, and (sometimes) a change of
        // direction or a reload after an edit part of the way in.
        const int mode = int(Pick(0, 2));
        // With few batches sent, the stream may hold fewer than three states. The change or reload
        // is then skipped and the iteration is judged as plain play.
        const size_t sentBefore = size_t(Pick(1, 4));
        while (engine.batches.size() < sentBefore)
            ASSERT_EQ(stream.MoreLists(0), 0);
        std::string context = "iteration " + std::to_string(iteration) + " dir " + std::to_string(direction) +
                              " target " + std::to_string(target) + Describe(model.pieces);
        if (mode == 1 && stream.StateCount() >= 3) {
            ++changes;
            // ChangeDir takes the stream back to this older state, not to the target passed to it,
            // so it is read before the call moves the ring.
            const long long s2 = stream.LastState(2);
            const int back = direction == 1 ? 0 : 1;
            const size_t first = engine.batches.size();
            ASSERT_EQ(stream.ChangeDir(SampleNumber(target), back), 0);
            EXPECT_EQ((long long)stream.LastState(1), s2) << context;
            // Forward play begins at the start of entry 0. Reverse play runs through a batch from
            // its end, so it begins in entry 3 with the offset just past that entry's last sample.
            const int startIndex = back == 1 ? 0 : 3;
            const unsigned long startOffset = back == 1 ? 0 : engine.batches[first].entries[3].SampleCount();
            const size_t needed = size_t(back == 1 ? hi + 600 - s2 : s2 - (lo - 600));
            std::vector<Tap> taps = PlayOn(stream, first, back, startIndex, startOffset, needed);
            for (size_t i = 0; i < taps.size(); ++i) {
                // A position is a boundary between samples: forward play gives s2 first, reverse
                // play gives s2 - 1.
                long long t = back == 1 ? s2 + (long long)i : s2 - 1 - (long long)i;
                ASSERT_EQ(Heard(player, taps[i]), model.At(t)) << context << " after ChangeDir at " << s2 << " t " << t;
            }
            ASSERT_NO_FATAL_FAILURE(CheckEntries(0));
            list.DestroyAll();
            continue;
        }
        Model after = model;
        long long s0 = 0;
        if (mode == 2 && stream.StateCount() >= 3) {
            ++reloads;
            // State 0 is where the batch not yet sent begins. What was sent before it can't
            // change, so the untouched model is kept beside the edited one.
            s0 = stream.LastState(0);
            // Lay new material over the point where the unsent batch begins.
            Piece p = RandomPiece(s0 - Pick(0, 300), Pick(1, 700));
            auto *r = new Region(SampleNumber(p.start), FileID(p.file), SampleNumber(p.offset), SampleNumber(p.length));
            list.AddRawRegion(r, nullptr, DelRegion);
            after.Lay(p);
            stream.Reload();
            context += " reload at " + std::to_string(s0) + " with" + Describe({p});
        }
        const size_t needed = size_t(direction == 1 ? hi + 600 - target : target - (lo - 600));
        std::vector<Tap> taps = PlayOn(stream, 0, direction, index, offset, needed);
        for (size_t i = 0; i < taps.size(); ++i) {
            long long t = direction == 1 ? target + (long long)i : target - 1 - (long long)i;
            // With s0 = 1000, forward play hears the old list at 999 and the edited one at 1000;
            // in reverse, 1000 is old and 999 is new. An s0 of 0 means no reload took place.
            bool edited = mode == 2 && s0 != 0 && (direction == 1 ? t >= s0 : t < s0);
            ASSERT_EQ(Heard(player, taps[i]), (edited ? after : model).At(t)) << context << " t " << t;
        }
        ASSERT_NO_FATAL_FAILURE(CheckEntries(0));
        list.DestroyAll();
    }
    // The special modes are skipped when the stream has too few states, so these counts make sure
    // they really ran. About a third of the 3000 iterations pick each mode and about half run in
    // reverse.
    EXPECT_GT(changes, 300);
    EXPECT_GT(reloads, 300);
    EXPECT_GT(reverse, 1000);
}

}  // namespace
