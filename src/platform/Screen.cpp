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

status_t HeadlessScreen::GetMode(DisplayMode *mode)
{
    log_.push_back("get");
    *mode = current_;
    return B_OK;
}

status_t HeadlessScreen::ProposeMode(DisplayMode *target)
{
    log_.push_back("propose " + SizeText(*target));
    if (refusals_ > 0) {
        --refusals_;
        return refusal_;
    }
    target->flags = (target->flags & ~(kInternalMonitorBit | kExternalMonitorBit)) | monitorBits_;
    return B_OK;
}

status_t HeadlessScreen::SetModeAsDefault(const DisplayMode &mode)
{
    log_.push_back("set " + SizeText(mode));
    current_ = mode;
    frame_ = {mode.timing.hDisplay, mode.timing.vDisplay};
    return B_OK;
}

void HeadlessScreen::RefuseProposals(int count, status_t status)
{
    refusals_ = count;
    refusal_ = status;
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
    for (const Row &row : kRows)
        if (text == row.name) {
            *bits = row.bits;
            return true;
        }
    return false;
}

}  // namespace platform
