// The debug devices: the text device (standard output or the on-screen
// debug view, with its scroll-back list), the serial device (mirrored to the
// text device) and the null device (the capture ring only).
#include "rtx/RTXDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebugParts.h"
#include "rtx/RTXDebugView.h"
#include "rtx/RTXTask.h"

RTXTextDebug *RTXTextDebug::theTextDebug = nullptr;
RTXCommDebug *RTXCommDebug::theCommDebug = nullptr;
RTXTextDebug *RTXCommDebug::mirror = nullptr;

int RTXTextDebug::debugOnScreenLines = 0;
int RTXTextDebug::debugOnScreenMaxLines = 20000;
int RTXTextDebug::debugOnScreenVisibleLines = 48;
int RTXTextDebug::debugOnScreenTopLine = 0;
int RTXTextDebug::debugOnScreenNewLine = 0;
int RTXTextDebug::debugOnScreenState = 0;
unsigned char RTXTextDebug::debugOnScreenActive = 0;
unsigned char RTXTextDebug::debugOnScreenFull = 0;

namespace {
using rtxdebug::outputMutex;
RTXDebugView *gDebugView GUARDED_BY(outputMutex) = nullptr;
RTXDebugView *gStatusView = nullptr;  // no status view is attached on this system

// The scroll-back list's lock: a leaf, taken with or without the output
// lock and never holding another.
CheckedMutex gListMutex;
std::vector<std::string> *gLines GUARDED_BY(gListMutex) = nullptr;  // scroll-back list, oldest first
size_t gFirstLine GUARDED_BY(gListMutex) = 0;                       // index of the oldest kept line
unsigned char gFirstTimeFull GUARDED_BY(gListMutex) = 1;
// Whether the console's last output ended a line.
bool gConsoleAtLineStart GUARDED_BY(outputMutex) = true;

void NoteConsoleText(const char *text) REQUIRES(outputMutex)
{
    size_t n = strlen(text);
    if (n != 0)
        gConsoleAtLineStart = text[n - 1] == '\n';
}

std::vector<std::string> &Lines() REQUIRES(gListMutex)
{
    if (!gLines)
        gLines = new std::vector<std::string>;
    return *gLines;
}

void DropOldest() REQUIRES(gListMutex)
{
    ++gFirstLine;
    --RTXTextDebug::debugOnScreenLines;
    // Compact now and then rather than shifting on every line.
    std::vector<std::string> &l = Lines();
    if (gFirstLine > 4096 && gFirstLine * 2 > l.size()) {
        l.erase(l.begin(), l.begin() + long(gFirstLine));
        gFirstLine = 0;
    }
}

void StdoutString(const char *text) { rtxdebug::ConsoleText(text); }
}  // namespace

RTXTextDebug::RTXTextDebug()
{
    theTextDebug = this;
    RTXCommDebug::mirror = this;
}

RTXTextDebug::~RTXTextDebug()
{
    // The console's last line is ended, as the log file's is, so what
    // follows the program on the terminal starts a line of its own.
    {
        CheckedRecursiveLock g(rtxdebug::outputMutex);
        if (!gConsoleAtLineStart) {
            rtxdebug::ConsoleChar('\n');
            gConsoleAtLineStart = true;
        }
    }
    if (theTextDebug == this)
        theTextDebug = nullptr;
    if (RTXCommDebug::mirror == this)
        RTXCommDebug::mirror = nullptr;
}

void RTXTextDebug::Reset(int arg)
{
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    initFlag = 1;
    if (gDebugView)
        gDebugView->ClearLines(arg);
}

void RTXTextDebug::Newline() { PutChar('\n'); }

void RTXTextDebug::PutString(const char *text)
{
    if (!text)
        return;
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    // The screen's view, when one is attached, gets the text besides the
    // terminal: standard output stays the user's record of a run.
    if (gDebugView && gDebugView->IsActive())
        gDebugView->ShowString(text);
    if (gDebugView || rtxdebug::consoleShows)
        NoteConsoleText(text);
    if (rtxdebug::consoleShows)
        StdoutString(text);
}

void RTXTextDebug::PutChar(char c)
{
    {
        CheckedRecursiveLock g(rtxdebug::outputMutex);
        if (gDebugView)
            gDebugView->ShowChar(c);
        if (gDebugView || rtxdebug::consoleShows)
            gConsoleAtLineStart = c == '\n';
        if (rtxdebug::consoleShows)
            rtxdebug::ConsoleChar(c);
    }
    RTXDebug::CaptureAdd(c);
}

void RTXTextDebug::BeginMessage()
{
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    // A message standard output does not show leaves its line as it is.
    if (!gConsoleAtLineStart && (gDebugView || rtxdebug::consoleShows))
        PutChar('\n');
}

void RTXTextDebug::PrintStatus(int, int, const char *text)
{
    if (!text)
        return;
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    if (gStatusView)
        return;
    if (gDebugView)
        gDebugView->ShowString(text);
    else
        StdoutString(text);
}

void RTXTextDebug::SetDebugView(RTXDebugView *view)
{
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    gDebugView = view;
}

RTXDebugView *RTXTextDebug::DebugView()
{
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    return gDebugView;
}

void RTXTextDebug::RefillDebugLine(const char *line)
{
    if (!line)
        return;
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    if (gDebugView)
        gDebugView->ShowString(line);
    else
        StdoutString(line);
}

int RTXTextDebug::SaveDebugLines(FileVolume *volume, const char *name)
{
    CheckedRecursiveLock g(rtxdebug::outputMutex);
    if (!gDebugView)
        return -1;
    return gDebugView->SaveDebugLines(volume, name);
}

void RTXTextDebug::AddDebugLine(const char *line)
{
    CheckedLock g(gListMutex);
    Lines().emplace_back(line ? line : "");
    ++debugOnScreenLines;
    if (debugOnScreenLines > debugOnScreenMaxLines) {
        DropOldest();
        if (gFirstTimeFull) {
            gFirstTimeFull = 0;
            debugOnScreenFull = 1;
        }
    }
    if (debugOnScreenActive) {
        switch (debugOnScreenState) {
        case 0:
            if (debugOnScreenLines > debugOnScreenVisibleLines)
                debugOnScreenState = 1;
            ++debugOnScreenNewLine;
            break;
        case 1:
            if (debugOnScreenLines - debugOnScreenTopLine > debugOnScreenVisibleLines) {
                debugOnScreenTopLine = debugOnScreenLines - debugOnScreenVisibleLines;
                ++debugOnScreenNewLine;
            }
            break;
        case 2: ++debugOnScreenNewLine; break;
        default: break;
        }
    } else {
        if (debugOnScreenState == 0) {
            if (debugOnScreenLines >= debugOnScreenVisibleLines)
                debugOnScreenState = 1;
        } else if (debugOnScreenState == 1) {
            ++debugOnScreenTopLine;
        }
    }
}

void RTXTextDebug::DebugOnScreenSize(unsigned maxLines)
{
    CheckedLock g(gListMutex);
    int limit = int(std::min(maxLines, 0x7FFFFFFFu));
    bool changed = false;
    while (debugOnScreenLines > limit) {
        DropOldest();
        changed = true;
    }
    debugOnScreenMaxLines = limit;
    if (limit - debugOnScreenVisibleLines < debugOnScreenTopLine) {
        debugOnScreenTopLine = limit - debugOnScreenVisibleLines;
        changed = true;
    }
    if (changed)
        debugOnScreenNewLine = -1;
}

const char *RTXTextDebug::DebugLine(int index, char *dst, int max)
{
    if (!dst || max < 1)
        return "";
    dst[0] = 0;
    CheckedLock g(gListMutex);
    if (index < 0 || index >= debugOnScreenLines)
        return dst;
    snprintf(dst, size_t(max), "%s", Lines()[gFirstLine + size_t(index)].c_str());
    return dst;
}

RTXCommDebug::RTXCommDebug(RTXCommPort *p) : port(p) { theCommDebug = this; }

RTXCommDebug::~RTXCommDebug()
{
    if (theCommDebug == this)
        theCommDebug = nullptr;
}

bool RTXCommDebug::Send(unsigned char byte)
{
    // Wait limit in port ticks: longer while no task runs to drain the port.
    int wait = RTXTask::ActiveID() == -1 ? 255 : 36;
    return RTXCommPort::SendByteTo(port, byte, wait) == 0;
}

int RTXCommDebug::SendText(const char *text)
{
    for (; *text; ++text) {
        if (*text == '\n') {
            if (!Send(13))
                return -1;
            column = 0;
        }
        if (!Send((unsigned char)*text))
            return -1;
        if (*text != '\n')
            ++column;
    }
    return 0;
}

void RTXCommDebug::Reset(int)
{
    if (mirror)
        mirror->Reset(0);
    column = 0;
    if (!busy.exchange(1)) {
        SendText("\f\n");
        busy = 0;
    }
    initFlag = 1;
}

void RTXCommDebug::Newline()
{
    if (column != 0)
        PutChar('\n');
}

void RTXCommDebug::PutString(const char *text)
{
    if (!text)
        return;
    if (mirror)
        mirror->PutString(text);
    if (busy.exchange(1))
        return;
    SendText(text);
    busy = 0;
}

// The serial line keeps its own column; the mirrored console starts its
// own line.
void RTXCommDebug::BeginMessage()
{
    if (mirror)
        mirror->BeginMessage();
}

void RTXCommDebug::PutChar(char c)
{
    if (mirror)
        mirror->PutChar(c);
    if (busy.exchange(1))
        return;
    char s[2] = {c, 0};
    SendText(s);
    busy = 0;
}

void RTXNullDebug::Newline() { RTXDebug::CaptureAdd('\n'); }
void RTXNullDebug::PutString(const char *text) { RTXDebug::CaptureAdd(text); }
void RTXNullDebug::PutChar(char c) { RTXDebug::CaptureAdd(c); }
