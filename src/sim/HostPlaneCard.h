// A simulated card with a host data plane (the audio-only and Pro cards):
// the plane, the lock the card's firmware holds while it runs, and what
// tests and the host read of the plane, each under that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/CardDevice.h"
#include "sim/HostAudioPlane.h"

namespace sim {

class HostPlaneCard : public CardDevice {
public:
    // Channel inputs, the output capture (off until switched on), the
    // ring's counts.
    void SetInput(int channel, ChannelInput input);
    // The file the outputs play into as well (null: none).
    void SetOutput(std::shared_ptr<OutputFile> file);
    void SetCapture(bool on);
    std::vector<unsigned char> Capture(int channel) const;
    uint64_t Periods() const;
    uint64_t LateBuffers() const;
    uint64_t LostRecords() const;
    // Interrupt records the host has taken.
    uint64_t RecordsTaken() const;

protected:
    HostPlaneCard(Kind kind, int unit, std::initializer_list<uint32_t> blockingRequests, int bufferSamples,
                  int bufferCount, int bytesPerSample)
        : CardDevice(kind, unit, blockingRequests), plane(bufferSamples, bufferCount, bytesPerSample, 48000)
    {
    }

    // The card's lock: its firmware, its clock and the plane run under it.
    mutable std::mutex mutex;
    // Guarded by mutex.
    HostAudioPlane plane;
    uint64_t recordsTaken = 0;  // raises of dropped records already passed over
};

}  // namespace sim
