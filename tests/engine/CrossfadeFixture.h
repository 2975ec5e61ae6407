// A native volume mounted through a test engine, for crossfaded edits: the
// engine's files of random samples, the description of a region list to
// the numpy model of the crossfades (tests/engine/data/crossfade_model.py)
// which reads the audio back from the disk image, and the model's verdict.
// Region lists are checked strictly while the fixture is up. The helpers
// that judge a list on the image stand alone too, for fixtures of their own
// (the clipboard tests on the stepped card).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "filelib/BootSector.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "support/Files.h"
#include "support/NativeVolume.h"

namespace crossfadetest {

// The image byte offset of every cluster of a file, in order (at most
// 1000).
inline std::vector<uint64_t> FileClusterBytes(RI8 &engine, FileVolume *vol, FileID fid)
{
    std::vector<uint64_t> out;
    std::unique_ptr<AudioFile> f(engine.GetFile(fid));
    if (!f || !vol)
        return out;
    for (unsigned long c = f->FirstAudioCluster(); f->IsValidCluster(c) && out.size() < 1000; c = f->NextCluster(c, 1))
        out.push_back(vol->BootSector()->MapCluster(c) * 512);
    return out;
}

// The lines describing a list's regions to the model: "region NAME START
// LENGTH OFFSET FADE C0 C1 ...", FADE 1 for a region of one of `fades`.
inline std::string DescribeList(const char *name, const RegionList &list, const std::set<unsigned long> &fades,
                                const std::function<std::vector<uint64_t>(FileID)> &clusterBytes)
{
    std::ostringstream out;
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        out << "region " << name << " " << (long long)r->StartSample() << " " << (long long)r->Length() << " "
            << (long long)r->FileOffset() << " " << (fades.count(r->File().ID()) ? 1 : 0);
        for (uint64_t b : clusterBytes(r->File()))
            out << " " << b;
        out << "\n";
    }
    return out.str();
}

// The fade files the current edit made.
inline std::set<unsigned long> EditFadeFiles()
{
    std::set<unsigned long> ids;
    if (FileMap *m = MungeQueue::NewFilesMap())
        for (int i = 0; i < m->Count(); ++i)
            ids.insert(m->Entry(i)->newID.ID());
    return ids;
}

// Runs the model on the image with `lines`; its report, "OK ..." when the
// audio matches.
inline std::string RunModel(const std::string &image, long long spc, int bps, const std::string &lines)
{
    morva::test::TempDir dir("crossfade-model");
    std::string in = dir.Path() + "/model.txt";
    std::ofstream(in) << "image " << image << "\nformat " << spc << " " << bps << "\n" << lines;
    int status = 0;
    return nativetest::Run(
        "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/engine/data/crossfade_model.py < " + in, &status);
}

inline ::testing::AssertionResult ModelVerdict(const std::string &report)
{
    if (report.rfind("OK", 0) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report;
}

class CrossfadeVolumeTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        spc = (long long)vol->SamplesPerCluster();
        bps = int(vol->BytesPerAudioCluster() / (unsigned long)spc);
        base = SampleNumber::ZeroBias() + 4 * spc;
        MORVA_checkListFlag = 1;
    }
    void TearDown() override
    {
        MORVA_checkListFlag = 0;
        NativeEngineTest::TearDown();
    }

    // A file of n clusters of random samples; its identifier.
    FileID MakeSource(int n, unsigned seed)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        if (!file)
            return fid;
        std::vector<unsigned long> clusters = Record(file.get(), n);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> sample(-(1 << 22), (1 << 22) - 1);
        const unsigned long bytes = vol->BytesPerAudioCluster();
        std::vector<unsigned char> data(bytes, 0);
        for (unsigned long c : clusters) {
            for (long long i = 0; i < spc; ++i) {
                int v = sample(rng);
                for (int b = 0; b < bps; ++b)
                    data[size_t(i * bps + b)] = (unsigned char)(v >> (8 * (b + (bps == 2 ? 1 : 0))));
            }
            uint64_t lba = vol->BootSector()->MapCluster(c);
            EXPECT_EQ(fs->Device(unsigned(disk))->WriteSectors(data.data(), (unsigned long)lba, 512, int(bytes / 512)),
                      0);
        }
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        sources.insert(fid.ID());
        return fid;
    }

    // The image byte offset of every cluster of a file, in order.
    std::vector<uint64_t> ClusterBytes(FileID fid) { return FileClusterBytes(*engine, vol, fid); }

    // The lines describing a list's regions to the model.
    std::string Describe(const char *name, const RegionList &list)
    {
        return DescribeList(name, list, FadeFiles(), [this](FileID fid) { return ClusterBytes(fid); });
    }

    // The fade files of the edits: the current edit's set, and every file
    // the engine made that is not a source (an edit's close empties its
    // set).
    std::set<unsigned long> FadeFiles()
    {
        std::set<unsigned long> ids = EditFadeFiles();
        for (unsigned long id : engine->madeFiles)
            if (!sources.count(id))
                ids.insert(id);
        return ids;
    }
    std::set<unsigned long> sources;  // the files MakeSource made

    // Runs the model; "OK ..." when the audio matches.
    std::string Model(const std::string &lines) { return RunModel(image, spc, bps, lines); }

    // Runs the model and passes when it finds the audio matching; its
    // report otherwise.
    ::testing::AssertionResult ModelAgrees(const std::string &lines) { return ModelVerdict(Model(lines)); }

    long long spc = 0;
    int bps = 3;
    long long base = 0;
};

}  // namespace crossfadetest
