// The device side of the remote bus's return line: what the front panel and
// the remote unit answer to their poll bytes. A pure object (no threads, no
// port): it keeps the state of every key (held down or up) and of the
// remote unit's jog wheel, and builds each reply.
//
// A reply is the device's header (0xC0 front panel, 0x90 remote unit), its
// key bytes (bit 0 = key held down, 7 bits a byte), on the remote unit the
// wheel's free-running 7-bit count, and a checksum that brings the 7-bit sum
// of the reply to 0: 8 bytes from the front panel, 27 from the remote unit
// of the second model, 19 from the first. Either device may be absent (no
// reply), and the remote unit's model may change while running.
//
// Faults on request, each for the device's next reply: a bad checksum, no
// reply at all, three extra bytes after the checksum, or the reply cut off
// before its checksum.
//
// A turn of the wheel is spread over the replies, at most 32 counts in each,
// so a reader never sees a step it would take the other way across the
// count's wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class RemoteBusResponder {
public:
    enum Device { FrontPanel = 0, RemoteUnit = 1, kDevices };
    enum class Model { None, I, II };
    enum Fault { NoFault = 0, BadChecksum, Skip, Extra, Cut };
    static constexpr int kFPKeyBytes = 6;
    static constexpr int kKeyBytesI = 16;
    static constexpr int kKeyBytesII = 24;
    static constexpr int kMaxWheelStep = 32;

    RemoteBusResponder();

    void RemoteModel(Model model) { model_ = model; }
    Model RemoteModel() const { return model_; }
    void FrontPanelPresent(bool on) { frontPanel_ = on; }
    bool FrontPanelPresent() const { return frontPanel_; }
    // The key bytes a device sends now (6, 24 or 16; 0 when absent).
    int KeyBytes(Device device) const;

    // A key on packet byte `byte` (1 on) and bit 0 to 6: false when no
    // such place exists on the device.
    bool Key(Device device, int byte, int bit, bool down);
    bool KeyDown(Device device, int byte, int bit) const;
    // Turns the wheel by `counts` (positive: the count goes down, which the
    // recorder reads as a positive movement).
    void Wheel(int counts) { pendingWheel_ += counts; }
    int PendingWheel() const { return pendingWheel_; }
    uint8_t WheelCount() const { return wheel_; }

    void NextFault(Device device, Fault fault);

    // The reply to one byte of the host's stream: empty for a byte that is
    // no poll, or for a poll of an absent device.
    std::vector<uint8_t> Reply(uint8_t poll);
    // The same reply added to the end of `out` (a panel answering a frame's
    // polls builds them all in one buffer): the bytes added, 0 for none.
    size_t AppendReply(uint8_t poll, std::vector<uint8_t> &out);
    // Replies built so far, per device.
    long Replies(Device device) const { return replies_[device]; }

private:
    Model model_ = Model::II;
    bool frontPanel_ = true;
    uint8_t fpKeys_[kFPKeyBytes];
    uint8_t quelKeys_[kKeyBytesII];
    uint8_t wheel_ = 0x40;
    int pendingWheel_ = 0;
    Fault fault_[kDevices] = {NoFault, NoFault};
    long replies_[kDevices] = {0, 0};
};

}  // namespace sim
