// The rig of the export tests: takes written into the engine's save
// volume in audio clusters, project 1 with regions of them, the export run
// through the archiver's requests as the dialogs send them, and the written
// files judged by the peers (sndfile-info, sox).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WholeBackupFixture.h"
#include "audio/Audio.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"

namespace {

constexpr int kBytesPerCluster = 4096;  // the save volume's clusters ("-s 8")
constexpr unsigned char kTailFiller = 0xEE;
constexpr int kSecondID = 8;  // the second disk group's volume

// Interleaves a logical track over 2 physical tracks from 88.2 kHz and
// over 4 from 176.4 kHz, as the recording cards do.
class RatioAudio : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override
    {
        return rate >= 176400 ? 4 : rate >= 88200 ? 2 : 1;
    }
};

// Sample k of take f at a sample size: a ramp that differs from take to
// take.
inline long Pattern(unsigned long f, long long k, int bytes)
{
    if (bytes == 2)
        return long(((long long)f * 7919 + k * 13) % 60000 - 30000);
    return long(((long long)f * 7919 + k * 1013) % 8000000 - 4000000);
}

// A region of a take on a physical track, in samples from the timeline's
// zero.
struct Lay {
    int track;
    unsigned long take;
    long long at, from, length;
};

// A file the export should write: its name and the stretch of the timeline
// (unbiased physical samples) it holds.
struct Expect {
    std::string name;
    long long from, count;
};

class ExportRig : public HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        if (HasFatalFailure())
            return;
        savedAudio = theAudio;
        theAudio = &audio;
        controller.ArchiveFormat(0);
        controller.Prefs()->FileNameOption(0);
        controller.Prefs()->FileNameFormat(0);
        controller.Prefs()->ExportType(0);
        engine.Source(0, kSaveID, saveVolume.get());
    }
    void TearDown() override
    {
        theAudio = savedAudio;
        HostFolder::TearDown();
    }

    // The takes the regions name, written into the save volume's AUDIO in
    // clusters of the volume, and project 1 with the regions, the marks
    // and the multi-mark ranges.
    void Define(long rate, int bytes, const std::vector<Lay> &lays,
                const std::vector<std::pair<int, long long>> &points = {})
    {
        bytesPerSample = bytes;
        samplesPerCluster = (kBytesPerCluster / bytes) & ~15;
        regions = lays;
        ASSERT_EQ(saveVolume->Update(1), 0);
        (void)saveVolume->Unmount(1);
        std::map<unsigned long, long long> lengths;
        for (const Lay &l : lays)
            lengths[l.take] = std::max(lengths[l.take], l.from + l.length);
        for (const auto &[take, length] : lengths) {
            const long long clusters = (length + samplesPerCluster - 1) / samplesPerCluster;
            std::vector<unsigned char> file(size_t(clusters) * kBytesPerCluster, kTailFiller);
            for (long long k = 0; k < clusters * samplesPerCluster; ++k) {
                const long v = signal(take, k, bytes);
                unsigned char *at =
                    file.data() + (k / samplesPerCluster) * kBytesPerCluster + (k % samplesPerCluster) * bytes;
                for (int b = 0; b < bytes; ++b)
                    at[b] = (unsigned char)((unsigned long)v >> (8 * b));
            }
            // A take that ends where the cards stopped, short of its last
            // cluster's end.
            if (auto held = heldSamples.find(take); held != heldSamples.end())
                file.resize(std::min(file.size(), size_t(held->second / samplesPerCluster * kBytesPerCluster +
                                                         held->second % samplesPerCluster * bytes)));
            char name[32];
            std::snprintf(name, sizeof name, "%08lX.SND", take);
            WriteHostFile(dir / name, file);
            Put(dir / name, std::string("::AUDIO/") + name);
        }
        ASSERT_EQ(saveVolume->Mount(0), 0);
        Song song(SampleNumber(0), 0, "");
        song.Name("SONG");
        song.SampleRate(rate);
        song.AudioFormat(bytes == 3 ? 2 : 0);
        for (const Lay &l : lays)
            song.RegionList(l.track)->AddTail(
                new Region(SampleNumber(l.at).Bias(), FileID(l.take), SampleNumber(l.from), SampleNumber(l.length)),
                DelRegion);
        for (const auto &[id, at] : points) {
            // Marks IN (-1) and OUT (-2); multi-mark ranges by their ids.
            const int type = id == -1 || id == -2 ? 0 : (id % 2 ? -1 : -2);
            ASSERT_EQ(song.AddPoint(new LocatePoint(SampleNumber(at).Bias(), id, "", type)), 1);
        }
        ASSERT_EQ(A0().SaveSong(saveVolume.get(), "\\BACKUP", "PROJ01.TXT", &song), 0);
        ASSERT_EQ(saveVolume->Update(1), 0);
    }
    Archiver &A0() { return writer; }

    // Export, yes to the medium's question, Ready, then Set until IDLE (or
    // the state an error leaves); the task started (Start) and the
    // settings made.
    void RunExport(int endState = Archiver::kIdle)
    {
        A().ProjectList()->peekTail()->Unselect();
        EXPECT_EQ(Settle([&] { return A().Export(); }), 0);
        ASSERT_EQ(A().State(), Archiver::kConfirming) << Messages();
        EXPECT_EQ(A().Confirm(1), 0);
        EXPECT_EQ(Settle([&] { return A().Ready(); }), 0);
        for (int steps = 0; A().State() == Archiver::kPreparing && steps < 12; ++steps) {
            (void)MarkNext();
            EXPECT_EQ(Settle([&] { return A().Set(); }), 0);
        }
        EXPECT_EQ(A().State(), endState);
    }

    // The signal of a logical track at an unbiased position: each
    // physical sub-track's sample in turn, silence where no region is.
    std::vector<long> Signal(int track, int ratio, long long from, long long count) const
    {
        std::vector<long> out;
        for (long long p = from; p < from + count; ++p)
            for (int sub = 0; sub < ratio; ++sub) {
                long v = 0;
                for (const Lay &l : regions)
                    if (l.track == track * ratio + sub && p >= l.at && p < l.at + l.length)
                        v = signal(l.take, l.from + p - l.at, bytesPerSample);
                out.push_back(v);
            }
        return out;
    }

    std::filesystem::path AudioFiles(const std::string &folder) { return Find(folder) / "Audio Files"; }
    std::vector<std::string> Names(const std::string &folder)
    {
        std::vector<std::string> names;
        const std::filesystem::path at = AudioFiles(folder);
        if (std::filesystem::is_directory(at))
            for (const auto &e : std::filesystem::directory_iterator(at))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The file's samples as sox reads them, sign-extended.
    std::vector<long> Samples(const std::string &wav)
    {
        const std::string raw = dir / "samples.raw";
        int status = 0;
        const std::string said = nativetest::Run(
            "sox \"" + wav + "\" -t raw -e signed -b " + std::to_string(bytesPerSample * 8) + " -L " + raw, &status);
        EXPECT_EQ(status, 0) << said;
        const std::vector<unsigned char> bytes = ReadHostFile(raw);
        std::vector<long> out;
        for (size_t at = 0; at + size_t(bytesPerSample) <= bytes.size(); at += size_t(bytesPerSample)) {
            unsigned long v = 0;
            for (int b = 0; b < bytesPerSample; ++b)
                v |= (unsigned long)bytes[at + size_t(b)] << (8 * b);
            const int bits = bytesPerSample * 8;
            out.push_back(long(v ^ (1ul << (bits - 1))) - long(1ul << (bits - 1)));
        }
        return out;
    }

    static uint32_t Le32(const std::vector<unsigned char> &b, size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    // The offset of a chunk's identifier in a RIFF file (npos: none).
    static size_t Chunk(const std::vector<unsigned char> &b, const char *id)
    {
        for (size_t at = 12; at + 8 <= b.size();) {
            if (std::memcmp(b.data() + at, id, 4) == 0)
                return at;
            const uint32_t length = Le32(b, at + 4);
            at += 8 + length + (length & 1);
        }
        return std::string::npos;
    }

    // One written file against the signal: the peers read it, its header
    // lengths tell its bytes, its rate is the project's.
    void ExpectFile(const std::filesystem::path &path, int track, int ratio, long rate, const Expect &e)
    {
        SCOPED_TRACE(path.string());
        int status = 0;
        const std::string info = nativetest::Run("sndfile-info \"" + path.string() + "\"", &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate : " + std::to_string(rate)), std::string::npos) << info;
        const std::vector<unsigned char> bytes = ReadHostFile(path);
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
        const size_t data = Chunk(bytes, "data");
        ASSERT_NE(data, std::string::npos);
        const uint32_t length = Le32(bytes, data + 4);
        EXPECT_EQ(length, uint64_t(e.count) * uint64_t(ratio) * uint64_t(bytesPerSample));
        EXPECT_EQ(data + 8 + length + (length & 1), bytes.size());
        const std::vector<long> got = Samples(path.string());
        const std::vector<long> want = Signal(track, ratio, e.from, e.count);
        ASSERT_EQ(got.size(), want.size());
        size_t bad = 0;
        while (bad < got.size() && got[bad] == want[bad])
            ++bad;
        EXPECT_EQ(bad, got.size()) << "first difference at sample " << bad;
        bool heard = false;
        for (long v : want)
            heard = heard || v != 0;
        EXPECT_TRUE(heard) << "a file of silence proves nothing";
    }

    // The samples of the takes: sample k of take f at a sample size.
    std::function<long(unsigned long f, long long k, int bytes)> signal = Pattern;
    RatioAudio audio;
    Audio *savedAudio = nullptr;
    Archiver writer;
    std::vector<Lay> regions;
    // Takes whose files hold only their first samples (the rest is cut off).
    std::map<unsigned long, long long> heldSamples;
    int bytesPerSample = 2;
    int samplesPerCluster = 2048;
};

}  // namespace
