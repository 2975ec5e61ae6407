/*
 * Provides plain pages that show their own class name, and turns dialogs into text of the form
 * Name(arguments). A shell is built with its argument text ready made; Initialize traces that text
 * and has Refresh draw the name, and ButtonPress lets the user leave. DescribeDialog gives the
 * same kind of text for other dialogs by trying one dynamic_cast after another, so the order of
 * its tests is part of its result. The two constructors at the end format their own values into
 * the argument text, and DialogShellClasses gathers shell names from the shell macros.
 */
#include "dialog/DialogShells.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/BrowseFileDialog.h"
#include "dialog/ChangeLocDialog.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/DiskNotClosedDialog.h"
#include "dialog/EjectOpticalDiskDialog.h"
#include "dialog/ExploreFileDialog.h"
#include "dialog/ExportDialogs.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/FormatDeviceDialog.h"
#include "dialog/ImportDialogs.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/LocatePointDialog.h"
#include "dialog/MachineControlDialog.h"
#include "dialog/MarkLocDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/MountDiskDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/QuitDialog.h"
#include "dialog/RecordRecoverLowSpaceDialog.h"
#include "dialog/RollAndClipDialogs.h"
#include "dialog/SyncDialogs.h"
#include "dialog/TimecodeRateDialog.h"
#include "dialog/UnmountDiskDialog.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

// The arguments are kept as text made at construction, so a field that changes later does not
// change what Describe gives. args is taken by value and moved, which saves a copy of the string
// the caller has just built.
DialogShell::DialogShell(const char *name, std::string args, int level)
    : Dialog(level, 0, 0), className(name), arguments(std::move(args))
{}

// The arguments "3, 2" of a shell named X give X(3, 2); an empty argument text leaves an empty
// pair of brackets.
std::string DialogShell::Describe() const { return std::string(className) + "(" + arguments + ")"; }

// Joins the values with a comma and a space: {3, 0, 1} becomes "3, 0, 1", and an empty list gives
// an empty text.
std::string DialogShell::Ints(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values) {
        // An empty text marks the first value. This works because to_string gives at least one
        // character, so the text is never empty after the first pass.
        if (!text.empty())
            text += ", ";
        text += std::to_string(v);
    }
    return text;
}

// The base class is set up before anything is drawn, and Refresh comes last so that the name
// appears without waiting for an update.
void DialogShell::Initialize()
{
    RTXDebug::Printf("Dialog shell: %s\n", Describe().c_str());
    Dialog::Initialize();
    UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
    Refresh();
}

// The base refresh runs in any case; without a display the method ends there, so a shell can also
// be opened when nothing can be shown.
void DialogShell::Refresh()
{
    Dialog::Refresh();
    Display *display = theDisplay;
    if (!display)
        return;
    constexpr size_t kColumns = LCD::kColumns;
    const std::string name(className);
    LCD *lcd = display->Lcd();
    lcd->CursorFlag(0, 0);
    lcd->Clear();
    lcd->WriteString(0, 0, name.substr(0, kColumns).c_str(), 1);
    if (name.size() > kColumns)
        lcd->WriteString(0, 1, name.substr(kColumns, kColumns).c_str(), 1);
}

// Only two keys have an effect: Enter completes the dialog and the menu key goes back to the
// previous one. The rest are answered with Continue, so they do not end the page.
int DialogShell::ButtonPress(unsigned key)
{
    if (key == panelkey::kEnter)
        return Complete();
    if (key == panelkey::kMenuPrev)
        return Previous();
    return Continue();
}

namespace {

// Mask(1) is the upper half and is written first. With 0 in Mask(1) and 0xff in Mask(0) the text
// is 0x00000000000000ff, whose 18 characters and terminator fit the 24 bytes while each half stays
// within 32 bits.
std::string MaskText(LogicalChannelMask mask)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lx%08lx", mask.Mask(1), mask.Mask(0));
    return text;
}

}  // namespace

// A dynamic_cast also succeeds for a class derived from the one asked for, so the first test that
// fits decides the text. When a dialog class is added, its branch must stand above the branch of
// any base class it has, or it is described as that base.
std::string DescribeDialog(const Dialog *dialog)
{
    if (!dialog)
        return "null";
    // Shells and described pages give their own text, so they need no branch below; as they are
    // asked first, a branch below would not be reached for them.
    if (auto *shell = dynamic_cast<const DialogShell *>(dialog))
        return shell->Describe();
    if (auto *page = dynamic_cast<const DescribedPage *>(dialog))
        return page->Describe();
    // Worked out once for the branches below, after null has been ruled out. Most of them close
    // their text with it.
    const std::string level = std::to_string(dialog->Level());
    if (auto *from = dynamic_cast<const UpdateSoftwareFromDialog *>(dialog))
        return "UpdateSoftwareFromDialog(" + std::to_string(from->NewerOnly()) + ", " + level + ")";
    if (auto *web = dynamic_cast<const GetSoftwareUpdateDialog *>(dialog))
        return "GetSoftwareUpdateDialog(" + std::to_string(web->AllVersions()) + ", " + level + ")";
    if (auto *install = dynamic_cast<const InstallSoftwareDialog *>(dialog))
        return "InstallSoftwareDialog(" + DialogShell::Quoted(install->Version()) + ", " + level + ")";
    // Where the class has nothing but its level to show, the cast serves only as a test and its
    // pointer is not kept. At level 2 this gives ShutdownDialog(2).
    if (dynamic_cast<const ShutdownDialog *>(dialog))
        return "ShutdownDialog(" + level + ")";
    if (dynamic_cast<const MountDiskDialog *>(dialog))
        return "MountDiskDialog(" + level + ")";
    if (auto *confirm = dynamic_cast<const MountDiskConfirmDialog *>(dialog))
        return "MountDiskConfirmDialog(" + std::to_string(confirm->Volume()) + ", " + level + ")";
    if (auto *check = dynamic_cast<const CheckPlaylistsDialog *>(dialog))
        return "CheckPlaylistsDialog(" + std::to_string(check->Project()) + ", " + level + ")";
    if (dynamic_cast<const UnmountDiskDialog *>(dialog))
        return "UnmountDiskDialog(" + level + ")";
    if (dynamic_cast<const CopyDiskSourceDialog *>(dialog))
        return "CopyDiskSourceDialog(" + level + ")";
    if (dynamic_cast<const DiskMirrorMasterDialog *>(dialog))
        return "DiskMirrorMasterDialog(" + level + ")";
    if (dynamic_cast<const ShowDefectListDialog *>(dialog))
        return "ShowDefectListDialog(" + level + ")";
    if (dynamic_cast<const CheckDiskDialog *>(dialog))
        return "CheckDiskDialog(" + level + ")";
    if (dynamic_cast<const RepairDiskDialog *>(dialog))
        return "RepairDiskDialog(" + level + ")";
    if (dynamic_cast<const InitDiskDialog *>(dialog))
        return "InitDiskDialog(" + level + ")";
    if (auto *format = dynamic_cast<const FormatDeviceDialog *>(dialog))
        return "FormatDeviceDialog(" + std::to_string(format->MenuValue()) + ", " + level + ")";
    // With volume 4, a HasData of 1 and level 2 the text is FormatTypeDialog(4, 1, 2).
    if (auto *type = dynamic_cast<const FormatTypeDialog *>(dialog))
        return "FormatTypeDialog(" + std::to_string(type->Volume()) + ", " + std::to_string(type->HasData()) + ", " +
               level + ")";
    if (dynamic_cast<const InitVolumeTypeDialog *>(dialog))
        return "InitVolumeTypeDialog(" + level + ")";
    if (dynamic_cast<const EjectOpticalDiskDialog *>(dialog))
        return "EjectOpticalDiskDialog(" + level + ")";
    if (dynamic_cast<const DiskNotClosedDialog *>(dialog))
        return "DiskNotClosedDialog(" + level + ")";
    if (dynamic_cast<const ConfirmDiskNotClosedDialog *>(dialog))
        return "ConfirmDiskNotClosedDialog(" + level + ")";
    // The quotes are put around the two lines by hand and the lines go in unchanged, so a quote
    // sign inside a line would not be escaped.
    if (auto *low = dynamic_cast<const RecordRecoverLowSpaceDialog *>(dialog))
        return std::string("RecordRecoverLowSpaceDialog(\"") + low->Line(0) + "\", \"" + low->Line(1) + "\", " + level +
               ")";
    if (dynamic_cast<const MachineControlDialog *>(dialog))
        return "MachineControlDialog(" + level + ")";
    if (dynamic_cast<const MachineControlTypeDialog *>(dialog))
        return "MachineControlTypeDialog(" + level + ")";
    if (auto *rate = dynamic_cast<const TimecodeRateDialog *>(dialog))
        return "TimecodeRateDialog(" + std::to_string(rate->FormatChanged()) + ", " + level + ")";
    // Ints takes a braced list of int, in which C++ refuses a narrowing conversion; the cast
    // spells out the conversion of the key.
    if (auto *mark = dynamic_cast<const MarkLocDialog *>(dialog))
        return "MarkLocDialog(" + DialogShell::Ints({int(mark->Key()), mark->MarkKind()}) + ", " + level + ")";
    // A missing label is written as null without quotes, which keeps it apart from an empty label,
    // written as two quote signs. The test also keeps a null pointer out of the string.
    if (auto *recall = dynamic_cast<const RecallLocDialog *>(dialog))
        return "RecallLocDialog(" + std::to_string(recall->CueFlag()) + ", " +
               (recall->Label() ? std::string("\"") + recall->Label() + "\"" : std::string("null")) + ", " + level +
               ")";
    if (dynamic_cast<const ChangeLocDialog *>(dialog))
        return "ChangeLocDialog(" + level + ")";
    if (dynamic_cast<const RenumberAllDialog *>(dialog))
        return "RenumberAllDialog(" + level + ")";
    if (dynamic_cast<const VariSpeedDialog *>(dialog))
        return "VariSpeedDialog(" + level + ")";
    if (dynamic_cast<const SoundMasterVariSpeedDialog *>(dialog))
        return "SoundMasterVariSpeedDialog(" + level + ")";
    if (auto *enter = dynamic_cast<const EnterTimeDialog *>(dialog))
        return "EnterTimeDialog(" + DialogShell::Ints({enter->LocateFlag(), enter->Level()}) + ")";
    // One class answers to two names, chosen by AddFlag. A base of 48000 samples with locate flag
    // 0 at level 1 reads AddTimeDialog(48000, 0, 1), or SubtractTimeDialog(48000, 0, 1) when the
    // flag is not set.
    if (auto *offset = dynamic_cast<const TimeOffsetDialog *>(dialog))
        return std::string(offset->AddFlag() ? "AddTimeDialog(" : "SubtractTimeDialog(") +
               std::to_string(offset->Base().Sample()) + ", " +
               DialogShell::Ints({offset->LocateFlag(), offset->Level()}) + ")";
    if (dynamic_cast<const TimeCalcDialog *>(dialog))
        return "TimeCalcDialog(" + level + ")";
    // The name is asked of the object, so this one branch serves each page class built on
    // ChannelGroupPage.
    if (auto *paged = dynamic_cast<const ChannelGroupPage *>(dialog))
        return std::string(paged->ClassName()) + "(" + std::to_string(paged->Group()) + ", " + level + ")";
    if (auto *go = dynamic_cast<const GotoProjectDialog *>(dialog))
        return "GotoProjectDialog(" + std::to_string(go->Cancellable()) + ", " + level + ")";
    if (auto *create = dynamic_cast<const CreateProjectDialog *>(dialog))
        return "CreateProjectDialog(" + std::to_string(create->Cancellable()) + ", " + level + ")";
    if (auto *chooser = dynamic_cast<const SelectProjectTemplateDialog *>(dialog))
        return "SelectProjectTemplateDialog(" + DialogShell::Pointer(chooser->List(), "list") + ", " +
               DialogShell::Pointer(chooser->Explorer(), "explorer") + ", " + level + ")";
    if (dynamic_cast<const MakeProjectTemplateDialog *>(dialog))
        return "MakeProjectTemplateDialog(" + level + ")";
    if (auto *digital = dynamic_cast<const DigitalInTracksDialog *>(dialog))
        return "DigitalInTracksDialog(" + MaskText(digital->ValidTracks()) + ", " + level + ")";
    // The cast alone is not enough: an object that passes it under another class name must not be
    // called RestoreDialog. It fails the name test and goes on to the branches below.
    if (auto *restore = dynamic_cast<const RestoreDialog *>(dialog);
        restore && std::string(restore->ClassName()) == "RestoreDialog")
        return "RestoreDialog(" + DialogShell::Quoted(restore->Title()) + ", " +
               DialogShell::Ints({restore->RestoreKind(), restore->Level()}) + ")";
    if (auto *backup = dynamic_cast<const BackupDialog *>(dialog))
        return "BackupDialog(" + DialogShell::Quoted(backup->Title()) + ", " + level + ")";
    if (auto *write = dynamic_cast<const ExportDialog *>(dialog))
        return "ExportDialog(" + DialogShell::Quoted(write->Title()) + ", " + level + ")";
    if (auto *import = dynamic_cast<const ImportDialog *>(dialog))
        return "ImportDialog(" + DialogShell::Quoted(import->Title()) + ", " + level + ")";
    // The mode follows the level here, so the last number in the text is not the level, as it is
    // in most other branches.
    if (auto *list = dynamic_cast<const ImportFileStatusDialog *>(dialog))
        return "ImportFileStatusDialog(" + DialogShell::Pointer(list->Explorer(), "explorer") + ", " +
               DialogShell::Ints({list->Level(), list->Mode()}) + ")";
    if (auto *detect = dynamic_cast<const ImportDetectFormatDialog *>(dialog))
        return "ImportDetectFormatDialog(" + DialogShell::Ints({detect->Rate(), detect->Bits(), detect->Level()}) + ")";
    if (auto *rate = dynamic_cast<const ImportSampleRateDialog *>(dialog))
        return "ImportSampleRateDialog(" + DialogShell::Ints({rate->FileRate(), rate->Level()}) + ")";
    // The level stands second, ahead of the two cancel keys, and the keys are cast because the
    // braced list accepts no narrowing.
    if (auto *tracks = dynamic_cast<const ExportTracksDialog *>(dialog))
        return "ExportTracksDialog(" +
               DialogShell::Ints(
                   {tracks->LoadRecord(), tracks->Level(), int(tracks->CancelKey()), int(tracks->CancelKey2())}) +
               ")";
    // Keep this ahead of the ExploreDirDialog test: an object that passes both casts gets its two
    // flags into the text only here.
    if (auto *folder = dynamic_cast<const ExportExploreDirDialog *>(dialog))
        return "ExportExploreDirDialog(" + DialogShell::Pointer(folder->Explorer(), "explorer") + ", " +
               DialogShell::Ints({folder->Level(), int(folder->AllowNewFolder()), int(folder->AllowRoot())}) + ")";
    if (auto *folder = dynamic_cast<const ExploreDirDialog *>(dialog))
        return std::string(folder->ClassName()) + "(" + DialogShell::Pointer(folder->Explorer(), "explorer") + ", " +
               level + ")";
    if (auto *browse = dynamic_cast<const BrowseFileDialog *>(dialog))
        return "BrowseFileDialog(" + DialogShell::Pointer(browse->Explorer(), "explorer") + ", " +
               DialogShell::Ints({browse->Level(), int(browse->AllowNewFolder()), int(browse->AllowRoot())}) + ")";
    if (auto *file = dynamic_cast<const ExploreFileDialog *>(dialog))
        return std::string(file->ClassName()) + "(" + DialogShell::Pointer(file->Explorer(), "explorer") + ", " +
               level + ")";
    if (auto *sync = dynamic_cast<const SyncSourceDialog *>(dialog))
        return "SyncSourceDialog(" + std::to_string(sync->Mode()) + ", " + level + ")";
    if (auto *login = dynamic_cast<const NetworkServerUserNameBaseDialog *>(dialog))
        return std::string(login->ClassName()) + "(" + std::to_string(login->Volume()) + ", " + level + ")";
    if (auto *login = dynamic_cast<const NetworkServerUserPasswordBaseDialog *>(dialog))
        return std::string(login->ClassName()) + "(" + std::to_string(login->Volume()) + ", " + level + ")";
    if (auto *help = dynamic_cast<const HelpDialog *>(dialog))
        return "HelpDialog(" + std::to_string(help->Find()) + ", " + level + ")";
    if (auto *pdf = dynamic_cast<const ShowPDFDialog *>(dialog))
        return std::string("ShowPDFDialog(\"") + pdf->Path() + "\", " + std::to_string(pdf->Page()) + ", " +
               std::to_string(pdf->Find()) + ", " + level + ")";
    // Serves pages that carry a name and show only their level. An object that is a NamedPage does
    // not get past this point, so a class with more to show needs its branch above it.
    if (auto *named = dynamic_cast<const NamedPage *>(dialog))
        return std::string(named->ClassName()) + "(" + level + ")";
    // The name is put together from the chain's own name and a fixed ending, so a chain named X at
    // first step 0 and level 1 reads XFromTracksDialog(0, 1).
    if (auto *tracks = dynamic_cast<const ChainTracksDialog *>(dialog))
        return std::string(tracks->Chain().name) + "FromTracksDialog(" + std::to_string(tracks->FirstStep()) + ", " +
               level + ")";
    if (auto *paste = dynamic_cast<const PasteToTracksDialog *>(dialog))
        return "PasteToTracksDialog(" + std::to_string(paste->FirstStep()) + ", " + level + ")";
    if (auto *slide = dynamic_cast<const SlideDialog *>(dialog))
        return "SlideDialog(" + std::to_string(slide->FirstStep()) + ", " + level + ")";
    if (dynamic_cast<const SlideTimeDialog *>(dialog))
        return "SlideTimeDialog(" + level + ")";
    if (dynamic_cast<const SlideUnitsDialog *>(dialog))
        return "SlideUnitsDialog(" + level + ")";
    if (dynamic_cast<const SlipDialog *>(dialog))
        return "SlipDialog(" + level + ")";
    if (dynamic_cast<const GainStartDialog *>(dialog))
        return "GainStartDialog(" + level + ")";
    if (dynamic_cast<const GainEndDialog *>(dialog))
        return "GainEndDialog(" + level + ")";
    if (dynamic_cast<const LoopModeDialog *>(dialog))
        return "LoopModeDialog(" + level + ")";
    if (dynamic_cast<const LoopCountDialog *>(dialog))
        return "LoopCountDialog(" + level + ")";
    if (dynamic_cast<const PitchDeltaDialog *>(dialog))
        return "PitchDeltaDialog(" + level + ")";
    if (dynamic_cast<const PrePostDialog *>(dialog))
        return "PrePostDialog(" + level + ")";
    if (auto *trigger = dynamic_cast<const AsyncTriggerDialog *>(dialog))
        return "AsyncTriggerDialog(" + std::to_string(trigger->KeepOpen()) + ", " + level + ")";
    if (dynamic_cast<const EditXfadeSystemSettingDialog *>(dialog))
        return "EditXfadeSystemSettingDialog(" + level + ")";
    if (dynamic_cast<const PunchXfadeSystemSettingDialog *>(dialog))
        return "PunchXfadeSystemSettingDialog(" + level + ")";
    if (dynamic_cast<const XfadeTypeDialog *>(dialog))
        return "XfadeTypeDialog(" + level + ")";
    if (dynamic_cast<const InsertTimeDialog *>(dialog))
        return "InsertTimeDialog(" + level + ")";
    // Asked last, so that a class derived from MessageDialog can have a more exact branch above.
    // The two lines go in unescaped.
    if (auto *message = dynamic_cast<const MessageDialog *>(dialog))
        return std::string("MessageDialog(\"") + message->Line(0) + "\", \"" + message->Line(1) + "\", " + level + ")";
    // A class without a branch still shows its level: ?(3) in a trace means that a dialog at level
    // 3 is not described above.
    return "?(" + level + ")";
}

// The list is a static local, built at the first call and kept until the program ends, so the
// reference stays valid and later calls cost nothing.
const std::vector<const char *> &DialogShellClasses()
{
// Each shell in the three macro lists becomes its name as a string literal with a comma after it.
// The comma is vital: without it neighbouring literals would merge into one long name. It also
// parts the last macro entry from "RestoreDialog", the first of the three names added by hand.
#define MORVA_SHELL_NAME(Name) #Name,
    static const std::vector<const char *> names{MORVA_LEVEL_SHELLS(MORVA_SHELL_NAME)
                                                     MORVA_EXPLORER_SHELLS(MORVA_SHELL_NAME)
                                                         MORVA_FOLDER_SHELLS(MORVA_SHELL_NAME) "RestoreDialog",
                                                 "BackupDialog", "SaveDebugDescDialog"};
#undef MORVA_SHELL_NAME
    return names;
}

// A negative kind means that the dialog has none to show, and it is left out of the text: kind -1
// at level 2 ends in ", 2", while kind 3 ends in ", 3, 2". The field keeps the value as given,
// negative or not.
FolderChooserShell::FolderChooserShell(const char *name, CFileManagementList *list, MorvaDirExplorer *explorer,
                                       int kind, int level)
    : DialogShell(name,
                  Pointer(list, "list") + ", " + Pointer(explorer, "explorer") + ", " +
                      (kind < 0 ? Ints({level}) : Ints({kind, level})),
                  level),
      list(list), explorer(explorer), kind(kind)
{}

// This constructor keeps only the explorer in a field; kind and mode go into the argument text,
// and level also goes to the base class. A kind of 1, level 2 and mode 0 end the text with "1, 2,
// 0".
SaveDebugDescDialog::SaveDebugDescDialog(MorvaDirExplorer *explorer, int kind, int level, int mode)
    : DialogShell("SaveDebugDescDialog", Pointer(explorer, "explorer") + ", " + Ints({kind, level, mode}), level),
      explorer(explorer)
{}
