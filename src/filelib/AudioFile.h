// The file kind the engine records into: a cluster chain counted in audio
// clusters (AudioMegaCount() table clusters each: 3 on volumes with audio
// megaclusters, else 1). On native broadcast-wave volumes it keeps the
// file's header record and the chain that starts with the header cluster
// (the folder's real entry).
//
// Made with new over an entry found or created by the caller and deleted
// when done; deleting it leaves the file on the disk. No lock of its own:
// only the immediate header write takes the file system semaphore.
#pragma once

#include <memory>

#include "model/FileID.h"
#include "volume/RFile.h"

class BwavHeaderInfo;

class AudioFile : public RFATFile {
public:
    explicit AudioFile(FileVolume *volume = nullptr, Directory *dir = nullptr, DirEntry *entry = nullptr);
    ~AudioFile() override;

    using RFile::Size;
    // The size; on a folder with real entries the real entry counts the
    // header cluster too.
    void Size(unsigned long bytes) override;
    unsigned long NextCluster(unsigned long c, unsigned long n) override;
    unsigned long PrevCluster(unsigned long c, unsigned long n) override;
    // All the audio cluster's table clusters are checked before the first
    // is linked, so a refusal changes nothing.
    err::Code AddCluster(unsigned long *cluster, unsigned long bytes, int *flags) override;
    bool IsLastCluster(unsigned long c) override;
    // One audio cluster after the one starting at c (or the chain's first):
    // its table clusters in a row; its first, or 0 when there is no room.
    unsigned long GrowFile(unsigned long c) override;

    ClusterID RawAudioCluster(unsigned long c) const;
    ClusterID GetRawAudioCluster(unsigned long *c);
    unsigned long FirstAudioCluster();
    void FirstAudioCluster(unsigned long c);
    void LastAudioCluster(unsigned long c);
    // The real entry's first cluster on native broadcast-wave folders, else 0.
    unsigned long BWAVHeaderCluster();
    unsigned long ChainCount(unsigned long c);
    int ChainClusters(unsigned long a, unsigned long b);
    // Cuts the chain after the cluster holding byte n - 1 and sets the size.
    void SetFileSize(unsigned long n);
    // The file's chain starts at audio cluster c; on broadcast-wave folders
    // its header (all of its table clusters) is linked in front of c.
    int FlattenCluster(unsigned long c);
    // A new file's chain starts at c; its header, when it has one on the
    // disk, leads into c, else the header written later is put in front.
    int NewFlattenClusterChain(unsigned long c);

    // The file's broadcast-wave header: `timeReference` is the timeline
    // position of the file's frame 0. `dataLength` only stands in until
    // the header is written: a written header declares the whole frames the
    // file holds then (BwavHeaderInfo.h).
    void CreateBWAVHeader(unsigned long fileNumber, int sampleRate, int bytesPerSample,
                          unsigned long long timeReference, unsigned long spare, unsigned long dataLength, int track,
                          int originatorKind, const char *description);
    void UpdateBWAVHeader(unsigned long long timeReference, unsigned long spare, unsigned long dataLength, int track,
                          int originatorKind, const char *description, int writeNow);
    BwavHeaderInfo *HeaderInfo() const { return header.get(); }
    unsigned long HeaderWriteResult() const { return headerWriteResult; }

private:
    unsigned long MegaCount() const;
    bool NativeBWAV() const;
    bool LinkHeaderTo(unsigned long c);

    std::unique_ptr<BwavHeaderInfo> header;
    unsigned long headerWriteResult = 0;
};
