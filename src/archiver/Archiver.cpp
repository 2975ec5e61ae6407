// The archiver's construction, lists, device shape and space checks.
#include "archiver/Archiver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/SampleConverter.h"
#include "engine/RI8.h"
#include "file/FileNameTemplate.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/AudioFile.h"
#include "model/FlatMap.h"
#include "model/Song.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"

// Builds and tears down the archive task, owns the heap names and levels its list records point
// at, and answers whether the audio disks have room for the sets selected in the catalog. The
// space checks reach the disk groups only through the callbacks in groups, which the constructor
// points at the engine and Groups() can replace. IsSpaceAvailable compares group by group for
// current sets and hands over to IsOldSpaceAvailable for old-format ones. The destructor stops the
// task first, then releases the lists that task may be using.
Archiver *theArchiver = nullptr;
Archiver *auxArchiver = nullptr;

namespace {

// The engine's disk groups, as the space checks read them.
Archiver::DiskGroups EngineGroups()
{
    // Each callback tests theRI8 when it is called, not when it is made, so an archiver may be
    // built before the engine. Without an engine every group reads as zero.
    Archiver::DiskGroups g;
    g.blocksFree = [](int group) { return theRI8 ? theRI8->DiskBlocksFree(group) : 0ul; };
    g.reservedKBytes = [](int group) {
        return theRI8 ? theRI8->ReservedDiskSpace(theRI8->Volume(theRI8->CurrentVolume(group))) : 0ul;
    };
    g.total = [](int group) { return theRI8 ? theRI8->DiskTotal(group) : 0l; };
    g.installed = [](int group) { return theRI8 ? theRI8->InstalledFlag(group) : 0; };
    return g;
}

}  // namespace

Archiver::Archiver()
    : RTXTask("ARC:Archiver", 20, 100, 1024), oldHeader(std::make_unique<OldTapeHeader>()),
      oldDirectory(std::make_unique<OldTapeDirectory>()), dataSet(std::make_unique<::DataSet>()),
      catalog(std::make_unique<TapeCatalog>()), wakeCell(std::make_shared<platform::WaitCell>()),
      tarHeader(std::make_unique<TarHeader>()), blockBuffer(std::make_unique<unsigned char[]>(1024)),
      restoreMap(std::make_unique<FileMap>()), backupMap(std::make_unique<OffsetMap>()),
      trackMap(std::make_unique<TrackMap>()), reporter(std::make_unique<TapeReporter>(this)), groups(EngineGroups())
{
    // A semaphore or event the runtime could not make leaves an archiver
    // that refuses every request (-1) rather than one that waits for ever.
    if (msgSemaphore.ID() < 0)
        AssertFailedLine("msgSemaphore", "archiver/archiver", __LINE__, 0);
    if (syncSemaphore.ID() < 0)
        AssertFailedLine("syncSemaphore", "archiver/archiver", __LINE__, 0);
    if (syncEvent.ID() < 0)
        AssertFailedLine("syncEvent", "archiver/archiver", __LINE__, 0);
    usable = msgSemaphore.ID() >= 0 && syncSemaphore.ID() >= 0 && syncEvent.ID() >= 0;
    // The first archiver takes theArchiver and the second auxArchiver; a further one is published
    // in neither. The destructor empties the slot, so the next archiver made can take it.
    if (!theArchiver)
        theArchiver = this;
    else if (!auxArchiver)
        auxArchiver = this;
    State(kIdle);
}

Archiver::~Archiver()
{
    // The request loop ends before the fields it reads go (the base's
    // destructor would join it only afterwards).
    const int tid = ID();
    // An archiver destroyed on its own thread must skip the join, since it would wait for itself
    // for ever.
    if (tid != -1 && tid != RTXTask::SystemID() && tid != platform::CurrentThreadId()) {
        // The stop flag goes up before the wake-up and the interrupt, so a loop roused by either
        // already finds it set.
        StopFlag(1);
        Wakeup();
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    if (theArchiver == this)
        theArchiver = nullptr;
    if (auxArchiver == this)
        auxArchiver = nullptr;
    // The records never free what they point at: the owner does, before
    // the lists delete the records themselves.
    ClearProjectEntries();
    FreeImportBuffers();
    CloseWaveFile();
    FreeImportNames();
    FreeWaveClusters();
}

void Archiver::CustomFileName(std::unique_ptr<FileNameTemplate> chosen) { customTemplate = std::move(chosen); }

CDList<CImportFileData> *Archiver::ImportFileList(int track)
{
    return track >= 0 && track < kTracks ? &importLists[track] : nullptr;
}

// The record gets its own copy of the name, terminator included, so the caller's buffer may go at
// once. A null name is stored as an empty string. ClearProjectEntries frees the copy with
// delete[], which must keep matching the new[] here.
void Archiver::AddProjectEntry(const char *name, int projectNumber, int lastAudioTrack, bool selected)
{
    const char *from = name ? name : "";
    const size_t length = std::strlen(from);
    char *copy = new char[length + 1];
    std::memcpy(copy, from, length + 1);
    projectList.addToTail(new CProjectData(copy, projectNumber, lastAudioTrack, selected));
}

void Archiver::ClearProjectEntries()
{
    while (CProjectData *entry = projectList.removeFromHead()) {
        // The name goes first because its pointer is read from the record.
        delete[] entry->ProjectName();
        delete entry;
    }
}

void Archiver::SelectProject(int project)
{
    // The number is kept even when the data set has no such project. Flags raised by earlier calls
    // stay up, so successive calls add to the selection.
    selectedProject = project;
    if (Project *entry = dataSet ? dataSet->Projects()->GetProject(project) : nullptr)
        entry->SelectedFlag(1);
}

// The import queues hold name copies the archiver made.
void Archiver::FreeImportNames()
{
    CheckedLock<> hold(importLock);
    for (CDList<CImportFileData> &list : importLists)
        while (CImportFileData *file = list.removeFromHead()) {
            delete[] file->FileName();
            delete file;
        }
}

void Archiver::FreeWaveClusters()
{
    while (CWaveClusterData *cluster = waveClusters.removeFromHead()) {
        delete[] cluster->Levels();
        delete cluster;
    }
}

bool Archiver::DeviceIsTape() const
{
    const int id = Device();
    return id >= 0 && theFileSystem && theFileSystem->IsTape(id);
}

// A member may be left empty: the checks then read free blocks and reserve as 0,
// IsOldSpaceAvailable skips the group, and no group is reported as uninstalled.
void Archiver::Groups(DiskGroups newGroups) { groups = std::move(newGroups); }

bool Archiver::IsSpaceAvailable(int *shortGroup, unsigned long *shortfall, unsigned long *uninstalled) const
{
    // On this path the out-arguments keep whatever the caller put in them.
    if (catalog->IsOldFormatSelected())
        return IsOldSpaceAvailable();
    if (uninstalled)
        *uninstalled = 0;
    bool answer = true;
    for (int group = 0; group < kDiskGroups; ++group) {
        unsigned long free = groups.blocksFree ? groups.blocksFree(group) : 0;
        // A group in use keeps one and a half times its volume's reserve.
        if (free != 0)
            free += (groups.reservedKBytes ? groups.reservedKBytes(group) : 0) * 3 / 2;
        const unsigned long needed = catalog->SelectedGroupCount(group);
        if (needed <= free)
            continue;
        // Only the first short group is reported, but the loop runs on to complete the mask. With
        // groups 2 and 5 short by 300 and 900 blocks and neither installed, the results are group
        // 2, shortfall 300 and mask 4 + 32 = 36.
        if (answer) {
            if (shortGroup)
                *shortGroup = group;
            if (shortfall)
                *shortfall = needed - free;
        }
        if (uninstalled && groups.installed && !groups.installed(group))
            *uninstalled |= 1ul << group;
        answer = false;
    }
    return answer;
}

// The whole selection is held against the emptiest group whose total is not 0. With 5000, 3000 and
// 4000 blocks free, 2999 selected blocks pass and 3000 do not. With no such group the answer is
// false.
bool Archiver::IsOldSpaceAvailable() const
{
    bool any = false;
    unsigned long least = 0;
    for (int group = 0; group < kDiskGroups; ++group) {
        if (!groups.total || groups.total(group) == 0)
            continue;
        const unsigned long free = groups.blocksFree ? groups.blocksFree(group) : 0;
        // Testing any first lets the first group set the minimum; otherwise the initial 0 would
        // always win.
        if (!any || free < least)
            least = free;
        any = true;
    }
    return any && catalog->SelectedBlockCount() < least;
}

err::Code Archiver::DeviseDirName(char *name, int project, const char *projectName, int mode)
{
    constexpr size_t kNameChars = 22;
    name[0] = '\0';
    if (mode != kFlattenDir)
        return err::NotSupported;
    std::string cleaned(projectName ? projectName : "");
    if (cleaned.size() > kNameChars)
        cleaned.resize(kNameChars);
    // Blanks are stripped after the cut, which may itself leave one at the end, and before the
    // replacement below, which would turn them into "_". Project 7 named "My Song #2  " becomes
    // "P007_My_Song__2".
    while (!cleaned.empty() && cleaned.back() == ' ')
        cleaned.pop_back();
    for (char &c : cleaned)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    if (cleaned.empty())
        cleaned = "UNTITLED";
    // Three digits are a minimum, not a limit. With a full 22-character name, project 999 takes 27
    // characters and the terminator, within kDirNameSize.
    std::snprintf(name, kDirNameSize, "P%03d_%s", project, cleaned.c_str());
    return err::NoError;
}
