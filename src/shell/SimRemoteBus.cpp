#include "shell/SimRemoteBus.h"

#include <memory>
#include <string>

#include "platform/SerialPort.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"
#include "sim/RemotePanel.h"

namespace {

constexpr int kBuses = 2;
std::unique_ptr<sim::RemotePanel> gPanels[kBuses];

std::string Wanted(int bus)
{
    const std::string key = "remote_panel_" + std::to_string(bus);
    const std::string value = platform::UnitConfigValue(key, "none");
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

void MORVA_StartSimRemoteBus()
{
    for (int bus = 0; bus < kBuses; ++bus) {
        if (gPanels[bus] || Wanted(bus) != "sim")
            continue;
        auto panel = std::make_unique<sim::RemotePanel>();
        std::string error;
        if (!panel->Start(WantedPace(), &error)) {
            RTXDebug::Printf("Panel: no pseudo-terminal for simulated remote bus %d (%s)\n", bus, error.c_str());
            continue;
        }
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
