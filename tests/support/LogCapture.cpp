/*
 * Routes all printing into one list of pieces guarded by a mutex, so a test can read or search the
 * output while other threads still print.
 */
#include "support/LogCapture.h"

namespace morva::test {

class LogCapture::Device : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override { PutChar('\n'); }
    void PutString(const char *text) override
    {
        std::lock_guard<std::mutex> g(mutex);
        pieces.emplace_back(text ? text : "");
    }
    // Newline comes through here too, so its line break becomes a piece of its own.
    void PutChar(char c) override { PutString(std::string(1, c).c_str()); }
    void PrintStatus(int, int, const char *text) override { PutString(text); }
    mutable std::mutex mutex;
    std::vector<std::string> pieces;
};

// RTXDebug owns the device once installed; uninstalling deletes it.
LogCapture::LogCapture() : device_(new Device) { RTXDebug::DebugDevice(device_); }

LogCapture::~LogCapture()
{
    RTXDebug::DebugDevice(nullptr);  // deletes our device, back to the default
}

std::string LogCapture::Text() const
{
    std::lock_guard<std::mutex> g(device_->mutex);
    std::string all;
    for (auto &p : device_->pieces)
        all += p;
    return all;
}

// Searches each piece alone: for "ab", the pieces "a" and "b" count 0, and a single piece "abab"
// counts 1.
int LogCapture::Count(const std::string &needle) const
{
    std::lock_guard<std::mutex> g(device_->mutex);
    int n = 0;
    for (auto &p : device_->pieces)
        if (p.find(needle) != std::string::npos)
            ++n;
    return n;
}

}  // namespace morva::test
