// The overview edit primitives: one table of the telling cases, the bounds
// by source (run under ASan), and random edit sequences judged byte for byte
// against an independent model (scripts/wave_edits_model.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "support/TempHome.h"

namespace {

// Clipboard length for the random edits. Step draws paste starts from 0 to 73, so some begin at or
// past the clipboard's end.
constexpr int kClipSize = 64;

// Gives each test a two-track cache with small areas. The members are public because the case
// lambdas reach them through a plain WaveFormEdits reference.
class WaveFormEdits : public ::testing::Test {
public:
    void SetUp() override
    {
        RTXMemory::InstalledMemory(128 * 1024 * 1024);  // 2 MB areas
        // A fatal failure here keeps the test body from running, so no test writes through a null
        // d.
        ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
        max = cache.TrackSize(0);
        d = cache.TrackWaveData(0);
    }
    void TearDown() override { RTXMemory::InstalledMemory(0); }

    // Levels `level` over [from, to) of track 0, last audible index `last`.
    void Fill(int from, int to, unsigned char level, int last)
    {
        // The end is exclusive: Fill(max - 10, max + 1, ...) also writes the byte at max, which
        // the area does hold.
        for (int i = from; i < to; ++i)
            d[i] = level;
        SetLast(last);
    }
    // Puts the last audible index exactly at `last`, even where that byte is empty. `last` must
    // lie between 0 and max.
    void SetLast(int last)
    {
        const unsigned char keep = d[last];
        // ResetLastAudibleIndex walks back over empty bytes, so an empty d[last] would leave the
        // index elsewhere. The byte gets level 1 for the call and its own value back afterwards.
        if (keep == 255)
            d[last] = 1;
        cache.ResetLastAudibleIndex(0, SampleNumber(512LL * last));
        d[last] = keep;
    }
    // Tests the half-open range [from, to), so EmptyRange(196, 201) covers 196 to 200. Only 255
    // counts as empty; level 0 is quiet audio.
    bool EmptyRange(int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (d[i] != 255)
                return false;
        return true;
    }

    WaveFormCache cache{2};
    // Highest index of a track's area, which therefore holds max + 1 bytes.
    int max = 0;
    // Track 0's bytes, owned by the cache.
    unsigned char *d = nullptr;
};

}  // namespace

TEST_F(WaveFormEdits, TellingCases)
{
    struct Case {
        const char *name;
        std::function<void(WaveFormEdits &)> run;
    };
    const Case cases[] = {
        {"erase 10 at max - 4 empties 4 and raises the end to max",
         [](WaveFormEdits &f) {
             // The index starts at 5, far below the erased range, so a later value of max can only
             // come from the erase.
             f.Fill(f.max - 10, f.max + 1, 7, 5);
             // Ten bytes from max - 4 would run to max + 5. The range is cut at max, which leaves
             // max - 4 to max - 1.
             f.cache.EraseWaveData(0, unsigned(f.max - 4), 10);
             EXPECT_TRUE(f.EmptyRange(f.max - 4, f.max));
             EXPECT_EQ(f.d[f.max - 5], 7);
             EXPECT_EQ(f.d[f.max], 7);  // the byte at max is outside the range
             EXPECT_EQ(f.cache.LastAudibleIndex(0), f.max);
         }},
        {"cut 5 at 100 closes the gap and empties 196..200",
         [](WaveFormEdits &f) {
             // Each byte holds its own index, so a moved byte tells where it came from. The modulo
             // keeps the levels below the empty marker; index 200 wraps to 0.
             for (int i = 0; i <= 200; ++i)
                 f.d[i] = (unsigned char)(i % 200);
             f.SetLast(200);
             // Bytes 105 to 200 move down to 100 to 195, and the last audible index falls by the
             // same five, from 200 to 195.
             f.cache.CutWaveData(0, 100, 5);
             EXPECT_EQ(f.d[99], 99);
             EXPECT_EQ(f.d[100], 105);
             EXPECT_EQ(f.d[195], 0);  // old 200 % 200
             EXPECT_TRUE(f.EmptyRange(196, 201));
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 195);
         }},
        {"cut past the end of audio keeps byte 100 and empties the rest",
         [](WaveFormEdits &f) {
             // Audio ends at 102, inside the cut range 100 to 104, so no audio is left to move
             // down.
             f.Fill(0, 103, 9, 102);
             f.cache.CutWaveData(0, 100, 5);
             EXPECT_EQ(f.d[100], 9);
             EXPECT_TRUE(f.EmptyRange(101, 200));
             EXPECT_EQ(f.d[f.max - 1], 255);
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 100);
         }},
        {"crossfade of two runs at level 200 stays at 200",
         [](WaveFormEdits &f) {
             unsigned char *in = f.cache.WaveXInFadeDown();
             unsigned char *out = f.cache.WaveXOutFadeUp();
             for (int i = 0; i < 4; ++i)
                 in[i] = out[i] = 200;
             // The second buffer is both an input and the place of the result, so the checks read
             // out.
             f.cache.XFadeWaveDataBuffers(in, 0, out, 4, 0, false);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(out[i], 200) << i;
         }},
        {"crossfade with an empty side fades the other alone",
         [](WaveFormEdits &f) {
             unsigned char *in = f.cache.WaveXInFadeDown();
             unsigned char *out = f.cache.WaveXOutFadeUp();
             for (int i = 0; i < 4; ++i) {
                 in[i] = 200;
                 out[i] = 255;
             }
             f.cache.XFadeWaveDataBuffers(in, 0, out, 4, 0, false);
             // The expected fade is computed on amplitudes, not on level bytes: from the high end
             // of level 200 down to the high end of level 0.
             const double h = f.cache.LevelRow(200).high, floor = f.cache.LevelRow(0).high;
             for (int i = 0; i < 4; ++i) {
                 // Four steps give 0.25, 0.5, 0.75 and 1: the first byte is already a quarter
                 // faded and the last one sits on the floor.
                 const double up = (i + 1) / 4.0;
                 EXPECT_EQ(out[i], f.cache.LevelOf(int((1 - up) * h + up * floor))) << i;
             }
             // Makes sure that the levels really fall; the loop above would also hold if LevelOf
             // gave one value for all four.
             EXPECT_GT(out[0], out[2]);
         }},
        {"paste of a crossfade buffer at -3 lands 7 bytes at 0",
         [](WaveFormEdits &f) {
             unsigned char *in = f.cache.WaveXInFadeDown();
             for (int i = 0; i < 20; ++i)
                 in[i] = (unsigned char)(100 + i);
             // Three of the ten bytes fall before the track and are dropped together with their
             // source bytes. Reading starts at 2 + 3 = 5, so level 105 lands at index 0.
             f.cache.PasteXFadeWaveData(0, in, -3, 2, 10);
             for (int i = 0; i < 7; ++i)
                 EXPECT_EQ(f.d[i], 105 + i) << i;
             EXPECT_EQ(f.d[7], 255);
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 7);
             // Ten bytes from -10 end just before index 0, so nothing is written and the last
             // audible index stays 0.
             f.cache.PasteXFadeWaveData(1, in, -10, 0, 10);
             EXPECT_EQ(f.cache.TrackWaveData(1)[0], 255);
             EXPECT_EQ(f.cache.LastAudibleIndex(1), 0);
         }},
        {"+6 dB on level 254 stays 254",
         [](WaveFormEdits &f) {
             // 254 is the loudest level, because 255 marks an empty byte. A gain that went one
             // higher would erase the audio.
             f.Fill(10, 12, 254, 11);
             f.d[12] = 255;
             // The range of three takes in the empty byte at 12, which a gain has to leave empty.
             f.cache.GainChangeWaveDataX(0, 10, 3, 6.0, 6.0, 0);
             EXPECT_EQ(f.d[10], 254);
             EXPECT_EQ(f.d[11], 254);
             EXPECT_EQ(f.d[12], 255);
         }},
        {"slip with shiftTail clear and a positive offset changes nothing",
         [](WaveFormEdits &f) {
             for (int i = 0; i < 50; ++i)
                 f.d[i] = (unsigned char)i;
             f.SetLast(49);
             f.cache.SlipWaveData(0, 20, 5, false);
             for (int i = 0; i < 50; ++i)
                 EXPECT_EQ(f.d[i], i) << i;
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 49);
         }},
        {"a paste reads no further than the clipboard's end",
         [](WaveFormEdits &f) {
             WaveFormCache::Clipboard &clip = f.cache.WaveClipboard(0);
             clip.assign(10, 0);
             clip[8] = 50;
             clip[9] = 51;
             // 100 bytes are asked for, but only indexes 8 and 9 remain in the clipboard of ten.
             f.cache.PasteWaveData(0, &clip, 30, 8, 100);
             EXPECT_EQ(f.d[30], 50);
             EXPECT_EQ(f.d[31], 51);
             EXPECT_EQ(f.d[32], 255);
             // A paste leaves the index one past its last byte: 30 + 2 = 32, although the last
             // level sits at 31.
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 32);
             f.cache.PasteWaveData(0, &clip, 40, 10, 5);  // starts at the end: nothing
             EXPECT_EQ(f.d[40], 255);
         }},
        {"negative lengths and indexes do nothing",
         [](WaveFormEdits &f) {
             f.Fill(0, 100, 120, 99);
             f.cache.CutWaveData(0, 10, -5);
             f.cache.GainChangeWaveData(0, 10, -5, true, 0);
             f.cache.GainChangeWaveDataX(0, 10, -5, -6.0, 6.0, 0);
             // A negative index drops the whole move, unlike the crossfade paste, which keeps the
             // part from 0 on. Trimmed to 0..15, this move would have emptied source bytes 16 to
             // 29.
             f.cache.MoveWaveData(0, 0, -4, 10, 20, 1, 1);
             f.cache.MoveWaveData(0, 0, 10, -4, 20, 0, 1);
             for (int i = 0; i < 100; ++i)
                 ASSERT_EQ(f.d[i], 120) << i;
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 99);
         }},
        {"crossfade and fade buffers stop at the end of the 12288 bytes",
         [](WaveFormEdits &f) {
             unsigned char *in = f.cache.WaveXInFadeDown();
             unsigned char *out = f.cache.WaveXOutFadeUp();
             for (int i = 0; i < WaveFormCache::kXFadeBytes; ++i)
                 in[i] = out[i] = 180;
             // Eight bytes remain in the source from 12280 and four in the destination from 12284,
             // far fewer than the 100 asked for.
             f.cache.XFadeWaveDataBuffers(in, 12280, out, 100, 12284, true);
             f.cache.GainChangeWaveBuffer(in, 12280, 100, false);
             EXPECT_LT(in[12287], 180);
             // Only the eight bytes 12280 to 12287 can be read, so they fill indexes 0 to 7 and
             // index 8 stays empty.
             f.cache.PasteXFadeWaveData(0, out, 0, 12280, 100);
             EXPECT_NE(f.d[7], 255);
             EXPECT_EQ(f.d[8], 255);
         }},
        {"move via copy empties the source outside the destination",
         [](WaveFormEdits &f) {
             for (int i = 10; i < 20; ++i)
                 f.d[i] = (unsigned char)i;
             f.SetLast(19);
             // The destination is on the other track, so all of 10 to 19 lies outside it and is
             // emptied. The levels equal their old indexes: 10 arrives at 5 and 19 at 14.
             f.cache.MoveWaveData(1, 0, 5, 10, 10, 1, 1);
             EXPECT_TRUE(f.EmptyRange(10, 20));
             EXPECT_EQ(f.cache.TrackWaveData(1)[5], 10);
             EXPECT_EQ(f.cache.TrackWaveData(1)[14], 19);
             EXPECT_EQ(f.cache.LastAudibleIndex(1), 15);
             EXPECT_EQ(f.cache.LastAudibleIndex(0), 20);  // the erase inside raises it
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one cache. The first leaves the last audible index at max, while a later
        // paste expects it to end at 7, so each case needs a fresh start.
        cache.Reset();
        c.run(*this);
    }
}

// ---- random sequences against the model ------------------------------------

namespace {

std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Random levels with runs of the empty marker.
void RandomLevels(std::mt19937 &rng, unsigned char *p, size_t n)
{
    // About one byte in five is empty. The other draw gives 0 to 254 and so never adds a marker by
    // chance.
    for (size_t i = 0; i < n; ++i)
        p[i] = rng() % 5 == 0 ? 255 : (unsigned char)(rng() % 255);
}

// Draws edits, runs them on the cache and writes the same arguments as text for the model. It
// holds references to the cache and the generator, so both must outlive it.
class Sequence {
public:
    Sequence(WaveFormCache &c, std::mt19937 &r) : cache(c), rng(r), max(c.TrackSize(0)) {}

    // One draw in ten lands in the last 30 indexes, max - 29 to max, to reach the end of the area.
    // The rest fall in 0 to 399, around the 300 bytes that the test fills.
    int Index() { return Pick(10) == 0 ? max - int(Pick(30)) : int(Pick(400)); }
    // One draw in twelve gives -4 to 0, lengths that should change nothing; the others give 0 to
    // 119.
    int Length() { return Pick(12) == 0 ? -int(Pick(5)) : int(Pick(120)); }
    unsigned Pick(unsigned n) { return unsigned(rng() % n); }
    // The values need at most one decimal, which is what the gainx line prints. A finer value such
    // as 1.25 would reach the model rounded.
    double Gain() { return std::vector<double>{-12.0, -6.0, -3.0, 0.0, 3.0, 6.0, 9.5}[Pick(7)]; }
    unsigned char *Buffer(int which) { return which ? cache.WaveXOutFadeUp() : cache.WaveXInFadeDown(); }
    // One draw in six gives 12229 to 12288, where 12288 is already one past the buffer's last
    // byte.
    unsigned BufferIndex() { return Pick(6) == 0 ? 12288 - Pick(60) : Pick(200); }

    // Runs one random edit on the cache and writes its line for the model.
    void Step(std::ostream &out)
    {
        // Arguments are drawn into locals before the call. Drawn inside the argument list, their
        // order would be left to the compiler and a seed would not give the same edits everywhere.
        const unsigned t = Pick(2);
        switch (Pick(12)) {
        case 0: {
            // The erase takes an unsigned count, in which a negative length would become a huge
            // one.
            const int s = Index(), n = std::abs(Length());
            cache.EraseWaveData(t, unsigned(s), unsigned(n));
            out << "erase " << t << ' ' << s << ' ' << n << '\n';
            break;
        }
        case 1: {
            const int s = Index(), n = Length();
            cache.CutWaveData(t, unsigned(s), n);
            out << "cut " << t << ' ' << s << ' ' << n << '\n';
            break;
        }
        case 2: {
            // Source and destination may be the same track, so overlapping moves occur too.
            const int dst = int(Pick(2)), di = Index(), si = Index(), n = Length(), via = int(Pick(2)),
                      ext = int(Pick(2));
            cache.MoveWaveData(dst, int(t), di, si, n, via, ext);
            out << "move " << dst << ' ' << t << ' ' << di << ' ' << si << ' ' << n << ' ' << via << ' ' << ext << '\n';
            break;
        }
        case 3: {
            // Offsets run from -10000 to 9999 samples, up to about 19 bytes of 512 samples either
            // way. Most are not whole bytes, so the rounding is exercised as well.
            const long long offset = (long long)Pick(20000) - 10000;
            cache.MoveAllWaveData(SampleNumber(offset));
            out << "moveall " << offset << '\n';
            break;
        }
        case 4: {
            const unsigned di = unsigned(Index()), si = Pick(kClipSize + 10), n = Pick(80);
            cache.PasteWaveData(t, &cache.WaveClipboard(0), di, si, n);
            out << "paste " << t << ' ' << di << ' ' << si << ' ' << n << '\n';
            break;
        }
        case 5: {
            // Starts run from -20 to 39, so some pastes begin before the track.
            const int which = int(Pick(2)), di = int(Pick(60)) - 20;
            const unsigned si = BufferIndex(), n = Pick(80);
            cache.PasteXFadeWaveData(t, Buffer(which), di, si, n);
            out << "pastex " << t << ' ' << which << ' ' << di << ' ' << si << ' ' << n << '\n';
            break;
        }
        case 6: {
            const int pos = Index(), offset = int(Pick(200)) - 100, tail = int(Pick(2));
            cache.SlipWaveData(t, unsigned(pos), offset, tail != 0);
            out << "slip " << t << ' ' << pos << ' ' << offset << ' ' << tail << '\n';
            break;
        }
        case 7: {
            // Both picks may name the same buffer, and the count runs from -5 to 94.
            const int a = int(Pick(2)), b = int(Pick(2)), count = int(Pick(100)) - 5, rev = int(Pick(2));
            const unsigned si = BufferIndex(), di = BufferIndex();
            cache.XFadeWaveDataBuffers(Buffer(a), si, Buffer(b), count, di, rev != 0);
            out << "xfade " << a << ' ' << si << ' ' << b << ' ' << count << ' ' << di << ' ' << rev << '\n';
            break;
        }
        case 8: {
            const int s = Index(), n = Length(), up = int(Pick(2));
            const unsigned skip = Pick(30);
            cache.GainChangeWaveData(t, unsigned(s), n, up != 0, skip);
            out << "gain " << t << ' ' << s << ' ' << n << ' ' << up << ' ' << skip << '\n';
            break;
        }
        case 9: {
            const int which = int(Pick(2)), count = int(Pick(100)) - 5, up = int(Pick(2));
            const unsigned offset = BufferIndex();
            cache.GainChangeWaveBuffer(Buffer(which), offset, count, up != 0);
            out << "gainbuf " << which << ' ' << offset << ' ' << count << ' ' << up << '\n';
            break;
        }
        case 10: {
            const int s = Index(), n = Length();
            const double g0 = Gain(), g1 = Pick(2) ? g0 : Gain();
            const unsigned partner = Pick(3) == 0 ? 0 : unsigned(Index());
            cache.GainChangeWaveDataX(t, unsigned(s), n, g0, g1, partner);
            char line[128];
            std::snprintf(line, sizeof line, "gainx %u %d %d %.1f %.1f %u\n", t, s, n, g0, g1, partner);
            out << line;
            break;
        }
        default: {
            // Zero gets a share of its own, since a random position would hardly ever hit it.
            const long long pos = Pick(8) == 0 ? 0 : (long long)Pick(400 * 512);
            cache.ResetLastAudibleIndex(int(t), SampleNumber(pos));
            out << "resetlast " << t << ' ' << pos << '\n';
            break;
        }
        }
    }

private:
    WaveFormCache &cache;
    std::mt19937 &rng;
    int max;
};

// A file that can't be opened reads as an empty string.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// For each seed, the cache runs 60 edits while their text is collected. The model then replays
// that text from the same starting state, and the two results are compared.
TEST_F(WaveFormEdits, RandomSequencesMatchTheModel)
{
    morva::test::TempDir dir("waveedits");
    const size_t size = size_t(max) + 1;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A new generator per seed keeps a seed's edits independent of the seeds before it.
        std::mt19937 rng(seed);
        // Clears all max + 1 bytes. A track reset stops at max rounded down to four bytes and
        // could leave levels from the seed before.
        for (int t = 0; t < 2; ++t)
            std::memset(cache.TrackWaveData(t), 255, size);
        std::ostringstream text;
        text << "rows";
        // The model is given the cache's own level table, so both sides convert levels and
        // amplitudes with the same numbers.
        for (int l = 0; l < 256; ++l)
            text << ' ' << cache.LevelRow(l).low << ' ' << cache.LevelRow(l).high;
        text << "\nsize " << size << "\ntracks 2\n";
        for (int t = 0; t < 2; ++t) {
            unsigned char *p = cache.TrackWaveData(t);
            RandomLevels(rng, p, 300);
            // The last filled byte must be audible. If it were a random 255, the call below would
            // settle on a lower index than 299.
            p[299] = 40;
            cache.ResetLastAudibleIndex(t, SampleNumber(299 * 512));
            text << "track " << t << ' ' << Hex(p, 300) << ' ' << cache.LastAudibleIndex(t) << '\n';
        }
        WaveFormCache::Clipboard &clip = cache.WaveClipboard(0);
        clip.resize(kClipSize);
        RandomLevels(rng, clip.data(), clip.size());
        RandomLevels(rng, cache.WaveXInFadeDown(), WaveFormCache::kXFadeBytes);
        RandomLevels(rng, cache.WaveXOutFadeUp(), WaveFormCache::kXFadeBytes);
        text << "clip " << Hex(clip.data(), clip.size()) << '\n';
        text << "xin " << Hex(cache.WaveXInFadeDown(), WaveFormCache::kXFadeBytes) << '\n';
        text << "xout " << Hex(cache.WaveXOutFadeUp(), WaveFormCache::kXFadeBytes) << '\n';

        Sequence sequence(cache, rng);
        std::ostringstream ops;
        std::vector<std::string> lasts;
        for (int step = 0; step < 60; ++step) {
            sequence.Step(ops);
            // Compared as text with the model's line, so both sides must write the two indexes
            // with one space between them.
            lasts.push_back(std::to_string(cache.LastAudibleIndex(0)) + ' ' +
                            std::to_string(cache.LastAudibleIndex(1)));
        }
        const std::string casePath = dir.Path() + "/case.txt", outPath = dir.Path() + "/out";
        // The unnamed stream closes at the end of this statement, so the whole case is on disk
        // before the model starts.
        std::ofstream(casePath) << text.str() << ops.str();
        const std::string cmd = "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                "/tests/grafix/scripts/wave_edits_model.py " + casePath + ' ' + outPath;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

        std::istringstream modelLasts(ReadAll(outPath + ".txt"));
        std::string line;
        // Checked ahead of the bytes because a mismatch here names the step, while the bytes only
        // show the state after the last one.
        for (size_t step = 0; step < lasts.size() && std::getline(modelLasts, line); ++step)
            ASSERT_EQ(lasts[step], line) << "last audible after step " << step << "\n" << ops.str();
        const std::string bytes = ReadAll(outPath + ".bin");
        // The model writes both tracks and then both crossfade buffers without separators. The
        // size must match before the loop below walks through them.
        ASSERT_EQ(bytes.size(), 2 * size + 2 * WaveFormCache::kXFadeBytes);
        const unsigned char *model = reinterpret_cast<const unsigned char *>(bytes.data());
        // The order must be that of the model's output: track 0, track 1, the fade-down buffer,
        // the fade-up buffer.
        const unsigned char *ours[] = {cache.TrackWaveData(0), cache.TrackWaveData(1), cache.WaveXInFadeDown(),
                                       cache.WaveXOutFadeUp()};
        const size_t sizes[] = {size, size, WaveFormCache::kXFadeBytes, WaveFormCache::kXFadeBytes};
        for (int part = 0; part < 4; ++part) {
            if (std::memcmp(ours[part], model, sizes[part]) != 0) {
                size_t i = 0;
                // Needs no bound, since memcmp has already found a difference within this part.
                while (ours[part][i] == model[i])
                    ++i;
                FAIL() << "part " << part << " byte " << i << ": " << int(ours[part][i]) << " against the model's "
                       << int(model[i]) << "\n"
                       << ops.str();
            }
            model += sizes[part];
        }
    }
}
