/*
 * Simulates a display in memory: it keeps a current mode, a frame and a counter of window ids, and
 * turns each mode or window call into a log line. The public methods take the mutex before
 * touching this state, and the logging happens under it. A mode that is set becomes what GetMode
 * and Frame report from then on, while a proposal is either refused or gets its monitor flags
 * rewritten. Window calls leave nothing behind but their log lines and the id counter.
 */
#include "platform/Screen.h"

namespace platform {

namespace {
std::string SizeText(const DisplayMode &mode)
{
    return std::to_string(mode.timing.hDisplay) + "x" + std::to_string(mode.timing.vDisplay);
}
}  // namespace

HeadlessScreen::HeadlessScreen(uint32_t monitorBits, ScreenFrame frame) : monitorBits_(monitorBits), frame_(frame)
{
    current_.timing.hDisplay = uint16_t(frame.width);
    current_.timing.vDisplay = uint16_t(frame.height);
    current_.virtualWidth = uint16_t(frame.width);
    current_.virtualHeight = uint16_t(frame.height);
}

// Callers must already hold mutex_, which is not recursive. The echo runs under it too, so it must
// not call back into this screen.
void HeadlessScreen::Note(std::string line)
{
    log_.push_back(line);
    if (echo_)
        echo_(line);
}

std::vector<std::string> HeadlessScreen::Log() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void HeadlessScreen::Echo(std::function<void(const std::string &)> echo)
{
    std::lock_guard<std::mutex> g(mutex_);
    echo_ = std::move(echo);
}

status_t HeadlessScreen::GetMode(DisplayMode *mode)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("get");
    *mode = current_;
    return B_OK;
}

status_t HeadlessScreen::ProposeMode(DisplayMode *target)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("propose " + SizeText(*target));
    // The line is logged before this check, so a refused proposal shows in the log too. Each
    // refusal uses up one of the count.
    if (refusals_ > 0) {
        --refusals_;
        return refusal_;
    }
    // Both monitor bits are cleared before the configured ones go in, so the caller's own cannot
    // survive: with 0x20000 configured, flags 0x10001 become 0x20001.
    target->flags = (target->flags & ~(kInternalMonitorBit | kExternalMonitorBit)) | monitorBits_;
    return B_OK;
}

status_t HeadlessScreen::SetModeAsDefault(const DisplayMode &mode)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("set " + SizeText(mode));
    current_ = mode;
    frame_ = {mode.timing.hDisplay, mode.timing.vDisplay};
    return B_OK;
}

ScreenFrame HeadlessScreen::Frame()
{
    std::lock_guard<std::mutex> g(mutex_);
    return frame_;
}

void HeadlessScreen::RefuseProposals(int count, status_t status)
{
    std::lock_guard<std::mutex> g(mutex_);
    // Replaces what is left of an earlier count rather than adding to it; 0 ends the refusals.
    refusals_ = count;
    refusal_ = status;
}

Screen::WindowID HeadlessScreen::MakeWindow(const std::string &title, int width, int height)
{
    std::lock_guard<std::mutex> g(mutex_);
    const WindowID id = ++windows_;
    Note("window " + std::to_string(id) + " '" + title + "' " + std::to_string(width) + "x" + std::to_string(height));
    return id;
}

void HeadlessScreen::MoveWindow(WindowID window, int x, int y)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("move " + std::to_string(window) + " " + std::to_string(x) + "," + std::to_string(y));
}

void HeadlessScreen::SetWindowSizeLimits(WindowID window, int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("limits " + std::to_string(window) + " " + std::to_string(minWidth) + ".." + std::to_string(maxWidth) + " x " +
         std::to_string(minHeight) + ".." + std::to_string(maxHeight));
}

void HeadlessScreen::ResizeWindow(WindowID window, int width, int height)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("resize " + std::to_string(window) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void HeadlessScreen::ShowWindow(WindowID window)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("show " + std::to_string(window));
}

void HeadlessScreen::HideWindow(WindowID window)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("hide " + std::to_string(window));
}

// Succeeds for any id, even one already locked, since no lock state is kept and mutex_ is released
// on return.
bool HeadlessScreen::LockWindow(WindowID window)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("lock " + std::to_string(window));
    return true;
}

void HeadlessScreen::UnlockWindow(WindowID window)
{
    std::lock_guard<std::mutex> g(mutex_);
    Note("unlock " + std::to_string(window));
}

bool ParseScreenMonitor(const std::string &text, uint32_t *bits)
{
    struct Row {
        const char *name;
        uint32_t bits;
    };
    static constexpr Row kRows[] = {
        {"external", kExternalMonitorBit},
        {"internal", kInternalMonitorBit},
        {"dual", kInternalMonitorBit | kExternalMonitorBit},
    };
    // The whole text must match, case included; otherwise *bits keeps its value.
    for (const Row &row : kRows)
        if (text == row.name) {
            *bits = row.bits;
            return true;
        }
    return false;
}

}  // namespace platform
