// What the remote bus hands the rest of the recorder, caught for a test:
// the events it queues (with their limits), the buttons it presses on the
// screen and the key-filter re-installs; the preferences it reads are the
// test's to set. Installed for the object's life.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "panel/MorvaEvent.h"
#include "remote/rembus/RemoteBusPeers.h"

namespace morva::test {

struct BusEvent {
    unsigned type, key, counter, movement;
    int limit;
    bool operator==(const BusEvent &o) const
    {
        return type == o.type && key == o.key && counter == o.counter && movement == o.movement && limit == o.limit;
    }
};

inline std::ostream &operator<<(std::ostream &os, const BusEvent &e)
{
    return os << "{type " << e.type << " key " << e.key << " counter " << e.counter << " movement " << int(e.movement)
              << " limit " << e.limit << "}";
}

class BusEvents {
public:
    BusEvents()
    {
        RemoteBusPeers peers;
        peers.queueEvent = [this](const MorvaEvent &e, int limit) {
            std::lock_guard<std::mutex> g(lock);
            events.push_back({e.Type(), e.Button(), e.Param3(), e.Param4(), limit});
            return 1;
        };
        peers.pressButton = [this](int key) {
            std::lock_guard<std::mutex> g(lock);
            pressed.push_back(key);
        };
        peers.initFilters = [this] {
            std::lock_guard<std::mutex> g(lock);
            ++filterInits;
        };
        peers.customKeymap = [this] { return keymap.load(); };
        peers.touchscreenLockMode = [this] { return lockMode.load(); };
        rembus::InstallPeers(peers);
    }
    ~BusEvents() { rembus::InstallPeers(RemoteBusPeers()); }

    std::vector<BusEvent> Take()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<BusEvent> out;
        out.swap(events);
        return out;
    }
    std::vector<BusEvent> Events()
    {
        std::lock_guard<std::mutex> g(lock);
        return events;
    }
    std::vector<int> Pressed()
    {
        std::lock_guard<std::mutex> g(lock);
        return pressed;
    }

    std::mutex lock;
    std::vector<BusEvent> events;
    std::vector<int> pressed;
    int filterInits = 0;
    std::atomic<int> keymap{0};
    std::atomic<int> lockMode{0};
};

inline BusEvent Press(unsigned key) { return {1, key, 0, 0, 0}; }
inline BusEvent Release(unsigned key) { return {2, key, 0, 0, 0}; }

// A reply packet: the header, the key bytes, the wheel count when given
// (>= 0), and the checksum that brings the 7-bit sum to 0.
inline std::vector<uint8_t> Reply(uint8_t header, const std::vector<uint8_t> &keys, int wheel = -1)
{
    std::vector<uint8_t> r{header};
    r.insert(r.end(), keys.begin(), keys.end());
    if (wheel >= 0)
        r.push_back(uint8_t(wheel));
    unsigned sum = 0;
    for (uint8_t b : r)
        sum += b;
    r.push_back(uint8_t((0x80 - (sum & 0x7F)) & 0x7F));
    return r;
}

// Keys all up, with the given (packet byte, bit) held down.
inline std::vector<uint8_t> Keys(int count, std::initializer_list<std::pair<int, int>> down = {})
{
    std::vector<uint8_t> k(size_t(count), 0x7F);
    for (auto [byte, bit] : down)
        k[size_t(byte - 1)] &= uint8_t(~(1u << bit));
    return k;
}

}  // namespace morva::test
