/*
 * Joins a LinkLines to a hub's socket in both directions. A reader thread decodes incoming bytes
 * and passes each event to Receive, while the relay set on the lines encodes local events and
 * writes them from whichever thread made them. Close undoes both, and Connect calls it first, so
 * one object can be connected again.
 */
#include "sim/LinkLinesClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/LinkHub.h"

namespace sim {

LinkLinesClient::~LinkLinesClient() { Close(); }

bool LinkLinesClient::Connect(const std::string &hubPath, LinkLines &l, std::string *error, Log log)
{
    Close();
    const int s = LinkHubClient::Dial(LinkHub::LinesPath(hubPath), error);
    if (s < 0)
        return false;
    fd = s;
    lines = &l;
    reader = std::thread([this, s, log = std::move(log)] {
        LinkLineFrame decoder;
        uint8_t buffer[256];
        for (;;) {
            ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (!decoder.Feed(buffer, size_t(n), [&](const LinkLineEvent &e) { lines->Receive(e); })) {
                const std::string line =
                    "link lines: refused a frame from the hub: " + decoder.Error() + "; the line channel is closed";
                if (log)
                    log(line);
                else
                    std::fprintf(stderr, "%s\n", line.c_str());
                ::shutdown(s, SHUT_RDWR);
                break;
            }
        }
    });
    l.SetRelay([this](const LinkLineEvent &e) { Send(e); });
    return true;
}

bool LinkLinesClient::Send(const LinkLineEvent &event)
{
    const auto frame = LinkLineFrame::Encode(event);
    // Held for the whole frame, since a partial send could otherwise let another thread's bytes
    // into the middle.
    std::lock_guard<std::mutex> hold(writeMutex);
    size_t done = 0;
    while (fd >= 0 && done < frame.size()) {
        // Without MSG_NOSIGNAL a hub that has gone away would raise SIGPIPE instead of returning
        // an error.
        ssize_t w = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return done == frame.size();
}

void LinkLinesClient::Close()
{
    if (lines)
        lines->SetRelay({});
    // The shutdown ends the reader's blocking recv so the join can finish. The descriptor is
    // closed only after that, or its number could be reused while the reader still holds it.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (reader.joinable())
        reader.join();
    std::lock_guard<std::mutex> hold(writeMutex);
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    lines = nullptr;
}

}  // namespace sim
