// One piece of a track's audio: the timeline span StartSample..EndSample()
// plays Length samples of one audio file from FileOffset on. Regions live in
// a pool of fixed-size slots (blocks of 512) guarded by the semaphore
// "RegionSem": allocation and release are safe from any task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FileStream;
class RTXSemaphore;

class Region {
public:
    Region(SampleNumber start, FileID file, SampleNumber offset, SampleNumber length);
    Region(const Region &other);
    Region();
    ~Region();
    Region &operator=(const Region &) = delete;

    // Pool.
    static void Init();
    static void Quit();
    static int GlobalCount();
    // Null when the pool is exhausted (the new-expression then yields null).
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p) noexcept;
    // Pool figures for the status views and tests.
    static int NodeCount();
    static int RegionsPerBlock();
    // At most this many blocks may be made (0: no limit): a memory cap.
    static void BlockLimit(int blocks);

    SampleNumber StartSample() const { return startSample; }
    void StartSample(SampleNumber s) { startSample = s; }
    SampleNumber FileOffset() const { return fileOffset; }
    void FileOffset(SampleNumber o) { fileOffset = o; }
    SampleNumber Length() const { return length; }
    void Length(SampleNumber l) { length = l; }
    SampleNumber EndSample() const { return SampleNumber((long long)startSample + (long long)length - 1); }
    const FileID &File() const { return fileID; }
    FileID &File() { return fileID; }
    // Attaches the region to a file: opens its audio file object through the
    // engine and takes the cluster sizes of its volume.
    void File(const FileID &file);
    ::AudioFile *AudioFile() const { return audioFile; }
    unsigned long BytesPerCluster() const { return bytesPerCluster; }
    unsigned long SamplesPerCluster() const { return samplesPerCluster; }
    int IsMarked() const { return marked; }
    void Mark() { marked = 1; }
    unsigned short TempTrack() const { return tempTrack; }
    void TempTrack(unsigned short t) { tempTrack = t; }
    unsigned short TempFade() const { return tempFade; }
    void TempFade(unsigned short f) { tempFade = f; }
    SampleNumber PunchStart() const { return punchStart; }
    void PunchStart(SampleNumber s) { punchStart = s; }
    SampleNumber PunchEnd() const { return punchEnd; }
    void PunchEnd(SampleNumber s) { punchEnd = s; }

    void Reset();
    void MakeInvalid();
    bool IsInvalid() const;
    void ShrinkStart(SampleNumber n);
    void ShrinkEnd(SampleNumber n);
    bool ContainsSample(SampleNumber s) const { return startSample <= s && s <= EndSample(); }

    // Geometry: file clusters of SamplesPerCluster samples.
    SampleNumber Sample2Offset(SampleNumber s) const;
    SampleNumber Offset2Sample(SampleNumber o) const;
    SampleNumber ClusterCount() const;
    SampleNumber StartClusterOffset() const;
    SampleNumber ClusterOffset(SampleNumber s) const;
    SampleNumber ClusterStart(SampleNumber s) const;
    SampleNumber ClusterEnd(SampleNumber s) const;
    SampleNumber AudibleClusterStart(SampleNumber s) const;
    SampleNumber AudibleClusterEnd(SampleNumber s) const;
    SampleNumber ClusterSamples(SampleNumber s) const;

    // Record forms: 0 or an error code. The text record "Region" is read
    // by key name; the binary block's layout follows the record version
    // (256 to 258; any other gives 2).
    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream, int version);
    err::Code Write(FileStream *stream) const;

    void Dump() const;

    // True when the raw bytes of a pool slot mark it free.
    static bool SlotIsFree(const void *slot);

private:
    long long Spc() const { return samplesPerCluster ? (long long)samplesPerCluster : 1; }

    SampleNumber startSample;
    SampleNumber fileOffset;
    SampleNumber length;
    FileID fileID;
    ::AudioFile *audioFile = nullptr;
    int marked = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t samplesPerCluster = 0;
    unsigned short tempTrack = 0;
    unsigned short tempFade = 0;
    SampleNumber punchStart;
    SampleNumber punchEnd;
};
