// Wires the remote bus to the rest of the recorder: its keys and wheel go to
// the dialog manager, a key press lights its button on the screen, a model
// detection re-installs the dialogs' key filters, and the bus reads the
// custom key map and touchscreen lock preferences; the display set reads
// whether the track keys show tracks 49 to 96.
#pragma once

void MORVA_InstallRemoteBusPeers();
