// Sets of up to 48 tracks. Word 0 holds tracks 0 to 23 and word 1 tracks 24
// to 47, each in bits 0 to 23; the invalid mask has every bit of both words
// set. Logical (user) and physical (hardware channel) masks are distinct
// types so that they are never mixed without an explicit conversion.
#pragma once

#include <cstdint>

class BaseChannelMask {
public:
    BaseChannelMask() = default;
    BaseChannelMask(unsigned long word0, unsigned long word1) : words{uint32_t(word0), uint32_t(word1)} {}

    int Track(int t) const { return int((words[t / 24] >> (t % 24)) & 1u); }
    void SetTrack(int t) { words[t / 24] |= 1u << (t % 24); }
    void ClearTrack(int t) { words[t / 24] &= ~(1u << (t % 24)); }
    // count adjacent track bits from track first (within one word).
    unsigned long Tracks(int first, int count) const
    {
        uint32_t w = words[first / 24] >> (first % 24);
        uint32_t m = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
        return w & m;
    }
    void SetAllTracks() { words[0] = words[1] = 0xFFFFFF; }
    void ClearAllTracks() { words[0] = words[1] = 0; }
    bool IsZero() const { return words[0] == 0 && words[1] == 0; }
    // Only word 0 decides validity.
    bool IsValid() const { return words[0] != 0xFFFFFFFFu; }
    void MakeInvalid() { words[0] = words[1] = 0xFFFFFFFFu; }
    unsigned long Mask(int i) const { return words[i]; }
    void Mask(int i, unsigned long value) { words[i] = uint32_t(value); }

protected:
    uint32_t words[2] = {0, 0};
};

struct LogicalChannelMaskType {};
struct PhysicalChannelMaskType {};

template <class Kind>
class ChannelMaskTemplate : public BaseChannelMask {
public:
    ChannelMaskTemplate() = default;
    ChannelMaskTemplate(unsigned long word0, unsigned long word1) : BaseChannelMask(word0, word1) {}

    bool operator==(ChannelMaskTemplate o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
    bool operator!=(ChannelMaskTemplate o) const { return !(*this == o); }
    ChannelMaskTemplate operator&(ChannelMaskTemplate o) const
    {
        return ChannelMaskTemplate(words[0] & o.words[0], words[1] & o.words[1]);
    }
    ChannelMaskTemplate operator|(ChannelMaskTemplate o) const
    {
        return ChannelMaskTemplate(words[0] | o.words[0], words[1] | o.words[1]);
    }
    ChannelMaskTemplate operator^(ChannelMaskTemplate o) const
    {
        return ChannelMaskTemplate(words[0] ^ o.words[0], words[1] ^ o.words[1]);
    }
    // Complements the whole 32-bit words (bits 24 to 31 become set): meant
    // as the right operand of & or &=, to clear one mask's tracks.
    ChannelMaskTemplate operator~() const { return ChannelMaskTemplate(~words[0], ~words[1]); }
    ChannelMaskTemplate operator&=(ChannelMaskTemplate o)
    {
        words[0] &= o.words[0];
        words[1] &= o.words[1];
        return *this;
    }
    ChannelMaskTemplate operator|=(ChannelMaskTemplate o)
    {
        words[0] |= o.words[0];
        words[1] |= o.words[1];
        return *this;
    }
    static ChannelMaskTemplate Zero() { return ChannelMaskTemplate(); }
    static ChannelMaskTemplate AllTracks() { return ChannelMaskTemplate(0xFFFFFF, 0xFFFFFF); }
};

using LogicalChannelMask = ChannelMaskTemplate<LogicalChannelMaskType>;
using PhysicalChannelMask = ChannelMaskTemplate<PhysicalChannelMaskType>;
