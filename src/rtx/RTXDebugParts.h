// The pieces the debug channel's files share (RTXDebug.cpp: the channel
// and its flags; RTXDebugLog.cpp: the log folder and file;
// RTXDebugCapture.cpp: the capture ring; RTXDebugDevices.cpp: the text and
// serial devices; RTXDebugConsole.cpp: standard output). Not for other code.
#pragma once

#include "rtx/ThreadSafety.h"

namespace rtxdebug {

// Serialises everything that reaches the device (and the debug view), so a
// line is handed over in one piece. Recursive: a device handed a line takes
// it again itself, and may print. Lock order: it is the last lock taken;
// code holding it takes no other lock but the scroll-back list's (a leaf).
extern CheckedInheritingRecursiveMutex outputMutex;
// Whether standard output shows the text the device is handed now: set
// for each stamped message by the console's choice (RTXDebug::Console), and
// on for output that is not logged; continued text keeps it.
extern bool consoleShows GUARDED_BY(outputMutex);
// One of the calling thread's line buffers (RTXDebug::kLineSize bytes),
// emptied.
char *LineBuffer();
// Finds or makes the log folder and opens a new log file in it.
void OpenLogFile();
// Appends one line to the log file, if one is open.
void LogLine(const char *line);
// Standard output as the text device's console (RTXDebugConsole.cpp):
// flushed at once on a terminal, in blocks into a pipe or a file.
void ConsoleText(const char *text);
void ConsoleChar(char c);
// Notes that the capture ring was written to "debug.out".
void NoteLogged();

}  // namespace rtxdebug
