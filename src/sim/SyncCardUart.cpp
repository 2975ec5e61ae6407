#include "sim/SyncCardUart.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {

namespace {
struct Ring {
    uint16_t entries[SyncCardUart::kRingSize] = {};
    int head = 0, tail = 0, count = 0;
    int pauseLevel = 0, resumeLevel = 0;
    void Reset()
    {
        head = tail = count = 0;
        pauseLevel = 992;
        resumeLevel = 960;
    }
    void Add(uint16_t w)
    {
        if (count >= SyncCardUart::kRingSize) {
            entries[(tail + SyncCardUart::kRingSize - 1) % SyncCardUart::kRingSize] = SyncCardUart::kOverflow;
            return;
        }
        entries[tail] = w;
        tail = (tail + 1) % SyncCardUart::kRingSize;
        ++count;
    }
    uint16_t Get()
    {
        if (count == 0)
            return 0;
        uint16_t w = entries[head];
        head = (head + 1) % SyncCardUart::kRingSize;
        --count;
        return w;
    }
};
}  // namespace

struct SyncCardUart::Impl {
    mutable std::mutex mutex;
    std::condition_variable cond;
    Ring receive, transmit;
    uint16_t flow = 0, debug = 0;
    bool rts = false;
    long bps = 1200;
    int bitsPerByte = 10;
    bool loopBack = false;
    bool lineBusy = false;
    bool lineStarted = false;
    int breaks = 0;
    int errorsLeft = 0;
    uint16_t errorKind = 0;
    std::function<void(uint8_t)> peer;
    int ptyMaster = -1;
    int ptySlave = -1;  // kept open so the line is not hung up between users
    int wakeFd = -1;
    std::thread bridge;

    // Drains the transmit ring at the line rate, for the life of the process.
    void LineLoop()
    {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return transmit.count > 0; });
            auto byteTime = std::chrono::nanoseconds(int64_t(1e9) * bitsPerByte / (bps > 0 ? bps : 1200));
            auto now = clock::now();
            if (next < now)
                next = now;
            next += byteTime;
            lineBusy = true;
            uint8_t byte = uint8_t(transmit.Get());
            cond.notify_all();
            lock.unlock();
            std::this_thread::sleep_until(next);
            lock.lock();
            Deliver(byte, lock);
            lineBusy = false;
            cond.notify_all();
        }
    }

    void Deliver(uint8_t byte, std::unique_lock<std::mutex> &lock)
    {
        if (loopBack) {
            AddReceived(byte, 0);
            return;
        }
        if (ptyMaster >= 0) {
            [[maybe_unused]] ssize_t n = write(ptyMaster, &byte, 1);
            return;
        }
        if (peer) {
            auto fn = peer;
            lock.unlock();
            fn(byte);
            lock.lock();
        }
    }

    void AddReceived(uint8_t byte, uint16_t error)
    {
        if (error == 0 && errorsLeft > 0) {
            --errorsLeft;
            error = errorKind;
        }
        receive.Add(uint16_t((error ? error : 0x0100) | byte));
        cond.notify_all();
    }

    void BridgeLoop(int master, int wake)
    {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents & POLLIN)
                return;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                uint8_t buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) {
                    // The far end is not open (yet): wait a little.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                std::lock_guard<std::mutex> g(mutex);
                for (ssize_t i = 0; i < n; ++i)
                    AddReceived(buf[i], 0);
            }
        }
    }
};

SyncCardUart &SyncCardUart::Uart(int index)
{
    static SyncCardUart *uarts = new SyncCardUart[kUarts];
    return uarts[(index < 0 || index >= kUarts) ? 0 : index];
}

SyncCardUart::SyncCardUart() : impl_(std::make_unique<Impl>()) {}

SyncCardUart::~SyncCardUart() { CloseBridge(); }

void SyncCardUart::Reset()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->receive.Reset();
    impl_->transmit.Reset();
    impl_->errorsLeft = 0;
}

void SyncCardUart::Configure(long bps, int dataBits, int parity, int stopBits, bool loopBack)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->bps = bps;
    impl_->bitsPerByte = 1 + dataBits + (parity ? 1 : 0) + stopBits;
    impl_->loopBack = loopBack;
}

long SyncCardUart::BitsPerSecond() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->bps;
}

int SyncCardUart::ReceiveCount() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->receive.count; }
int SyncCardUart::TransmitCount() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->transmit.count; }
int SyncCardUart::PauseLevel() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->receive.pauseLevel; }
int SyncCardUart::ResumeLevel() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->receive.resumeLevel; }

void SyncCardUart::ReceiverAdd(uint16_t word)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->receive.Add(word);
}

uint16_t SyncCardUart::ReceiverGet()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->receive.Get();
}

void SyncCardUart::TransmitterAdd(uint16_t byte)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->transmit.Add(byte);
    impl_->flow |= 0x80;  // transmit activity
}

uint16_t SyncCardUart::TransmitterGet()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    uint16_t w = impl_->transmit.Get();
    impl_->cond.notify_all();
    return w;
}

uint16_t SyncCardUart::Flow() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->flow; }
void SyncCardUart::Flow(uint16_t f) { std::lock_guard<std::mutex> g(impl_->mutex); impl_->flow = f; }
uint16_t SyncCardUart::Debug() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->debug; }
void SyncCardUart::Debug(uint16_t d) { std::lock_guard<std::mutex> g(impl_->mutex); impl_->debug = d; }
bool SyncCardUart::Rts() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->rts; }
void SyncCardUart::Rts(bool on) { std::lock_guard<std::mutex> g(impl_->mutex); impl_->rts = on; }

void SyncCardUart::EnableTransmit()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    if (!impl_->lineStarted) {
        impl_->lineStarted = true;
        std::thread([impl = impl_.get()] { impl->LineLoop(); }).detach();
    }
    impl_->cond.notify_all();
}

bool SyncCardUart::TransmitIdle() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->transmit.count == 0 && !impl_->lineBusy;
}

void SyncCardUart::SendBreak(int microseconds)
{
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(microseconds, 1'000'000)));
    std::lock_guard<std::mutex> g(impl_->mutex);
    ++impl_->breaks;
}

int SyncCardUart::BreaksSent() const { std::lock_guard<std::mutex> g(impl_->mutex); return impl_->breaks; }

void SyncCardUart::SetPeer(std::function<void(uint8_t)> peer)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->peer = std::move(peer);
}

void SyncCardUart::PeerSend(uint8_t byte, uint16_t error)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->AddReceived(byte, error);
}

void SyncCardUart::InjectErrors(int n, uint16_t error)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->errorsLeft = n;
    impl_->errorKind = error;
}

std::string SyncCardUart::BridgeToPty()
{
    CloseBridge();
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return "";
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->ptyMaster = master;
    impl_->ptySlave = slave;
    impl_->wakeFd = wake;
    impl_->bridge = std::thread([impl = impl_.get(), master, wake] { impl->BridgeLoop(master, wake); });
    return name;
}

void SyncCardUart::CloseBridge()
{
    std::thread bridge;
    int master, slave, wake;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        bridge = std::move(impl_->bridge);
        master = impl_->ptyMaster;
        slave = impl_->ptySlave;
        wake = impl_->wakeFd;
        impl_->ptyMaster = impl_->ptySlave = impl_->wakeFd = -1;
    }
    if (wake >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    }
    if (bridge.joinable())
        bridge.join();
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
    if (wake >= 0)
        close(wake);
}

}  // namespace sim
