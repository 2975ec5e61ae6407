#include "shell/SimPanel.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "platform/UnitConfig.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"
#include "shell/MorvaApp.h"
#include "shell/SimRemoteBus.h"
#include "sim/FrontPanel.h"
#include "sim/RemotePanel.h"

namespace {

std::unique_ptr<sim::FrontPanelPty> gPanel;
std::atomic<unsigned> gWheelCount{0};
// Set before the panel's reader starts and cleared after it stopped.
SimPanelPoster gPost;

// A key name as the key table has it, or in upper case.
int KeyOfName(std::string_view name)
{
    std::string text(name);
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t code = Buttons::ButtonValue(text.c_str());
        if (code != 0 || text == Buttons::Name(0))
            return int(code);
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return -1;
}

// An LCD line as the peer reads it: exactly 16 characters between bars,
// every byte that is not printable ASCII shown as '?'.
std::string LcdLine(const std::string &line)
{
    std::string shown;
    for (char c : line)
        shown += (c >= 32 && c < 127) ? c : '?';
    return "|" + shown + "|";
}

std::string LcdAnswer()
{
    Display *display = theDisplay;
    if (!display)
        return "ERR no display\n";
    LCD::Snapshot s = display->Lcd()->Take();
    // With a simulated remote bus the text is what the panel decoded from
    // the bus; the cursor's place is not on the bus (only its blinking
    // glyph), so it is the LCD's own.
    if (sim::RemotePanel *panel = MORVA_SimRemotePanel(0)) {
        s.line[0] = panel->LcdLine(0);
        s.line[1] = panel->LcdLine(1);
    }
    char cursor[64];
    std::snprintf(cursor, sizeof cursor, "CURSOR %d %d %s\n", s.cursorX, s.cursorY, s.cursorOn ? "on" : "off");
    return "LCD 0 " + LcdLine(s.line[0]) + "\nLCD 1 " + LcdLine(s.line[1]) + "\n" + cursor;
}

std::string LightsAnswer()
{
    Display *display = theDisplay;
    if (!display)
        return "ERR no display\n";
    std::string answer = "LIGHTS";
    for (unsigned code : display->Led()->LitKeys())
        answer += " " + std::to_string(code);
    return answer + "\n";
}

std::string Queue(const MorvaEvent &event, int limit)
{
    DialogManager *manager = theDialogManager;
    if (!manager)
        return "ERR the dialogs are not running\n";
    if (Controller *controller = theController)
        controller->ResetIdle();
    return manager->QueueEvent(event, limit) ? "OK\n" : "DROPPED\n";
}

// A key through the simulated remote bus: the panel's reply carries it to
// the bus's receiver, which queues it. Keys on neither bus device (and
// every key without a simulated bus) are queued here.
std::string Key(unsigned key, bool press)
{
    if (sim::RemotePanel *panel = MORVA_SimRemotePanel(0)) {
        sim::RemotePanel::Device device;
        int byte = 0, bit = 0;
        if (MORVA_RemoteBusKeyPlace(key, panel->RemoteModel(), &device, &byte, &bit)) {
            const bool sent = press ? panel->Press(device, byte, bit) : panel->Release(device, byte, bit);
            return sent ? "OK\n" : "ERR the remote bus does not poll\n";
        }
    }
    return Queue(MorvaEvent(press ? DialogManager::kPress : DialogManager::kRelease, key, 0, 0), 0);
}

// The network remote's disk command, to the application's loop as the
// remote's link posts it.
std::string NetRemote(unsigned command)
{
    if (!gPost)
        return "ERR no application loop to post to\n";
    if (!theDialogManager)
        return "ERR the dialogs are not running\n";
    platform::Message message(MorvaApp::kNetworkRemoteCommand);
    message.AddInt32("command", int32_t(command));
    gPost(message);
    return "OK\n";
}

std::string Answer(const sim::PanelRequest &r)
{
    switch (r.kind) {
    case sim::PanelRequest::Press: return Key(r.key, true);
    case sim::PanelRequest::Release: return Key(r.key, false);
    case sim::PanelRequest::PressAt:
    case sim::PanelRequest::ReleaseAt: {
        sim::RemotePanel *panel = MORVA_SimRemotePanel(0);
        if (!panel)
            return "ERR no simulated remote bus\n";
        const sim::RemotePanel::Device device =
            r.device == 0 ? sim::RemoteBusResponder::FrontPanel : sim::RemoteBusResponder::RemoteUnit;
        const bool down = r.kind == sim::PanelRequest::PressAt;
        const bool sent = down ? panel->Press(device, r.byte, r.bit) : panel->Release(device, r.byte, r.bit);
        return sent ? "OK\n" : "ERR no such key place, or the remote bus does not poll\n";
    }
    case sim::PanelRequest::Wheel: {
        // With a simulated bus the wheel turns on the remote unit; its count
        // is the bus's own.
        if (sim::RemotePanel *panel = MORVA_SimRemotePanel(0))
            if (!r.hasCounter && panel->RemoteModel() != sim::RemoteBusResponder::Model::None)
                return panel->TurnWheel(r.movement) ? "OK\n" : "ERR the remote bus does not poll\n";
        // Without a counter of its own the wheel counts its movements.
        const unsigned counter = r.hasCounter ? r.counter : gWheelCount.fetch_add(1) + 1;
        return Queue(MorvaEvent(DialogManager::kWheel, 0, counter, unsigned(r.movement)), DialogManager::kWheelLimit);
    }
    case sim::PanelRequest::Strip:
        return Queue(MorvaEvent(DialogManager::kStrip, r.event, r.position, 0), DialogManager::kStripLimit);
    case sim::PanelRequest::Lcd: return LcdAnswer();
    case sim::PanelRequest::Lights: return LightsAnswer();
    case sim::PanelRequest::NetRemote: return NetRemote(r.command);
    }
    return "ERR\n";
}

}  // namespace

void MORVA_StartSimPanel(SimPanelPoster post)
{
    if (gPanel)
        return;
    const std::string wanted = platform::UnitConfigValue("front_panel", "none");
    if (wanted == "none")
        return;
    if (wanted != "pty") {
        RTXDebug::Printf("Panel: unit.conf front_panel = '%s' is not 'pty' or 'none'; no simulated panel\n",
                         platform::UnitConfigPrintable(wanted).c_str());
        return;
    }
    auto panel = std::make_unique<sim::FrontPanelPty>();
    std::string error;
    gPost = std::move(post);
    if (!panel->Start(KeyOfName, Answer, &error)) {
        gPost = nullptr;
        RTXDebug::Notice("Panel: no pseudo-terminal for the simulated front panel (%s)\n", error.c_str());
        return;
    }
    RTXDebug::Notice("Panel: simulated front panel on %s\n", panel->Path().c_str());
    gPanel = std::move(panel);
}

void MORVA_StopSimPanel()
{
    gPanel.reset();
    gPost = nullptr;
}

std::string MORVA_SimPanelPath() { return gPanel ? gPanel->Path() : std::string(); }
