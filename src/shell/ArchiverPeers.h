// What the controller asks of the archiver, as the running recorder has it:
// the file-name template, the folder names it devises for a project (the
// flattened folders, with their versions checked on the volume the names
// are devised on) and the names of flattened track files. Start-up installs
// them once the archiver is made; tests install the same.
#pragma once

void MORVA_InstallArchiverPeers();
