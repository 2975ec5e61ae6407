/*
 * Offers the MADI card's firmware images, asks twice before programming one into the card, then
 * follows the progress until the card reports an end. Initialize builds the list and the choice
 * text before the base class initializes, because AddFields reads both. Accept starts the
 * programming and sets `installing`; Tick polls the card and clears it again. While it is set,
 * ButtonPress, Accept and Cancel hold the page open, so Tick keeps a page to report on.
 */
#include "dialog/MADIFirmwareDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/Audio.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kVersionFieldId = 1;
// One choice: "&", two characters of the version, "-INST" or five blanks.
constexpr size_t kChoiceSize = 8;
// The progress line is rewritten every sixth tick.
constexpr int kProgressTicks = 5;

}  // namespace

MADIUpdateFirmwareDialog::MADIUpdateFirmwareDialog(int level) : FieldDialog(level, 0, 0) {}

MADIUpdateFirmwareDialog::~MADIUpdateFirmwareDialog()
{
    delete[] list;
    delete[] choices;
}

void MADIUpdateFirmwareDialog::Initialize()
{
    int notOurs = 0;
    count = shellhook::MADIFirmwareVersions(&list, &notOurs);
    // A negative count or a missing list is turned into zero images, so AddFields falls back to an
    // empty choice and Accept finds no valid index.
    if (count < 1 || !list) {
        count = 0;
        FieldDialog::Initialize();
        (void)Message("NO MADI FIRMWARE", "UPDATES FOUND", 1);
        return;
    }
    Audio *audio = theAudio;
    const int installed = audio ? audio->ReadHardwareVersion(kMADIDevice) : 0;
    choices = new char[size_t(count) * kChoiceSize + 1];
    choices[0] = '\0';
    int highest = 0;
    for (int i = 0; i < count; ++i) {
        const int v = std::atoi(list[i].version);
        char choice[kChoiceSize + 1];
        // Each choice takes exactly eight characters: "&", two version characters padded or cut,
        // and a five-character tail. Version "09" with 9 installed gives "&09-INST". Three images
        // therefore need 3 * 8 + 1 = 25 bytes, and the fixed width keeps strcat inside the buffer.
        std::snprintf(choice, sizeof choice, "&%-2.2s%s", list[i].version,
                      !notOurs && v == installed ? "-INST" : "     ");
        std::strcat(choices, choice);
        if (v > highest)
            highest = v;
    }
    FieldDialog::Initialize();
    const char *state;
    if (notOurs) {
        RTXDebug::Printf("MADIInstallFirmware: Installed version (%02d) is not MORVA, current version = %02d\n",
                         installed, highest);
        state = "IS NOT MORVA";
    } else {
        RTXDebug::Printf("MADIInstallFirmware: Installed version = %02d, current version = %02d\n", installed, highest);
        // Compared with the highest version listed, not the last one: 7 installed and 9 listed is
        // not current, while an installed version above every image counts as current.
        state = installed >= highest ? "IS CURRENT" : "IS NOT CURRENT";
    }
    PushModal(new MessageDialog("MADI FIRMWARE", state, 0));
    Refresh();
}

void MADIUpdateFirmwareDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "INSTALL FIRMWARE"));
    AddField(new StaticField(0, 0, 1, "VERSION: xxxxxxx"));
    version = new ValueField(kVersionFieldId, 9, 1, 7, choices ? choices : "&", count > 0 ? count - 1 : 0, 1);
    AddField(version);
}

int MADIUpdateFirmwareDialog::ButtonPress(unsigned key)
{
    // MENU/PREV would close the page as CANCEL would; the page stays while
    // the card is being programmed.
    if (installing && key == panelkey::kMenuPrev)
        return Continue();
    return FieldDialog::ButtonPress(key);
}

int MADIUpdateFirmwareDialog::Accept()
{
    // A second installation must not start while the card is programmed.
    if (installing)
        return Continue();
    const int chosen = version ? version->Value() : -1;
    if (chosen < 0 || chosen >= count)
        return Dialog::Accept();
    const SoftwareUpdate &entry = list[chosen];
    char question[24];
    std::snprintf(question, sizeof question, "VER %s?", entry.version);
    // NO is answer 0 and YES is 1, so only YES to both goes on; a first NO skips the second
    // question.
    if (Confirm("INSTALL FIRMWARE", question, 0, "NO", "YES") != 1 || Confirm("ARE YOU SURE?", 0, "NO", "YES") != 1)
        return Dialog::Accept();
    err::Code rc = err::Failed;
    {
        BlinkOpBlock blink(this, "   INSTALLING   ");
        RTXDebug::Printf("MADIInstallFirmware: Installing Version %s\n", entry.version);
        if (Audio *audio = theAudio)
            rc = audio->ProgramHardware(kMADIDevice, entry.file);
    }
    if (rc != err::NoError) {
        RTXDebug::Printf("MADIInstallFirmware: the card refused '%s' (rc = %d)\n", entry.file, int(rc));
        return Message("FIRMWARE INSTALL", "FAILED", 1);
    }
    CursorOff();
    installing = true;
    // With the marker off and the countdown at zero, the first tick that reads 0 to 99 writes the
    // line at once, with the marker shown.
    markerOn = false;
    countdown = 0;
    return Continue();
}

int MADIUpdateFirmwareDialog::Cancel()
{
    if (installing)
        return Continue();
    return Dialog::Cancel();
}

int MADIUpdateFirmwareDialog::Tick()
{
    if (installing) {
        Audio *audio = theAudio;
        // 0 to 99 is progress, 100 success and anything below -1 failure, which a missing audio
        // interface counts as too. -1 matches no branch, so the page goes on polling.
        const int status = audio ? audio->ProgramHardwareStatus(kMADIDevice) : -2;
        if (status >= 0 && status <= 99) {
            if (countdown == 0) {
                countdown = kProgressTicks;
                markerOn = !markerOn;
                const char marker = markerOn ? '+' : ' ';
                char line[24];
                std::snprintf(line, sizeof line, "%c%3d%% COMPLETE %c", marker, status, marker);
                if (Display *display = theDisplay)
                    display->Lcd()->WriteString(0, 1, line, 1);
            } else {
                --countdown;
            }
        } else if (status < -1) {
            // Cleared before the message, so that the next tick does not poll and report the
            // failure again.
            installing = false;
            RTXDebug::Printf("MADIInstallFirmware: programming failed (status %d)\n", status);
            (void)Message("FIRMWARE INSTALL", "FAILED", 1);
        } else if (status == 100) {
            installing = false;
            PushModal(new MessageDialog("FIRMWARE INSTALL", "SUCCESSFUL", 0));
            (void)Message("REBOOT TO ENABLE", "FIRMWARE CHANGES", 1);
        }
    }
    return Dialog::Tick();
}
