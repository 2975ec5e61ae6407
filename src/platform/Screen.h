// The display the main window sits on: its current mode, proposals of a
// mode to the display driver (which may adjust the record in place and
// answers in the record's flags which monitors are attached), setting a
// mode as the new default, and the current frame; and the placement of the
// windows on it (made with a title and size, moved, size limits, resized,
// shown, hidden, locked while they are placed).
//
// HeadlessScreen stands in where there is no display (tests, `make run`):
// it records every call as one line of its log (and hands each line to an
// echo, when one is set), answers a proposal with the configured monitor
// bits in the record's flags and can be told to refuse proposals. Its calls
// are serialised by one lock, so start-up, the settings dialog and a test
// may share it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace platform {

struct DisplayTiming {
    uint32_t pixelClock;  // kHz
    uint16_t hDisplay, hSyncStart, hSyncEnd, hTotal;
    uint16_t vDisplay, vSyncStart, vSyncEnd, vTotal;
    uint32_t flags;
};

struct DisplayMode {
    DisplayTiming timing;
    uint32_t space;  // colour space
    uint16_t virtualWidth, virtualHeight;
    uint16_t hDisplayStart, vDisplayStart;
    uint32_t flags;  // the driver sets its monitor bits here in a proposal
};

struct ScreenFrame {
    int width = 0;
    int height = 0;
};

class Screen {
public:
    virtual ~Screen() = default;
    // The mode shown now; B_OK or the driver's status.
    virtual status_t GetMode(DisplayMode *mode) = 0;
    // Asks whether `target` can be shown; the driver may adjust it in place.
    virtual status_t ProposeMode(DisplayMode *target) = 0;
    // Shows `mode` and keeps it as the default from now on.
    virtual status_t SetModeAsDefault(const DisplayMode &mode) = 0;
    virtual ScreenFrame Frame() = 0;

    // ---- windows ----
    using WindowID = int;
    // Makes a hidden window of `width` x `height` at (0, 0); its id (> 0).
    virtual WindowID MakeWindow(const std::string &title, int width, int height) = 0;
    virtual void MoveWindow(WindowID window, int x, int y) = 0;
    virtual void SetWindowSizeLimits(WindowID window, int minWidth, int maxWidth, int minHeight, int maxHeight) = 0;
    virtual void ResizeWindow(WindowID window, int width, int height) = 0;
    virtual void ShowWindow(WindowID window) = 0;
    virtual void HideWindow(WindowID window) = 0;
    // True when the window is locked for the caller (placement under it).
    virtual bool LockWindow(WindowID window) = 0;
    virtual void UnlockWindow(WindowID window) = 0;
};

// Monitor bits a display driver sets in a proposal's flags.
constexpr uint32_t kInternalMonitorBit = 0x10000;
constexpr uint32_t kExternalMonitorBit = 0x20000;

class HeadlessScreen : public Screen {
public:
    // Starts showing `frame`, answering proposals with `monitorBits`.
    explicit HeadlessScreen(uint32_t monitorBits = kExternalMonitorBit, ScreenFrame frame = {1920, 1200});
    status_t GetMode(DisplayMode *mode) override;
    status_t ProposeMode(DisplayMode *target) override;
    status_t SetModeAsDefault(const DisplayMode &mode) override;
    ScreenFrame Frame() override;
    WindowID MakeWindow(const std::string &title, int width, int height) override;
    void MoveWindow(WindowID window, int x, int y) override;
    void SetWindowSizeLimits(WindowID window, int minWidth, int maxWidth, int minHeight, int maxHeight) override;
    void ResizeWindow(WindowID window, int width, int height) override;
    void ShowWindow(WindowID window) override;
    void HideWindow(WindowID window) override;
    bool LockWindow(WindowID window) override;
    void UnlockWindow(WindowID window) override;

    // The next `count` proposals answer `status` (an error) and change nothing.
    void RefuseProposals(int count, status_t status = B_ERROR);
    // Every call so far, one line each ("propose 1440x900", "set 1024x600",
    // "window 1 'MORVA 6' 1024x600", "move 1 0,0", "limits 1 1024..1024 x
    // 600..600", "resize 1 1023x599", "show 1", "hide 2", "lock 1",
    // "unlock 1").
    std::vector<std::string> Log() const;
    // Hands every later log line to `echo` as well (`make run` prints them).
    void Echo(std::function<void(const std::string &)> echo);

private:
    void Note(std::string line);
    mutable std::mutex mutex_;
    uint32_t monitorBits_;
    ScreenFrame frame_;
    DisplayMode current_{};
    int refusals_ = 0;
    status_t refusal_ = B_ERROR;
    int windows_ = 0;
    std::vector<std::string> log_;
    std::function<void(const std::string &)> echo_;
};

// The monitor bits `make run`'s headless screen answers with, from
// unit.conf's screen_monitor value ("external", the default; "internal";
// "dual"); false for any other text.
bool ParseScreenMonitor(const std::string &text, uint32_t *bits);

}  // namespace platform
