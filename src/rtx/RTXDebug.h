// The runtime's one debug output channel: every subsystem prints diagnostic
// lines through Printf; each line gets the calling task's name and a time
// stamp, goes to the installed debug device and is appended to the log file
// in "System Files/Debug Logs" on the archive partition. Also: a capture ring
// that keeps the newest output for browsing, a hex dump and the assertion
// handler.
//
// Any thread may print at any time. Each thread formats into buffers of its
// own and a line reaches the device and the log file in one piece, so lines
// of different tasks never mix.
#pragma once

#include <atomic>
#include <cstdarg>

#include "util/UtilHooks.h"

class RTXCommPort;
class RTXDebugView;
class FileVolume;

class RTXDebugDevice {
public:
    virtual void Reset(int arg) = 0;
    virtual void Newline() = 0;
    virtual void PutString(const char *text) = 0;
    virtual void PutChar(char c) = 0;
    virtual void PrintStatus(int a, int b, const char *text) = 0;
    // Called before each stamped message: a device that shows lines starts a
    // new one when its previous output did not end one, so every message
    // stays whole whatever its text ends with.
    virtual void BeginMessage() {}
    virtual int InitFlag() const { return initFlag; }
    virtual ~RTXDebugDevice() = default;

protected:
    int initFlag = 0;
};

class RTXDebug {
public:
    // A message and a whole line, prefixes included, each fit in this many
    // bytes with the terminating zero; longer text is cut.
    static constexpr int kLineSize = 300;
    static constexpr int kLogHeaderSize = 16384;
    // Earlier logs kept in the log folder.
    static constexpr int kKeepLogs = 99;
    // A log file's first line: this text and the process id.
    static constexpr const char *kLogFirstLine = "MORVA log of process ";

    // Installs the text device and opens the log file.
    static void Init();
    // Silences output, releases the device, writes the capture ring to
    // "debug.out" and closes the log file.
    static void Quit();
    // The device's Reset(0).
    static void Reset();
    static void CloseLogFile();

    // What standard output shows of the stamped messages. The log file, the
    // debug view and the capture ring get every message either way.
    // All: every message (the default). User: what a user acts on, the
    // notices and the messages that read as a warning or a fault
    // (ReadsAsFault); the rest only in the log, whose name is standard
    // output's first line. Output that is not logged (PutString, Error and
    // their kin) stays on standard output either way.
    enum class ConsoleLines { All, User };
    static void Console(ConsoleLines lines);
    static ConsoleLines Console();
    // Whether a message reads as a warning or a fault by its words ("error",
    // "warning", "failed", "can't", "refused", ...): such a message reaches
    // standard output with User.
    static bool ReadsAsFault(const char *text);
    // A message for the user (the banner, the disks, the ready line): on
    // standard output with User too.
    static void Notice(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    // A message for the log only, though its words read as a fault: what a
    // healthy unit logs in the system's own words (a new unit's missing
    // settings file). With All it is shown as every message is.
    static void LogOnly(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

    static void VPrintf(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
    static void Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    // Text that continues the current line on purpose (a progress dot, a
    // tail): no stamp and no new line before it.
    static void Continue(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Trace(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // A fresh line on the device, then "ERR: " and the text (not logged).
    static void Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    // A fresh line on the device, then the text.
    static void PutString(const char *text);
    static void PutChar(char c);
    // Starts a fresh line on the device: thread name, "[hh..s]", ": ".
    static void Newline();
    static void PrintStatus(int a, int b, const char *text);
    // Reports a non-zero platform status as "NAME: text [where]".
    static void Report(int code, const char *text, const char *where);
    // Prints the message, then sleeps about five seconds (1,455 ticks).
    static void Step(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static void VStep(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

    // Installs a device (owned from now on); null restores the default.
    static void DebugDevice(RTXDebugDevice *device);
    static RTXDebugDevice *DebugDevice();

    static int DebugFlag();
    static void DebugFlag(int flag);
    static int TraceLevel();
    static void TraceLevel(int level);
    static int TaskstampFlag();
    static void TaskstampFlag(int flag);
    static int TimestampFlag();
    static void TimestampFlag(int flag);
    static int LogHeaderFlag();
    static void LogHeaderFlag(int flag);

    // The folder that holds the log files ("" when there is no log) and the
    // path of the open log file ("" when none).
    static const char *DebugLogDir();
    static const char *LogFileName();

    // Removes the entries with the earliest modification times until the
    // folder holds at most `keep` entries (at most `keep` removals). 0, or
    // the platform error of opening the folder.
    static int PruneDebugLogDirectory(const char *folder, int keep);

    // Capture ring.
    static void CaptureSize(unsigned kilobytes, int plainAllocation);
    static void CaptureReset();
    static void CaptureQuit();
    static void CaptureAdd(char c);
    static void CaptureAdd(const char *text);
    static char *CaptureNext(char *p);
    static char *CapturePrev(char *p);
    static char *CaptureHead();
    static char *CaptureTail();
    // The byte before the head: the last one written (null without data).
    static char *CaptureLast();
    static unsigned CaptureSize();
    // Copies the line that starts at `from` into dst (without its '\n');
    // `next` becomes the start of the following line, null at the end.
    static void CaptureFwdLine(char *dst, int max, char *from, char **next);
    // Copies the line that ends before `from` (or, from the last byte, the
    // unfinished last line) into dst; `previous` becomes that line's start,
    // null when the scan reached the oldest byte.
    static void CaptureBwdLine(char *dst, int max, char *from, char **previous);

    // 1 once the capture ring has been written to "debug.out".
    static int LoggedFlag();
};

// The default device: the main screen's debug view when one is attached,
// else standard output.
class RTXTextDebug : public RTXDebugDevice {
public:
    RTXTextDebug();
    ~RTXTextDebug() override;
    void Reset(int arg) override;
    void Newline() override;
    void PutString(const char *text) override;
    void PutChar(char c) override;
    void PrintStatus(int a, int b, const char *text) override;
    void BeginMessage() override;

    static void SetDebugView(RTXDebugView *view);
    static RTXDebugView *DebugView();
    static void RefillDebugLine(const char *line);
    static int SaveDebugLines(FileVolume *volume, const char *name);
    // Scroll-back list of on-screen lines.
    static void AddDebugLine(const char *line);
    static void DebugOnScreenSize(unsigned maxLines);

    static RTXTextDebug *theTextDebug;

    // Scroll-back state, read by the view.
    static int debugOnScreenLines;
    static int debugOnScreenMaxLines;
    static int debugOnScreenVisibleLines;
    static int debugOnScreenTopLine;
    static int debugOnScreenNewLine;  // -1 asks for a full redraw
    static int debugOnScreenState;
    static unsigned char debugOnScreenActive;
    static unsigned char debugOnScreenFull;
    // The line `index` of the scroll-back list (0 the oldest), "" outside.
    static const char *DebugLine(int index, char *dst, int max);
};

// Sends every line to a serial port too, with CR before each '\n'.
class RTXCommDebug : public RTXDebugDevice {
public:
    explicit RTXCommDebug(RTXCommPort *port);
    ~RTXCommDebug() override;
    void Reset(int arg) override;
    void Newline() override;
    void PutString(const char *text) override;
    void PutChar(char c) override;
    void PrintStatus(int, int, const char *) override {}
    void BeginMessage() override;

    int Column() const { return column; }
    RTXCommPort *Port() const { return port; }

    static RTXCommDebug *theCommDebug;
    // The text device every line is mirrored to.
    static RTXTextDebug *mirror;

private:
    // Sends one byte; false when the port did not take it.
    bool Send(unsigned char byte);
    int SendText(const char *text);

    RTXCommPort *port;
    int column = 0;
    std::atomic<int> busy{0};
};

// Output only into the capture ring.
class RTXNullDebug : public RTXDebugDevice {
public:
    ~RTXNullDebug() override = default;
    void Reset(int) override {}
    void Newline() override;
    void PutString(const char *text) override;
    void PutChar(char c) override;
    void PrintStatus(int, int, const char *) override {}
};

extern "C" void Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Printf(int flag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void PutString(const char *text);
void PutString(int flag, const char *text);
void PrintStatus(int a, int b, const char *text);
void Step(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Hex dump, eight bytes a line: "name: offset: hex chars"; runs of all-zero
// lines inside the buffer fold into one "00 ..." line.
void DumpBuffer(const char *name, const unsigned char *data, int length);

// Failed assertions (RTX_ASSERT and its kin, util/UtilHooks.h) are logged
// "%s(%d) ASSERT! [%.42s]" and counted here once RTXUTIL_InstallHooks has
// run. How many have failed since start-up:
long AssertFailureCount();
// A function every failed assertion calls after logging it (the engine
// counts it among its errors); null removes it.
void InstallAssertionCounter(void (*counter)());
