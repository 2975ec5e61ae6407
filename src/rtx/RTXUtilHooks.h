// Routes the collections' and strings' log lines, assertions and
// exhaustion (util/UtilHooks.h) through the runtime: the debug log, the
// assertion count, RTXMemoryException and RTXResourceException. The system
// start-up calls it first thing, and every test program's main; calling it
// again does no harm.
#pragma once

void RTXUTIL_InstallHooks();
