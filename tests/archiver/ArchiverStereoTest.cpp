// Stereo and CD-audio exports through the archiver's requests, onto a
// folder of the host: two chosen tracks of project 1 become the channels of
// one file per project or multi-mark range. The files are judged by the
// peers: sndfile-info reads them without a warning, sox turns them into
// samples compared with the project's signal, and a CD-audio file converted
// from 48 kHz 24-bit is compared by numpy (tests/archiver/scripts/
// cd_judge.py) with sndfile-resample's conversion of the same source, with
// the ideal sine, and with the loudest and quietest signals; sox's stat is a
// second judge of the error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExportRig.h"

namespace {

constexpr int kLeft = 0, kRight = 1;

std::map<std::string, double> Numbers(const std::string &text)
{
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string key;
    double value = 0;
    while (in >> key >> value)
        out[key] = value;
    return out;
}

class StereoRig : public ExportRig {
protected:
    void TearDown() override
    {
        Archiver::ConversionDither(true);
        Archiver::MostFileBytes(Archiver::kMostFileBytes);
        ExportRig::TearDown();
    }

    // The export's choices, as the stereo track page and the quality page
    // leave them; the archiver started.
    void Choose(int type, int left, int right, int quality = 2, int range = Archiver::kWholeSong)
    {
        ::Prefs *p = controller.Prefs();
        p->ExportType(type);
        p->ExportLeft(left);
        p->ExportRight(right);
        p->RateConvertMode(quality);
        ASSERT_NO_FATAL_FAILURE(Start());
        LogicalChannelMask tracks;
        tracks.SetTrack(left);
        tracks.SetTrack(right);
        A().ArchiveTracks(tracks);
        A().TimeRange(range);
        A().LinearMode(0);
    }

    // A written file anywhere under the unit's home.
    std::filesystem::path FindFile(const std::string &name)
    {
        for (const auto &e : std::filesystem::recursive_directory_iterator(home.Path()))
            if (e.is_regular_file() && e.path().filename() == name)
                return e.path();
        return {};
    }
    std::vector<std::string> WaveFiles()
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::recursive_directory_iterator(home.Path())) {
            const std::string n = e.path().filename().string();
            if (e.is_regular_file() && n.size() > 4 && n.substr(n.size() - 4) == ".WAV")
                names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    void RemoveWaveFiles()
    {
        for (const std::string &n : WaveFiles())
            std::filesystem::remove(FindFile(n));
    }

    // The file read by sndfile-info (no warning, the rate and depth given)
    // and its header lengths against its bytes; the data length.
    uint32_t CheckHeader(const std::filesystem::path &path, long rate, int bits)
    {
        int status = 0;
        const std::string info = nativetest::Run("sndfile-info \"" + path.string() + "\"", &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate : " + std::to_string(rate)), std::string::npos) << info;
        EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Bit Width     : " + std::to_string(bits)), std::string::npos) << info;
        const std::vector<unsigned char> bytes = ReadHostFile(path);
        if (bytes.size() < 44)
            return 0;
        EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
        const size_t data = Chunk(bytes, "data");
        EXPECT_NE(data, std::string::npos);
        if (data == std::string::npos)
            return 0;
        const uint32_t length = Le32(bytes, data + 4);
        EXPECT_EQ(data + 8 + length + (length & 1), bytes.size());
        EXPECT_EQ(length % (2 * bits / 8), 0u) << "whole frames";
        return length;
    }

    // The two channels of a file, as sox reads them.
    std::vector<std::vector<long>> Channels(const std::filesystem::path &path, int bits)
    {
        const std::string raw = dir / "channels.raw";
        int status = 0;
        const std::string said = nativetest::Run(
            "sox \"" + path.string() + "\" -t raw -e signed -b " + std::to_string(bits) + " -L " + raw, &status);
        EXPECT_EQ(status, 0) << said;
        const std::vector<unsigned char> bytes = ReadHostFile(raw);
        std::filesystem::remove(raw);
        std::vector<std::vector<long>> out(2);
        const size_t word = size_t(bits / 8);
        for (size_t at = 0, i = 0; at + word <= bytes.size(); at += word, ++i) {
            unsigned long v = 0;
            for (size_t b = 0; b < word; ++b)
                v |= (unsigned long)bytes[at + b] << (8 * b);
            out[i % 2].push_back(long(v ^ (1ul << (bits - 1))) - long(1ul << (bits - 1)));
        }
        return out;
    }

    std::map<std::string, double> Judge(const std::string &args)
    {
        int status = 0;
        const std::string said = nativetest::Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                                     "/tests/archiver/scripts/cd_judge.py " + args,
                                                 &status);
        EXPECT_EQ(status, 0) << said;
        return Numbers(said);
    }
};

// The signals of the conversion tests, 24-bit words: a sine at a level in
// dBFS, a full-scale square wave, noise.
long Sine(long long k, double hz, double dbfs)
{
    return std::lrint(std::pow(10.0, dbfs / 20) * std::sin(2 * M_PI * hz * double(k) / 48000.0) * 8388608.0);
}
long Noise(long long k)
{
    uint32_t x = uint32_t(k) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return long(int32_t(x) >> 9);  // about -6 dBFS
}
constexpr int kSquarePeriod = 48;

// Left and right are two tracks, or one track twice; a side without a
// region in a window is silent while the other plays; the frames of a 96
// kHz project carry each sub-track's sample in turn; a CD-audio export of
// a 44.1 kHz 16-bit project is the same bytes as its tracks.
TEST_F(StereoRig, TheChosenTracksBecomeTheTwoChannels)
{
    struct Case {
        const char *what;
        long rate;
        int bytes, ratio, type, left, right;
        std::vector<Lay> lays;
        const char *name;
        long long from, count;
    };
    const std::vector<Case> cases = {
        {"two tracks, the right one with gaps",
         48000,
         2,
         1,
         1,
         0,
         2,
         {{0, 0x31, 0, 500, 9000}, {2, 0x32, 5000, 0, 2000}, {2, 0x33, 9000, 40, 3000}},
         "SONG-stereo.WAV",
         0,
         12000},
        {"one track twice, 24 bits", 48000, 3, 1, 1, 1, 1, {{1, 0x34, 300, 100, 7000}}, "SONG-stereo.WAV", 300, 7000},
        {"96 kHz",
         96000,
         2,
         2,
         1,
         1,
         3,
         {{2, 0x35, 100, 0, 5000}, {3, 0x36, 100, 70, 5000}, {6, 0x37, 0, 10, 3000}, {7, 0x38, 1000, 0, 4100}},
         "SONG-stereo.WAV",
         0,
         5100},
        {"CD audio of a 44.1 kHz 16-bit project",
         44100,
         2,
         1,
         2,
         0,
         1,
         {{0, 0x39, 0, 0, 6000}, {1, 0x3A, 0, 999, 6000}},
         "SONG-stereo.WAV",
         0,
         6000},
        // A take from stop plays its last cluster whole while its file ends
        // where the cards stopped: past the file's end the channel is silent.
        {"a region across and one past its file's end",
         48000,
         2,
         1,
         1,
         0,
         1,
         {{0, 0x3B, 0, 0, 3600}, {0, 0x3B, 3600, 3700, 300}, {1, 0x3C, 0, 0, 4200}},
         "SONG-stereo.WAV",
         0,
         4200},
    };
    constexpr long long kHeld = 3584;  // three and a half clusters of 2,048
    heldSamples[0x3B] = kHeld;
    signal = [](unsigned long f, long long k, int bytes) { return f == 0x3B && k >= kHeld ? 0 : Pattern(f, k, bytes); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Define(c.rate, c.bytes, c.lays));
        ASSERT_NO_FATAL_FAILURE(Choose(c.type, c.left, c.right));
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        EXPECT_EQ(WaveFiles(), std::vector<std::string>{c.name});
        const std::filesystem::path file = FindFile(c.name);
        ASSERT_FALSE(file.empty());
        const uint32_t length = CheckHeader(file, c.rate, c.bytes * 8);
        EXPECT_EQ(length, uint32_t(c.count * c.ratio * 2 * c.bytes));
        const auto got = Channels(file, c.bytes * 8);
        const std::vector<long> left = Signal(c.left, c.ratio, c.from, c.count);
        const std::vector<long> right = Signal(c.right, c.ratio, c.from, c.count);
        EXPECT_TRUE(got[kLeft] == left) << "left";
        EXPECT_TRUE(got[kRight] == right) << "right";
        if (c.left == c.right) {
            EXPECT_TRUE(got[kLeft] == got[kRight]);
        }
        if (c.type == 2) {
            EXPECT_EQ(log.Count("Resample Ratio"), 0) << "copied, not converted";
            const std::vector<unsigned char> bytes = ReadHostFile(file);
            const size_t data = Chunk(bytes, "data") + 8;
            size_t bad = 0;
            for (size_t k = 0; k < size_t(c.count); ++k)
                for (int side = 0; side < 2; ++side) {
                    const long v = side == 0 ? left[k] : right[k];
                    const size_t at = data + 4 * k + 2 * size_t(side);
                    bad += bytes[at] != (unsigned char)v || bytes[at + 1] != (unsigned char)((unsigned long)v >> 8);
                }
            EXPECT_EQ(bad, 0u);
        }
        if (std::string(c.what).find("gaps") != std::string::npos) {
            // The first window (2,048 samples) has nothing on the right.
            EXPECT_TRUE(std::all_of(got[kRight].begin(), got[kRight].begin() + 2048, [](long v) { return v == 0; }));
            EXPECT_FALSE(std::all_of(got[kLeft].begin(), got[kLeft].begin() + 2048, [](long v) { return v == 0; }));
        }
        task.reset();
        RemoveWaveFiles();
    }
}

// A 48 kHz 24-bit project of a 997 Hz sine at -1 dBFS and noise, exported
// as CD audio: 16 bits at 44.1 kHz, 4 bytes a frame. Undithered, each
// quality's frames are sndfile-resample's conversion of the same source
// within 1 LSB; dithered, every sample is within 1 LSB of the undithered
// one with a mean difference below 0.01 LSB, and the sine's error against
// the ideal sine is below -85 dBFS (numpy, and sox's stat).
TEST_F(StereoRig, CDAudioIsTheReferenceConversionDithered)
{
    signal = [](unsigned long take, long long k, int) { return take == 0x41 ? Sine(k, 997, -1) : Noise(k); };
    ASSERT_NO_FATAL_FAILURE(Define(48000, 3, {{0, 0x41, 0, 0, 48000}, {1, 0x42, 0, 0, 48000}}));
    // The source as a 48 kHz 24-bit stereo file: the stereo export.
    ASSERT_NO_FATAL_FAILURE(Choose(1, 0, 1));
    ASSERT_NO_FATAL_FAILURE(RunExport());
    ASSERT_EQ(A().ErrorCode(), 0) << Messages();
    const std::string source = dir / "source.wav";
    std::filesystem::rename(FindFile("SONG-stereo.WAV"), source);
    task.reset();

    const std::string undithered = dir / "undithered.wav";
    for (int quality : {0, 1, 2}) {
        SCOPED_TRACE("Q" + std::to_string(quality + 1));
        Archiver::ConversionDither(false);
        ASSERT_NO_FATAL_FAILURE(Choose(2, 0, 1, quality));
        ASSERT_NO_FATAL_FAILURE(RunExport());
        EXPECT_EQ(A().ErrorCode(), 0) << Messages();
        const std::filesystem::path file = FindFile("SONG-stereo.WAV");
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(CheckHeader(file, 44100, 16), 44100u * 4);
        const std::string reference = dir / "reference.wav";
        int status = 0;
        const std::string said = nativetest::Run("sndfile-resample --no-normalize -to 44100 -c " +
                                                     std::to_string(2 - quality) + " " + source + " " + reference,
                                                 &status);
        ASSERT_EQ(status, 0) << said;
        auto m = Judge("match \"" + file.string() + "\" " + reference);
        EXPECT_LE(m["max"], 1) << "LSB";
        EXPECT_GE(m["frames"], 44100 - 1);
        std::filesystem::remove(reference);
        std::filesystem::rename(file, undithered);
        task.reset();
    }

    Archiver::ConversionDither(true);
    ASSERT_NO_FATAL_FAILURE(Choose(2, 0, 1, 2));
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    const std::filesystem::path file = FindFile("SONG-stereo.WAV");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(CheckHeader(file, 44100, 16), 44100u * 4);
    auto m = Judge("match \"" + file.string() + "\" " + undithered);
    EXPECT_LE(m["max"], 1);
    EXPECT_GT(std::abs(m["max"]), 0) << "no dither at all";
    EXPECT_LT(std::abs(m["mean"]), 0.01);
    const std::string ideal = dir / "ideal.raw";
    auto s = Judge("sine \"" + file.string() + "\" 0 997 -1 441 " + ideal);
    EXPECT_LT(s["error_dbfs"], -85);
    EXPECT_NEAR(s["amplitude"], 1.0, 0.01);
    // sox: the left channel less the ideal sine, its RMS between 0.01 s and
    // 0.99 s.
    const std::string diff = dir / "diff.wav";
    int status = 0;
    std::string said =
        nativetest::Run("sox -t raw -e floating-point -b 32 -L -r 44100 -c 1 " + ideal + " " + (dir / "ideal.wav") +
                            " && sox \"" + file.string() + "\" " + (dir / "left.wav") + " remix 1 && sox -m -v 1 " +
                            (dir / "left.wav") + " -v -1 " + (dir / "ideal.wav") + " -e floating-point -b 32 " + diff,
                        &status);
    ASSERT_EQ(status, 0) << said;
    said = nativetest::Run("sox " + diff + " -n trim 441s 43218s stat 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    const size_t at = said.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << said;
    const double rms = std::stod(said.substr(at + 18));
    EXPECT_LT(20 * std::log10(rms), -85) << said;
}

// The quietest and the loudest: a 997 Hz sine at -100 dBFS (a third of an
// LSB at 16 bits, silence when merely rounded) comes back with its
// amplitude through the dither; a full-scale square wave, which the sinc
// converter overshoots, has no sample on the opposite rail.
TEST_F(StereoRig, CDAudioKeepsTheQuietestAndClipsTheLoudest)
{
    signal = [](unsigned long take, long long k, int) {
        if (take == 0x51)
            return Sine(k, 997, -100);
        return k % kSquarePeriod < kSquarePeriod / 2 ? 8388607L : -8388608L;
    };
    ASSERT_NO_FATAL_FAILURE(Define(48000, 3, {{0, 0x51, 0, 0, 48000}, {1, 0x52, 0, 0, 48000}}));
    ASSERT_NO_FATAL_FAILURE(Choose(2, 0, 1, 2));
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    const std::filesystem::path file = FindFile("SONG-stereo.WAV");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(CheckHeader(file, 44100, 16), 44100u * 4);
    auto s = Judge("sine \"" + file.string() + "\" 0 997 -100 441");
    EXPECT_NEAR(s["amplitude"], 1.0, 0.1);
    auto w = Judge("nowrap \"" + file.string() + "\" 1 " + std::to_string(kSquarePeriod));
    EXPECT_EQ(w["wrapped"], 0);
    EXPECT_GT(w["peak"], 0.99);
}

// MULTI: three ranges become three files in three steps, each holding its
// range; the name typed is in use after the first, so the others take the
// next versions. A project without ranges is unselected without a file.
TEST_F(StereoRig, EachMultiMarkRangeIsAFileOfItsOwn)
{
    const int in1 = Song::MultiMarkInPointID(1), out1 = Song::MultiMarkOutPointID(1);
    const int in3 = Song::MultiMarkInPointID(3), out3 = Song::MultiMarkOutPointID(3);
    const int in5 = Song::MultiMarkInPointID(5), out5 = Song::MultiMarkOutPointID(5);
    ASSERT_NO_FATAL_FAILURE(
        Define(48000, 2, {{0, 0x61, 0, 0, 20000}, {3, 0x62, 4000, 7, 9000}},
               {{in1, 1000}, {out1, 3500}, {in3, 5000}, {out3, 9100}, {in5, 15000}, {out5, 19999}}));
    controller.ArchiveFileName("FINAL01.WAV");
    ASSERT_NO_FATAL_FAILURE(Choose(1, 0, 3, 2, Archiver::kMultiMarks));
    A().ProjectList()->peekTail()->Unselect();
    EXPECT_EQ(Settle([&] { return A().Export(); }), 0);
    ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
    EXPECT_EQ(A().Confirm(1), 0);
    EXPECT_EQ(Settle([&] { return A().Ready(); }), 0);
    std::vector<size_t> files;
    for (int steps = 0; A().State() == Archiver::kPreparing && steps < 8; ++steps) {
        (void)MarkNext();
        EXPECT_EQ(Settle([&] { return A().Set(); }), 0);
        files.push_back(WaveFiles().size());
    }
    EXPECT_EQ(A().State(), Archiver::kIdle);
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(std::vector<size_t>(files.begin(), files.begin() + 3), (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(WaveFiles(), (std::vector<std::string>{"FINAL01.WAV", "FINAL02.WAV", "FINAL03.WAV"}));
    const std::pair<long long, long long> ranges[] = {{1000, 2500}, {5000, 4100}, {15000, 4999}};
    const char *names[] = {"FINAL01.WAV", "FINAL02.WAV", "FINAL03.WAV"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::filesystem::path file = FindFile(names[i]);
        EXPECT_EQ(CheckHeader(file, 48000, 16), uint32_t(ranges[i].second * 4));
        const auto got = Channels(file, 16);
        EXPECT_TRUE(got[kLeft] == Signal(0, 1, ranges[i].first, ranges[i].second));
        EXPECT_TRUE(got[kRight] == Signal(3, 1, ranges[i].first, ranges[i].second));
    }
    task.reset();
    RemoveWaveFiles();

    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x63, 0, 0, 5000}}));
    ASSERT_NO_FATAL_FAILURE(Choose(1, 0, 1, 2, Archiver::kMultiMarks));
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_TRUE(WaveFiles().empty());
}

// The size limit, lowered to a few clusters: the export stops the file at
// the limit (27) and goes on in the next version, whose first frame is the
// frame after the first file's last; every header tells its file's data.
// A CD-audio export cut the same way keeps 16 bits, 44.1 kHz and honest
// headers.
TEST_F(StereoRig, AFileAtTheSizeLimitGoesOnInTheNext)
{
    constexpr long long kLimit = 5 * kBytesPerCluster;
    ASSERT_NO_FATAL_FAILURE(Define(48000, 2, {{0, 0x71, 0, 0, 12000}, {1, 0x72, 0, 300, 12000}}));
    Archiver::MostFileBytes(kLimit);
    ASSERT_NO_FATAL_FAILURE(Choose(1, 0, 1));
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    EXPECT_EQ(log.Count("Export: limit file size to 2 GB"), 2) << log.Text();
    EXPECT_EQ(WaveFiles(), (std::vector<std::string>{"SONG-stereo.WAV", "SONG-stereo02.WAV", "SONG-stereo03.WAV"}));
    const long long perFile = kLimit / 4;
    long long from = 0;
    for (const char *name : {"SONG-stereo.WAV", "SONG-stereo02.WAV", "SONG-stereo03.WAV"}) {
        SCOPED_TRACE(name);
        const long long count = std::min(perFile, 12000 - from);
        const std::filesystem::path file = FindFile(name);
        EXPECT_EQ(CheckHeader(file, 48000, 16), uint32_t(count * 4));
        const auto got = Channels(file, 16);
        EXPECT_TRUE(got[kLeft] == Signal(0, 1, from, count));
        EXPECT_TRUE(got[kRight] == Signal(1, 1, from, count));
        from += count;
    }
    task.reset();
    RemoveWaveFiles();

    SCOPED_TRACE("CD audio");
    signal = [](unsigned long, long long k, int) { return Sine(k, 997, -1); };
    ASSERT_NO_FATAL_FAILURE(Define(48000, 3, {{0, 0x73, 0, 0, 12000}, {1, 0x74, 0, 0, 12000}}));
    ASSERT_NO_FATAL_FAILURE(Choose(2, 0, 1));
    ASSERT_NO_FATAL_FAILURE(RunExport());
    EXPECT_EQ(A().ErrorCode(), 0) << Messages();
    const std::vector<std::string> names = WaveFiles();
    EXPECT_EQ(names.size(), 3u);
    uint32_t total = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const uint32_t length = CheckHeader(FindFile(name), 44100, 16);
        EXPECT_LE(length, uint32_t(kLimit));
        total += length;
    }
    EXPECT_NEAR(double(total) / 4, 12000.0 * 44100 / 48000, 3);
}

}  // namespace
