// A line a peer writes to the simulated front panel: it is either refused
// with a reason or read into a request within the panel's limits (a key
// code 0 to 601, a strip position 0 to 127, only the network remote's two
// disk commands).
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/FrontPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    // A few names the key table knows, by their codes.
    const sim::PanelKeyLookup lookup = [](std::string_view name) {
        return name == "ENTER" ? 99 : name == "TRACK 1" ? 1 : name == "PLAY" ? 49 : -1;
    };
    sim::PanelRequest request;
    std::string error;
    const bool read = sim::ParsePanelLine(line, lookup, &request, &error);
    if (read && !error.empty())
        __builtin_trap();
    if (read && request.key > sim::kPanelMaxKey)
        __builtin_trap();
    if (read && request.kind == sim::PanelRequest::Strip && request.position > sim::kPanelMaxPosition)
        __builtin_trap();
    if (read && request.kind == sim::PanelRequest::NetRemote && request.command != sim::kPanelMountDisk &&
        request.command != sim::kPanelUnmountDisk)
        __builtin_trap();
    if (!read && line.size() > sim::kPanelMaxLine && error.empty())
        __builtin_trap();
    return 0;
}
