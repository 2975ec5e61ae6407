// The values of one broadcast-wave header: what the header cluster in
// front of a recording on a native broadcast-wave volume says about it.
// The class-wide texts are the originator and originator reference written
// into new headers; the file system manager sets them when it is made.
//
// Header cluster layout (little-endian; C the volume's bytes per cluster,
// D the frames' bytes, p its pad): "RIFF" and C + D + p - 8; "WAVE"; a
// 16-byte "fmt " chunk (PCM, one channel); a 858-byte "bext" chunk
// (description at 44, originator at 300, originator reference at 332, date
// at 364, time at 374, time reference at 382, version 1 at 390); a "DUMM"
// filler from 902 to 8 bytes before the end; "data" and D + p in the last 8
// bytes.
//
// What the header says of its file:
// - the data chunk holds the file's whole frames from its first audio
//   cluster on, so D is the audio entry's size cut to whole frames;
// - every chunk has an even length: an odd D (a 24-bit mono file of an
//   odd frame count) takes one pad byte p into the data chunk, which
//   readers skip as less than a frame, and RIFF's size counts it;
// - the file (the header cluster, the data and the pad) ends where its
//   RIFF ends: C + D + p bytes;
// - the time reference is the timeline position of the file's frame 0 (the
//   start of its first audio cluster), not of the region that plays it.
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
    // The layout of the header cluster: offsets of its fields, and the
    // values of the fixed ones.
    static constexpr int kRiffTag = 0;      // "RIFF"
    static constexpr int kRiffSize = 4;     // C + D + p - 8
    static constexpr int kWaveTag = 8;      // "WAVE"
    static constexpr int kFmtTag = 12;      // "fmt "
    static constexpr int kFmtSize = 16;     // kFmtChunkSize
    static constexpr int kFormatCode = 20;  // kPCM
    static constexpr int kChannels = 22;    // 1
    static constexpr int kSampleRate = 24;
    static constexpr int kBytesPerSecond = 28;
    static constexpr int kBlockAlign = 32;  // bytes per sample
    static constexpr int kBitsPerSample = 34;
    static constexpr int kBextTag = 36;   // "bext"
    static constexpr int kBextSize = 40;  // kBextChunkSize
    static constexpr int kDescription = 44;
    static constexpr int kOriginator = 300;
    static constexpr int kOriginatorRef = 332;
    static constexpr int kOriginatorRefPrefixSize = 17;             // the reference text
    static constexpr int kOriginatorRefTime = kOriginatorRef + 17;  // six digits hhmmss
    static constexpr int kOriginatorRefID = kOriginatorRef + 23;    // nine identifier characters
    static constexpr int kDate = 364;
    static constexpr int kTime = 374;
    static constexpr int kTimeReference = 382;       // 64-bit
    static constexpr int kVersion = 390;             // kBextVersion
    static constexpr int kFiller = 902;              // "DUMM"
    static constexpr int kFillerSize = kFiller + 4;  // C - kMinCluster
    static constexpr int kMinCluster = 918;
    // From the end of the cluster: "data" and D + p.
    static constexpr int kDataTagFromEnd = 8;
    static constexpr int kDataSizeFromEnd = 4;
    static constexpr uint32_t kFmtChunkSize = 16;
    static constexpr uint32_t kBextChunkSize = 858;
    static constexpr uint16_t kPCM = 1;
    static constexpr uint16_t kBextVersion = 1;

    // The data a file declares when its audio entry holds `bytes` bytes:
    // its whole frames of `blockAlign` bytes.
    static constexpr uint32_t DataBytes(uint32_t bytes, uint32_t blockAlign)
    {
        return blockAlign > 1 ? bytes - bytes % blockAlign : bytes;
    }
    // The data chunk's size, its pad byte included: an even length.
    static constexpr uint32_t Padded(uint32_t dataBytes) { return dataBytes + (dataBytes & 1u); }
    // The whole file of a header cluster of C bytes and D bytes of data, and
    // the RIFF size that covers it.
    static constexpr uint32_t FileBytes(uint32_t clusterBytes, uint32_t dataBytes)
    {
        return clusterBytes + Padded(dataBytes);
    }
    static constexpr uint32_t RiffSize(uint32_t clusterBytes, uint32_t dataBytes)
    {
        return FileBytes(clusterBytes, dataBytes) - 8;
    }
    // The originator reference's first 17 bytes in a header cluster: the
    // reference text filled with spaces, so that the six digits of the time
    // and the identifier after them follow printable text and the field
    // holds NUL only after its last character.
    static void ReferencePrefix(uint8_t *cluster);

    BwavHeaderInfo() = default;
    BwavHeaderInfo(unsigned long track, unsigned long fileNumber, unsigned long long timeReference, unsigned long spare,
                   unsigned long dataLength, int sampleRate, int bytesPerSample, int originatorKind,
                   const char *description, unsigned long headerCluster);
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
    // The unit's clock (seconds since 1970) when the recording began: the
    // header's origination date and time. The value constructor takes the
    // clock; 0 (not known) writes the time of writing.
    long recordTime = 0;

    // The originator field for a kind: the originator text and its suffix,
    // zero-filled to 32 bytes.
    static void Originator(int kind, uint8_t out[32]);
    // Fills a zeroed header cluster of `clusterBytes` bytes (at least
    // kMinCluster); `uniqueID` gives the 9 identifier characters of the
    // originator reference, `now` the time of writing (the origination
    // date and time when the record start is not known).
    void Build(uint8_t *cluster, unsigned long clusterBytes, const char *uniqueID, long now) const;
};

static_assert(BwavHeaderInfo::kFmtSize + 4 + BwavHeaderInfo::kFmtChunkSize == BwavHeaderInfo::kBextTag,
              "the bext chunk follows the fmt chunk");
static_assert(BwavHeaderInfo::kBextSize + 4 + BwavHeaderInfo::kBextChunkSize == BwavHeaderInfo::kFiller,
              "the filler follows the bext chunk");
static_assert(BwavHeaderInfo::kTimeReference + 8 == BwavHeaderInfo::kVersion, "the version follows the time reference");
static_assert(BwavHeaderInfo::kFiller + 8 + BwavHeaderInfo::kDataTagFromEnd == BwavHeaderInfo::kMinCluster,
              "the smallest cluster holds the filler's header and the data chunk's");
