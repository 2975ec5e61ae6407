// The link's hardware lines as messages between processes: a unit's
// interface chip holding the link reset line, or pulsing it, reaches every
// other unit on the hub as one fixed frame on the hub's line channel (a
// second socket beside the serial one, so the serial bytes stay as they
// are).
//
// A frame is 12 bytes:
//   0      'L' (0x4C)
//   1      kind: 1 hold, 2 pulse
//   2      flags: bit 0 on a pulse, the sender saw the line held, so the
//          pulse releases it and zeroes every counter; no other bit is used
//   3      0
//   4..11  the edge: the sender's clock in microseconds (the host's steady
//          clock, which every process on the host shares), little-endian,
//          not negative
// The edge lets every receiver latch its counter at the instant of the
// pulse, however late the frame arrives.
//
// The decoder takes the bytes as they come and refuses a frame that breaks
// any of these rules with the reason; after a refusal it takes nothing
// more (the stream's framing is lost).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct LinkLineEvent {
    enum Kind : uint8_t { kHold = 1, kPulse = 2 };
    Kind kind = kPulse;
    bool release = false;
    int64_t edgeMicros = 0;
    bool operator==(const LinkLineEvent &) const = default;
};

class LinkLineFrame {
public:
    static constexpr size_t kSize = 12;
    static constexpr uint8_t kMagic = 0x4C;
    static constexpr uint8_t kReleaseFlag = 0x01;

    static std::array<uint8_t, kSize> Encode(const LinkLineEvent &event);
    // One whole frame; false with the reason when it is not a valid one.
    static bool Decode(const uint8_t *frame, LinkLineEvent *event, std::string *reason);

    // Stream decoding: Feed takes any number of bytes; each whole valid
    // frame is handed to `take`. false once a frame was refused (Error()
    // says why); every byte after it is ignored.
    template <typename Take>
    bool Feed(const uint8_t *bytes, size_t n, Take &&take)
    {
        for (size_t i = 0; i < n && error.empty(); ++i) {
            pending[have++] = bytes[i];
            if (have < kSize)
                continue;
            have = 0;
            LinkLineEvent event;
            if (!Decode(pending.data(), &event, &error))
                break;
            take(event);
        }
        return error.empty();
    }
    const std::string &Error() const { return error; }

private:
    std::array<uint8_t, kSize> pending{};
    size_t have = 0;
    std::string error;
};

}  // namespace sim
