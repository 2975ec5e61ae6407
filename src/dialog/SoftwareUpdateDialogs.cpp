/*
 * Leads the user from a choice of software source or version to the question that installs it. The
 * chooser and the two version lists each push a further page one level up, and a download or file
 * copy must succeed before the install page is pushed. The version lists share a base class that
 * builds one option string; AddFields reads that string and the initial option, so both are set
 * before FieldDialog::Initialize is called. InstallSoftwareDialog runs the installation and passes
 * on to QuitDialog unless it fails.
 */
#include "dialog/SoftwareUpdateDialogs.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/NetworkLoginDialogs.h"
#include "dialog/UpdateSoftwareExploreFileDialog.h"
#include "dialog/ValueField.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"

namespace {

constexpr int kVersionFieldId = 1;
// The chooser's device field.
constexpr int kDeviceFieldId = 1;
constexpr int kOptionWidth = 11;
// The generation this software installs; an archive of an older one would
// not start on this recorder.
constexpr int kGeneration = 4;

// Takes over the dialog: it goes to the manager or, without one, is deleted here. Callers must not
// use the pointer afterwards.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

void RemoveLeftovers()
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->RemoveFile(kLeftoverInstallFiles);  // there may be none
}

// A version text read as "%d.%d.%d": the parts read (a part not read
// counts as 0).
struct ParsedVersion {
    int parts = 0;
    int major = 0, minor = 0, build = 0;

    explicit ParsedVersion(const char *text)
    {
        parts = text ? std::sscanf(text, "%d.%d.%d", &major, &minor, &build) : 0;
        // An empty text makes sscanf return EOF, which is negative; it counts as no parts read.
        // "4.1" gives two parts and leaves build at 0.
        if (parts < 0)
            parts = 0;
    }
    bool HasMajorAndMinor() const { return parts >= 2; }
    // -1, 0 or 1 as this version is older than, the same as or newer than
    // the running software.
    int CompareToRunning() const
    {
        // The parts are compared as numbers from major to build and the first difference decides,
        // so 4.10.0 is newer than 4.9.3, which a text comparison would get wrong.
        const long long mine[3] = {major, minor, build};
        const long long running[3] = {MORVA_majorVer, MORVA_minorVer, MORVA_buildVer};
        for (int i = 0; i < 3; ++i)
            if (mine[i] != running[i])
                return mine[i] < running[i] ? -1 : 1;
        return 0;
    }
};

}  // namespace

// ---- the source chooser -----------------------------------------------------------------

UpdateSoftwareFromDialog::UpdateSoftwareFromDialog(int update, int level)
    : SoftwareStorageDeviceDialog(update ? "UPDATE S/W FROM:" : "INSTALL S/W FROM", level), newerOnly(update)
{}

void UpdateSoftwareFromDialog::Initialize()
{
    SoftwareStorageDeviceDialog::Initialize();
    // The last device of the list: the web, when it is offered.
    if (DeviceCount() > 0)
        if (auto *devices = dynamic_cast<ValueField *>(Field(kDeviceFieldId)))
            devices->SetValue(DeviceCount() - 1);
}

int UpdateSoftwareFromDialog::Accept()
{
    // A negative answer from the base class keeps the page open with nothing pushed.
    if (SoftwareStorageDeviceDialog::Accept() < 0)
        return Continue();
    if (FileSystem::IsWebID(SelectedVolumeID())) {
        // The flag turns round here: newerOnly becomes allVersions 0, and a plain install lists
        // older and equal versions too.
        Push(new GetSoftwareUpdateDialog(newerOnly ? 0 : 1, Level() + 1));
        return Continue();
    }
    if (RequiresNetworkLogin()) {
        Push(new ServerUpdateSoftwareUserNameDialog(0, Level() + 1));
        return Continue();
    }
    Dialog *page;
    {
        // The block limits the READING text to the building of the explorer page, and it ends
        // before that page is pushed.
        BlinkOpBlock blink(this, "    READING     ");
        page = new UpdateSoftwareExploreFileDialog(SelectedVolumeExplorer(), Level() + 1);
    }
    Push(page);
    return Continue();
}

// ---- the version lists ------------------------------------------------------------------

SoftwareVersionListDialog::SoftwareVersionListDialog(const char *title, int level)
    : FieldDialog(level, 0, 0), title(title)
{}

SoftwareVersionListDialog::~SoftwareVersionListDialog()
{
    // entries is set by the shellhook calls but freed here, so it must come from new[]. The list
    // pages refer into it, and it has to last as long as the page.
    delete[] entries;
    delete[] options;
}

void SoftwareVersionListDialog::AddOption(const char *text)
{
    char option[kOptionWidth + 2];
    // Each option is '&' and exactly 11 characters, cut or padded with blanks, so "4.1.2" gets six
    // blanks. With the terminator that fills the 13 bytes of the buffer.
    std::snprintf(option, sizeof option, "&%-11.11s", text ? text : "");
    const size_t used = options ? std::strlen(options) : 0;
    const size_t needed = used + std::strlen(option) + 1;
    if (needed > optionsSize) {
        // Doubling the need saves a new allocation for each option: the first needs 13 bytes and
        // gets 26, the second fits with 25, and the third needs 37 and gets 74.
        const size_t size = needed * 2;
        char *grown = new char[size];
        // The copy includes the terminator. On the first call it is just that of the empty string,
        // which strcat needs to find the end.
        std::memcpy(grown, options ? options : "", used + 1);
        delete[] options;
        options = grown;
        optionsSize = size;
    }
    std::strcat(options, option);
}

void SoftwareVersionListDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    AddField(new StaticField(0, 0, 1, "VER: xxxxxxxxxxx"));
    // The field is laid over the x characters of the line below the title. A list without options
    // is passed as a lone "&".
    field = new ValueField(kVersionFieldId, 5, 1, kOptionWidth, options ? options : "&", initial, 1);
    AddField(field);
}

int SoftwareVersionListDialog::Cancel() { return Dialog::Cancel(); }

// Without a field the answer is 0, which is also the first option.
int SoftwareVersionListDialog::ChosenOption() const { return field ? field->Value() : 0; }

GetSoftwareUpdateDialog::GetSoftwareUpdateDialog(int allVersions, int level)
    : SoftwareVersionListDialog("INSTALL SOFTWARE", level), allVersions(allVersions)
{}

void GetSoftwareUpdateDialog::Initialize()
{
    {
        BlinkOpBlock blink(this, "  CHECKING WEB  ");
        count = shellhook::CheckForSoftwareUpdates(&entries);
    }
    // Entries that cannot be read, are of another generation or, unless all are wanted, are not
    // newer than the running version are passed over. Option numbers therefore differ from entry
    // numbers, and index maps them: if entry 0 is dropped, option 0 stands for entry 1. A negative
    // count skips the loop.
    for (int i = 0; i < count && listed < int(std::size(index)); ++i) {
        const ParsedVersion v(entries[i].version);
        if (!v.HasMajorAndMinor() || v.major != kGeneration)
            continue;
        if (!allVersions && v.CompareToRunning() <= 0)
            continue;
        AddOption(entries[i].version);
        index[listed++] = i;
    }
    // The last listed version is offered first.
    InitialOption(listed > 0 ? listed - 1 : 0);
    FieldDialog::Initialize();
    // A failed check is told apart from an empty result by its negative count, so it must be
    // tested first; listed is 0 in both cases.
    if (count < 0)
        (void)Message("CHECK FOR S/W   ", "UPDATES FAILED  ", 1);
    else if (listed == 0)
        (void)Message("NO SOFTWARE UP- ", "DATES AVAILABLE ", 1);
}

int GetSoftwareUpdateDialog::Accept()
{
    const int option = ChosenOption();
    // With nothing listed the field's value matches no entry, and ENTER ends the page.
    if (option < 0 || option >= listed)
        return Dialog::Accept();
    SoftwareUpdate &entry = entries[index[option]];
    char question[24];
    std::snprintf(question, sizeof question, "%s?", entry.version);
    if (Confirm("DOWNLOAD VERSION", question, 0, "NO", "YES") != 1)
        return Dialog::Accept();
    int rc;
    {
        BlinkOpBlock blink(this, "  DOWNLOADING   ");
        // Files of an earlier attempt are removed before the new download starts.
        RemoveLeftovers();
        RTXDebug::Printf("GetSoftwareUpdate: Installing Version %s\n", entry.version);
        rc = shellhook::InstallSoftwareUpdate(entry.file);
    }
    if (rc != 0) {
        RTXDebug::Printf("GetSoftwareUpdate: Version %s not available via download\n", entry.version);
        return Message("SOFTWARE DOWN-", "LOAD FAILED", 1);
    }
    // The new page copies the version text into its own buffer, so it does not depend on this
    // page's entries.
    Push(new InstallSoftwareDialog(entry.version, Level() + 1));
    return Continue();
}

InstallPreviousDialog::InstallPreviousDialog(int level) : SoftwareVersionListDialog("INSTALL PREVIOUS", level) {}

void InstallPreviousDialog::Initialize()
{
    count = shellhook::PreviousVersions(&entries);
    // A failure is treated as an empty list, which leaves OTHER as the one choice.
    if (count < 0)
        count = 0;
    AddOption("OTHER");
    for (int i = 0; i < count; ++i)
        AddOption(entries[i].version);
    // OTHER is option 0, so entry i is option i + 1 and the option numbered count is the last
    // entry. With no entries this selects OTHER.
    InitialOption(count);
    FieldDialog::Initialize();
}

int InstallPreviousDialog::Accept()
{
    const int option = ChosenOption();
    if (option <= 0 || option > count) {
        Push(new UpdateSoftwareFromDialog(0, Level() + 1));
        return Continue();
    }
    SoftwareUpdate &entry = entries[option - 1];
    char question[24];
    std::snprintf(question, sizeof question, "%s?", entry.version);
    if (Confirm("INSTALL VERSION ", question, 0, "NO", "YES") != 1)
        return Dialog::Accept();
    int rc;
    {
        BlinkOpBlock blink(this, "  COPYING FILE  ");
        RTXDebug::Printf("InstallPreviousVersion: Installing Version %s\n", entry.version);
        rc = shellhook::InstallPreviousVersion(entry.file);
    }
    if (rc != 0)
        return Message("SOFTWARE FILE", "COPY FAILED", 1);
    Push(new InstallSoftwareDialog(entry.version, Level() + 1));
    return Continue();
}

// ---- the install question ----------------------------------------------------------------

InstallSoftwareDialog::InstallSoftwareDialog(const char *text, int level)
    : QuitDialog(0, titleText, promptText, "REBOOT MORVA TO ", "COMPLETE INSTALL", level)
{
    // QuitDialog's constructor has already received the addresses of titleText and promptText,
    // which are filled only now. Their text must therefore not be read before this body has run.
    std::snprintf(version, sizeof version, "%s", text ? text : "");
    std::snprintf(titleText, sizeof titleText, "%s", "UPGRADE TO VER  ");
    // The version is set right-aligned in seven places and cut beyond them, so "4.1.2" becomes "
    // 4.1.2?".
    std::snprintf(promptText, sizeof promptText, "%7.7s?", version);
}

void InstallSoftwareDialog::Initialize()
{
    const ParsedVersion v(version);
    // The title is settled before QuitDialog::Initialize. A newer version, an unreadable text and
    // another generation all keep the UPGRADE title of the constructor.
    if (v.HasMajorAndMinor() && v.major == kGeneration) {
        const int order = v.CompareToRunning();
        if (order == 0) {
            std::snprintf(titleText, sizeof titleText, "%s", "RE-INSTALL VER  ");
        } else if (order < 0) {
            std::snprintf(titleText, sizeof titleText, "%s", "DOWNGRADE TO VER");
            QuitFlags(1);  // the older software finds the disks portable
        }
    }
    QuitDialog::Initialize();
    // A version such as 3.2 on a running generation 4 comes here: its install files are removed
    // and the message is shown.
    if (v.HasMajorAndMinor() && MORVA_majorVer == kGeneration && v.major < kGeneration) {
        RemoveLeftovers();
        (void)Message("CAN'T DOWNGRADE ", "TO S/W VERSION 3", 1);
    }
}

int InstallSoftwareDialog::Accept()
{
    if (Choice() != 1) {
        // A refusal also discards the fetched files, so they do not lie around until the next
        // download.
        RemoveLeftovers();
        return QuitDialog::Accept();
    }
    int rc;
    {
        BlinkOpBlock blink(this, "   INSTALLING   ");
        RTXDebug::Printf("Installing Software...\n");
        rc = shellhook::InstallSoftware(version);
    }
    if (rc != 0) {
        RTXDebug::Printf("InstallSoftware: install failed (rc = %d); nothing shut down\n", rc);
        // Returning here bypasses QuitDialog::Accept, so a failed installation does not lead into
        // the reboot.
        return Message("SOFTWARE INSTALL", "FAILED", 1);
    }
    return QuitDialog::Accept();
}
