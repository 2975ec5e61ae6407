/*
 * Holds key and wheel state between polls and turns a poll byte into a reply. Key and Wheel only
 * change what is stored; AppendReply reads it, so a change shows in the next reply built. Nothing
 * here locks, so callers on several threads must take turns.
 */
#include "sim/RemoteBusResponder.h"

#include <algorithm>
#include <cstring>

namespace sim {

RemoteBusResponder::RemoteBusResponder()
{
    std::memset(fpKeys_, 0x7F, sizeof fpKeys_);
    std::memset(quelKeys_, 0x7F, sizeof quelKeys_);
}

int RemoteBusResponder::KeyBytes(Device device) const
{
    if (device == FrontPanel)
        return frontPanel_ ? kFPKeyBytes : 0;
    if (device == RemoteUnit)
        return model_ == Model::II ? kKeyBytesII : model_ == Model::I ? kKeyBytesI : 0;
    return 0;
}

bool RemoteBusResponder::Key(Device device, int byte, int bit, bool down)
{
    // The limit is the second model's whatever model is set, so a key keeps its state across model
    // changes, though KeyBytes decides how many bytes are sent.
    const int limit = device == FrontPanel ? kFPKeyBytes : device == RemoteUnit ? kKeyBytesII : 0;
    if (byte < 1 || byte > limit || bit < 0 || bit > 6)
        return false;
    uint8_t &b = device == FrontPanel ? fpKeys_[byte - 1] : quelKeys_[byte - 1];
    const uint8_t mask = uint8_t(1u << bit);
    b = down ? uint8_t(b & ~mask) : uint8_t(b | mask);
    return true;
}

bool RemoteBusResponder::KeyDown(Device device, int byte, int bit) const
{
    const int limit = device == FrontPanel ? kFPKeyBytes : device == RemoteUnit ? kKeyBytesII : 0;
    if (byte < 1 || byte > limit || bit < 0 || bit > 6)
        return false;
    const uint8_t b = device == FrontPanel ? fpKeys_[byte - 1] : quelKeys_[byte - 1];
    return !(b & (1u << bit));
}

void RemoteBusResponder::NextFault(Device device, Fault fault)
{
    if (device >= 0 && device < kDevices)
        fault_[device] = fault;
}

std::vector<uint8_t> RemoteBusResponder::Reply(uint8_t poll)
{
    std::vector<uint8_t> reply;
    AppendReply(poll, reply);
    return reply;
}

size_t RemoteBusResponder::AppendReply(uint8_t poll, std::vector<uint8_t> &out)
{
    Device device;
    if (poll == 0xC0)
        device = FrontPanel;
    else if (poll == 0x90)
        device = RemoteUnit;
    else
        return 0;
    const int keys = KeyBytes(device);
    if (keys == 0)
        return 0;
    const Fault fault = fault_[device];
    // Cleared only past the absence check, so a fault waits for an absent device to return. A
    // skipped reply leaves the wheel turn pending.
    fault_[device] = NoFault;
    if (fault == Skip)
        return 0;
    const size_t start = out.size();
    out.push_back(poll);
    const uint8_t *keyBytes = device == FrontPanel ? fpKeys_ : quelKeys_;
    out.insert(out.end(), keyBytes, keyBytes + keys);
    if (device == RemoteUnit) {
        // A turn of 50 takes two replies, 32 then 18: the count goes from 0x40 to 0x20 to 0x0E.
        const int step = std::clamp(pendingWheel_, -kMaxWheelStep, kMaxWheelStep);
        pendingWheel_ -= step;
        wheel_ = uint8_t((int(wheel_) - step) & 0x7F);
        out.push_back(wheel_);
    }
    unsigned sum = 0;
    for (size_t i = start; i < out.size(); ++i)
        sum += out[i];
    // With all front-panel keys up the sum is 954, low bits 0x3A, so the check is 0x46. The outer
    // mask turns 0x80 into 0 when the sum is already 0.
    uint8_t check = uint8_t((0x80 - (sum & 0x7F)) & 0x7F);
    if (fault == BadChecksum)
        check = uint8_t((check + 1) & 0x7F);
    if (fault == Cut) {
        out.pop_back();  // the last data byte too: cut before the checksum
    } else {
        out.push_back(check);
        if (fault == Extra)
            for (uint8_t extra : {0x11, 0x22, 0x33})
                out.push_back(extra);
    }
    ++replies_[device];
    return out.size() - start;
}

}  // namespace sim
