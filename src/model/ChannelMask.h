// A set of up to 48 tracks: two 32-bit words of 24 tracks each (track t is
// bit t mod 24 of word t / 24).
#pragma once

class BaseChannelMask {
public:
    BaseChannelMask() = default;
    BaseChannelMask(unsigned long word0, unsigned long word1)
        : words{static_cast<unsigned int>(word0), static_cast<unsigned int>(word1)}
    {
    }
    unsigned long Mask(int i) const { return words[i & 1]; }
    void Mask(int i, unsigned long value) { words[i & 1] = static_cast<unsigned int>(value); }

private:
    unsigned int words[2] = {0, 0};
};
