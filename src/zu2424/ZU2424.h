// The ZU-2424 interchange engine's entry points used by the application.
#pragma once

// Brings the engine up, once, when the system check is accepted: the
// volume manager (its loop every 5000 ms) with its default volumes, the
// SCSI volumes mounted, the track catalogue and the project list built, the
// track manager and the sound-data destructor running; then the SCSI volumes
// are let go again (their projects leave the list, the volume loop ends and
// the mount gate stays closed) until the import mounts them.
void ZU2424_Startup();

// Ends every thread of the engine (last made first) and deletes its
// managers; safe to call when nothing of the engine was started. A start-up
// running on another task ends first.
void ZU2424_Shutdown();

// The quit's shut-down: as ZU2424_Shutdown, and no start-up runs after it
// (the system check may still be ending on the dialogs' task).
void ZU2424_ShutdownForQuit();
