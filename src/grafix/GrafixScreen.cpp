// Grafix: the screen's resolutions and the desktop's workspaces.
#include "grafix/Grafix.h"
#include "platform/Screen.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"

bool Grafix::IsValidResolution(int width, int height, int *index)
{
    return grafix::IsValidResolution(width, height, index);
}

int Grafix::GetMonitorConfig() { return int(grafix::GetMonitorConfig(MainScreen())); }

int Grafix::GetResolution()
{
    platform::DisplayMode mode{};
    const status_t rc = MainScreen()->GetMode(&mode);
    const platform::DisplayTiming &t = mode.timing;
    RTXDebug::Printf("***rc = %d, space = %08lx, w = %d, h = %d\n", int(rc), (unsigned long)mode.space,
                     int(mode.virtualWidth), int(mode.virtualHeight));
    RTXDebug::Printf("            flags = %08lx, hds = %d, vds = %d\n", (unsigned long)mode.flags,
                     int(mode.hDisplayStart), int(mode.vDisplayStart));
    RTXDebug::Printf("    Timing: pixel_clock = %ld, hdisp = %d, hsyncstart = %d, hsync_end = %d, htotal = %d\n",
                     long(t.pixelClock), int(t.hDisplay), int(t.hSyncStart), int(t.hSyncEnd), int(t.hTotal));
    RTXDebug::Printf("    Timing: flags = %08lx, vdisp = %d, vsyncstart = %d, vsync_end = %d, vtotal = %d\n",
                     (unsigned long)t.flags, int(t.vDisplay), int(t.vSyncStart), int(t.vSyncEnd), int(t.vTotal));
    return grafix::ResolutionIndex(MORVA_grafixWidth, MORVA_grafixHeight);
}

namespace {

// The size of row `index`; row 0 for a row outside the table or with a
// zero side.
grafix::Resolution RowSize(int index)
{
    if (index < 0 || index >= grafix::kResolutionSlots)
        return grafix::validGrafixResolutions[0];
    grafix::Resolution size = grafix::validGrafixResolutions[index];
    if (size.width == 0 || size.height == 0)
        size = grafix::validGrafixResolutions[0];
    return size;
}

// The display mode of row `index`, row 0 for an index with no mode.
int ModeRow(int index) { return index >= 0 && index < grafix::kResolutionCount ? index : 0; }

// Places the windows for the new size and shows the mode when the screen
// is not showing it yet.
void ApplySize(int index, grafix::Resolution size)
{
    if (MORVAMainWindow *main = Grafix::MainWindow()) {
        const bool locked = main->Lock();
        main->MoveTo(0, 0);
        main->SetSizeLimits(size.width - 1, size.width - 1, size.height - 1, size.height - 1);
        main->ResizeTo(size.width - 1, size.height - 1);
        if (locked)
            main->Unlock();
    }
    if (SplashWindow *splash = Grafix::Splash())
        splash->ResizeTo(size.width - 1, size.height - 1);
    platform::Screen *screen = Grafix::MainScreen();
    const platform::ScreenFrame frame = screen->Frame();
    if (frame.width != size.width || frame.height != size.height) {
        RTXDebug::Printf("Changing screen resolution to %d x %d (index %d)\n", size.width, size.height, index);
        screen->SetModeAsDefault(grafix::DisplayModeOf(ModeRow(index)));
    }
}

}  // namespace

int Grafix::SetResolution(int index, int *width, int *height, int fullScreenMode)
{
    platform::Screen *screen = MainScreen();
    platform::DisplayMode mode = grafix::DisplayModeOf(ModeRow(index));
    // The first proposal may have adjusted the record: ask once more.
    status_t rc = screen->ProposeMode(&mode);
    if (rc != B_OK)
        rc = screen->ProposeMode(&mode);
    if (rc != B_OK)
        return int(rc);
    if (MainPageView *page = gMainPageView)
        page->ResolutionChanging();
    fullScreenMode = 1;
    RTXDebug::Printf("***SetResolution = %d (fullScreenMode = %d)\n", index, fullScreenMode);
    const grafix::Resolution size = RowSize(index);
    if (width)
        *width = size.width;
    if (height)
        *height = size.height;
    if (size.width == MORVA_grafixWidth && size.height == MORVA_grafixHeight)
        return 0;
    MORVA_grafixWidth = size.width;
    MORVA_grafixHeight = size.height;
    RTXDebug::Printf("   Window width = %d, height = %d\n", size.width, size.height);
    ApplySize(index, size);
    return 0;
}

void Grafix::SwitchWorkspace(int target)
{
    const int current = RTXSystem::CurrentWorkspaceCommand();
    if (target == current)
        return;
    if (current == 0) {
        RTXDebug::Printf("Grafix: Switching away from MORVA to workspace %d\n", target);
        RTXSystem::SwitchWorkspaceCommand(target);
    } else if (target == 0) {
        RTXSystem::SwitchWorkspaceCommand(target);
        RTXDebug::Printf("Grafix: Switching back to MORVA (workspace 0)\n");
    } else {
        RTXDebug::Printf("Grafix: Switching to workspace %d\n", target);
        RTXSystem::SwitchWorkspaceCommand(target);
    }
}

void Grafix::ToggleVisible(bool)
{
    // The debug view is drawn by the page; the caller only gives the
    // window time to show it.
    if (MainWindow())
        RTXTask::Sleepus(10000);
}
