// Start-up wiring of what the controller asks of the archiver, which sits
// above it: the file-name template, the folder names it devises for a
// project (the flattened folders, with their versions checked on the volume
// the names are devised on), the names of flattened track files, the
// settings of the current backup or restore, the volume the archiver works
// on, and the check of an import file. Each peer answers through
// theArchiver (the defaults without one). Called once by the application
// before the tasks start; a test may call it too.
#pragma once

void MORVA_InstallArchiverPeers();
