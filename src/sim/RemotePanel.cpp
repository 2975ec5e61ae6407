#include "sim/RemotePanel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/RawPty.h"

namespace sim {

namespace {
// The most kept of a recording: enough for any test's frames, bounded so a
// forgotten recording cannot eat the memory.
constexpr size_t kRecordLimit = 1 << 20;
}  // namespace

RemotePanel::~RemotePanel() { Stop(); }

bool RemotePanel::Start(Pace how, std::string *error)
{
    if (master >= 0)
        return true;
    std::string name;
    if (!OpenRawPty(&master, &slave, &name, error)) {
        Stop();
        return false;
    }
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        Stop();
        return false;
    }
    pace = how;
    path = name;
    {
        std::lock_guard<std::mutex> g(lock);
        stopping = false;
    }
    reader = std::thread([this] { Read(); });
    return true;
}

void RemotePanel::Stop()
{
    if (reader.joinable()) {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        Wake();
        reader.join();
    }
    for (int *fd : {&master, &slave, &wake[0], &wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    path.clear();
}

void RemotePanel::Wake()
{
    if (wake[1] >= 0) {
        const char c = 0;
        (void)!write(wake[1], &c, 1);
    }
}

void RemotePanel::Reading(bool on)
{
    {
        std::lock_guard<std::mutex> g(lock);
        reading = on;
    }
    Wake();
}

void RemotePanel::Record(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    recording = on;
    if (!on)
        record.clear();
}

std::vector<uint8_t> RemotePanel::Recorded() const
{
    std::lock_guard<std::mutex> g(lock);
    return record;
}

void RemotePanel::Read()
{
    // Named for a look at the program's threads (top, /proc); a kernel
    // thread name holds 15 characters.
    pthread_setname_np(pthread_self(), "SIM:RemotePanel");
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now();
    uint8_t buffer[4096];
    std::vector<uint8_t> replies;
    Clock::time_point until;
    for (;;) {
        const ReaderLook look = Look(&until);
        if (look.stop)
            return;
        const bool paced = pace == Pace::Line;
        // Polls held from the last read: answered when the frame's last
        // poll is due on the line, or earlier on a change of the panel's
        // input. Meanwhile the reader takes nothing more from the line, so
        // every reply leaves in the order of its poll.
        if (look.holding) {
            WaitForHeldPolls(until);
            Answer(false, replies);
            continue;
        }
        if (paced && look.on && WaitForLine(due))
            continue;
        Clock::time_point polled;
        ssize_t n = 0;
        const LineRead got = ReadLine(look.on, paced, buffer, sizeof buffer, &polled, &n);
        if (got == LineRead::Stop)
            return;
        if (got == LineRead::Again)
            continue;
        const Clock::time_point start = PlaceOnLine(paced, polled, n, &due);
        // Not paced, every poll of the read is answered now.
        if (DecodeRead(buffer, n, start, paced))
            Answer(!paced, replies);
    }
}

RemotePanel::ReaderLook RemotePanel::Look(std::chrono::steady_clock::time_point *until)
{
    // One look under the lock a wake-up: the stop, the reading switch
    // and the polls held.
    std::lock_guard<std::mutex> g(lock);
    ReaderLook look;
    if (stopping) {
        look.stop = true;
        return look;
    }
    look.on = reading;
    look.holding = !held.empty();
    if (look.holding)
        *until = held.back().due;
    return look;
}

void RemotePanel::DrainWake()
{
    char drain[64];
    while (read(wake[0], drain, sizeof drain) > 0) {
    }
}

void RemotePanel::WaitForHeldPolls(std::chrono::steady_clock::time_point until)
{
    using Clock = std::chrono::steady_clock;
    const Clock::duration left = until - Clock::now();
    if (left > Clock::duration::zero()) {
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        pollfd wakeFd{wake[0], POLLIN, 0};
        if (ppoll(&wakeFd, 1, &timeout, nullptr) > 0 && (wakeFd.revents & POLLIN))
            DrainWake();
    }
}

bool RemotePanel::WaitForLine(std::chrono::steady_clock::time_point due)
{
    // Paced, the reader keeps at most kPacedLeadUs of the line ahead of
    // now: a writer faster than the line waits for the line here, as
    // behind a real one, while a writer that keeps the line's pace
    // itself never makes the reader sleep for it.
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (due - now > std::chrono::microseconds(kPacedLeadUs)) {
        std::this_thread::sleep_until(due - std::chrono::microseconds(kPacedLeadUs));
        return true;
    }
    return false;
}

RemotePanel::LineRead RemotePanel::ReadLine(bool on, bool paced, uint8_t *buffer, size_t size,
                                            std::chrono::steady_clock::time_point *polled, ssize_t *n)
{
    pollfd fds[2] = {{on ? master : -1, POLLIN, 0}, {wake[0], POLLIN, 0}};
    *polled = std::chrono::steady_clock::now();
    if (poll(fds, 2, 200) < 0) {
        if (errno == EINTR)
            return LineRead::Again;
        return LineRead::Stop;
    }
    if (fds[1].revents & POLLIN) {
        DrainWake();
        return LineRead::Again;
    }
    if (!(fds[0].revents & POLLIN))
        return LineRead::Again;
    // Whatever the writer has handed over, up to the paced read's most:
    // a whole frame's write is taken in one wake-up.
    const size_t want = paced ? kPacedReadBytes : size;
    *n = read(master, buffer, want);
    if (*n <= 0) {
        if (*n < 0 && (errno == EINTR || errno == EAGAIN))
            return LineRead::Again;
        // The recorder closed its side: wait for it to open it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return LineRead::Again;
    }
    return LineRead::Got;
}

std::chrono::steady_clock::time_point RemotePanel::PlaceOnLine(bool paced, std::chrono::steady_clock::time_point polled,
                                                               ssize_t n, std::chrono::steady_clock::time_point *due)
{
    // Paced, the bytes take their places on the line one after the
    // other from where the line's budget stands. Bytes the reader had
    // to wait for start no earlier than their arrival, so a silent line
    // (the transmitter's pause) is never made up by a burst after it;
    // and after a falling behind of more than 50 ms the budget starts
    // afresh.
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    if (paced) {
        const Clock::time_point now = start;
        const bool waited = now - polled > std::chrono::milliseconds(1);
        if ((waited && *due < now) || *due < now - std::chrono::milliseconds(50))
            *due = now;
        start = *due;
        *due += std::chrono::microseconds(n * 1'000'000 / kLineBytesPerSecond);
    }
    return start;
}

bool RemotePanel::DecodeRead(const uint8_t *buffer, ssize_t n, std::chrono::steady_clock::time_point start, bool paced)
{
    using Clock = std::chrono::steady_clock;
    // The frame is decoded at once; its polls wait for their answers,
    // each with the moment its byte reaches the panel on the line.
    bool due = !paced;
    {
        std::lock_guard<std::mutex> g(lock);
        for (ssize_t i = 0; i < n; ++i) {
            decoder.Feed(buffer[i]);
            if (recording && record.size() < kRecordLimit)
                record.push_back(buffer[i]);
            if (buffer[i] == RemoteBusDecoder::kFrontPanelPoll || buffer[i] == RemoteBusDecoder::kRemoteUnitPoll) {
                ++pollsRead;
                held.push_back(
                    {buffer[i], start + std::chrono::nanoseconds((i + 1) * 1'000'000'000LL / kLineBytesPerSecond)});
            }
        }
        // Paced, a frame read as it is written has no poll due yet:
        // the answer waits for the held wait, with no second look.
        if (!held.empty() && (held.front().due <= Clock::now() || inputChanged))
            due = true;
    }
    changed.notify_all();
    return due;
}

void RemotePanel::Answer(bool all, std::vector<uint8_t> &replies)
{
    using Clock = std::chrono::steady_clock;
    // The polls whose byte has reached the panel on the line are answered,
    // in order, and their replies leave in one write: the recorder's
    // receiver wakes once for them rather than once per reply. After a
    // change of the panel's input also the poll now coming down the line
    // is answered, so a key goes out in the reply to the next poll.
    std::unique_lock<std::mutex> g(lock);
    const Clock::time_point now = Clock::now();
    size_t count = 0;
    if (all || (!held.empty() && held.back().due <= now))
        count = held.size();
    else
        while (count < held.size() && held[count].due <= now)
            ++count;
    if (inputChanged && count < held.size())
        ++count;
    inputChanged = false;
    if (count == 0)
        return;
    const bool silent = now < silentUntil;
    replies.clear();
    int answered[RemoteBusResponder::kDevices] = {0, 0};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t poll = held[i].poll;
        if (silent)
            continue;
        // Built in place, one after the other, in the one buffer.
        if (responder.AppendReply(poll, replies) == 0)
            continue;
        const int d = poll == RemoteBusDecoder::kFrontPanelPoll ? 0 : 1;
        ++built[d];
        ++answered[d];
    }
    held.erase(held.begin(), held.begin() + std::ptrdiff_t(count));
    g.unlock();
    // The replies go out on the return line. When the recorder does not
    // read them and its input buffer is full, the rest is lost, as on a
    // wire nobody listens to.
    size_t at = 0;
    while (at < replies.size()) {
        const ssize_t w = write(master, replies.data() + at, replies.size() - at);
        if (w > 0)
            at += size_t(w);
        else if (!(w < 0 && errno == EINTR))
            break;
    }
    g.lock();
    for (int d = 0; d < RemoteBusResponder::kDevices; ++d)
        sent[d] += answered[d];
    g.unlock();
    changed.notify_all();
}

void RemotePanel::InputChanged()
{
    // Called under the lock. The reader holding a frame's polls is woken to
    // answer the next one; otherwise the next frame's first poll carries the
    // change at once.
    inputChanged = true;
    if (!held.empty())
        Wake();
}

long RemotePanel::Held() const
{
    std::lock_guard<std::mutex> g(lock);
    return long(held.size());
}

RemoteBusState RemotePanel::State() const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.State();
}

RemoteBusFaults RemotePanel::Faults() const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.Faults();
}

long RemotePanel::Bytes() const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.Bytes();
}

long RemotePanel::Blocks(uint8_t systemByte) const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.Blocks(systemByte);
}

long RemotePanel::Polls(uint8_t address) const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.Polls(address);
}

int RemotePanel::FewestAfterPoll(uint8_t address) const
{
    std::lock_guard<std::mutex> g(lock);
    return decoder.FewestAfterPoll(address);
}

std::string RemotePanel::LcdLine(int line) const
{
    if (line < 0 || line > 1)
        return std::string(16, ' ');
    std::lock_guard<std::mutex> g(lock);
    const RemoteBusState &s = decoder.State();
    std::string text(16, ' ');
    for (int i = 0; i < 16; ++i) {
        const char c = s.lcd[line * 16 + i];
        text[size_t(i)] = c == 0x7F ? s.lcdUnder[line * 16 + i] : c;
    }
    return text;
}

bool RemotePanel::SetKey(Device device, int byte, int bit, bool down, int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    if (!responder.Key(device, byte, bit, down))
        return false;
    InputChanged();
    // The next reply built carries the change; replies go out in order.
    const long target = built[device] + 1;
    return WaitWhilePolled(g, timeoutMs, [&] { return sent[device] >= target; });
}

bool RemotePanel::WaitWhilePolled(std::unique_lock<std::mutex> &g, int timeoutMs,
                                  const std::function<bool()> &done) const
{
    // On a loaded host the reply carrying a change can come later than one
    // window although the bus polls all along (the recorder's transmitter
    // or this reader waiting for a processor): the wait goes on while polls
    // come. A bus that stopped polling fails within one window.
    constexpr int kWindows = 8;
    for (int window = 0; window < kWindows; ++window) {
        const long polls = pollsRead;
        if (changed.wait_for(g, std::chrono::milliseconds(timeoutMs), done))
            return true;
        if (pollsRead == polls)
            return false;
    }
    return false;
}

bool RemotePanel::Press(Device device, int byte, int bit, int timeoutMs)
{
    return SetKey(device, byte, bit, true, timeoutMs);
}

bool RemotePanel::Release(Device device, int byte, int bit, int timeoutMs)
{
    return SetKey(device, byte, bit, false, timeoutMs);
}

void RemotePanel::Locator(KeyLocator locator)
{
    std::lock_guard<std::mutex> g(lock);
    keyLocator = std::move(locator);
}

bool RemotePanel::KeyByCode(unsigned code, bool down, int timeoutMs)
{
    KeyLocator locate;
    RemoteBusResponder::Model model;
    {
        std::lock_guard<std::mutex> g(lock);
        locate = keyLocator;
        model = responder.RemoteModel();
    }
    Device device;
    int byte = 0, bit = 0;
    if (!locate || !locate(code, model, &device, &byte, &bit))
        return false;
    return SetKey(device, byte, bit, down, timeoutMs);
}

bool RemotePanel::PressKey(unsigned code, int timeoutMs) { return KeyByCode(code, true, timeoutMs); }

bool RemotePanel::ReleaseKey(unsigned code, int timeoutMs) { return KeyByCode(code, false, timeoutMs); }

bool RemotePanel::TurnWheel(int counts, int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    responder.Wheel(counts);
    InputChanged();
    return WaitWhilePolled(g, timeoutMs, [&] { return responder.PendingWheel() == 0; });
}

void RemotePanel::RemoteModel(RemoteBusResponder::Model model)
{
    std::lock_guard<std::mutex> g(lock);
    responder.RemoteModel(model);
    InputChanged();
}

RemoteBusResponder::Model RemotePanel::RemoteModel() const
{
    std::lock_guard<std::mutex> g(lock);
    return responder.RemoteModel();
}

void RemotePanel::FrontPanelPresent(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    responder.FrontPanelPresent(on);
    InputChanged();
}

void RemotePanel::NextFault(Device device, RemoteBusResponder::Fault fault)
{
    std::lock_guard<std::mutex> g(lock);
    responder.NextFault(device, fault);
}

void RemotePanel::Silence(int ms)
{
    std::lock_guard<std::mutex> g(lock);
    silentUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

long RemotePanel::Replies(Device device) const
{
    std::lock_guard<std::mutex> g(lock);
    return sent[device];
}

bool RemotePanel::WaitReplies(Device device, long count, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(lock);
    const long target = sent[device] + count;
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return sent[device] >= target; });
}

void RemotePanel::Lights(LightLocator locator)
{
    std::lock_guard<std::mutex> g(lock);
    lightLocator = std::move(locator);
}

bool RemotePanel::Decoded(const RemoteBusState &s, LightDevice device, int light)
{
    const int size = device == FrontPanelLights || device == FrontPanel2Lights ? 6
                     : device == RemoteUnitLights                              ? s.remoteLightCount
                                                                               : 16;
    return light >= 0 && light / 7 < size;
}

int RemotePanel::LightOf(const RemoteBusState &s, LightDevice device, int light)
{
    const uint8_t *bytes = nullptr;
    int size = 0;
    switch (device) {
    case FrontPanelLights:
        bytes = s.frontPanel;
        size = 6;
        break;
    case RemoteUnitLights:
        bytes = s.remoteLights;
        size = s.remoteLightCount;
        break;
    case MeterBridgeLights:
        bytes = s.bridge;
        size = 16;
        break;
    case FrontPanel2Lights:
        bytes = s.frontPanel2;
        size = 6;
        break;
    case MeterBridge2Lights:
        bytes = s.bridge2;
        size = 16;
        break;
    }
    if (!bytes || light < 0 || light / 7 >= size)
        return 0;
    return (bytes[light / 7] >> (light % 7)) & 1 ? 0 : 1;
}

int RemotePanel::KeyLit(unsigned code, LightDevice device) const
{
    std::lock_guard<std::mutex> g(lock);
    if (!lightLocator)
        return -1;
    const RemoteBusState &s = decoder.State();
    const int light = lightLocator(device, s.remoteLightCount != 9, code);
    if (light < 0 || !Decoded(s, device, light))
        return -1;
    return LightOf(s, device, light);
}

bool RemotePanel::WaitFor(const std::function<bool(const RemoteBusDecoder &)> &test, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return test(decoder); });
}

}  // namespace sim
