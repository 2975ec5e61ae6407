// A process's link lines on the line channel of a hub served elsewhere:
// the events this process's units make go to the hub, and the events the
// hub brings from the other processes reach these lines. A frame from the
// hub that is not a valid line event is refused with a log line, and the
// channel is dropped (the lines then act for this process alone).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/LinkLines.h"

namespace sim {

class LinkLinesClient {
public:
    using Log = std::function<void(const std::string &)>;

    LinkLinesClient() = default;
    ~LinkLinesClient();
    LinkLinesClient(const LinkLinesClient &) = delete;
    LinkLinesClient &operator=(const LinkLinesClient &) = delete;

    // Connects `lines` to the line channel of the hub whose serial socket
    // is at `hubPath`; false with the reason. The lines must outlive the
    // connection (Close, or this object's end, ends it).
    bool Connect(const std::string &hubPath, LinkLines &lines, std::string *error, Log log = {});
    void Close();
    bool Connected() const { return fd >= 0; }

private:
    bool Send(const LinkLineEvent &event);

    int fd = -1;
    LinkLines *lines = nullptr;
    std::thread reader;
    std::mutex writeMutex;
};

}  // namespace sim
