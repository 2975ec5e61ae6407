// The system-wide status codes: 0 is success, every other value names one
// failure. Their texts appear in the debug log, on the LCD and in dialogs.
#pragma once

#include <atomic>
#include <string>

#include "rtx/RTXTimer.h"

// The text of a status code; never null ("Unknown error code" for a code
// without one).
const char *ErrorText(int code);
// Prints "context: text" (context "ERROR" when null); nothing for code 0.
void PrintError(int code, const char *context);
// True for the archiver's FTP failures (codes 66 to 71).
bool IsFTPError(int code);

// Collects the communication errors a serial receiver finds and prints them
// in bursts: the first error starts a 20-tick window, and when it ends one
// report sums everything counted in it. Like every timer, it runs once its
// owner has scheduled it.
class ErrorTimer : public RTXTimer {
public:
    enum Kind { SlowISR, SlowTask, Parity, Framing, Checksum, Protocol, Unknown, kKinds };
    static constexpr int kWindowTicks = 20;

    ErrorTimer(int report, const char *label);
    explicit ErrorTimer(const char *label) : ErrorTimer(0, label) {}
    ~ErrorTimer() override;

    // Counts one error of a kind (a kind outside 0 to 6 counts as Unknown)
    // and opens a window when none is open.
    void Error(int kind);
    // End of the window: prints the counts (when reporting) and clears them.
    void Tick() override;

    int Count(int kind) const;
    int Running() const { return running.load(); }
    int Report() const { return report; }
    void Report(int flag) { report = flag; }
    const char *Label() const { return label.c_str(); }

private:
    std::atomic<int> running{0};
    std::atomic<int> counts[kKinds] = {};
    std::atomic<int> report;
    std::string label;
};
