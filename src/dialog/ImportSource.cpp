// The first steps of the import chain (ImportDialogs.h): the source volume
// with the detection of ZU-2424 projects on it, the destination and the
// choice of the folder's files, with the track numbers read from names.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/MorvaGlobals.h"
#include "zu2424/ImportDetection.h"

namespace {

// The work buffer of a name's format: at most 11 characters.
constexpr size_t kFormatBuffer = 12;
// The most entries one pass of ALL FILES walks.
constexpr int kMaxFiles = 100000;

void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// The explorer of the archive device, where the folder page left it.
MorvaDirExplorer *ArchiveExplorer()
{
    const ::Prefs *p = P();
    FileSystem *fs = theFileSystem;
    return p && fs ? fs->DirExplorer(p->ArchiveDevice()) : nullptr;
}

void CopyFormat(char (&work)[kFormatBuffer], const char *format, bool lower)
{
    std::snprintf(work, sizeof work, "%s", format ? format : "");
    if (lower)
        for (char *c = work; *c; ++c)
            *c = char(std::tolower((unsigned char)*c));
}

// The track a name begins with: `format` holds one integer conversion
// ("T%02d"); a name the format does not match is scanned again with the
// format lower-cased. The number less one: -1 (or below) means no track.
int M_parsePrefix(const char *name, const char *format)
{
    char work[kFormatBuffer];
    CopyFormat(work, format, false);
    int number = 0;
    if (std::sscanf(name, work, &number) != 1) {
        CopyFormat(work, format, true);
        number = 0;
        if (std::sscanf(name, work, &number) != 1)
            number = 0;
    }
    return number - 1;
}

// The first track number anywhere in a name: from each position on, the
// format and then the lower-cased format; a number 0 does not count, so
// the search goes on past it. The number less one, -1 when none is found.
int M_parseAnywhere(const char *name, const char *format)
{
    char upper[kFormatBuffer], lower[kFormatBuffer];
    CopyFormat(upper, format, false);
    CopyFormat(lower, format, true);
    for (const char *at = name; *at; ++at)
        for (const char *work : {upper, lower}) {
            int number = 0;
            if (std::sscanf(at, work, &number) == 1 && number != 0)
                return number - 1;
        }
    return -1;
}

// The source volume is the optical drive and the drive has lost its
// medium (or is loading, changed, open).
bool SourceDiscGone(const MorvaDirExplorer *explorer)
{
    return DVD_status < 0 && explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID());
}

// A step's answer to a source disc gone: back one page, or the chain
// cancelled when there is none.
int StepBack(Dialog *page) { return page->PrevDialog() ? page->Previous() : page->Cancel(); }

}  // namespace

// Drops every project without tracks: the engine lists empty projects too,
// and they hold nothing to convert.
void FilterProjectList(zu2424::ProjectList *list)
{
    if (!list)
        return;
    for (auto it = list->begin(); it != list->end();)
        it = it->numTracks == 0 ? list->erase(it) : it + 1;
}

// ---- ImportFromDialog --------------------------------------------------------

ImportFromDialog::ImportFromDialog(int level) : ArchiveStorageDeviceDialog("IMPORT FROM:", 1, 0, 0, level) {}

ImportFromDialog::~ImportFromDialog() { UnmountZU2424Volumes(); }

void ImportFromDialog::UnmountZU2424Volumes()
{
    if (!zu2424Mounted)
        return;
    zu2424::ImportEngine::Installed().UnmountVolumes();
    zu2424Mounted = false;
}

void ImportFromDialog::Initialize()
{
    ArchiveStorageDeviceDialog::Initialize();
    DialogManager *manager = theDialogManager;
    // The chooser's own refusal (no device at all) is on top already.
    if (manager && manager->CurDialog() != this)
        return;
    if (!theRI8 || !theRI8->MountedFlag())
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
}

int ImportFromDialog::Accept()
{
    if (ArchiveStorageDeviceDialog::Accept() < 0)
        return Continue();
    if (RequiresNetworkLogin()) {
        Push(new ServerImportUserNameDialog(0, Level() + 1));
        return Continue();
    }
    const int id = SelectedVolumeID();
    FileSystem *fs = theFileSystem;
    bool projects = false;
    {
        BlinkOpBlock blink(this, "    READING     ");
        if (fs)
            (void)fs->CheckVolume(unsigned(id), nullptr, nullptr, nullptr, nullptr);
        projects = DetectZU2424Projects(id);
    }
    if (projects) {
        Push(new SelectZU2424ProjectDialog(Level() + 1));
        return Continue();
    }
    MorvaDirExplorer *explorer = SelectedVolumeExplorer();
    if (!explorer && fs)
        explorer = fs->DirExplorer(id);
    Push(new ImportExploreDirDialog(explorer, Level() + 1));
    return Continue();
}

bool ImportFromDialog::DetectZU2424Projects(int volume)
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return false;
    {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        fs->ClearZU2424ProjectEntries();
    }
    zu2424::ImportEngine &engine = zu2424::ImportEngine::Installed();
    if (fs->IsPotentialZU2424Volume(volume)) {
        UnmountZU2424Volumes();
        RTXDebug::Printf("Detect ZU2424 volumes\n");
        engine.MountVolumes();
        zu2424Mounted = true;
    }
    zu2424::ProjectList projects = engine.ProjectListCopy();
    FilterProjectList(&projects);
    if (projects.empty()) {
        RTXDebug::Printf("No ZU2424 projects Found\n");
        return false;
    }
    int number = 0;
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    for (const zu2424::FoundProject &p : projects) {
        const char *format = zu2424::FormatName(p.edlFormat);
        RTXDebug::Printf("| %5d | %-30s | %-9s |", number++, p.displayName.c_str(), format);
        (void)fs->AddZU2424ProjectEntry(p.displayName.c_str(), p.projectId.c_str(), format);
        std::string addresses;
        for (int address : p.deviceAddresses) {
            if (!addresses.empty())
                addresses += ",";
            addresses += std::to_string(address);
        }
        RTXDebug::Printf("%10s |\n", addresses.c_str());
    }
    return !fs->ZU2424ProjectList().isEmpty();
}

// ---- ImportToDialog --------------------------------------------------------

ImportToDialog::ImportToDialog(int level) : SelectionDialog(level, 0, 0) {}

ImportToDialog::~ImportToDialog()
{
    if (::Prefs *p = P()) {
        p->ImportDestination(2);
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
}

void ImportToDialog::Initialize()
{
    SelectionDialog::Initialize();
    explorer = ArchiveExplorer();
}

int ImportToDialog::Tick()
{
    if (SourceDiscGone(explorer))
        return StepBack(this);
    return SelectionDialog::Tick();
}

int ImportToDialog::Accept()
{
    if (::Prefs *p = P()) {
        p->ImportDestination(Choice() == 1 ? 1 : 0);
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
    Push(new ImportChoiceDialog(Level() + 1));
    return Continue();
}

// ---- ImportChoiceDialog ------------------------------------------------------

ImportChoiceDialog::ImportChoiceDialog(int level) : FieldDialog(level, 0, 0) {}

void ImportChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "IMPORT FILES:   "));
    choice = new ValueField(1, 0, 1, 16, nullptr, 0, 1);
    choice->AddValue("SELECTED FILES");
    choice->AddValue("ALL FILES");
    AddField(choice);
}

void ImportChoiceDialog::Initialize()
{
    FieldDialog::Initialize();
    explorer = ArchiveExplorer();
    if (choice) {
        choice->SetValue(kAllFiles);
        choice->Show();
    }
}

int ImportChoiceDialog::Tick()
{
    if (SourceDiscGone(explorer))
        return StepBack(this);
    return FieldDialog::Tick();
}

int ImportChoiceDialog::QueueAll()
{
    Archiver *archiver = theArchiver;
    const RI8 *engine = theRI8;
    const Controller *c = theController;
    const RovazUriz *link = theRovazUriz;
    const int firstTrack = c && c->RovazUrizFlag() && link ? link->FirstTrack() : 0;
    // One pass over the folder's files, first to last. A step that stays
    // on the same file ends it too, and no folder is walked beyond
    // kMaxFiles entries.
    auto pass = [&](auto &&each) {
        if (explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly) != err::NoError)
            return;
        std::string last;
        for (int n = 0; n < kMaxFiles; ++n) {
            const std::string name = importchain::SelectedFileName(explorer);
            if (n > 0 && name == last)
                break;
            if (!name.empty())
                each(name.c_str());
            last = name;
            if (explorer->SelectNextFile(MorvaDirExplorer::kFilesOnly, false) != err::NoError)
                break;
        }
    };
    auto listed = [&](const char *name) {
        int track = -1;
        return archiver->LookupFile(name, &track, nullptr) != 0;
    };
    // A track read from a name, on this unit's tracks; refusals fall to
    // the next pass.
    auto place = [&](const char *name, int track) {
        track -= firstTrack;
        if (track >= 0 && engine && engine->IsValidTrack(track))
            (void)archiver->AddFile(name, &track, 0, 0, 0);
    };
    pass([&](const char *name) { place(name, M_parsePrefix(name, "T%02d")); });
    pass([&](const char *name) {
        if (!listed(name))
            place(name, M_parseAnywhere(name, "-T%02d"));
    });
    int refused = 0;
    pass([&](const char *name) {
        if (listed(name))
            return;
        int track = -1;
        if (archiver->AddFile(name, &track, 0, 0, 0) == err::TrackIsTaken)
            ++refused;
    });
    return refused;
}

int ImportChoiceDialog::Accept()
{
    if (!explorer)
        return Message("CAN'T FIND DRIVE", "IMPORT CANCELLED", 1);
    Archiver *archiver = theArchiver;
    if (archiver)
        (void)archiver->DelFile(nullptr, 1);
    if (explorer->OpenCurrentDirectory() == err::NoError)
        (void)explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly);
    if (!choice || choice->Value() == kSelectedFiles || !archiver) {
        Push(new ImportFileStatusDialog(explorer, Level() + 1, 0));
        return Continue();
    }
    int refused = 0;
    {
        BlinkOpBlock blink(this, "    READING     ");
        refused = QueueAll();
    }
    const char *line0 = nullptr;
    const char *line1 = nullptr;
    if (archiver->CountFiles(-1) == 0) {
        RTXDebug::Printf("Import: NO VALID FILES\n");
        line0 = " NO VALID FILES ";
        line1 = "PRESS ANY BUTTON";
    } else if (refused > 0) {
        RTXDebug::Printf("Import: TOO MANY FILES - CAN'T IMPORT ALL\n");
        line0 = " TOO MANY FILES ";
        line1 = "CAN'T IMPORT ALL";
    }
    if (line0) {
        importchain::Wait(line0, line1);
        choice->SetValue(kSelectedFiles);
        Refresh();
        return Continue();
    }
    Push(new ImportFileStatusDialog(explorer, Level() + 1, 1));
    return Continue();
}
