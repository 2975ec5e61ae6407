// The simulated tape drive's reply to one command and its byte helpers,
// shared by the drive's two source files (not for other users).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimTapeDrive.h"

namespace sim::tape {

constexpr uint8_t kGood = 0, kCheckCondition = 2, kBusy = 8;
constexpr uint8_t kFilemarkBit = 0x80, kEomBit = 0x40, kIliBit = 0x20;
// Fixed-format sense: 18 bytes as the drive reports a check condition;
// REQUEST SENSE answers 26, bytes 23-25 the kilobytes left.
constexpr size_t kSenseSize = 18, kRequestSenseSize = 26;

inline uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }
inline void PutBe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
inline void PutBe24(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v); }
inline void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    PutBe24(p + 1, v);
}
// A signed 24-bit count.
inline int32_t Signed24(const uint8_t *p)
{
    int32_t v = int32_t(Be24(p));
    return v & 0x800000 ? v - 0x1000000 : v;
}

}  // namespace sim::tape

namespace sim {

struct SimTapeDrive::Reply {
    uint8_t status = tape::kGood;
    std::vector<uint8_t> sense;
    std::vector<uint8_t> dataIn;

    // Fixed-format sense; `flags` go with the key (filemark, end of
    // medium, incorrect length), `residual` into the information field
    // when not negative.
    void Check(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags = 0, int64_t residual = -1)
    {
        status = tape::kCheckCondition;
        sense.assign(tape::kSenseSize, 0);
        sense[0] = 0x70;
        sense[2] = uint8_t((key & 0x0F) | flags);
        sense[7] = uint8_t(tape::kSenseSize - 8);
        sense[12] = asc;
        sense[13] = ascq;
        if (residual >= 0) {
            sense[0] |= 0x80;
            tape::PutBe32(&sense[3], uint32_t(residual));
        }
    }
    void Invalid() { Check(0x05, 0x24, 0x00); }      // invalid field in CDB
    void InvalidList() { Check(0x05, 0x26, 0x00); }  // invalid field in parameter list
    void Blank(int64_t residual) { Check(0x08, 0x00, 0x05, 0, residual); }
    void Filemark(int64_t residual) { Check(0x00, 0x00, 0x01, tape::kFilemarkBit, residual); }
    void EndOfMedium(int64_t residual) { Check(0x00, 0x00, 0x02, tape::kEomBit, residual); }
    void BadLength(int64_t residual) { Check(0x00, 0x00, 0x00, tape::kIliBit, residual); }
};

}  // namespace sim
