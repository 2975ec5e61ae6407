// The three hooks QueueEvent runs on the input source's thread before an
// event is queued: the help viewer takes the keys while it shows, the
// special debug keys act at once, and the shifted keys scroll the main
// screen's debug view. Each reads the held-key table and its own state,
// which are atomics, and gives 1 when it consumed the event.
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "panel/ShellHooks.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

using namespace panelkey;

namespace {

enum : unsigned { kTrack24 = 24, kTrack25 = 25 };

// The bit of a scroll key in the set of scroll presses the graphics hook
// consumed.
unsigned ScrollBit(unsigned key)
{
    switch (key) {
    case kUp: return 1;
    case kDown: return 2;
    case kMinus: return 4;
    case kPlus: return 8;
    case kScrollUp: return 16;
    case kScrollDown: return 32;
    default: return 0;
    }
}

// The help viewer's key messages: mode 2 a control key, 1 a digit, 0 a
// letter.
enum : unsigned long { kModeLetter = 0, kModeDigit = 1, kModeControl = 2 };

}  // namespace

bool DialogManager::PDFViewerActive() const { return shellhook::HelpActive(1); }

void DialogManager::PDFViewerButtonMessage(unsigned character, unsigned long mode, unsigned long extra)
{
    shellhook::HelpButtonMessage(character, mode, extra);
}

void DialogManager::PDFViewerCommand(int command, int value) { shellhook::HelpCommand(command, value); }

int DialogManager::HandlePDFViewerEvent(const MorvaEvent &event)
{
    const unsigned type = event.Type();
    if ((type != kPress && type != kRelease) || !PDFViewerActive())
        return 0;
    const unsigned key = event.Button();
    if (type == kRelease) {
        if (key >= kTrack25 && key <= kTrack48)
            PDFViewerCommand(63, int(key) - 1);
        if (key == kShift)
            shifted = false;
        // A held key's release goes on, so that the held-key table stays
        // right.
        return IsButtonPressed(key) ? 0 : 1;
    }
    if (key >= kTrack1 && key <= kTrack24) {
        PDFViewerCommand(61, int(key) - 1);
    } else if (key >= kTrack25 && key <= kTrack48) {
        PDFViewerCommand(62, int(key) - 1);
    } else if (key >= kDigit0 && key <= kDigit9) {
        PDFViewerCommand(68);
        PDFViewerButtonMessage(unsigned(CharOf(key)), kModeDigit, 0);
    } else if (key >= kLetterA && key <= kLetterZ) {
        PDFViewerCommand(46);
        const int c = CharOf(key);
        PDFViewerButtonMessage(unsigned(HelpShifted() ? c : c - 'A' + 'a'), kModeLetter, 0);
    } else {
        switch (key) {
        case kPlay: PDFViewerCommand(28); break;
        case kStop: PDFViewerCommand(29); break;
        case kRewind: PDFViewerCommand(HelpShifted() ? 26 : 30); break;
        case kFastFwd: PDFViewerCommand(HelpShifted() ? 31 : 27); break;
        case kUp:
        case kDown:
        case kLeft:
        case kRight:
        case kBackspace:
        case kSpace: PDFViewerButtonMessage(unsigned(CharOf(key)), kModeControl, 0); break;
        case kMenuPrev: PDFViewerCommand(67); break;
        case kEnter:
        case kEnter2:
            PDFViewerButtonMessage(10, kModeControl, 0);
            PDFViewerCommand(65);
            break;
        case kCancel: PDFViewerCommand(66); break;
        case kShift: shifted = true; break;
        case kMinus:
        case kHorzZoomOut:
        case kVertZoomOut: PDFViewerCommand(61, 18); break;
        case kPlus:
        case kHorzZoomIn:
        case kVertZoomIn: PDFViewerCommand(61, 17); break;
        case kScrollUp: PDFViewerButtonMessage(unsigned(CharOf(kUp)), kModeControl, 0); break;
        case kScrollDown: PDFViewerButtonMessage(unsigned(CharOf(kDown)), kModeControl, 0); break;
        case kFind: PDFViewerCommand(61, 19); break;
        default: break;
        }
    }
    return 1;
}

namespace {

// One special key's action (175 to 187).
void SpecialKey(unsigned key)
{
    switch (key) {
    case 176: RTXDebug::Reset(); break;
    case 177:
        if (Grafix *g = theGrafix)
            g->ToggleVisible(true);
        break;
    case 179:
        MORVA_checkListFlag = !MORVA_checkListFlag;
        MORVA_errorFlag = !MORVA_errorFlag;
        RTXDebug::Printf("List  checking = %d\n", int(MORVA_checkListFlag));
        RTXDebug::Printf("Error checking = %d\n", int(MORVA_errorFlag));
        break;
    case 180: MORVA_mungeDebug = !MORVA_mungeDebug; break;
    case 181: FILESYS_DebugFlag = !FILESYS_DebugFlag; break;
    case 182:
        if (RTXDebug::DebugFlag()) {
            RTXDebug::Printf("Debug logging disabled.\n");
            RTXDebug::DebugFlag(0);
        } else {
            RTXDebug::DebugFlag(1);
            RTXDebug::Printf("Debug logging enabled.\n");
        }
        break;
    case 183:
        SYNC_quorvaneDebugFlag = !SYNC_quorvaneDebugFlag;
        MORVA_syncDebugFlag = !MORVA_syncDebugFlag;
        break;
    case 184:
        if (Controller *c = theController)
            c->ShowDebugStatus();
        break;
    default: break;  // QUIT MORVA, PROFILE and the modem keys do nothing
    }
}

}  // namespace

int DialogManager::HandleDebugEvent(const MorvaEvent &event)
{
    const unsigned type = event.Type();
    const unsigned key = event.Button();
    if ((type != kPress && type != kRelease) || key < kSpecialFirst || key > kSpecialLast)
        return 0;
    if (type == kPress)
        SpecialKey(key);
    return 1;
}

int DialogManager::HandleGrafixEvent(const MorvaEvent &event)
{
    const unsigned type = event.Type();
    const unsigned key = event.Button();
    if (type == kRelease) {
        // The release of a scroll key clears its mark. It is consumed only
        // when this hook consumed its press: a plain "UP" that went to the
        // queue must be released there too, or it would stay held and
        // repeat for good.
        if (key == kUp || key == kMinus || key == kScrollUp)
            scrollKeyUp = false;
        else if (key == kDown || key == kPlus || key == kScrollDown)
            scrollKeyDown = false;
        else
            return 0;
        const unsigned bit = ScrollBit(key);
        return (scrollPresses.fetch_and(~bit) & bit) ? 1 : 0;
    }
    if (type != kPress || !(IsButtonPressed(kShift) || IsButtonPressed(kShift2)))
        return 0;
    Grafix *g = theGrafix;
    auto scroll = [&](int steps, std::atomic<bool> &mark, const std::atomic<bool> &other) {
        if (g)
            g->ScrollBack(other ? 999 : steps);
        mark = true;
        scrollPresses.fetch_or(ScrollBit(key));
        return 1;
    };
    switch (key) {
    case kBackspace:
        if (g)
            g->DebugFlag(!g->DebugFlag());
        return 1;
    case kMenuPrev:
        if (g && g->DebugFlag())
            g->ToggleVisible(true);
        return 1;
    case kUp: return scroll(-1, scrollKeyUp, scrollKeyDown);
    case kDown: return scroll(1, scrollKeyDown, scrollKeyUp);
    case kMinus:
    case kScrollUp: return scroll(-2, scrollKeyUp, scrollKeyDown);
    case kPlus:
    case kScrollDown: return scroll(2, scrollKeyDown, scrollKeyUp);
    case kLeft:
    case kRight:
        if (g)
            g->ScrollAcross(key == kLeft ? -1 : 1);
        return 1;
    case kLetterS:
        if (Controller *c = theController; c && c->ScreenSaverLock()) {
            c->ScreenSaverLock(0);
            return 1;
        }
        return 0;
    case kAmpersand:
        if (MORVA_screenCaptureFlag) {
            if (g)
                g->SaveScreen();
            return 1;
        }
        return 0;
    default: return 0;
    }
}
