// The multi-unit link's ties to the rest of the program: what the link
// reads of the controller, the engine and the display for its status
// replies and its merge of the slaves, and where the link line goes
// (unit.conf "link_port").
#pragma once

// Installs the link's peers and gives it this unit's link ID.
void MORVA_InstallLinkPeers();
// unit.conf "link_port": "none" (the default) leaves the link line
// unconnected; "hub:<socket path>" joins the shared line of a link hub
// (served by tools/linkhub, or by this unit when nobody serves it yet);
// "pty" bridges it to a pseudo-terminal for an outside program.
void MORVA_BridgeLinkPort();
// A test hook: MORVA_LINK_TEST_SLAVES="2 5" in the environment makes this
// unit a polling master with those slaves active, without configuring them
// (unit IDs 1 to 7; anything else is refused with a log line).
void MORVA_LinkTestHook();
