// The values of one broadcast-wave header: what the header cluster in
// front of a recording on a native broadcast-wave volume says about it.
// The class-wide texts are the originator and originator reference written
// into new headers; the file system manager sets them when it is made.
//
// Header cluster layout (little-endian; C the volume's bytes per cluster,
// D the data length): "RIFF" and C + D - 8; "WAVE"; a 16-byte "fmt " chunk
// (PCM, one channel); a 858-byte "bext" chunk (description at 44,
// originator at 300, originator reference at 332, date at 364, time at
// 374, time reference at 382, version 1 at 390); a "DUMM" filler from 902
// to 8 bytes before the end; "data" and D in the last 8 bytes.
#pragma once

#include <array>
#include <cstdint>

class BwavHeaderInfo {
public:
    // The header's originator and originator reference fields hold 32
    // characters each.
    static constexpr int kTextSize = 33;
    static inline char wavOriginator[kTextSize] = "";
    static inline char wavOriginatorRef[kTextSize] = "";

    static constexpr int kDescriptionSize = 256;
    // Offsets in the header cluster.
    static constexpr int kDescription = 44;
    static constexpr int kOriginator = 300;
    static constexpr int kOriginatorRef = 332;
    static constexpr int kDate = 364;
    static constexpr int kTime = 374;
    static constexpr int kTimeReference = 382;
    static constexpr int kFiller = 902;
    static constexpr int kMinCluster = 918;

    BwavHeaderInfo() = default;
    BwavHeaderInfo(unsigned long track, unsigned long fileNumber, unsigned long long timeReference,
                   unsigned long spare, unsigned long dataLength, int sampleRate, int bytesPerSample,
                   int originatorKind, const char *description, unsigned long headerCluster);
    virtual ~BwavHeaderInfo() = default;

    unsigned long track = 0;
    unsigned long fileNumber = 0;
    // The low 32 bits of the file's start on the timeline.
    uint32_t timeReference = 0;
    unsigned long spare = 0;
    unsigned long dataLength = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
    // 1 " -x", 2 " -f", any other " -n" after the originator text.
    int originatorKind = 0;
    unsigned long headerCluster = 0;
    std::array<char, kDescriptionSize> description{};

    // The originator field for a kind: the originator text and its suffix,
    // zero-filled to 32 bytes.
    static void Originator(int kind, uint8_t out[32]);
    // Fills a zeroed header cluster of `clusterBytes` bytes (at least
    // kMinCluster); `uniqueID` gives the 9 identifier characters of the
    // originator reference, `now` the local time of writing.
    void Build(uint8_t *cluster, unsigned long clusterBytes, const char *uniqueID, long now) const;
};
