// Test stand-ins around the streaming engine: a card driver that only keeps
// the message queue, a device whose clusters hold a known pattern, an engine
// that answers the streaming engine's card messages, and the audio thread's
// period loop. Free of the test framework, so the streaming bench uses it too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXQueue.h"
#include "storage/Storage.h"
#include "support/WaitUntil.h"

namespace morva::test {

// The messages waiting in a card driver's queue, taken out.
inline std::vector<RTXMessage> DrainQueue(Tovel &tovel)
{
    std::vector<RTXMessage> out;
    RTXMessage m;
    while (tovel.MessageQueue()->ReceiveMessage(m, -1) == 0)
        out.push_back(m);
    return out;
}

// The card driver with nothing but its message queue.
class QueueTovel : public Tovel {
public:
    QueueTovel() = default;
    std::vector<RTXMessage> Drain() { return DrainQueue(*this); }
};

inline int Kind(const RTXMessage &m) { return m.half[1] & 0xFF; }
inline int MessageTrack(const RTXMessage &m) { return (m.half[1] >> 8) & 0x3F; }

// The byte a pattern disk holds at a byte offset of a cluster.
inline unsigned char PatternByte(unsigned long cluster, unsigned long offset)
{
    uint32_t x = uint32_t(cluster) * 2654435761u ^ uint32_t(offset) * 40503u;
    return (unsigned char)((x >> 13) ^ (x >> 5) ^ x);
}

// A disk whose clusters hold PatternByte; writes are kept per cluster. A
// gate, when closed, holds every transfer until opened.
class PatternDevice : public StorageDevice {
public:
    explicit PatternDevice(int id) : StorageDevice(id) {}
    err::Code ReadCluster(unsigned char, unsigned long cluster, unsigned char *data, unsigned char *, int) override
    {
        WaitForGate();
        reads.fetch_add(1);
        std::lock_guard<std::mutex> l(mutex);
        auto it = written.find(cluster);
        for (int i = 0; i < ClusterSize(); ++i)
            data[i] = it != written.end() ? it->second[size_t(i)] : PatternByte(cluster, (unsigned long)i);
        return err::NoError;
    }
    err::Code WriteCluster(unsigned char, unsigned long cluster, unsigned char *data, unsigned char *, int) override
    {
        WaitForGate();
        std::lock_guard<std::mutex> l(mutex);
        written[cluster].assign(data, data + ClusterSize());
        return err::NoError;
    }
    void CloseGate()
    {
        std::lock_guard<std::mutex> l(mutex);
        gateOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            gateOpen = true;
        }
        gate.notify_all();
    }
    int Waiting() const { return waiting.load(); }
    std::vector<unsigned char> Written(unsigned long cluster)
    {
        std::lock_guard<std::mutex> l(mutex);
        auto it = written.find(cluster);
        return it == written.end() ? std::vector<unsigned char>() : it->second;
    }
    std::atomic<int> reads{0};

private:
    void WaitForGate()
    {
        std::unique_lock<std::mutex> l(mutex);
        waiting.fetch_add(1);
        gate.wait(l, [this] { return gateOpen; });
        waiting.fetch_sub(1);
    }
    std::mutex mutex;
    std::condition_variable gate;
    bool gateOpen = true;
    std::atomic<int> waiting{0};
    std::map<unsigned long, std::vector<unsigned char>> written;
};

// The engine's side of the messages: play lists and free clusters handed
// out as asked for, everything posted kept for the test to look at.
class TestEngine {
public:
    TestEngine(Storage &storage, Tovel &tovel) : storage(storage), tovel(tovel) {}

    // A new play stream: element 0 of the first batch is never played.
    void StartStream(int track, std::vector<Playlist> entries)
    {
        streams[track] = std::move(entries);
        next[track] = 0;
        // The host keeps the batch whatever the device answers; what plays is
        // what the tests check. (This engine also drives a bench: no gtest.)
        (void)storage.MorePlaylists((unsigned char)track, Batch(track).data(), 1);
    }
    void StartFreeClusters(int group, std::vector<ClusterID> clusters)
    {
        free[group] = std::move(clusters);
        freeNext[group] = 0;
        (void)storage.MoreClusters((unsigned char)group, FreeBatch(group).data(), 1);  // as above
    }
    // Reads the queue; answers 65 and 66, keeps the rest.
    void Poll()
    {
        for (const RTXMessage &m : DrainQueue(tovel))
            Handle(m);
    }
    // Reads the queue as Poll does, waiting on it, until `count` messages of
    // `kind` have come; false when they have not within `limit` (generous:
    // the wait ends with the message, not with the limit).
    bool WaitFor(int kind, int count, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        Poll();
        while (Count(kind) < count) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            RTXMessage m;
            if (tovel.MessageQueue()->ReceiveMessage(m, long(left.count())) == 0)
                Handle(m);
        }
        return true;
    }
    int Count(int kind) const
    {
        int n = 0;
        for (const auto &m : messages)
            n += Kind(m) == kind ? 1 : 0;
        return n;
    }
    std::vector<RTXMessage> Of(int kind, int track = -1) const
    {
        std::vector<RTXMessage> out;
        for (const auto &m : messages)
            if (Kind(m) == kind && (track < 0 || MessageTrack(m) == track))
                out.push_back(m);
        return out;
    }
    std::vector<RTXMessage> messages;

private:
    void Handle(const RTXMessage &m)
    {
        if (Kind(m) == 65) {
            int track = int(m.word[0] & 0xFFFF);
            (void)storage.MorePlaylists((unsigned char)track, Batch(track).data(), 0);  // as in StartStream
        } else if (Kind(m) == 66) {
            int group = int(m.word[0]);
            (void)storage.MoreClusters((unsigned char)group, FreeBatch(group).data(), 0);  // as in StartStream
        }
        messages.push_back(m);
    }
    std::vector<Playlist> Batch(int track)
    {
        std::vector<Playlist> b(4);
        for (auto &e : b) {
            size_t &n = next[track];
            if (n < streams[track].size())
                e = streams[track][n];
            ++n;
        }
        return b;
    }
    std::vector<ClusterID> FreeBatch(int group)
    {
        std::vector<ClusterID> b(64);
        for (auto &c : b) {
            size_t &n = freeNext[group];
            if (n < free[group].size())
                c = free[group][n];
            ++n;
        }
        return b;
    }
    Storage &storage;
    Tovel &tovel;
    std::map<int, std::vector<Playlist>> streams;
    std::map<int, size_t> next;
    std::map<int, std::vector<ClusterID>> free;
    std::map<int, size_t> freeNext;
};

// The audio thread's view of one period: the bytes of both parts, part 0
// first (for playback in the order of the period).
inline std::vector<unsigned char> PeriodBytes(const AudioBufferMap &map)
{
    std::vector<unsigned char> out;
    for (int part = 0; part < 2; ++part)
        if (map.data[part] && map.bytes[part] > 0)
            out.insert(out.end(), map.data[part], map.data[part] + map.bytes[part]);
    return out;
}

// Waits until the storage thread has finished every queued transfer. The limit
// is generous: a full queue of 512 reads under the sanitizers on a loaded
// machine can take several seconds, and the wait ends as soon as it is done.
inline bool TransfersDone(Storage &storage)
{
    return WaitUntil([&] { return storage.OutstandingAccessCount() == 0; }, std::chrono::seconds(60));
}

}  // namespace morva::test
