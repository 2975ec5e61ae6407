// The simulated remote buses of `make run`: for each bus whose unit.conf
// key says so (`remote_panel_0`, `remote_panel_1`: `sim` or `none`),
// start-up puts a simulated panel (sim/RemotePanel.h) on a pseudo-terminal
// in place of the bus's serial port (`serial_port_0`, `serial_port_1`), and
// the bus's transmitter sends its frames to it. The first bus is `sim` by
// default unless unit.conf names a `serial_port_0`; the second is `none`.
// With bus 0 simulated, the simulated front panel's peer (`front_panel =
// pty`) reads the LCD as the bus panel decoded it and presses its keys and
// turns the wheel through the bus's replies. `remote_panel_pace`
// (`line`, the default, or `off`) says whether the bus runs at the real
// line's 5760 bytes a second.
#pragma once

#include "sim/RemotePanel.h"

// Starts the panels unit.conf asks for, before the serial ports are
// opened; safe to call twice.
void MORVA_StartSimRemoteBus();
// Stops them and gives the serial ports their configured devices back.
void MORVA_StopSimRemoteBus();
// The panel of bus 0 or 1, null when there is none.
sim::RemotePanel *MORVA_SimRemotePanel(int bus);
// Whether the bus's port should take the line's time for its writes.
bool MORVA_SimRemoteBusPaced(int bus);
// The panel's locators: where a key lies on the bus's devices (the
// recorder's key maps), and the light a device shows for a key (its light
// maps).
bool MORVA_RemoteBusKeyPlace(unsigned code, sim::RemoteBusResponder::Model model, sim::RemotePanel::Device *device,
                             int *byte, int *bit);
int MORVA_RemoteBusKeyLight(sim::RemotePanel::LightDevice device, bool modelII, unsigned code);
