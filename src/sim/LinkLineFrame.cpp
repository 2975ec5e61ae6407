/*
 * Turns a line event into its fixed frame and back, with Decode refusing what Encode would not
 * produce.
 */
#include "sim/LinkLineFrame.h"

#include <cstdio>

namespace sim {

std::array<uint8_t, LinkLineFrame::kSize> LinkLineFrame::Encode(const LinkLineEvent &event)
{
    std::array<uint8_t, kSize> f{};
    f[0] = kMagic;
    f[1] = uint8_t(event.kind);
    // A hold's release is left out, since Decode refuses any flag on a hold.
    f[2] = event.kind == LinkLineEvent::kPulse && event.release ? kReleaseFlag : 0;
    // A negative edge is sent as 0. An edge of 1000 (3E8H) goes out as E8H, 03H and six zeros.
    const uint64_t edge = uint64_t(event.edgeMicros < 0 ? 0 : event.edgeMicros);
    for (int i = 0; i < 8; ++i)
        f[size_t(4 + i)] = uint8_t(edge >> (8 * i));
    return f;
}

bool LinkLineFrame::Decode(const uint8_t *f, LinkLineEvent *event, std::string *reason)
{
    char why[96] = {};
    uint64_t edge = 0;
    for (int i = 0; i < 8; ++i)
        edge |= uint64_t(f[4 + i]) << (8 * i);
    // The first broken rule gives the reason. An edge with its top bit set is refused because it
    // would turn negative as int64_t.
    if (f[0] != kMagic)
        std::snprintf(why, sizeof why, "bad start byte %02xH (not 4CH)", f[0]);
    else if (f[1] != LinkLineEvent::kHold && f[1] != LinkLineEvent::kPulse)
        std::snprintf(why, sizeof why, "unknown line kind %u", unsigned(f[1]));
    else if ((f[2] & ~kReleaseFlag) != 0 || (f[1] == LinkLineEvent::kHold && f[2] != 0))
        std::snprintf(why, sizeof why, "unknown flags %02xH for line kind %u", f[2], unsigned(f[1]));
    else if (f[3] != 0)
        std::snprintf(why, sizeof why, "reserved byte %02xH is not 0", f[3]);
    else if (edge > uint64_t(INT64_MAX))
        std::snprintf(why, sizeof why, "edge time beyond range");
    if (why[0]) {
        if (reason)
            *reason = why;
        return false;
    }
    // Written only after every check, so a refused frame leaves the event untouched.
    event->kind = LinkLineEvent::Kind(f[1]);
    event->release = (f[2] & kReleaseFlag) != 0;
    event->edgeMicros = int64_t(edge);
    return true;
}

}  // namespace sim
