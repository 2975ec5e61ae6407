/*
 * Defines the status values and switches shared with the hardware path, with their start values.
 */
#include "settings/EngineGlobals.h"

std::atomic<int32_t> MORVA_initStatus{0};
std::atomic<int32_t> MORVA_olfinDebugFlag{0};
char MORVA_debugString[kDebugStringSize] = "";
std::atomic<int32_t> FILESCSI_tapeCompressionFlag{1};
// At 47 ticks per second, 10 seconds are 470 ticks.
std::atomic<int32_t> MORVA_timerFreq{47};
// Edits are allowed until a disk mirror starts.
std::atomic<int32_t> MORVA_allowEditsFlag{1};
std::atomic<int32_t> MORVA_grafixWaveDisableFlag{0};
std::atomic<int32_t> RI8_outputSpeed{0};
std::atomic<int32_t> RI8_interSpeed{0};
std::atomic<int32_t> RI8_PeakLevel[48] = {};
