// A scripted unit on the link hub for tests: it plays a slave that answers
// polls with a configured status, masks, meters and name, or a master that
// sends frames, and records every frame it hears. It joins an in-process
// hub as an endpoint or a hub served on a socket.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"
#include "sim/LinkHub.h"

namespace morva::test {

class ScriptedLinkPeer {
public:
    struct Slave {
        int id = 0;  // 0: plays no slave
        uint8_t status = 1;
        uint8_t flags = 1;
        std::array<uint32_t, 10> masks{};
        std::array<uint8_t, 48> meters{};
        std::string name;
        bool answer = true;
        // Polls of the unit left unanswered before it answers again.
        int skipPolls = 0;
    };
    struct Heard {
        linkcodec::Message message;
        std::chrono::steady_clock::time_point when;
    };

    explicit ScriptedLinkPeer(sim::LinkHub &hub) : hub(&hub)
    {
        StartSender();
        endpoint = hub.Join([this](uint8_t b) { Byte(b); });
    }
    explicit ScriptedLinkPeer(const std::string &socketPath)
    {
        StartSender();
        std::string error;
        connected = client.Connect(
            socketPath, [this](uint8_t b) { Byte(b); }, &error);
    }
    ~ScriptedLinkPeer()
    {
        if (hub)
            hub->Leave(endpoint);
        client.Close();
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        changed.notify_all();
        sender.join();
    }
    bool Connected() const { return hub || connected; }

    void PlaySlave(const Slave &slave)
    {
        std::lock_guard<std::mutex> hold(mutex);
        script = slave;
    }
    void Answer(bool on)
    {
        std::lock_guard<std::mutex> hold(mutex);
        script.answer = on;
    }
    void SkipPolls(int n)
    {
        std::lock_guard<std::mutex> hold(mutex);
        script.skipPolls = n;
    }
    // Sends a frame as this unit.
    void Send(const linkcodec::Message &m)
    {
        RovazUrizPacket p(m.dest, m.command);
        if (linkcodec::Encode(m, p) != err::NoError)
            return;
        SendRaw(p.Data(), p.PacketSize());
    }
    void SendRaw(const uint8_t *bytes, int n)
    {
        if (hub)
            hub->Write(endpoint, bytes, n);
        else
            client.Write(bytes, n);
    }
    std::vector<Heard> HeardFrames()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return heard;
    }
    // The frames heard with the command.
    std::vector<linkcodec::Message> Frames(uint8_t command)
    {
        std::vector<linkcodec::Message> out;
        for (auto &h : HeardFrames())
            if (h.message.command == command)
                out.push_back(h.message);
        return out;
    }
    int PollsAnswered()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return answered;
    }
    // Waits (real time) until `done` holds over what was heard.
    template <typename F>
    bool WaitFor(F done, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(heard); });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(mutex);
        heard.clear();
    }

private:
    void Byte(uint8_t b)
    {
        RovazUrizPacket::Step step = RovazUrizReceiveByte(packet, rephaser, b, nullptr);
        if (step != RovazUrizPacket::kComplete)
            return;
        linkcodec::Message m;
        const bool ok = linkcodec::Decode(packet, &m) == err::NoError;
        packet.Reset();
        packet.StreamCount(RovazUrizPacket::kFirstData);
        if (!ok)
            return;
        std::vector<uint8_t> reply;
        {
            std::lock_guard<std::mutex> hold(mutex);
            heard.push_back({m, std::chrono::steady_clock::now()});
            // A slave carries WAIT_FOR_SLAVES out at once and reports it
            // (status 5) in its next reply.
            if (m.command == 6 && (m.dest == 0 || m.dest == script.id))
                waited = true;
            if (m.command == 9 && script.id != 0 && m.dest == script.id && script.answer) {
                if (script.skipPolls > 0) {
                    --script.skipPolls;
                } else {
                    reply = StatusReply(uint8_t(m.value[0]), m.value[1] != 0);
                    ++answered;
                }
            }
        }
        // The reply leaves on the peer's own thread, as a unit's
        // transmitter would send it, never inside the line's delivery.
        if (!reply.empty()) {
            std::lock_guard<std::mutex> hold(mutex);
            outbox.push_back(std::move(reply));
        }
        changed.notify_all();
    }
    void StartSender()
    {
        sender = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [this] { return stopping || !outbox.empty(); });
                if (stopping)
                    return;
                std::vector<uint8_t> frame = std::move(outbox.front());
                outbox.erase(outbox.begin());
                lock.unlock();
                SendRaw(frame.data(), int(frame.size()));
                lock.lock();
            }
        });
    }
    std::vector<uint8_t> StatusReply(uint8_t sequence, bool meters)
    {
        linkcodec::Message r;
        r.dest = 0;
        r.command = 10;
        r.value[0] = sequence;
        r.value[1] = script.id;
        r.value[2] = waited ? 5 : script.status;
        waited = false;
        int flags = script.flags;
        if (!script.name.empty()) {
            flags |= linkcodec::kFlagName;
            r.text = script.name;
        }
        r.value[4] = flags;
        for (int i = 0; i < 10; ++i)
            r.value[size_t(6 + i)] = script.masks[size_t(i)];
        if (meters)
            r.raw.assign(script.meters.begin(), script.meters.end());
        RovazUrizPacket p(0, 10);
        if (linkcodec::Encode(r, p) != err::NoError)
            return {};
        return std::vector<uint8_t>(p.Data(), p.Data() + p.PacketSize());
    }

    sim::LinkHub *hub = nullptr;
    int endpoint = 0;
    sim::LinkHubClient client;
    bool connected = false;
    RovazUrizPacket packet{0, 0};
    RovazUrizRephaser rephaser;
    std::mutex mutex;
    std::condition_variable changed;
    Slave script;
    std::vector<Heard> heard;
    int answered = 0;
    bool waited = false;
    std::vector<std::vector<uint8_t>> outbox;
    bool stopping = false;
    std::thread sender;
};

}  // namespace morva::test
