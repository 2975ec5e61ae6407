/*
 * Puts up the system group's front-panel pages and runs the start-up sequence. The pages build
 * their fields from reports, preferences or globals, and on ENTER turn the chosen option back into
 * a stored value; two lists run in reverse order, so option and value are converted by subtraction
 * both ways. The start-up check drives the rest: its ticks lead to one accept that scans, mounts,
 * completes the start-up and then picks a follow-up page from the start-up status. The last help
 * topic and the scan function are shared by the whole run and kept in atomics.
 */
#include "dialog/SystemDialogs.h"

#include <atomic>
#include <cstdio>

#include "control/Controller.h"
#include "control/MountGate.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/RovazUrizDialogs.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/OptionParser.h"
#include "platform/Folders.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "rtx/RTXDebug.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/TPreferences.h"
#include "zu2424/ZU2424.h"

using namespace panelkey;

namespace {

constexpr unsigned kHelpKey = 522;
constexpr int kValueFieldId = 1;
constexpr const char *kSettingsFile = "Morva24_prefs";
constexpr const char *kAdatLinkKey = "adatlink_type";

// Start-up status bits (MORVA_initStatus): the low 16 bits hold the
// hardware error code, bit 24 the hardware test mode.
constexpr int kErrorCodeMask = 0xFFFF;
constexpr int kNoCardFound = 0x10;
constexpr int kCardLoadFailed = 0x20;
constexpr int kFirmwareLoadFailed = 0x40;
constexpr int kTestMode = 1 << 24;

// Never null, since VolumeScan() turns null into the default; the system check therefore calls it
// without a test.
std::atomic<void (*)()> volumeScan{&ZU2424_Startup};

// The topic of the last help-menu accept; kept for the run only.
std::atomic<int> lastHelpTopic{0};

// Looks at the first character only, so " x" counts as blank just as "" does. Both texts must be
// blank: an entry with a value but no label stays in the list.
bool BlankEntry(const SystemConfigEntry &e)
{
    auto blank = [](const std::string &s) { return s.empty() || s[0] == ' '; };
    return blank(e.label) && blank(e.value);
}

}  // namespace

// ------------------------------------------------------- system information

SystemVersionDialog::SystemVersionDialog(int level) : FieldDialog(level, 0, 0) {}

void SystemVersionDialog::Initialize()
{
    // The entries have to be fetched before the base initializes the page, because AddFields()
    // builds the list from them.
    std::string report;
    shellhook::SystemConfig(&report, &entries);
    // The report to the debug output, line by line.
    size_t start = 0;
    // A last line without a newline is still printed, and a closing newline adds no empty line.
    // For "a\nb" the first pass prints "a" and sets start to 2; the second finds no newline, takes
    // end as 3, prints "b" and leaves with start at 4.
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos)
            end = report.size();
        RTXDebug::Printf("%s\n", report.substr(start, end - start).c_str());
        start = end + 1;
    }
    FieldDialog::Initialize();
    if (choice)
        ShowValue(choice->Value());
}

void SystemVersionDialog::AddFields()
{
    // Blank entries go; the others are offered last entry first, so the
    // field's last option is the report's first entry.
    for (size_t i = entries.size(); i-- > 0;)
        if (BlankEntry(entries[i]))
            entries.erase(entries.begin() + long(i));
    // The erasing above runs backwards so that the indexes still to be visited do not shift. With
    // three entries left, options 0, 1, 2 stand for entries 2, 1, 0, and the start option 2 shows
    // entry 0.
    choice = new ValueField(kValueFieldId, 0, 0, 16, nullptr, int(entries.size()) - 1, 1);
    for (size_t i = entries.size(); i-- > 0;)
        choice->AddValue(entries[i].label.c_str());
    choice->FuncPtr(&SystemVersionDialog::ShowValue);
    AddField(choice);
}

// Undoes the reversed order of the list: with three entries, option 0 is entry 2. Gives -1 before
// the field exists.
int SystemVersionDialog::Shown() const { return choice ? int(entries.size()) - 1 - choice->Value() : -1; }

// Uses the same reversal as Shown(). The range test also covers an empty report, where no entry
// can be shown.
void SystemVersionDialog::ShowValue(int option)
{
    const int entry = int(entries.size()) - 1 - option;
    LCD *lcd = theDisplay ? theDisplay->Lcd() : nullptr;
    if (!lcd || entry < 0 || entry >= int(entries.size()))
        return;
    char line[17];
    // Pads and cuts to exactly 16 characters, so a short value wipes out what a longer one left on
    // the line.
    std::snprintf(line, sizeof line, "%-16.16s", entries[size_t(entry)].value.c_str());
    lcd->WriteString(0, 1, line, 1);
    ShowCursor();
}

// ------------------------------------------------------- hardware failure

HardwareInitFailedDialog::HardwareInitFailedDialog(const char *line0, const char *line1, int level)
    : MessageDialog(line0, line1, level)
{}

int HardwareInitFailedDialog::ButtonPress(unsigned key)
{
    // SHIFT arrives as a key of its own before the "A"; handed to the base it would close the
    // message before the pair could be completed.
    if (key == kShift)
        return Continue();
    DialogManager *manager = theDialogManager;
    if (key == kLetterA && manager && manager->IsButtonPressed(kShift)) {
        manager->PushDialog(new AdatLinkTypeDialog(Level() + 1));
        // The message stays open beneath the new page, which is why this does not go through the
        // base.
        return Continue();
    }
    return MessageDialog::ButtonPress(key);
}

// ------------------------------------------------------- ADAT link type

AdatLinkTypeDialog::AdatLinkTypeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *AdatLinkTypeDialog::FormatString() { return "ADATLINK TYPE:\n  &NONE/I   &II   "; }

// A stored type other than II opens on NONE/I.
int AdatLinkTypeDialog::InitialValue() { return Tovel_adatLinkType == kAdatLinkTypeII ? 1 : 0; }

int AdatLinkTypeDialog::Accept()
{
    const int32_t type = Choice() == 0 ? 0 : kAdatLinkTypeII;
    // Compares with the type in the global, which a confirmed change also updates; choosing the
    // same type again in this run therefore asks and writes nothing.
    if (type == Tovel_adatLinkType)
        return Dialog::Accept();
    PushModal(new MessageDialog("CHECK INSTALL", "INSTRUCTIONS  ->", 0));
    char line1[24];
    std::snprintf(line1, sizeof line1, "TYPE %s:", type == kAdatLinkTypeII ? "II" : "I");
    // NO is answer 0 and YES is 1; anything but 1 leaves both the file and the global as they
    // were.
    if (Confirm("ARE YOU SURE?", line1, 0, "NO", "YES") != 1)
        return Dialog::Accept();
    int result = 0;
    {
        // The settings object writes the file back when it goes.
        TPreferences prefs(kSettingsFile);
        prefs.ReplaceInt32(kAdatLinkKey, type);
        Tovel_adatLinkType = type;
        RTXDebug::Printf("ADAT link type 0x%x stored for the next start\n", unsigned(type));
        result = Message("REBOOT TO ENABLE", "ADATLINK CHANGES", 1);
    }
    return result;
}

// ------------------------------------------------------- remote key map

CustomKeymapDialog::CustomKeymapDialog(int level) : FieldDialog(level, 0, 0) {}

void CustomKeymapDialog::AddFields()
{
    Controller *c = theController;
    const int map = c && c->Prefs() ? c->Prefs()->CustomKeymap() : 0;
    AddField(new StaticField(0, 0, 0, "CUSTOM KEY MAP:"));
    // The list runs from map 3 down to map 0, hence 3 - map: map 1 opens on option 2, "MCI
    // TRANSPORT". Each name is padded to the field's 16 characters, and a change of order here
    // must be matched in Accept().
    choice = new ValueField(kValueFieldId, 0, 1, 16,
                            "&MCI TRANS + LOC &MCI LOCATOR     &MCI TRANSPORT   &STANDARD        ", 3 - map, 1);
    AddField(choice);
}

int CustomKeymapDialog::Accept()
{
    // The reverse conversion: option 2 gives map 1. Without a field the result is 3 - 3 = 0, the
    // standard map.
    const int map = 3 - (choice ? choice->Value() : 3);
    Controller *c = theController;
    if (c && c->Prefs())
        c->Prefs()->CustomKeymap(map);
    (void)REMBUS_CustomKeymap(map);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ------------------------------------------------------- help menu

HelpDialog::HelpDialog(int find, int level) : FieldDialog(level, 0, 0), find(find) {}

int HelpDialog::LastTopic() { return lastHelpTopic.load(); }
void HelpDialog::LastTopic(int topic) { lastHelpTopic.store(topic); }

std::string HelpDialog::DocumentPath(int topic)
{
    // A topic out of range falls back to the first document, so the table is never read outside
    // its bounds.
    if (topic < 0 || topic >= MORVA_numHelpTopics)
        topic = 0;
    return platform::MapPath(MORVA_helpFolder) + "/" + MORVA_helpTopicFiles[topic];
}

void HelpDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "MAIN/HELP MENU:"));
    choice = new ValueField(kValueFieldId, 0, 1, 16, nullptr, LastTopic(), 1);
    // The option number is used as the topic number, so the names must stand in the same order as
    // the files in MORVA_helpTopicFiles.
    for (const char *name : MORVA_helpTopicNames)
        choice->AddValue(name);
    AddField(choice);
}

int HelpDialog::Accept()
{
    const int topic = choice ? choice->Value() : 0;
    // Stored before the document opens, so the menu comes back on this topic even if the viewer
    // fails.
    LastTopic(topic);
    const std::string path = DocumentPath(topic);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new ShowPDFDialog(path.c_str(), 0, find, Level() + 1));
    return Continue();
}

// ------------------------------------------------------- PDF page

ShowPDFDialog::ShowPDFDialog(const char *path, int page, int find, int level)
    : MessageTimeoutDialog("'CANCEL' TO EXIT", "  PDF VIEW MODE ", level, kTicks), page(page), find(find)
{
    // The text is copied because callers pass the buffer of a local string that is gone while the
    // page is still up. Null becomes an empty path, and a path over 255 characters is cut.
    std::snprintf(this->path, sizeof this->path, "%s", path ? path : "");
}

void ShowPDFDialog::Initialize()
{
    MessageTimeoutDialog::Initialize();
    // A failing viewer is only logged; the page stays and closes by its timeout or HELP as usual.
    if (shellhook::ShowPDF(path, page, find) != 0)
        RTXDebug::Printf("ShowPDFDialog: the viewer did not show %s\n", path);
}

int ShowPDFDialog::ButtonPress(unsigned key) { return key == kHelpKey ? Complete() : Continue(); }

// ------------------------------------------------------- start-up check

SystemCheckDialog::SystemCheckDialog(int level) : Dialog(level, 0, 0) {}

// Ticks 1 to 4 take the countdown from 4 to 0, tick 5 looks at the STOP keys, and tick 6 accepts.
// The accepted flag is set before Accept() is called, so a tick coming in during that long call,
// or after it, does not start the sequence again.
int SystemCheckDialog::Tick()
{
    if (accepted)
        return Continue();
    if (countdown > 0) {
        --countdown;
        return Continue();
    }
    if (oneMoreTick) {
        DialogManager *manager = theDialogManager;
        // Either STOP key will do. Only YES (1) clears mountFlag; any other answer keeps the
        // mount.
        if (keyCheck && manager && (manager->IsButtonPressed(kStop) || manager->IsButtonPressed(kStopFP)))
            mountFlag = Confirm("RUN WITHOUT DISKS", "MOUNTED? ", 0, "NO", "YES") == 1 ? 0 : 1;
        keyCheck = 0;
        oneMoreTick = 0;
        return Continue();
    }
    accepted = 1;
    return Accept();
}

void SystemCheckDialog::VolumeScan(void (*scan)()) { volumeScan.store(scan ? scan : &ZU2424_Startup); }

// The bits are tested in a fixed order and the first hit names the failure: 0x30 gives "NO
// PELLUCOR FOUND", although the load bit is set too. A code with none of the three, such as 0x104,
// gives "ERROR CODE: 0104", just 16 characters. Bit 24 is masked off, so test mode alone gives an
// empty text.
std::string SystemCheckDialog::FailureText(int status)
{
    const int code = status & kErrorCodeMask;
    if (code == 0)
        return {};
    if (code & kNoCardFound)
        return "NO PELLUCOR FOUND";
    if (code & kCardLoadFailed)
        return "CAN'T LOAD PELLUCOR";
    if (code & kFirmwareLoadFailed)
        return "CAN'T LOAD F/W  ";
    char text[24];
    std::snprintf(text, sizeof text, "ERROR CODE: %04x", unsigned(code));
    return text;
}

int SystemCheckDialog::Accept()
{
    DialogManager *manager = theDialogManager;
    if (manager)
        manager->ResetPriority();
    Controller *c = theController;
    if (c)
        (void)c->Nothing();
    if (MORVA_showNewVerReadMe && !MORVA_debugWinOnlyFlag && shellhook::HelpInstalled()) {
        const std::string notes = HelpDialog::DocumentPath(1);
        RTXDebug::Printf("SystemCheckDialog: the new version's notes %s\n", notes.c_str());
        PushModal(new ShowPDFDialog(notes.c_str(), 1, 0, 0));
    }
    {
        // The braces limit the scanning message to the scan itself.
        BlinkOpBlock block(this, "    SCANNING    ");
        RTXDebug::Printf("Init for ZU2424 volumes\n");
        volumeScan.load()();
    }
    // Read once, so that the mount decision and the page chosen at the end rest on the same value.
    const int status = MORVA_initStatus.load();
    int mounted = 0;
    // The whole status must be 0, not just the error code: test mode alone (0x1000000) also skips
    // the mount. The steps after the mount still run then, with mounted at 0.
    if (mountFlag && status == 0)
        mounted = CommonMount(0);
    else
        RTXDebug::Printf("SystemCheckDialog: the disks are not mounted (status 0x%x, mount %d)\n", unsigned(status),
                         mountFlag);
    int result = CommonAfterMount(mounted, 0, 0, 1);
    // What the mount found, disk by disk. The report looks at the disks, so
    // it is a step of the mount: a quit that has begun skips it rather than
    // meet it under way.
    {
        MountGate::Step step(MountGate::Unit());
        if (step.Open())
            shellhook::DiskReport();
        else
            RTXDebug::Printf("SystemCheckDialog: the unit quits; no disk report\n");
    }
    if (c)
        c->StartupComplete(1);
    RTXDebug::Printf("SystemCheckDialog: Startup complete!\n");
    RTXDebug::LogHeaderFlag(0);
    if (RI8 *engine = theRI8)
        (void)engine->ConfigureIO();
    // A hardware failure goes before test mode: 0x1000010 shows the failure page and never reaches
    // the test mode branch. Both branches return Continue(), leaving this page beneath the one
    // they push.
    if (const std::string failure = FailureText(status); !failure.empty()) {
        RTXDebug::Printf("SystemCheckDialog: hardware init failed: %s\n", failure.c_str());
        if (manager)
            manager->PushDialog(new HardwareInitFailedDialog("H/W INIT FAILED ", failure.c_str(), Level() + 1));
        return Continue();
    }
    if (status & kTestMode) {
        // Set before the hook is called, so that the hook already finds the flag on.
        MORVA_ioDebugFlag = 1;
        if (void (*showDebugItems)() = MORVA_OptionMenuHooks().ioDebugFlag)
            showDebugItems();
        if (manager)
            manager->PushDialog(new MessageDialog("TEST MODE--GO TO", "DIAGNOSTICS MENU", Level() + 1));
        return Continue();
    }
    // Reached only with a status free of error code and test mode.
    if (c && c->Prefs() && c->Prefs()->StartUpLinkMode())
        PushModal(new RovazUrizStartUpDialog(0));
    return result;
}
