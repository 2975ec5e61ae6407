// Several whole recorders linked on one simulated link hub, each its own
// process on its own unit home: the hub (linkhub) serves a Unix socket, and
// every unit (linkunit) joins it through `link_port = hub:<socket>` in its
// unit.conf and takes its commands from a named pipe. Unit 0 is meant as
// the master; the others get link IDs 1, 2, ... unless the test sets them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempHome.h"

namespace morva::test {

class LinkedUnits {
public:
    // Sanitizer builds on a loaded machine start slowly; every wait ends as
    // soon as its line appears.
    static constexpr int kStartMs = 90000;
    static constexpr int kCommandMs = 120000;

    LinkedUnits(const std::string &hubExe, const std::string &unitExe, int units)
    {
        socket_ = dir_ / "link.sock";
        hub_ = std::make_unique<ChildProcess>(std::vector<std::string>{hubExe, socket_});
        // The units join the hub; one started before it would serve its own.
        hubUp_ = hub_->WaitForOutput("linkhub: serving", kStartMs);
        for (int i = 0; hubUp_ && i < units; ++i) {
            auto u = std::make_unique<Unit>();
            u->home = std::make_unique<TempDir>("linkunit");
            {
                std::ofstream conf(*u->home / "unit.conf");
                conf << "card_clock = 4\nlink_port = hub:" << socket_ << "\nlink_lines = hub\n";
            }
            u->pipe = *u->home / "commands";
            ::mkfifo(u->pipe.c_str(), 0600);
            // Held open for reading and writing: the unit never sees the
            // pipe's end until the harness closes it.
            u->writer = ::open(u->pipe.c_str(), O_RDWR | O_CLOEXEC);
            // The child takes the first MORVA_ROOT of its environment, so the
            // test's own is replaced while the unit starts.
            const char *own = std::getenv("MORVA_ROOT");
            const std::string saved = own ? own : "";
            setenv("MORVA_ROOT", u->home->Path().c_str(), 1);
            u->process = std::make_unique<ChildProcess>(std::vector<std::string>{unitExe, u->pipe});
            if (own)
                setenv("MORVA_ROOT", saved.c_str(), 1);
            else
                unsetenv("MORVA_ROOT");
            units_.push_back(std::move(u));
        }
    }
    ~LinkedUnits()
    {
        // All quit at once: each unit's ordered quit runs beside the others'.
        for (auto &u : units_)
            Send(*u, "quit");
        for (auto &u : units_) {
            u->process->Wait(kStartMs);
            ::close(u->writer);
        }
        units_.clear();
        hub_->Signal(SIGTERM);
        hub_->Wait(10000);
    }
    LinkedUnits(const LinkedUnits &) = delete;
    LinkedUnits &operator=(const LinkedUnits &) = delete;

    // Waits until every unit is up and joined to the hub.
    bool Started()
    {
        if (!hubUp_)
            return false;
        for (auto &u : units_)
            if (!u->process->WaitForOutput("Scheduled NLX:NetworkLinkTransmitter", kStartMs) ||
                !u->process->WaitForOutput("MLNK: link port on hub", kStartMs) ||
                !u->process->WaitForOutput("linkunit: ready", kStartMs))
                return false;
        return true;
    }
    // Runs one command on a unit and answers what it printed after "->"
    // ("" when it did not answer in time).
    std::string Command(int unit, const std::string &command)
    {
        Unit &u = *units_.at(size_t(unit));
        Send(u, command);
        const std::string head = "linkunit[" + std::to_string(++u.commands) + "]: " + command + " -> ";
        if (!u.process->WaitForOutput(head, kCommandMs))
            return "";
        const std::string &out = u.process->Output();
        const size_t at = out.find(head) + head.size();
        return out.substr(at, out.find('\n', at) - at);
    }
    bool WaitFor(int unit, const std::string &needle, int ms = kCommandMs)
    {
        return units_.at(size_t(unit))->process->WaitForOutput(needle, ms);
    }
    const std::string &Output(int unit) const { return units_.at(size_t(unit))->process->Output(); }
    const std::string &Home(int unit) const { return units_.at(size_t(unit))->home->Path(); }
    int Count() const { return int(units_.size()); }

private:
    struct Unit {
        std::unique_ptr<TempDir> home;
        std::string pipe;
        int writer = -1;
        int commands = 0;
        std::unique_ptr<ChildProcess> process;
    };
    static void Send(Unit &u, const std::string &command)
    {
        const std::string line = command + "\n";
        if (u.writer >= 0)
            (void)!::write(u.writer, line.data(), line.size());
    }

    TempDir dir_{"linkhub"};
    std::string socket_;
    std::unique_ptr<ChildProcess> hub_;
    bool hubUp_ = false;
    std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace morva::test
