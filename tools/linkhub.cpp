// linkhub: serves the multi-unit link's shared line on a Unix socket, so
// that several morva processes (each with `link_port = hub:<path>` in its
// unit.conf) and test peers hear each other as units on one link cable.
//
//   linkhub [--paced | --fast | --pace N] [--slave ID]... [--quiet] <socket path>
//
// Each --slave ID puts a scripted slave with that unit ID (1 to 7) on the
// line: it answers every poll of its ID with an idle status, so a master
// made active without the scan (MORVA_LINK_TEST_SLAVES) has someone to
// poll. SIGUSR1 silences the highest scripted slave, SIGUSR2 brings it back.
//
// Beside the serial line it carries the link's hardware lines (the reset
// line's holds and pulses, for units with `link_lines = hub`) on a second
// socket, <socket path>.lines; a broken line frame from a unit is refused
// with a "linkhub: link hub: refused a line frame ..." line.
//
// --pace N carries N bytes a second (the link's 3840 by default when pacing
// is asked for; --fast 5600); without either the line is unpaced. Runs
// until interrupted; every 10 s it prints the bytes carried.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <chrono>
#include <memory>
#include <vector>

#include "sim/LinkHub.h"
#include "support/ScriptedLinkPeer.h"

namespace {
volatile std::sig_atomic_t stopFlag = 0;
volatile std::sig_atomic_t silence = 0;
void OnSignal(int) { stopFlag = 1; }
void OnSilence(int) { silence = 1; }
void OnAnswer(int) { silence = 2; }
}  // namespace

int main(int argc, char **argv)
{
    long pace = 0;
    bool quiet = false;
    std::string path;
    std::vector<int> slaves;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fast")
            pace = sim::LinkHub::kFastLineRate;
        else if (a == "--paced")
            pace = sim::LinkHub::kLineRate;
        else if (a == "--pace" && i + 1 < argc)
            pace = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--slave" && i + 1 < argc) {
            const long id = std::strtol(argv[++i], nullptr, 10);
            if (id < 1 || id > 7) {
                std::fprintf(stderr, "linkhub: slave ID %ld is not 1 to 7\n", id);
                return 2;
            }
            slaves.push_back(int(id));
        } else if (a == "--quiet")
            quiet = true;
        else if (!a.empty() && a[0] != '-')
            path = a;
        else {
            std::fprintf(stderr, "linkhub: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (path.empty() || pace < 0) {
        std::fprintf(stderr, "usage: linkhub [--paced | --fast | --pace N] [--slave ID]... [--quiet] <socket path>\n");
        return 2;
    }
    sim::LinkHub hub;
    hub.Pace(pace);
    hub.SetLog([](const std::string &line) {
        std::printf("linkhub: %s\n", line.c_str());
        std::fflush(stdout);
    });
    std::string error;
    if (!hub.Listen(path, &error)) {
        std::fprintf(stderr, "linkhub: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<morva::test::ScriptedLinkPeer>> peers;
    for (int id : slaves) {
        auto peer = std::make_unique<morva::test::ScriptedLinkPeer>(hub);
        morva::test::ScriptedLinkPeer::Slave script;
        script.id = id;
        peer->PlaySlave(script);
        peers.push_back(std::move(peer));
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGUSR1, OnSilence);
    std::signal(SIGUSR2, OnAnswer);
    if (!quiet)
        std::printf("linkhub: serving %s\n", path.c_str());
    std::fflush(stdout);
    int seconds = 0;
    while (!stopFlag) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (silence && !peers.empty()) {
            peers.back()->Answer(silence == 2);
            if (!quiet)
                std::printf("linkhub: slave %d %s\n", slaves.back(), silence == 2 ? "answers" : "silent");
            std::fflush(stdout);
            silence = 0;
        }
        if (!quiet && ++seconds % 100 == 0) {
            std::printf("linkhub: %ld bytes carried, %ld line events\n", hub.BytesCarried(), hub.LineEventsCarried());
            std::fflush(stdout);
        }
    }
    peers.clear();
    hub.Close();
    return 0;
}
