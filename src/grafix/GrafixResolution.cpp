#include "grafix/GrafixResolution.h"

namespace grafix {

const Resolution validGrafixResolutions[kResolutionSlots] = {
    {1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 900}, {1440, 900}, {1024, 600},
};

namespace {
constexpr int kPanelRow = 5;  // the internal panel's own size
}

bool IsValidResolution(int width, int height, int *index)
{
    for (int i = 0; i < kResolutionSlots && validGrafixResolutions[i].width != 0; ++i) {
        if (validGrafixResolutions[i].width == width && validGrafixResolutions[i].height == height) {
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

int ResolutionIndex(int width, int height)
{
    int index = 0;
    return IsValidResolution(width, height, &index) ? index : 0;
}

MonitorConfig MonitorConfigOf(uint32_t modeFlags)
{
    if ((modeFlags & kInternalMonitor) && (modeFlags & kExternalMonitor))
        return MonitorConfig::Dual;
    if (modeFlags & kExternalMonitor)
        return MonitorConfig::External;
    return MonitorConfig::Internal;
}

Resolution StartResolution(Resolution configured, uint32_t proposalFlags)
{
    if ((proposalFlags & kInternalMonitor) && !(proposalFlags & kExternalMonitor))
        configured = validGrafixResolutions[kPanelRow];
    if (!IsValidResolution(configured.width, configured.height, nullptr))
        configured = validGrafixResolutions[0];
    return configured;
}

}  // namespace grafix
