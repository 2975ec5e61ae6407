// A longitudinal timecode source for tests, built on libltc: libltc counts
// the frames (increment and decrement at 24, 25, 29.97 drop-frame and 30
// frames a second) and says what time each frame word holds; the source
// packs each word into the sync card's 6-word interrupt record as the card
// hands it over:
//   word 0  bits 0-7: interrupt source (bit 5: a timecode input frame)
//   words 1, 2: the interrupt time in microseconds (low, high)
//   words 3, 4: frame word bytes 0-7
//   word 5  bits 0-15: bytes 8 and 9 (the sync word), bits 16-31: status
// A word read in reverse comes with its time bytes 0-7 in mirrored order,
// the sync word high byte first, and status bit 1 clear.
#pragma once

#include <ltc.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace morva::test {

class LtcSource {
public:
    enum Rate { Fps24, Fps25, Fps2997Drop, Fps30 };
    static constexpr uint32_t kFrameSource = 0x20;
    // Status: a valid word (bit 0), read forward (bit 1).
    static constexpr uint32_t kValid = 0x1, kForwardBit = 0x2;

    explicit LtcSource(Rate r, int h = 0, int m = 0, int s = 0, int f = 0) : rate(r)
    {
        ltc_frame_reset(&frame);
        frame.dfbit = r == Fps2997Drop ? 1 : 0;
        Set(h, m, s, f);
    }

    void Set(int h, int m, int s, int f)
    {
        SMPTETimecode tc{};
        std::memcpy(tc.timezone, "+0000", 6);
        tc.hours = (unsigned char)h;
        tc.mins = (unsigned char)m;
        tc.secs = (unsigned char)s;
        tc.frame = (unsigned char)f;
        ltc_time_to_frame(&frame, &tc, Standard(), LTC_NO_PARITY);
    }

    void Next() { ltc_frame_increment(&frame, Fps(), Standard(), LTC_NO_PARITY); }
    void Previous() { ltc_frame_decrement(&frame, Fps(), Standard(), LTC_NO_PARITY); }

    // The time libltc reads from the current frame.
    SMPTETimecode Time() const
    {
        SMPTETimecode tc{};
        LTCFrame copy = frame;
        ltc_frame_to_time(&tc, &copy, 0);
        return tc;
    }

    // Nominal frames a second (30 for 29.97 drop frame) and the real
    // microseconds between frames.
    int Fps() const { return rate == Fps24 ? 24 : rate == Fps25 ? 25 : 30; }
    long long FrameMicros() const
    {
        return rate == Fps24 ? 41667 : rate == Fps25 ? 40000 : rate == Fps30 ? 33333 : 33367;
    }
    // The rate code a synchroniser expects for this source, and the one the
    // reader detects at second boundaries.
    int ExpectedCode() const { return rate == Fps24 ? 0 : rate == Fps25 ? 1 : rate == Fps2997Drop ? 3 : 5; }
    int DetectedCode() const { return rate == Fps24 ? 0 : rate == Fps25 ? 1 : rate == Fps2997Drop ? 4 : 5; }

    // The ten bytes as the card reads them.
    std::array<uint8_t, 10> Word(bool reverse) const
    {
        std::array<uint8_t, 10> w;
        // libltc lays the 80 bits out in transmission order, low bit first; the
        // struct may be padded past them.
        static_assert(sizeof(LTCFrame) >= 10);
        std::memcpy(w.data(), &frame, 10);
        if (reverse) {
            for (int i = 0; i < 4; ++i)
                std::swap(w[i], w[7 - i]);
            std::swap(w[8], w[9]);
        }
        return w;
    }

    std::array<uint32_t, 6> Record(long long time, bool reverse, uint32_t status = 0) const
    {
        if (status == 0)
            status = kValid | (reverse ? 0 : kForwardBit);
        auto w = Word(reverse);
        std::array<uint32_t, 6> r{};
        r[0] = kFrameSource;
        r[1] = uint32_t(uint64_t(time) & 0xFFFFFFFF);
        r[2] = uint32_t(uint64_t(time) >> 32);
        std::memcpy(&r[3], w.data(), 8);
        r[5] = uint32_t(w[8]) | uint32_t(w[9]) << 8 | (status & 0xFFFF) << 16;
        return r;
    }

    LTCFrame &Frame() { return frame; }

private:
    LTC_TV_STANDARD Standard() const
    {
        return rate == Fps24 ? LTC_TV_FILM_24 : rate == Fps25 ? LTC_TV_625_50 : LTC_TV_525_60;
    }

    Rate rate;
    LTCFrame frame;
};

}  // namespace morva::test
