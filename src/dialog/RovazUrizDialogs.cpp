/*
 * Runs the pages that enable the link as master, cancel it, enter its broadcast mode, solo a unit
 * and set or report a slave ID. The master page and the start-up page share ConfigureMaster, which
 * makes the controller's configuration call and then shows either the error or a timed
 * confirmation. Follow-up pages are pushed, mostly one level above the page that opens them, while
 * that page returns Continue. The slave page starts no configuration: it polls a flag on the link
 * object until it clears and then reads the result left there. Changes to the start-up mode or the
 * ID also mark the preferences dirty.
 */
#include "dialog/RovazUrizDialogs.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"

// The pointer itself is not const. Pages that build their text in the constructor keep the name as
// it was then; messages take it when they are shown.
const char *DIALOG_linkName = "ROVAZURIZ";
const char *DIALOG_NetCtrlName = "NETWORK CONTROL";

namespace {

// The keys the pages close with or translate.
constexpr unsigned kKeyL = 130, kKeyM = 131, kKeyS = 137;
constexpr unsigned kLinkCancel = 171, kLinkYes = 172, kLinkNo = 173, kLinkAccept = 174;
constexpr unsigned kMvLink = 432, kMvLinkSolo = 433;
constexpr int kFieldId = 1;
constexpr int kZeroPadded = 2;
constexpr const char *kConfiguring = "  CONFIGURING   ";

::Prefs *P()
{
    // Null without a controller; callers test it and fall back to a default or skip the store.
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

bool LinkOn() { return theController && theController->RovazUrizFlag(); }

void MarkPrefsDirty()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyPrefs);
}

// Set to 1 only after the master page has configured the link, and to 0 when the link is
// cancelled, when start-up configuration fails or when the start-up page is cancelled.
void StartUpLinkMode(int on)
{
    if (::Prefs *p = P())
        p->StartUpLinkMode(on);
    MarkPrefsDirty();
}

// Expects a dialog made with new and takes it over. Without a manager it is deleted at once, so
// the caller must not use the pointer after this call.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// "%s" of a text filled with the link's name.
void WithName(char *out, size_t size, const char *format) { std::snprintf(out, size, format, DIALOG_linkName); }

// Configures the link as this unit's master (the master page's YES and the
// start-up page): the failure's chained message, or the timed confirmation
// at the page's level + 1 that closes the chain. `startUp` keeps the chase
// switch across the configuration and drops the start-up link mode on a
// failure. True on success.
bool ConfigureMaster(Dialog *page, bool startUp)
{
    Controller *c = theController;
    int status = 0;
    {
        // The inner block ends the blinking before a message or confirmation is put up.
        BlinkOpBlock blink(page, kConfiguring);
        // Has to be read before the configuration call, since the switch is set again from this
        // value afterwards.
        const int chasing = c ? c->SlaveChaseFlag() : 0;
        // A missing controller is reported like a failed link command, so the user sees
        // "INCOMPATIBLE H/W".
        status = c ? int(c->RovazUrizFlag(1, 1)) : int(err::LinkCommandFailed);
        if (startUp && chasing && c)
            (void)c->SlaveChaseFlag(1);
    }
    if (status != 0) {
        // A failure from the master page leaves the stored start-up mode as it was; only the
        // start-up page drops it.
        if (startUp)
            StartUpLinkMode(0);
        const linkpage::LinkError shown = linkpage::LinkErrorOf(status);
        (void)page->Message(shown.line0, shown.line1, 1);
        return false;
    }
    char line0[TwoLineText::kLineSize];
    WithName(line0, sizeof line0, "%s MASTER");
    Push(new MessageTimeoutDialog(line0, "MASTER ID = M", page->Level() + 1, linkpage::kConfirmTicks));
    return true;
}

}  // namespace

namespace linkpage {

// Status 0 gives two null lines, so callers test for success before they show the result. A null
// second line means a one-line message, and a code not listed here becomes "LINK ERROR".
LinkError LinkErrorOf(int status)
{
    switch (status) {
    case 0: return {nullptr, nullptr};
    case int(err::DuplicateRemoteID): return {"DUPLICATE IDS", nullptr};
    case int(err::DifferentSysVersions): return {"INCOMPATIBLE S/W", "ON SLAVE UNITS"};
    case int(err::LinkCommandFailed): return {"INCOMPATIBLE H/W", "ON SLAVE UNITS"};
    case int(err::NoLinkSlavesFound): return {"NO SLAVES FOUND", nullptr};
    default: return {"LINK ERROR", nullptr};
    }
}

}  // namespace linkpage

// ---- master, cancel and broadcast -------------------------------------------------------------

RovazUrizMasterDialog::RovazUrizMasterDialog(int level) : SelectionDialog(level, kKeyL, kMvLink)
{
    // Kept in a member because FormatString returns a pointer to it, which has to stay valid after
    // that call.
    WithName(format, sizeof format, "ENABLE %s\n    &NO    &YES");
}

const char *RovazUrizMasterDialog::FormatString() { return format; }

void RovazUrizMasterDialog::Initialize()
{
    SelectionDialog::Initialize();
    // With the link already on there is nothing to enable, so a second page is laid over this one:
    // the broadcast question in solo mode, otherwise the cancel question. A missing link object
    // also leads to the cancel page.
    if (!LinkOn())
        return;
    const RovazUriz *link = theRovazUriz;
    if (link && link->IsSoloMode())
        Push(new RovazUrizBroadcastDialog(Level() + 1));
    else
        Push(new RovazUrizCancelDialog(Level() + 1));
}

int RovazUrizMasterDialog::Accept()
{
    if (Choice() == 0)
        return Dialog::Accept();
    // The start-up mode is stored only once the configuration has succeeded. The page returns
    // Continue either way, because ConfigureMaster has already put up the dialog that follows.
    if (ConfigureMaster(this, false))
        StartUpLinkMode(1);
    return Continue();
}

RovazUrizCancelDialog::RovazUrizCancelDialog(int level) : SelectionDialog(level, 0, 0)
{
    WithName(format, sizeof format, "CANCEL %s\n    &NO    &YES");
}

const char *RovazUrizCancelDialog::FormatString() { return format; }

int RovazUrizCancelDialog::ButtonPress(unsigned key)
{
    // Both key sets are turned into the ordinary panel keys and take one path through
    // SelectionDialog; key 172 arrives there as kUp, for example. The constructor names no cancel
    // keys, so kKeyL is made a cancel here.
    switch (key) {
    case kLinkCancel:
    case panelkey::kMenuPrev:
    case kKeyL: key = panelkey::kCancel; break;
    case kLinkYes: key = panelkey::kUp; break;
    case kLinkNo: key = panelkey::kDown; break;
    case kLinkAccept: key = panelkey::kEnter; break;
    default: break;
    }
    return SelectionDialog::ButtonPress(key);
}

int RovazUrizCancelDialog::Accept()
{
    if (Choice() == 0)
        return Dialog::Accept();
    if (Controller *c = theController)
        (void)c->RovazUrizFlag(0, 0);
    // Cleared together with the link, so that the preference does not stay on after the user has
    // cancelled.
    StartUpLinkMode(0);
    Push(new MessageTimeoutDialog(DIALOG_linkName, "DISABLED", Level() + 1, linkpage::kConfirmTicks));
    return Continue();
}

RovazUrizBroadcastDialog::RovazUrizBroadcastDialog(int level) : SelectionDialog(level, kKeyL, kMvLink) {}

const char *RovazUrizBroadcastDialog::FormatString() { return "ENTER LINK MODE?\n    &NO    &YES"; }

int RovazUrizBroadcastDialog::ButtonPress(unsigned key)
{
    if (key == panelkey::kMenuPrev)
        return Cancel();
    return SelectionDialog::ButtonPress(key);
}

int RovazUrizBroadcastDialog::Accept()
{
    // NO skips all of this and just closes. On YES the order matters: stop, save the state, and
    // only then switch the link to broadcast mode. The blinking lasts until the switch call
    // returns.
    if (Choice() == 1) {
        BlinkOpBlock blink(this, "");
        if (Controller *c = theController) {
            (void)c->Stop(0);
            (void)c->SaveState(0);
        }
        if (RovazUriz *link = theRovazUriz)
            link->ConfigureBroadcastMode();
    }
    return Dialog::Accept();
}

// ---- solo -------------------------------------------------------------------------------------

RovazUrizSoloDialog::RovazUrizSoloDialog(int level) : FieldDialog(level, kKeyS, kMvLinkSolo)
{
    WithName(title, sizeof title, "%s SOLO");
}

void RovazUrizSoloDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, "ID: xx"));
    // Opens on the unit soloed now. The range starts at 0, unlike the slave ID page, because 0
    // stands for the master here.
    const int solo = theController ? theController->RovazUrizSolo() : 0;
    field = new NumericField(kFieldId, 4, 1, 2, solo, 0, RovazUriz::NumUnits() - 1, kZeroPadded);
    field->FuncPtr(&RovazUrizSoloDialog::SetSoloID);
    AddField(field);
}

void RovazUrizSoloDialog::Initialize()
{
    FieldDialog::Initialize();
    // The status is written only with the link on; otherwise the page answers with the refusal
    // below.
    if (LinkOn()) {
        SetSoloID(field ? int(field->Value()) : 0);
        return;
    }
    char line0[TwoLineText::kLineSize];
    WithName(line0, sizeof line0, "NOT %s-ED");
    (void)Message(line0, "CAN'T SOLO UNIT", 1);
}

void RovazUrizSoloDialog::Refresh()
{
    FieldDialog::Refresh();
    // The base redraw knows nothing of the "M" and "OFFLINE" texts, so they are written again
    // after it.
    SetSoloID(field ? int(field->Value()) : 0);
}

int RovazUrizSoloDialog::ButtonPress(unsigned key)
{
    // The M key types a 0, which SetSoloID then shows as "M".
    if (key == kKeyM)
        key = panelkey::kDigit0;
    return FieldDialog::ButtonPress(key);
}

void RovazUrizSoloDialog::SetSoloID(int id)
{
    LCD *lcd = theDisplay ? theDisplay->Lcd() : nullptr;
    if (!lcd)
        return;
    const char *status = "";
    if (id == 0) {
        // Two characters wide, so it covers both digits of the "00" in the field at column 4.
        lcd->WriteString(4, 1, " M", 1);
    } else {
        const RovazUriz *link = theRovazUriz;
        const bool active = link && link->SlaveActive(id);
        const bool self = link && link->UnitID() == id;
        // The unit's own ID is not called offline, even when SlaveActive does not report it.
        if (!active && !self)
            status = "OFFLINE";
    }
    char text[9];
    // Padded to 8 characters so that a blank status wipes an earlier "OFFLINE"; the ninth byte is
    // the terminator.
    std::snprintf(text, sizeof text, "%-8s", status);
    lcd->WriteString(7, 1, text, 1);
}

int RovazUrizSoloDialog::Accept()
{
    const int id = field ? int(field->Value()) : 0;
    const err::Code status = theController ? theController->RovazUrizSolo(id) : err::NoError;
    if (status != err::NoError) {
        // A refused ID leaves the page open for another try. This message is pushed at level 0,
        // not at Level() + 1 like the confirmations.
        Push(new MessageTimeoutDialog("INVALID SLAVE", "SELECT ANOTHER", 0, linkpage::kRefusalTicks));
        return Continue();
    }
    return Dialog::Accept();
}

// ---- slave ID ---------------------------------------------------------------------------------

RovazUrizIDPage::RovazUrizIDPage(const char *className, int level) : FieldDialog(level, 0, 0), className(className)
{
    WithName(title, sizeof title, "%s SLAVE");
}

void RovazUrizIDPage::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, "ID: xx"));
    const ::Prefs *p = P();
    // 0 is left out because it is the master's ID: with 4 units the field takes 1 to 3. Without
    // preferences it starts at 1.
    field = new NumericField(kFieldId, 4, 1, 2, p ? p->RovazUrizID() : 1, 1, RovazUriz::NumUnits() - 1, kZeroPadded);
    AddField(field);
}

long RovazUrizIDPage::ID() const { return field ? field->Value() : 1; }

int RovazUrizIDPage::Accept()
{
    if (Controller *c = theController)
        (void)c->RovazUrizID(int(ID()));
    MarkPrefsDirty();
    return Dialog::Accept();
}

void RovazUrizSlaveIDDialog::Initialize()
{
    FieldDialog::Initialize();
    // The ID may be edited only while the link is off.
    if (!LinkOn())
        return;
    char line0[TwoLineText::kLineSize];
    WithName(line0, sizeof line0, "%s ACTIVE");
    (void)Message(line0, "CAN'T CHANGE ID", 1);
}

const char *RovazUrizSlaveIDDialog::Selection() { return field ? field->Selection() : nullptr; }

void RovazUrizSlaveDialog::Initialize()
{
    FieldDialog::Initialize();
    RovazUriz *link = theRovazUriz;
    if (!link)
        return;
    // If the flag is already clear there is nothing to wait for, and the result is read at once.
    if (link->ConfigureSlavesFlag()) {
        bool ended = false;
        {
            BlinkOpBlock blink(this, kConfiguring);
            // Sleeps one tick before each look, for at most kSlaveWaitTicks ticks. Initialize does
            // not return during this time, so the calling task is held up for as long.
            for (int t = 0; t < linkpage::kSlaveWaitTicks && !ended; ++t) {
                (void)RTXTask::Sleep(1);
                ended = !link->ConfigureSlavesFlag();
            }
        }
        if (!ended) {
            // Clears the pending request, so that reopening the page does not wait for the same
            // one again.
            link->ConfigureSlavesFlag(0);
            (void)Message("LINK TIMEOUT", nullptr, 1);
            return;
        }
    }
    Outcome();
}

// Called only after Initialize has found the link object, which is why the pointer is not tested
// again.
void RovazUrizSlaveDialog::Outcome()
{
    RovazUriz *link = theRovazUriz;
    // One number carries several results: -1 for software and -2 for hardware that does not match
    // the master, above 0 for a duplicate ID, 0 for neither. It is set back to 0 before the
    // message, so a result is reported once.
    const int count = link->DuplicateSlaveCount();
    if (count == -1 || count == -2) {
        link->DuplicateSlaveCount(0);
        (void)Message(count == -1 ? "INCOMPATIBLE S/W" : "INCOMPATIBLE H/W", "ON MASTER UNIT", 1);
        return;
    }
    if (count > 0) {
        link->DuplicateSlaveCount(0);
        char line0[TwoLineText::kLineSize];
        const ::Prefs *p = P();
        // ID 3 gives "DUPLICATE ID 03!", 16 characters.
        std::snprintf(line0, sizeof line0, "DUPLICATE ID %02d!", p ? int(p->RovazUrizID()) : 0);
        (void)Message(line0, nullptr, 0);
        return;
    }
    // If the unit has not become a slave either, nothing is pushed and the page simply stays with
    // its ID field.
    if (link->IsSlave()) {
        char line0[TwoLineText::kLineSize];
        char line1[TwoLineText::kLineSize];
        WithName(line0, sizeof line0, "%s SLAVE");
        std::snprintf(line1, sizeof line1, "SLAVE ID = %d", link->UnitID());
        Push(new MessageTimeoutDialog(line0, line1, Level() + 1, linkpage::kConfirmTicks));
    }
}

// ---- start-up ---------------------------------------------------------------------------------

RovazUrizStartUpDialog::RovazUrizStartUpDialog(int level)
    : MessageTimeoutDialog(" WAIT FOR LINK  ", "   OR CANCEL    ", level, linkpage::kStartUpTicks)
{}

void RovazUrizStartUpDialog::Initialize() { MessageTimeoutDialog::Initialize(); }

int RovazUrizStartUpDialog::ButtonPress(unsigned key)
{
    // Every other key is swallowed, so the wait ends only by CANCEL or by running out. CANCEL also
    // switches the start-up mode off.
    if (key != panelkey::kCancel)
        return Continue();
    StartUpLinkMode(0);
    return Cancel();
}

int RovazUrizStartUpDialog::Tick()
{
    // Redraws on every third tick: a redraw sets the count to 2 and the next two ticks use it up.
    if (blinkCount > 0) {
        --blinkCount;
    } else {
        blinkCount = 2;
        blinkFlag = !blinkFlag;
        // Copied anew each time because the first and last characters are overwritten. In this
        // page's text both are blanks, so no letter is lost.
        std::snprintf(buffer, sizeof buffer, "%s", Line(1));
        const size_t length = std::strlen(buffer);
        // An empty line has no last character; length - 1 would wrap around.
        if (length > 0) {
            buffer[0] = blinkFlag ? '+' : ' ';
            buffer[length - 1] = blinkFlag ? '+' : ' ';
        }
        if (theDisplay)
            theDisplay->Lcd()->CenterString(1, buffer, 1, 1);
    }
    // Counted here because the base Tick is not called. A value of n gives n more waiting ticks,
    // and the tick after them accepts.
    if (ticksLeft > 0) {
        --ticksLeft;
        return Continue();
    }
    return Accept();
}

// Running out of time means going ahead with the configuration, not closing. The result can be
// dropped, since ConfigureMaster has by then shown the outcome and dealt with the start-up mode.
int RovazUrizStartUpDialog::Accept()
{
    (void)ConfigureMaster(this, true);
    return Continue();
}
