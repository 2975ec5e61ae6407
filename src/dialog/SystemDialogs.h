// The system group's pages: the configuration report, the hardware failure
// message, the ADAT link type and the remote units' key map, the help menu
// with its PDF page, and the start-up system check.
//
// | page                     | opened by                                        | what it does |
// |--------------------------|--------------------------------------------------|-----------------------------------------|
// | SystemVersionDialog      | "SYSTEM INFO"                                    | the report one entry at a time: label
// | |                          |                                                  | on line 0, value on line 1 | |
// HardwareInitFailedDialog | the system check                                 | SHIFT alone ignored; SHIFT with "A" |
// |                          |                                                  | opens the ADAT type; other keys close
// | | AdatLinkTypeDialog       | "SET ADAT TYPE", SHIFT+"A" on the failure page   | NONE/I or II, written for the next
// start| | CustomKeymapDialog       | "CUSTOM KEY MAP"                                 | the remote units' key map, at
// once      | | HelpDialog               | "HELP MENU", the HELP and FIND keys              | a topic, then its PDF
// page              | | ShowPDFDialog            | the help menu, the system check, the notes menus | the viewer shows
// the document; the page | |                          |                                                  | closes after
// 40 ticks or on HELP        | | SystemCheckDialog        | the dialog manager at start-up                   | on its
// sixth tick: the scan, the mount, | |                          |                                                  |
// the hardware status                     |
//
// The shell's services (the report, the viewer) are reached through the
// shell hooks (panel/ShellHooks.h); everything runs on the dialog
// manager's task.
#pragma once

#include <string>
#include <vector>

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "panel/ShellHooks.h"

class ValueField;

// The configuration report, the first entry first. Opening it writes the
// report's lines to the debug output; entries whose label and value both
// begin with a blank are left out.
class SystemVersionDialog : public FieldDialog, public NamedPage {
public:
    explicit SystemVersionDialog(int level);
    const char *ClassName() const override { return "SystemVersionDialog"; }
    void Initialize() override;
    void AddFields() override;
    // The entries shown, in report order.
    const std::vector<SystemConfigEntry> &Entries() const { return entries; }
    // The index of the entry shown.
    int Shown() const;

private:
    void ShowValue(int option);

    std::vector<SystemConfigEntry> entries;
    ValueField *choice = nullptr;
};

// A hardware start-up failure: the two lines as given. SHIFT alone keeps
// it; "A" with SHIFT held opens the ADAT link type above it (the message
// stays); any other key closes it and its chain.
class HardwareInitFailedDialog : public MessageDialog, public NamedPage {
public:
    HardwareInitFailedDialog(const char *line0, const char *line1, int level);
    const char *ClassName() const override { return "HardwareInitFailedDialog"; }
    int ButtonPress(unsigned key) override;
};

// "ADATLINK TYPE:" NONE/I or II. A new type is confirmed, written to the
// settings file for the next start and set in Tovel_adatLinkType; the type
// in force closes the page with nothing written.
class AdatLinkTypeDialog : public SelectionDialog, public NamedPage {
public:
    explicit AdatLinkTypeDialog(int level);
    const char *ClassName() const override { return "AdatLinkTypeDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

// "CUSTOM KEY MAP:" the remote units' key map (3 transport and locator, 2
// locator, 1 transport, 0 standard), stored in the preferences and used at
// once.
class CustomKeymapDialog : public FieldDialog, public NamedPage {
public:
    explicit CustomKeymapDialog(int level);
    const char *ClassName() const override { return "CustomKeymapDialog"; }
    void AddFields() override;
    int Accept() override;

private:
    ValueField *choice = nullptr;
};

// "MAIN/HELP MENU:" the help topics, on the one chosen last in this run.
// ENTER opens the topic's document on a PDF page above it; `find` asks the
// viewer for its find function too.
class HelpDialog : public FieldDialog {
public:
    HelpDialog(int find, int level);
    void AddFields() override;
    int Accept() override;
    int Find() const { return find; }
    // The topic chosen last (0 at start).
    static int LastTopic();
    static void LastTopic(int topic);
    // The document of a topic, in the help folder under the unit's home.
    static std::string DocumentPath(int topic);

private:
    int find;
    ValueField *choice = nullptr;
};

// "'CANCEL' TO EXIT" / "  PDF VIEW MODE " while the viewer puts the
// document on the screen: it asks the viewer on opening, closes itself and
// its chain after 40 ticks, HELP closes them at once, other keys are
// ignored (the dialog manager hands them to the viewer while it runs).
class ShowPDFDialog : public MessageTimeoutDialog {
public:
    static constexpr int kTicks = 40;
    static constexpr int kPathSize = 256;
    ShowPDFDialog(const char *path, int page, int find, int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    const char *Path() const { return path; }
    int Page() const { return page; }
    int Find() const { return find; }

private:
    char path[kPathSize] = {};
    int page;
    int find;
};

// The start-up check, pushed once above the root page. It counts four
// ticks; on the fifth, STOP held asks whether to start without the disks;
// on the sixth it accepts: the release notes on a new version, the
// interchange volumes' scan, the mount and the current project, the
// start-up marked complete, then the hardware failure, the test mode or
// the link start-up.
class SystemCheckDialog : public Dialog {
public:
    explicit SystemCheckDialog(int level);
    int Tick() override;
    int Accept() override;
    int MountFlag() const { return mountFlag; }
    int Accepted() const { return accepted; }
    // The second line of the failure page for a start-up status; empty
    // when its low 16 bits are 0.
    static std::string FailureText(int status);
    // What the check runs for the interchange volumes' scan: the engine's
    // start-up (ZU2424_Startup) unless replaced (null puts it back); tests
    // whose clock does not run replace it.
    static void VolumeScan(void (*scan)());

private:
    int mountFlag = 1;
    int keyCheck = 1;
    int oneMoreTick = 1;
    int accepted = 0;
    int countdown = 4;
};
