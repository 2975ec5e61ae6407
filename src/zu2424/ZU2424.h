// The ZU-2424 interchange engine's entry points used by the application.
#pragma once

// Ends every thread of the engine and deletes its managers; safe to call
// when nothing of the engine was started.
void ZU2424_Shutdown();
