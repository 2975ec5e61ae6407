// A small native audio volume on a simulated disk image, with audio files
// whose every sample names itself: sample `offset` of file number `n`
// holds (n << 16) | offset (24-bit little-endian). The files' clusters are
// taken in turns, so their chains interleave on the disk.
//
// By default the volume has 512-byte clusters and no metaclusters, so a
// cluster holds 160 samples of 24 bits: small enough for per-sample checks
// of thousands of lists. A disk the streaming engine plays through a card
// takes larger clusters (a card period must fit the track buffers). The
// file system's cluster size is set to match while the disk lives, so the
// engine's samples per cluster agree with the volume's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestPlayer.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "filelib/NativeImage.h"
#include "support/NativeVolume.h"
#include "support/TempHome.h"
#include "volume/DirMatch.h"

namespace enginetest {

class PatternDisk {
public:
    static constexpr unsigned long kClusterBytes = 512;
    static constexpr unsigned kBytesPerSample = 3;
    static constexpr uint64_t kSectors = 8192;

    PatternDisk() = default;
    PatternDisk(unsigned long clusterBytes, uint64_t sectors) : clusterBytes(clusterBytes), sectors(sectors) {}

    static int32_t Pattern(unsigned long file, long long offset) { return int32_t((file << 16) | uint32_t(offset)); }
    static unsigned long FileOf(int32_t sample) { return uint32_t(sample) >> 16; }
    static long long OffsetOf(int32_t sample) { return uint32_t(sample) & 0xFFFF; }

    // Formats the disk; a failure is a fatal test failure (call through
    // ASSERT_NO_FATAL_FAILURE).
    void Format(const std::string &path)
    {
        startedFileSystem = theFileSystem == nullptr;
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        savedBytesPerCluster = FileSystem::BytesPerCluster();
        FileSystem::BytesPerCluster(clusterBytes);
        img = path;
        nativetest::FormatSpec spec;
        spec.sectors = sectors;
        spec.clusterBytes = clusterBytes;
        spec.metaClusters = 1;
        spec.kind = BootSector::kFAT16;
        spec.label = "!MORVA!";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "!MORVA!", dev, vol));
        ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
        samplesPerCluster = vol->SamplesPerCluster();
        ASSERT_EQ(FileSystem::SamplesPerCluster(FileSystem::byteRatio), samplesPerCluster);
        if (clusterBytes == kClusterBytes) {
            ASSERT_EQ(samplesPerCluster, 160ul);
        }
    }
    ~PatternDisk()
    {
        if (vol)
            (void)vol->Unmount(1);
        FileSystem::BytesPerCluster(savedBytesPerCluster);
        // A file system manager this disk started goes with it: an engine
        // made later in the process would take its system volume for its
        // save volume.
        if (startedFileSystem) {
            vol.reset();
            dev.reset();
            FileSystem::Quit();
        }
    }

    // Makes files 1..lengths.size() with lengths[i] clusters each, the
    // clusters taken in turns; each cluster written with the pattern.
    void MakeFiles(const std::vector<int> &lengths)
    {
        const size_t first = files.size();
        for (size_t i = 0; i < lengths.size(); ++i) {
            unsigned long n = first + i + 1;
            char name[32];
            std::snprintf(name, sizeof name, "\\AUDIO\\%08lX.SND", n);
            ASSERT_EQ(vol->CreateFile(name, 0), 0) << name;
            DirMatch match;
            ASSERT_EQ(vol->InitFindFirst(&match, name, 0), 0);
            File f;
            f.dir = match.Dir();
            f.entry = match.FindFirst(0);
            ASSERT_NE(f.entry, nullptr);
            files.push_back(f);
        }
        std::vector<std::unique_ptr<AudioFile>> open;
        for (size_t i = first; i < files.size(); ++i)
            open.push_back(std::make_unique<AudioFile>(vol.get(), files[i].dir, files[i].entry));
        std::vector<uint8_t> data(clusterBytes);
        for (int round = 0;; ++round) {
            bool any = false;
            for (size_t i = 0; i < lengths.size(); ++i) {
                if (round >= lengths[i])
                    continue;
                any = true;
                unsigned long n = first + i + 1;
                unsigned long id = vol->ReservedAudioCluster().ID();
                ASSERT_NE(id, 0u) << "disk full";
                int flags = RFATFile::kMustBeReserved;
                ASSERT_EQ(open[i]->AddCluster(&id, clusterBytes, &flags), 0);
                std::fill(data.begin(), data.end(), 0);
                for (long long s = 0; s < (long long)samplesPerCluster; ++s) {
                    int32_t v = Pattern(n, (long long)round * (long long)samplesPerCluster + s);
                    for (unsigned b = 0; b < kBytesPerSample; ++b)
                        data[size_t(s) * kBytesPerSample + b] = uint8_t(uint32_t(v) >> (8 * b));
                }
                ASSERT_EQ(vol->WriteCluster(data.data(), vol->LogicalCluster(id)), 0);
                files[n - 1].clusters.push_back(vol->LogicalCluster(id));
            }
            if (!any)
                break;
        }
        for (size_t i = first; i < files.size(); ++i) {
            open[i - first]->Size(files[i].clusters.size() * clusterBytes);
            files[i].dir->SetDirty(files[i].entry);
        }
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
        ASSERT_EQ(vol->Update(1), 0);
    }

    // A new audio file object for file number n (null when there is none),
    // as the engine's GetFile gives it.
    AudioFile *Open(FileID fid) const
    {
        unsigned long n = fid.FileNum();
        if (n == 0 || n > files.size())
            return nullptr;
        return new AudioFile(vol.get(), files[n - 1].dir, files[n - 1].entry);
    }

    TestPlayer Player() const { return TestPlayer(img, clusterBytes, kBytesPerSample); }

    struct File {
        Directory *dir = nullptr;
        DirEntry *entry = nullptr;
        std::vector<unsigned long> clusters;  // table numbers, in chain order
    };
    std::vector<File> files;
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<nativetest::TestVolume> vol;
    unsigned long savedBytesPerCluster = 131072;
    bool startedFileSystem = false;
    unsigned long clusterBytes = kClusterBytes;
    uint64_t sectors = kSectors;
    unsigned long samplesPerCluster = 160;
};

}  // namespace enginetest
