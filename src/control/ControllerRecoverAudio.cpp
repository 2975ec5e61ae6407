// Controller: recovering audio instead of deleting it.
//
// Unused audio (RecoverAudio, run after every project was marked): each
// unmarked audio file of at least the minimum length becomes a region of a
// new project "RECOVERED". The largest files come first; files of exactly
// one size were most likely recorded together, so they form one take on
// adjacent tracks. Takes follow one another on whole seconds, two seconds
// apart, each with a locate point at its start.
//
// Orphaned audio (DoRecoverProject): the files of interrupted recordings
// that record recovery found go to a new project "PROJnnnRECOVERED" (a copy
// of their source project when merging), each on its own track at the
// position it was recorded at.
//
// A file whose last cluster holds fewer samples than a play stream can
// read is lengthened to that minimum; the samples it gains are written as
// zeros, since the cluster's bytes past the old end are whatever the disk
// held before.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/MarkAudio.h"
#include "engine/RI8.h"
#include "file/COrphanFileData.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/DirMatch.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kEngineVolumes = 36;
constexpr int kNameChars = 11;  // the 8.3 name without the dot
// The name of a project of recovered audio: the word and seven blanks.
constexpr const char *kRecoveredName = "RECOVERED       ";
// A locate point more would fill the song's list.
constexpr int kMostPoints = 1295;

err::Code FirstFailure(err::Code a, err::Code b) { return a != err::NoError ? a : b; }

SampleNumber EditBoundary(SampleNumber p) { return theAudio ? theAudio->EditBoundary(p, 0) : p; }

// Room for `count` entries; false when the memory is not there.
bool TryReserve(std::vector<DirEntry *> &list, size_t count)
{
    try {
        list.reserve(count);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The file identifier an audio entry's name carries (hexadecimal); 0 when
// it names none.
unsigned long EntryFileID(const DirEntry *e)
{
    char name[16] = {};
    unsigned long id = 0;
    e->MakeFilename(name);
    return std::sscanf(name, " %lx ", &id) == 1 ? id : 0;
}

// The archive mark taken off an entry (and off its twin on disk in a
// folder that keeps real entries).
void ClearArchive(Directory *dir, DirEntry *e)
{
    e->Attrib(uint8_t(e->Attrib() & ~DirEntry::kArchive));
    if (dir->HasRealEntries())
        if (DirEntry *real = dir->RealEntry(dir->EntryIndex(e)); real && !real->IsEmpty())
            real->Attrib(uint8_t(real->Attrib() & ~DirEntry::kArchive));
    dir->SetDirty(e);
}

// Writes zeros over the bytes from `from` to `to` of the file's cluster
// chain (the part a lengthened file gains inside its clusters).
err::Code ZeroFill(AudioFile *file, FileVolume *volume, unsigned long from, unsigned long to)
{
    const unsigned long bytes = volume->BytesPerCluster();
    if (bytes == 0 || to <= from)
        return err::NoError;
    std::vector<unsigned char> buffer(bytes);
    unsigned long cluster = file->FirstAudioCluster();
    for (unsigned long index = 0; index < from / bytes && cluster; ++index)
        cluster = file->RFATFile::NextCluster(cluster, 1);
    for (unsigned long at = from - from % bytes; at < to; at += bytes) {
        if (!cluster || !file->IsValidCluster(cluster)) {
            RTXDebug::Printf("Recover: chain ends before byte %lu\n", at);
            return err::InvalidCluster;
        }
        if (err::Code rc = volume->ReadCluster(buffer.data(), cluster))
            return rc;
        const unsigned long first = std::max(from, at) - at;
        const unsigned long last = std::min(to - at, bytes);
        std::memset(buffer.data() + first, 0, last - first);
        if (err::Code rc = volume->WriteCluster(buffer.data(), cluster))
            return rc;
        cluster = file->RFATFile::NextCluster(cluster, 1);
    }
    return err::NoError;
}

// Gives the entry its new size; the bytes a larger file gains read 0.
void ResizeRecovered(Directory *dir, DirEntry *e, unsigned long newBytes)
{
    const unsigned long oldBytes = e->Size();
    AudioFile *file = theRI8 ? theRI8->GetFile(FileID(EntryFileID(e))) : nullptr;
    if (!file) {
        e->Size(uint32_t(newBytes));
        dir->SetDirty(e);
        return;
    }
    if (newBytes > oldBytes)
        if (err::Code rc = ZeroFill(file, dir->Volume(), oldBytes, newBytes))
            RTXDebug::Printf("Recover: can't clear the end of %08lx.SND [%s]\n", EntryFileID(e), ErrorText(rc));
    file->Size(newBytes);
    delete file;
}

}  // namespace

int M_CompareEntry(const void *a, const void *b)
{
    const DirEntry *x = *static_cast<const DirEntry *const *>(a);
    const DirEntry *y = *static_cast<const DirEntry *const *>(b);
    if (x->Size() > y->Size())
        return -1;
    if (y->Size() > x->Size())
        return 1;
    return std::memcmp(x->Name(), y->Name(), kNameChars);
}

SampleNumber M_NextTakePosition(SampleNumber takeStart, SampleNumber length, long second)
{
    const long long end = (long long)takeStart + (long long)length;
    if (second <= 0)
        return SampleNumber(end);
    return SampleNumber((end / second + 2) * second);
}

SampleNumber M_RecoveredLength(SampleNumber length, long long samplesPerCluster, long long minPerCluster)
{
    const long long n = (long long)length;
    if (samplesPerCluster <= 0)
        return length;
    // Never past the last cluster: the file has no more room.
    const long long least = std::min(minPerCluster, samplesPerCluster);
    const long long last = n % samplesPerCluster;
    if (last > 0 && last < least)
        return SampleNumber(n + (least - last));
    return length;
}

// ---- unused audio ------------------------------------------------------------

err::Code Controller::RecoverAudio(int minSeconds, int *failedProject, LongOpBlock *progress)
{
    if (!system || !theRI8)
        return err::NoVolume;
    const int project = system->Projects()->NextFreeProject(-1);
    if (project == 0) {
        RTXDebug::Printf("Recover: no free project\n");
        return err::NoMemory;
    }
    if (progress)
        progress->Printf(" RECOVER UNUSED ");
    (void)DoSaveState(0);  // logs what it could not save
    MakeCurrentProject(project);
    err::Code status = LoadProject(project, 1, nullptr, 0, 0);
    (void)RecallProjectSettings();
    if (status != err::NoError || !song) {
        if (failedProject)
            *failedProject = project;
        return status != err::NoError ? status : err::NoMemory;
    }
    NameRecoveredProject(project);
    RecalcCounters();
    const long second = song->SampleRate();
    const unsigned long minBytes = FileSystem::Samples2Bytes(SampleNumber((long long)minSeconds * second));
    SampleNumber running(0);
    for (int id = 0; id < kEngineVolumes; ++id) {
        Directory *dir = theRI8->AudioDir(id);
        if (!dir)
            continue;
        if (progress)
            progress->Printf(" RECOVER DRIVE%d ", id);
        RecoverFolder(dir, minBytes, second, &running);
    }
    MarkDirty(kDirtyProject);
    (void)DoSaveState(0);
    ReCue();
    return status;
}

// The directory entry of the new project takes the name, with the version
// after the highest of the projects already so named when there are any.
void Controller::NameRecoveredProject(int project)
{
    char base[Project::kBaseLength + 1] = {};
    std::memcpy(base, kRecoveredName, Project::kBaseLength);
    const int version = system->Projects()->MaxGroupVersion(base) + 1;
    (void)DoNameProject(project, kRecoveredName, nullptr, nullptr);
    if (version > 1)
        ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(project)->Version(version); });
    const Project *entry = system->Projects()->GetProject(project);
    song->Name(entry->Name());
    RTXDebug::Printf("Recovering audio to PROJ=%02d '%s'\n", project, entry->Name());
}

// The unmarked audio files of one folder, largest first, become takes from
// *running on; a marked file loses its mark (a project uses it).
void Controller::RecoverFolder(Directory *dir, unsigned long minBytes, long second, SampleNumber *running)
{
    std::vector<DirEntry *> unused;
    if (!TryReserve(unused, size_t(std::max(dir->EntryCount(), 0)))) {
        RTXDebug::Printf("Recover:: NO MEMORY\n");
        return;
    }
    DirMatch match(dir, "*.SND", 0, true);
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        if (e->IsArchive())
            ClearArchive(dir, e);
        else if (unused.size() < unused.capacity())
            unused.push_back(e);
    }
    std::qsort(unused.data(), unused.size(), sizeof(DirEntry *), M_CompareEntry);
    const long long perCluster = (long long)dir->Volume()->SamplesPerCluster();
    const long long minPerCluster = (long long)RegionList::MinSamplesPerCluster();
    const int perTake = std::max(theRI8->TracksPerDisk(), 1);
    const int firstTrack = theRI8->Group2Track(0);
    for (size_t i = 0; i < unused.size();) {
        const unsigned long size = unused[i]->Size();
        if (size < minBytes || size == 0)
            break;
        SampleNumber length = M_RecoveredLength(FileSystem::Bytes2Samples(size), perCluster, minPerCluster);
        length = EditBoundary(length);
        const SampleNumber start = running->Bias();
        for (int k = 0; k < perTake && i < unused.size() && unused[i]->Size() == size; ++k, ++i)
            AddRecoveredRegion(dir, unused[i], firstTrack + k, start, length);
        AddTakePoint(start);
        *running = EditBoundary(M_NextTakePosition(start.Unbias(), length, second));
    }
}

void Controller::AddRecoveredRegion(Directory *dir, DirEntry *e, int track, SampleNumber start, SampleNumber length)
{
    ::RegionList *list = song->RegionList(track);
    if (!list) {
        RTXDebug::Printf("Recover: no list of track %d\n", track + 1);
        return;
    }
    const unsigned long bytes = FileSystem::Samples2Bytes(length);
    if (bytes != e->Size())
        ResizeRecovered(dir, e, bytes);
    Region *region = new Region(start, FileID(EntryFileID(e)), SampleNumber(0), length);
    if (!region) {
        RTXDebug::Printf("Recover: NULL REGION!\n");
        return;
    }
    if (MORVA_showListFlag)
        LogAddedRegion(track, *region);
    list->AddTail(region, DelRegion);
}

void Controller::AddTakePoint(SampleNumber start)
{
    if (song->NumPoints() > kMostPoints)
        return;
    const LocatePoint *nearest = song->NearestPoint(start);
    if (nearest && nearest->SongOffset() == start)
        return;
    const int id = song->NextFreePoint();
    if (id <= 0)
        return;
    auto *point = new (std::nothrow) LocatePoint(start, id, "", 0);
    if (point && !song->AddPoint(point))
        delete point;
}

// ---- orphaned audio ------------------------------------------------------------

err::Code Controller::DoRecoverProject(int project, LongOpBlock *progress, int merge)
{
    LogCall("RecoverProject", {uintptr_t(project), uintptr_t(progress), uintptr_t(merge)});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    RTXDebug::Printf(merge ? "Merge recovered audio with proj %d\n" : "Don't merge recovered audio with proj %d\n",
                     project);
    std::vector<RecoveredOrphan> orphans;
    if (FileSystem *fs = theFileSystem) {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        CDList<COrphanFileData> &list = fs->OrphanFileList();
        for (COrphanFileData *o = list.peekHead(); o; o = list.next(o))
            orphans.push_back({o->Entry(), o->Track(), o->Sample()});
    }
    err::Code status = err::NoError;
    if (!orphans.empty()) {
        const int target = system ? system->Projects()->NextFreeProject(-1) : 0;
        if (target == 0) {
            RTXDebug::Printf("can't get new proj\n");
            return err::DiskFull;
        }
        if (merge) {
            if (DoCopyProject(project, target, true) != err::NoError) {
                RTXDebug::Printf("can't copy proj\n");
                return err::ProjectLoadError;
            }
        } else {
            // The new project replaces the live song: what the current
            // one holds unsaved is written first.
            (void)DoSaveState(0);
            if (LoadProject(target, 1, nullptr, 0, 0) != err::NoError) {
                RTXDebug::Printf("can't create proj\n");
                return err::ProjectLoadError;
            }
        }
        status = PlaceOrphans(project, target, orphans);
    }
    NewTempSong();
    if (theRI8)
        PrintError(theRI8->ClearMarks(), "RecoverProject ClearMarks");
    if (FileSystem *fs = theFileSystem) {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        fs->ClearOrphanFileEntries();
    }
    if (theRI8)
        PrintError(theRI8->UpdateVolumes(), "RecoverProject UpdateVolumes");
    return status;
}

err::Code Controller::PlaceOrphans(int source, int target, const std::vector<RecoveredOrphan> &orphans)
{
    (void)RecallProjectSettings();
    Prefs()->CurProject(target);
    MarkDirty(kDirtyProject | kDirtyPrefs);
    char name[Project::kNameSize] = {};
    std::snprintf(name, sizeof name, "PROJ%03dRECOVERED", source);
    (void)DoNameProject(target, name, nullptr, nullptr);
    RTXDebug::Printf("Recovering audio to PROJ%02d '%s'\n", target, name);
    Prefs()->ImportDestination(0);
    err::Code status = err::NoError;
    for (const RecoveredOrphan &orphan : orphans) {
        SampleNumber start = EditBoundary(orphan.sample.Bias());
        status = FirstFailure(status, ImportFileEntry(orphan.entry, orphan.track, &start, 0));
    }
    MarkDirty(kDirtyProject);
    (void)DoSaveState(0);
    status = FirstFailure(status, LoadLiveProject(Prefs()->CurProject()));
    ReCue();
    return status;
}
