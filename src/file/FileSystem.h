// The file system manager's class-wide services: the owner-recursive
// semaphore held around every operation that opens, closes, creates,
// renames or removes files ("fileSyncSem"), the tokenizer semaphore
// ("strtokSem"), the file-system debug switch, and the audio sizes: bytes
// per audio sample of the recording format and bytes per audio cluster,
// with the conversions between sample and byte positions in an audio file.
// The volume registry itself comes with the manager.
#pragma once

#include "model/SampleNumber.h"

class FileVolume;
class RTXSemaphore;

class FileSystem {
public:
    static constexpr int kOpSysID = 12;
    // The mounted volume of a volume id (0 to 35); null when none.
    FileVolume *Volume(int id) const;
    // The volume id of the host boot volume.
    static int OpSysVolume() { return kOpSysID; }
    // Creates the two semaphores (once).
    static void Init();
    // Deletes them.
    static void Quit();
    // Null before Init: a semaphore block on null takes nothing.
    static RTXSemaphore *SyncSem();
    static RTXSemaphore *StrtokSem();

    // Bytes per audio sample (3 for 24-bit, 2 for 16-bit).
    static unsigned int byteRatio;

    static void SampleSize(int bits) { byteRatio = unsigned((bits + 7) / 8); }
    static unsigned int ByteRatio() { return byteRatio; }
    static unsigned long BytesPerCluster() { return bytesPerCluster; }
    static void BytesPerCluster(unsigned long bytes) { bytesPerCluster = bytes; }
    // Bytes per cluster over the sample width, brought down onto the card's
    // 16-sample cluster grid that the streaming layer accepts.
    static unsigned long SamplesPerCluster(unsigned int bytesPerSample);
    // Byte position of sample position n in an audio file (32-bit).
    static unsigned long Samples2Bytes(SampleNumber n);
    // Samples held by a number of audio file bytes (whole clusters and the
    // remainder).
    static SampleNumber Bytes2Samples(unsigned long bytes);

private:
    static unsigned long bytesPerCluster;
};

// The file-system debug switch (0 or 1): conditional log lines are written
// while it is 1.
extern int FILESYS_DebugFlag;

// The file system manager; null until made.
extern FileSystem *theFileSystem;
