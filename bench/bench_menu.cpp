// The menu tree and its pages: the build of the whole tree (33 lists, 297
// entries, the twelve groups), and the key-to-LCD latency of a menu page
// over the simulated panel's pseudo-terminal ("press DOWN", "release DOWN",
// then "lcd" until line 1 shows the next entry), p50 and p99, beside a bare
// pseudo-terminal echo round trip (one line out, the same line back) in the
// same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "dialog/DialogManager.h"
#include "menu/MenuDialog.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "settings/Options.h"
#include "shell/SimPanel.h"
#include "sim/TickDevice.h"

#include "Percentiles.h"

namespace {

using Clock = std::chrono::steady_clock;

MenuTreeSettings Full()
{
    MenuTreeSettings s;
    s.ioDebug = s.expert = s.allowEdits = s.games = s.clapper = 1;
    s.ftpServer = true;
    s.maxJogFactor = 4;
    return s;
}

void BM_MenuTreeBuild(benchmark::State &state)
{
    const MenuTreeSettings settings = Full();
    for (auto _ : state) {
        MenuTree tree(settings);
        benchmark::DoNotOptimize(tree.Root());
    }
}
BENCHMARK(BM_MenuTreeBuild)->Unit(benchmark::kMicrosecond);

// One side of a pseudo-terminal, read a line at a time.
class Lines {
public:
    explicit Lines(int descriptor) : fd(descriptor) {}
    void Write(const std::string &text) { (void)!write(fd, text.data(), text.size()); }
    std::string Read()
    {
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return {};
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            pending.append(buffer, size_t(n));
        }
    }
    // Line 1 of the LCD as the panel answers it.
    std::string LcdLine1()
    {
        Write("lcd\n");
        (void)Read();
        std::string second = Read();
        (void)Read();
        return second;
    }

private:
    int fd;
    std::string pending;
};

// DOWN then UP alternately over the root list, each waited for on the LCD.
std::vector<double> PanelLatencies(Lines &panel, int samples)
{
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
        const std::string before = panel.LcdLine1();
        const char *key = (i % 2) ? "UP" : "DOWN";
        const auto sent = Clock::now();
        panel.Write(std::string("press ") + key + "\n");
        (void)panel.Read();
        panel.Write(std::string("release ") + key + "\n");
        (void)panel.Read();
        for (int tries = 0; tries < 100000 && panel.LcdLine1() == before; ++tries) {
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    return us;
}

// A bare pseudo-terminal pair in raw mode; a thread echoes every line.
std::vector<double> EchoLatencies(int samples)
{
    int master = -1, slave = -1;
    std::vector<double> us;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return us;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::thread echo([slave] {
        Lines side(slave);
        for (;;) {
            const std::string line = side.Read();
            if (line.empty() || line == "quit")
                return;
            side.Write(line + "\n");
        }
    });
    Lines peer(master);
    for (int i = 0; i < samples; ++i) {
        const auto sent = Clock::now();
        peer.Write("press DOWN\n");
        (void)peer.Read();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    peer.Write("quit\n");
    echo.join();
    close(master);
    close(slave);
    return us;
}

void BM_MenuKeyToLcd(benchmark::State &state)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("morva-bench-menu-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::ofstream(home / "unit.conf") << "front_panel = pty\n";
    setenv("MORVA_ROOT", home.c_str(), 1);
    sim::TickDevice::Shared()->SetManual(false);
    benchkernel::Start();
    MORVA_buttonsFlag = 0;
    for (auto _ : state) {
        Display display(nullptr);
        MenuTree tree(Full());
        auto *manager = new DialogManager;
        manager->PushDialog(new MenuDialog(tree.Root(), 1, 0, 0));
        manager->StartTick();
        std::thread task([manager] { manager->ProcessDialog(); });
        MORVA_StartSimPanel();
        const int fd = open(MORVA_SimPanelPath().c_str(), O_RDWR | O_NOCTTY);
        Lines panel(fd);
        const Percentiles menu = Of(PanelLatencies(panel, 1000));
        const Percentiles bare = Of(EchoLatencies(1000));
        close(fd);
        MORVA_StopSimPanel();
        manager->StopFlag(1);
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);  // wakes the loop to see it
        task.join();
        delete manager;
        state.counters["menu_p50_us"] = menu.p50;
        state.counters["menu_p99_us"] = menu.p99;
        state.counters["echo_p50_us"] = bare.p50;
        state.counters["echo_p99_us"] = bare.p99;
        std::printf("\nmenu key to LCD over the panel pty  p50 %8.1f us  p99 %8.1f us\n", menu.p50, menu.p99);
        std::printf("  bare pty echo round trip          p50 %8.1f us  p99 %8.1f us\n\n", bare.p50, bare.p99);
    }
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_MenuKeyToLcd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
