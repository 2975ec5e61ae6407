// Recording throughput of the record streams: a 24-track take (48 kHz,
// 24-bit, 10 minutes unless MORVA_BENCH_RECORD_MINUTES says otherwise)
// recorded as fast as the host allows into files on a native volume image:
// each cluster's audio is written to its reserved cluster on the disk, then
// handed to its track's record stream as the cards report it, the streams
// linking the clusters into their files and making the regions. Beside it,
// fio writes the same bytes sequentially into a file of the same folder, the
// two interleaved in the same run. Verdicts: the take's speed factor (audio
// seconds over wall seconds, goal at least 20) and the take's time over
// fio's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/RI8.h"
#include "engine/RecordStream.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "model/Region.h"

#include "BenchDisk.h"
#include "PeerRun.h"

namespace {

constexpr int kTracks = 24;
constexpr long long kRate = 48000;

double Minutes()
{
    const char *text = std::getenv("MORVA_BENCH_RECORD_MINUTES");
    double m = text ? std::atof(text) : 10.0;
    return m > 0 ? m : 10.0;
}

// The engine's file side on the bench volume: new files in "\AUDIO".
class BenchEngine : public RI8 {
public:
    explicit BenchEngine(FileVolume *volume) : volume(volume) { theRI8 = this; }
    ~BenchEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Folder(Directory *dir) { audio = dir; }
    FileVolume *Volume(int) const override { return volume; }
    AudioFile *GetNewVolumeFile(const NewFileRequest &request) override
    {
        FileID *fid = request.fid;
        char name[16];
        std::snprintf(name, sizeof name, "%08X", ++files);
        DirEntry *e = audio ? audio->CreateEntry(name, "SND", 0, 0) : nullptr;
        if (!e)
            return nullptr;
        if (fid)
            *fid = FileID((unsigned long)files);
        return new AudioFile(volume, audio, e);
    }
    err::Code UpdateFileInfo(AudioFile *, const FileInfo &) override { return err::NoError; }
    // Takes the queued regions; their count.
    int Drain()
    {
        int n = 0;
        Region *r = nullptr;
        int track = 0;
        unsigned int fade = 0;
        while (GetNewRegion(&r, &track, &fade) && r) {
            delete r;
            ++n;
        }
        return n;
    }

private:
    FileVolume *volume;
    Directory *audio = nullptr;
    unsigned files = 0;
};

// One take on a freshly initialised volume; false on any failure.
bool Take(benchdisk::Disk &disk, long long samples)
{
    FileVolume &v = disk.volume;
    if (v.Initialize("BENCH", 512) != 0 || v.CreateDir("\\AUDIO", 0, false) != 0)
        return false;
    Directory *audio = v.LoadDir("\\AUDIO\\*.*");
    if (!audio)
        return false;
    BenchEngine engine(&v);
    engine.Folder(audio);
    RecordStream::ResetNewFiles();
    std::vector<std::unique_ptr<RecordStream>> streams;
    for (int t = 0; t < kTracks; ++t) {
        streams.push_back(std::make_unique<RecordStream>());
        streams.back()->Track(t);
        streams.back()->PrevDisk(0);
        Playlist in;
        in.OutSample(0);
        streams.back()->RecClust(&in);
    }
    const long long spc = (long long)v.SamplesPerCluster();
    std::vector<unsigned char> data(v.BytesPerCluster(), 0x5A);
    bool ok = spc > 0;
    for (long long done = 0; ok && done < samples; done += spc) {
        const long long n = std::min(spc, samples - done);
        engine.CurSample(SampleNumber(done));
        for (int t = 0; ok && t < kTracks; ++t) {
            ClusterID c = v.ReservedAudioCluster();
            ok = c.ID() != 0 && v.WriteCluster(data.data(), v.LogicalCluster(c.RawCluster())) == 0;
            Playlist e(c, 0, (unsigned long)n);
            streams[size_t(t)]->RecClust(&e);
        }
    }
    for (auto &s : streams) {
        Playlist out;
        out.OutSample(Playlist::kSampleMask);
        out.PunchOut(1);
        s->RecClust(&out);
    }
    ok = ok && engine.Drain() >= kTracks && engine.ErrorHostRecord() == 0;
    audio->DecLockCount();
    return v.Update(1) == 0 && ok;
}

}  // namespace

int main()
{
    Region::Init();
    const long long samples = (long long)(Minutes() * 60 * kRate);
    const unsigned long long bytes = (unsigned long long)samples * 3 * kTracks;
    // Room for the take with its cluster gaps and the fio file beside it.
    benchdisk::Disk disk(bytes * 2 + (512ull << 20), 1);
    disk.volume.IsAudioVolume(1);
    FileSystem::SampleSize(24);
    const std::string fioFile = disk.dir + "/fio.bin";
    const std::string fio = "fio --name=take --filename=" + fioFile +
                            " --rw=write --bs=1M --size=" + std::to_string(bytes) +
                            " --ioengine=psync --output=/dev/null";
    peerrun::Side ours, peer;
    peerrun::Interleave(
        5, [&] { return peerrun::Time([&] { return Take(disk, samples); }); },
        [&] {
            peerrun::Sample s = peerrun::RunProcess(fio);
            std::filesystem::remove(fioFile);
            return s;
        },
        &ours, &peer);
    std::printf("record take: %d tracks x %.2f min (%llu bytes), %d failed rounds, fio %d failed\n", kTracks, Minutes(),
                bytes, ours.failures, peer.failures);
    const double take = ours.MedianSeconds(), write = peer.MedianSeconds();
    bool met = take > 0 && peerrun::Bound("take speed factor", Minutes() * 60 / take, "x", 20, false);
    met = peerrun::Verdict("take time / fio sequential write", write > 0 ? take / write : 0, 4.0) && met;
    RecordStream::ResetNewFiles();
    Region::Quit();
    return met && ours.failures == 0 ? 0 : 1;
}
