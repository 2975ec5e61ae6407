// The header block of a tape written by the recorder's earlier software
// generation: one 512-byte block of 128 little-endian 32-bit words.
//
//   0 version (0 alpha, 1 beta, 256 made here; above 255: bare bones)
//   4 reserved word (0)    8 tape name, 16 characters, blank padded
//   24 name end (0)        28 DOS time (16-bit)   30 DOS date (16-bit)
//   32 cluster count (32 KB clusters of audio on the tape)
//   36..507 reserved (0)   508 checksum: makes the sum of all 128 words 0
//
// The archiver only recognises and restores such tapes; it never writes
// one, but Backup is kept for tests and tools that make a legacy tape.
// A header is plain data owned by one thread (the archiver task).
#pragma once

#include <cstdint>

#include "rtx/ErrorCodes.h"

class OldTapeHeader {
public:
    static constexpr int kSize = 512;
    static constexpr int kWords = kSize / 4;
    // The layout.
    static constexpr int kVersionAt = 0;
    static constexpr int kReservedAt = 4;
    static constexpr int kNameAt = 8;
    static constexpr int kNameSize = 16;
    static constexpr int kNameEndAt = 24;
    static constexpr int kTimeAt = 28;
    static constexpr int kDateAt = 30;
    static constexpr int kClusterCountAt = 32;
    static constexpr int kChecksumAt = 508;
    static constexpr uint32_t kAlpha = 0;
    static constexpr uint32_t kBeta = 1;
    static constexpr uint32_t kThisVersion = 256;
    // Tape blocks per 32 KB cluster.
    static constexpr uint32_t kBlocksPerCluster = 64;

    // Version 256, a blank name, the time and date of now, no clusters,
    // checksum 0 (ComputeChecksum makes it valid).
    OldTapeHeader();

    // At most 16 characters of the text (a shorter text ends there).
    void Name(const char *text);
    // The name text (16 characters at most, the name end word ends it).
    const char *Name() const { return reinterpret_cast<const char *>(bytes + kNameAt); }

    // The 32-bit sum of the 128 words, with wrap-around, is 0.
    bool IsValid() const;
    // Sets the checksum word to minus the sum of words 0 to 126.
    void ComputeChecksum();

    // One tape block written from, or read into, the 512 bytes; the tape
    // command's result.
    err::Code Backup(int volumeId) const;
    err::Code Restore(int volumeId);
    // The 512 bytes taken from a block already read.
    void Restore(const uint8_t *block);

    uint32_t Version() const;
    bool IsAlpha() const { return Version() == kAlpha; }
    bool IsBeta() const { return Version() == kBeta; }
    bool IsBareBones() const { return Version() > 255; }
    uint32_t ClusterCount() const;
    void ClusterCount(uint32_t clusters);
    uint32_t BlockCount() const { return ClusterCount() * kBlocksPerCluster; }
    // The date in the high 16 bits, the time in the low 16 bits.
    uint32_t DateTime() const;
    const uint8_t *Buffer() const { return bytes; }
    uint8_t *Buffer() { return bytes; }

private:
    uint32_t Sum(int words) const;

    // One more byte keeps the name a terminated text even when the name end
    // word is not 0 on a damaged tape.
    alignas(4) uint8_t bytes[kSize + 1] = {};
};
