// Program-wide values the hardware path reads and sets beside the run-time
// options (settings/Options.h) and the application's globals
// (settings/MorvaGlobals.h, which holds the play and record debug masks).
// Flags read from several threads are relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/ChannelMask.h"

// The start-up status word of the hardware bring-up (0 when all came up).
extern std::atomic<int32_t> MORVA_initStatus;
// Interface chip register traces.
extern std::atomic<int32_t> MORVA_olfinDebugFlag;
// The timecode reader's last debug line.
constexpr int kDebugStringSize = 80;
extern char MORVA_debugString[kDebugStringSize];
// The wanted tape compression state (1 at start; the tape optimisation
// dialog sets it).
extern std::atomic<int32_t> FILESCSI_tapeCompressionFlag;
// Heartbeat ticks per second: seconds times this give heartbeat ticks.
extern std::atomic<int32_t> MORVA_timerFreq;
// Set once the engine has mounted the audio disks; edits are then allowed.
extern std::atomic<int32_t> MORVA_allowEditsFlag;
// Waveform overviews switched off by request: the next mount leaves the
// overview cache inactive.
extern std::atomic<int32_t> MORVA_grafixWaveDisableFlag;
// The status poll's measured output sample rate (Hz), the same rate scaled
// by the jog rate while seeking, and the raw level word of the first
// physical track of each logical track.
extern std::atomic<int32_t> RI8_outputSpeed;
extern std::atomic<int32_t> RI8_interSpeed;
extern std::atomic<int32_t> RI8_PeakLevel[48];
