#include "sim/RemotePanel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now();
    uint8_t buffer[4096];
    for (;;) {
        bool on = false;
        {
            std::lock_guard<std::mutex> g(lock);
            if (stopping)
                return;
            on = reading;
        }
        pollfd fds[2] = {{on ? master : -1, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, 200) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        // Paced: about 11 ms of the line at a time.
        const size_t want = pace == Pace::Line ? 64 : sizeof buffer;
        const ssize_t n = read(master, buffer, want);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // The recorder closed its side: wait for it to open it again.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            decoder.Feed(buffer, size_t(n));
            if (recording && record.size() + size_t(n) <= kRecordLimit)
                record.insert(record.end(), buffer, buffer + n);
        }
        changed.notify_all();
        if (pace == Pace::Line) {
            // The line's budget runs on from where it was, so a late wake-up
            // is made up by the next reads and the panel keeps up with a
            // writer at the same rate; after a pause of more than 50 ms the
            // budget starts afresh rather than allowing a burst.
            const Clock::time_point now = Clock::now();
            if (due < now - std::chrono::milliseconds(50))
                due = now;
            due += std::chrono::microseconds(n * 1'000'000 / kLineBytesPerSecond);
            std::this_thread::sleep_until(due);
        }
    }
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

bool RemotePanel::WaitFor(const std::function<bool(const RemoteBusDecoder &)> &test, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return test(decoder); });
}

}  // namespace sim
