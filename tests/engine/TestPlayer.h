// Playing what the engine's streams hand the hardware, for tests.
//
// StreamEngine is an engine double: it captures every batch of play-list
// entries (SendMorePlaylists), every cue (CuePlayStream) and every cluster
// send (SendMoreClusters), answers with a status the test sets, and opens
// audio files through a callback the test installs (GetFile).
//
// TestPlayer turns captured batches into the samples the card would play,
// reading each cluster from a simulated disk image: entries in play order
// from the cue index and offset (forward entries 0..3 of each batch, each
// from in to out - 1; reverse entries 3..0, each from out - 1 down to in),
// a silent entry as that many zero samples. An audio cluster with raw
// number R starts at byte R * clusterBytes of the image; a sample is
// bytesPerSample little-endian bytes (sign-extended).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "audio/Playlist.h"
#include "filelib/AudioFile.h"
#include "volume/FileVolume.h"

namespace enginetest {

struct Batch {
    int track = 0;
    Playlist entries[4];
    int flags = 0;
};

struct CueCall {
    int track = 0;
    int index = 0;
    unsigned long offset = 0;
};

struct ClusterSend {
    int group = 0;
    std::vector<ClusterID> clusters;
    int clear = 0;
};

class StreamEngine : public OpenEngine {
public:
    err::Code SendMorePlaylists(int track, const Playlist *lists, int flags) override
    {
        if (sendStatus != 0)
            return err::ToCode(sendStatus);
        Batch b;
        b.track = track;
        for (int i = 0; i < 4; ++i)
            b.entries[i] = lists[i];
        b.flags = flags;
        batches.push_back(b);
        return err::NoError;
    }
    err::Code CuePlayStream(int track, unsigned char index, unsigned long offset) override
    {
        cues.push_back({track, int(index), offset});
        return err::NoError;
    }
    err::Code SendMoreClusters(int group, const ClusterID *clusters, int clear) override
    {
        if (clusterStatus != 0)
            return err::ToCode(clusterStatus);
        ClusterSend s;
        s.group = group;
        s.clusters.assign(clusters, clusters + ClusterID::NumFreeClusters());
        s.clear = clear;
        clusterSends.push_back(s);
        return err::NoError;
    }
    AudioFile *GetFile(FileID fid) override
    {
        ++filesOpened;
        return openFile ? openFile(fid) : nullptr;
    }
    int GetBestVolume(int group) override { return bestVolume(group); }
    FileVolume *Volume(int id) const override
    {
        auto it = volumeById.find(id);
        return it == volumeById.end() ? nullptr : it->second;
    }
    void CurrentVolume(int group, int id) { groups[group].currentVolume = id; }

    // The batches of one track, in the order sent.
    std::vector<Batch> BatchesOf(int track) const
    {
        std::vector<Batch> out;
        for (const Batch &b : batches)
            if (b.track == track)
                out.push_back(b);
        return out;
    }
    void Clear()
    {
        batches.clear();
        cues.clear();
        clusterSends.clear();
    }

    std::vector<Batch> batches;
    std::vector<CueCall> cues;
    std::vector<ClusterSend> clusterSends;
    int sendStatus = 0;
    int clusterStatus = 0;
    int filesOpened = 0;
    std::function<AudioFile *(FileID)> openFile;
    std::function<int(int)> bestVolume = [](int) { return 0; };
    std::map<int, FileVolume *> volumeById;
};

// One sample the card plays: the cluster (0 for silence) and the sample's
// index in it.
struct Tap {
    ClusterID cluster;
    unsigned long index = 0;
    bool operator==(const Tap &o) const { return cluster.ID() == o.cluster.ID() && index == o.index; }
};

class TestPlayer {
public:
    TestPlayer(std::string image, unsigned long clusterBytes, unsigned bytesPerSample)
        : image(std::move(image)), clusterBytes(clusterBytes), bytesPerSample(bytesPerSample)
    {}

    // The samples of the batches in play order, starting in the first
    // batch at entry `index`, `offset` samples into it (reverse: the
    // offset counts from the entry's in sample, and play starts just below
    // it); at most `limit` samples.
    static std::vector<Tap> Expand(const std::vector<Batch> &batches, int direction, int index, unsigned long offset,
                                   size_t limit)
    {
        std::vector<Tap> out;
        out.reserve(limit);
        const bool forward = direction == 1;
        bool first = true;
        for (const Batch &b : batches) {
            for (int k = 0; k < 4 && out.size() < limit; ++k) {
                const int e = forward ? k : 3 - k;
                if (first && (forward ? e < index : e > index))
                    continue;
                const Playlist &p = b.entries[e];
                const unsigned long count = p.SampleCount();
                const unsigned long in = p.IsSilent() ? 0 : p.InSample();
                unsigned long from = 0, to = count;  // relative, half-open
                if (first && e == index) {
                    if (forward)
                        from = offset;
                    else
                        to = offset;
                }
                for (unsigned long i = 0; i < to - from && out.size() < limit; ++i) {
                    unsigned long rel = forward ? from + i : to - 1 - i;
                    out.push_back({p.IsSilent() ? ClusterID(0ul) : p.Cluster(), p.IsSilent() ? 0 : in + rel});
                }
            }
            first = false;
        }
        return out;
    }

    // The sample values of taps, read from the image (silence: 0).
    std::vector<int32_t> Samples(const std::vector<Tap> &taps)
    {
        std::vector<int32_t> out;
        out.reserve(taps.size());
        for (const Tap &t : taps)
            out.push_back(t.cluster.ID() == 0 ? 0 : Read(t.cluster, t.index));
        return out;
    }

    std::vector<int32_t> Play(const std::vector<Batch> &batches, int direction, int index, unsigned long offset,
                              size_t limit)
    {
        return Samples(Expand(batches, direction, index, offset, limit));
    }

    // One sample of a disk cluster.
    int32_t Read(ClusterID cluster, unsigned long index)
    {
        const std::vector<uint8_t> &data = Cluster(cluster.RawCluster());
        size_t at = size_t(index) * bytesPerSample;
        if (at + bytesPerSample > data.size()) {
            ADD_FAILURE() << "sample " << index << " lies outside cluster " << cluster.RawCluster();
            return 0;
        }
        uint32_t v = 0;
        for (unsigned b = 0; b < bytesPerSample; ++b)
            v |= uint32_t(data[at + b]) << (8 * b);
        unsigned bits = 8 * bytesPerSample;
        if (bits < 32 && (v & (1u << (bits - 1))))
            v |= ~((1u << bits) - 1);
        return int32_t(v);
    }

    // Forgets what was read, after the disk changed.
    void Refresh() { cache.clear(); }

private:
    const std::vector<uint8_t> &Cluster(unsigned long raw)
    {
        auto it = cache.find(raw);
        if (it != cache.end())
            return it->second;
        std::vector<uint8_t> data(clusterBytes);
        if (FILE *f = std::fopen(image.c_str(), "rb")) {
            if (std::fseek(f, long(raw * clusterBytes), SEEK_SET) != 0 ||
                std::fread(data.data(), 1, data.size(), f) != data.size())
                ADD_FAILURE() << "cannot read cluster " << raw << " of " << image;
            std::fclose(f);
        } else {
            ADD_FAILURE() << "cannot open " << image;
        }
        return cache.emplace(raw, std::move(data)).first->second;
    }

    std::string image;
    unsigned long clusterBytes;
    unsigned bytesPerSample;
    std::map<unsigned long, std::vector<uint8_t>> cache;
};

}  // namespace enginetest
