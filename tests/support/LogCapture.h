// Installs a debug device that keeps every line printed while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "rtx/RTXDebug.h"

namespace morva::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    // Everything printed so far, in order.
    std::string Text() const;
    // How many printed pieces contain `needle`.
    int Count(const std::string &needle) const;

private:
    class Device;
    Device *device_;
};

}  // namespace morva::test
