/*
 * Runs a simulated panel on a pseudo-terminal for each remote bus that unit.conf asks for, and
 * points the bus's serial port at it. Starting fills a slot of `gPanels` per bus and stopping
 * empties it; the lookup and pacing queries read those slots, so a bus without a panel gives null
 * or false. The two locator functions turn key codes into places and lights on the bus, and each
 * panel gets them before the serial port is pointed at it.
 */
#include "shell/SimRemoteBus.h"

#include <memory>
#include <string>

#include "platform/SerialPort.h"
#include "platform/UnitConfig.h"
#include "remote/LED.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "rtx/RTXDebug.h"
#include "sim/RemotePanel.h"

namespace {

constexpr int kBuses = 2;
std::unique_ptr<sim::RemotePanel> gPanels[kBuses];

std::string Wanted(int bus)
{
    // The first bus is simulated unless told otherwise or given a serial
    // device of its own; the second only when asked for.
    const std::string key = "remote_panel_" + std::to_string(bus);
    const bool ownDevice = !platform::UnitConfigValue("serial_port_" + std::to_string(bus), "").empty();
    // A value in unit.conf wins over this default: with `serial_port_0` set and `remote_panel_0`
    // at `sim`, bus 0 is still simulated and its device overridden.
    const std::string value = platform::UnitConfigValue(key, bus == 0 && !ownDevice ? "sim" : "none");
    if (value == "sim" || value == "none")
        return value;
    RTXDebug::Printf("Panel: unit.conf %s = '%s' is not 'sim' or 'none'; no simulated remote bus\n", key.c_str(),
                     platform::UnitConfigPrintable(value).c_str());
    return "none";
}

sim::RemotePanel::Pace WantedPace()
{
    const std::string value = platform::UnitConfigValue("remote_panel_pace", "line");
    if (value == "off")
        return sim::RemotePanel::Pace::Off;
    if (value != "line")
        RTXDebug::Printf("Panel: unit.conf remote_panel_pace = '%s' is not 'line' or 'off'; the line's pace\n",
                         platform::UnitConfigPrintable(value).c_str());
    return sim::RemotePanel::Pace::Line;
}

}  // namespace

bool MORVA_RemoteBusKeyPlace(unsigned code, sim::RemoteBusResponder::Model model, sim::RemotePanel::Device *device,
                             int *byte, int *bit)
{
    int d = 0;
    // The two flags say whether the unit is a model II and whether there is one at all. When the
    // key has no place, `device` is left unwritten.
    if (!rembus::LocateKey(code, model == sim::RemoteBusResponder::Model::II,
                           model != sim::RemoteBusResponder::Model::None, &d, byte, bit))
        return false;
    *device = d == 0 ? sim::RemoteBusResponder::FrontPanel : sim::RemoteBusResponder::RemoteUnit;
    return true;
}

int MORVA_RemoteBusKeyLight(sim::RemotePanel::LightDevice device, bool modelII, unsigned code)
{
    switch (device) {
    case sim::RemotePanel::FrontPanelLights: return LED::LightOf(LED::FrontPanel, code);
    case sim::RemotePanel::RemoteUnitLights:
        // On a model II with play and stop swapped, keys 49 and 52 bypass the light map; other
        // keys still go through LightOf.
        if (modelII && DISPLAY_PlayStopSwapped() && (code == 49 || code == 52))
            return code == 49 ? 52 : 51;
        return LED::LightOf(modelII ? LED::RemoteUnitII : LED::RemoteUnitI, code);
    case sim::RemotePanel::MeterBridgeLights: return LED::LightOf(LED::MeterBridge, code);
    case sim::RemotePanel::FrontPanel2Lights: return LED::LightOf(LED::FrontPanel2, code);
    case sim::RemotePanel::MeterBridge2Lights: return LED::LightOf(LED::MeterBridge2, code);
    }
    return -1;
}

void MORVA_StartSimRemoteBus()
{
    for (int bus = 0; bus < kBuses; ++bus) {
        // A running panel is kept, so a second start changes nothing for its bus.
        if (gPanels[bus] || Wanted(bus) != "sim")
            continue;
        auto panel = std::make_unique<sim::RemotePanel>();
        std::string error;
        if (!panel->Start(WantedPace(), &error)) {
            RTXDebug::Notice("Panel: no pseudo-terminal for simulated remote bus %d (%s)\n", bus, error.c_str());
            // The slot stays empty and the port keeps its device; a failure on bus 0 does not stop
            // bus 1 from being tried.
            continue;
        }
        panel->Locator(MORVA_RemoteBusKeyPlace);
        panel->Lights(MORVA_RemoteBusKeyLight);
        platform::SerialPort::DeviceOverride(bus, panel->Path());
        RTXDebug::Printf("Panel: simulated remote bus %d on %s\n", bus, panel->Path().c_str());
        gPanels[bus] = std::move(panel);
    }
}

void MORVA_StopSimRemoteBus()
{
    for (int bus = 0; bus < kBuses; ++bus) {
        if (!gPanels[bus])
            continue;
        // The override goes first, so the port does not name the pseudo-terminal of a panel that
        // is gone.
        platform::SerialPort::DeviceOverride(bus, "");
        gPanels[bus].reset();
    }
}

sim::RemotePanel *MORVA_SimRemotePanel(int bus) { return bus >= 0 && bus < kBuses ? gPanels[bus].get() : nullptr; }

bool MORVA_SimRemoteBusPaced(int bus)
{
    sim::RemotePanel *panel = MORVA_SimRemotePanel(bus);
    return panel && panel->Pacing() == sim::RemotePanel::Pace::Line;
}
