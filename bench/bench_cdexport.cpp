// The CD-audio export's conversion: MORVA_BENCH_CD_MINUTES minutes (10
// unless set) of a 48 kHz 24-bit stereo project (a sine on the left, noise
// on the right) read from a file in the export's windows of one audio
// cluster, converted by the export's conversion stage to 44.1 kHz 16-bit
// with dither at Q1, Q2 and Q3 and written to a file, beside
// `sndfile-resample -c 2`, `-c 1` and `-c 0` of the same material as a WAV
// file, interleaved in the same run (MORVA_BENCH_CD_ROUNDS rounds, at least
// five). Then the copy without conversion, the same windows read and
// written as they are, beside `cat` of the source bytes. Input frames a
// second of each side and the ratio are printed for information (no goal).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "archiver/SampleConverter.h"

namespace {

constexpr long kRate = 48000;
constexpr size_t kWindowFrames = 1360;  // a 4 KB cluster's 24-bit samples, as the export's window
constexpr size_t kFrameBytes = 6;
constexpr size_t kHeaderBytes = 44;

const int kMinutes = projectrig::EnvInt("MORVA_BENCH_CD_MINUTES", 10, 1);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_CD_ROUNDS", 5, 5);

void PutLE(std::vector<unsigned char> &to, uint32_t v, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        to.push_back((unsigned char)(v >> (8 * b)));
}

// The source as a 24-bit stereo WAV file; its frames.
long long WriteSource(const std::string &path)
{
    const long long frames = (long long)kMinutes * 60 * kRate;
    std::vector<unsigned char> header;
    const uint32_t data = uint32_t(frames * (long long)kFrameBytes);
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLE(header, data + 36, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(header, 16, 4);
    PutLE(header, 1, 2);
    PutLE(header, 2, 2);
    PutLE(header, uint32_t(kRate), 4);
    PutLE(header, uint32_t(kRate * 6), 4);
    PutLE(header, 6, 2);
    PutLE(header, 24, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLE(header, data, 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<unsigned char> block;
    uint32_t noise = 1;
    for (long long k = 0; k < frames; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const long left = std::lrint(0.89 * std::sin(2 * M_PI * 997.0 * double(k) / kRate) * 8388607.0);
        PutLE(block, uint32_t(left), 3);
        PutLE(block, uint32_t(int32_t(noise) >> 9), 3);
        if (block.size() >= (1u << 20)) {
            std::fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return frames;
}

// The source's frames window by window, through the stage (or as they are
// when `quality` is negative), into `out`.
bool Convert(const std::string &in, const std::string &out, int quality)
{
    FILE *from = std::fopen(in.c_str(), "rb");
    FILE *to = std::fopen(out.c_str(), "wb");
    bool ok = from && to && std::fseek(from, long(kHeaderBytes), SEEK_SET) == 0;
    SampleConverter converter;
    if (ok && quality >= 0) {
        SampleConverter::Format format;
        format.quality = quality;
        ok = converter.Open(format) == err::NoError;
    }
    std::vector<unsigned char> window(kWindowFrames * kFrameBytes), made;
    while (ok) {
        const size_t got = std::fread(window.data(), 1, window.size(), from);
        if (got == 0)
            break;
        if (quality < 0) {
            ok = std::fwrite(window.data(), 1, got, to) == got;
            continue;
        }
        made.clear();
        ok = converter.Push(window.data(), got, &made) == err::NoError &&
             std::fwrite(made.data(), 1, made.size(), to) == made.size();
    }
    if (ok && quality >= 0) {
        made.clear();
        ok = converter.Finish(&made) == err::NoError && std::fwrite(made.data(), 1, made.size(), to) == made.size();
    }
    if (from)
        std::fclose(from);
    if (to)
        ok = std::fclose(to) == 0 && ok;
    return ok;
}

}  // namespace

int main()
{
    char made[] = "/tmp/morva-cdexport-XXXXXX";
    if (!mkdtemp(made)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = made;
    const std::string source = dir / "source.wav";
    const std::string ours = dir / "ours.raw";
    const std::string theirs = dir / "theirs.wav";
    const long long frames = WriteSource(source);
    std::printf("CD-audio conversion of %d minutes of 48 kHz 24-bit stereo (%lld frames), %d rounds [%s]\n", kMinutes,
                frames, kRounds, peerrun::LoadText().c_str());
    int status = frames > 0 ? 0 : 1;
    const struct {
        const char *name;
        int quality;
        const char *peer;
    } rows[] = {
        {"Q1 (fastest)", 0, "2"},
        {"Q2 (medium)", 1, "1"},
        {"Q3 (best)", 2, "0"},
        {"no conversion", -1, nullptr},
    };
    for (const auto &row : rows) {
        if (status != 0)
            break;
        peerrun::Side project, peer;
        const std::string command = row.peer ? "sndfile-resample -to 44100 -c " + std::string(row.peer) + " " + source +
                                                   " " + theirs + " > /dev/null 2>&1"
                                             : "cat " + source + " > " + theirs;
        peerrun::Interleave(
            kRounds, [&] { return peerrun::Time([&] { return Convert(source, ours, row.quality); }); },
            [&] { return peerrun::RunProcess(command); }, &project, &peer);
        if (project.failures || peer.failures) {
            std::printf("  %s: %d failed runs of ours, %d of the peer's\n", row.name, project.failures, peer.failures);
            status = 1;
            break;
        }
        const double mine = double(frames) / project.MedianSeconds();
        const double theirsRate = double(frames) / peer.MedianSeconds();
        std::printf("  %-14s ours %12.0f frames/s   %-24s %12.0f frames/s   ratio %.2fx   [%s]\n", row.name, mine,
                    row.peer ? (std::string("sndfile-resample -c ") + row.peer).c_str() : "cat", theirsRate,
                    mine / theirsRate, peerrun::LoadText().c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return status;
}
