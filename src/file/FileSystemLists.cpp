// The file system manager's selection lists (the files and folders picked in
// the file dialogs, with their pending operations and destinations) and its
// found-item lists (orphan recordings, ZU-2424 projects).
//
// Every selection-list operation takes the list's own lock. Sizes and counts
// come from the volumes, which may mount, take the file system semaphore or
// walk a whole folder tree: that I/O runs with the list unlocked, and its
// result is then stored into the entry found again by its source path, so a
// dialog never waits on a disk walk of the background task and no entry is
// freed under a reader.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "file/COrphanFileData.h"
#include "file/CZU2424ProjectData.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/NonAnsi.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

using ListGuard = std::lock_guard<std::recursive_mutex>;

// The path in the single-byte character set, for log lines.
struct Shown {
    // The text is cut to the buffer, and a failed conversion falls back to the path's raw bytes; a
    // null path shows as an empty string. The buffer belongs to the object, so a temporary
    // `Shown(path).text` may be passed to a log call but not kept after that statement.
    explicit Shown(const char *path)
    {
        long room = sizeof text - 1;
        if (!path || FileSystem::ConvertFromUTF8(path, text, &room) != 0)
            snprintf(text, sizeof text, "%s", path ? path : "");
    }
    char text[FileSystem::kNameSize] = "";
};

// The last component of a drive path (after its last '/', '\' or colon).
const char *LastComponent(const char *path)
{
    // Starting at the path itself makes a name without separators come back whole.
    // "C:/USER/take.wav" gives "take.wav", and a path ending in a separator gives an empty string.
    // The result points into the caller's text.
    const char *last = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            last = p + 1;
    return last;
}

// The value -1 means unknown, for count and size alike. AddEntry stores these defaults as they are
// for a folder it does not measure, and SetEntryOperation later looks for the -1 count.
struct Measure {
    err::Code status = err::NoError;
    int count = -1;
    long long size = -1;
};

// Count and size of a pick: a file is one entry of its size; a folder the
// entries and bytes below it. A failed count leaves both unknown.
Measure MeasureEntry(FileSystem &fs, const char *path, bool directory)
{
    Measure m;
    // Only a folder's count can set a failure status; a file leaves it at NoError whatever size
    // comes back.
    if (!directory) {
        m.count = 1;
        m.size = fs.FileSize(path);
        return m;
    }
    int entries = 0, second = 0;
    long long bytes = 0;
    m.status = fs.CountEntries(path, &entries, &second, &bytes, 1);
    if (m.status == 0) {
        m.count = entries;
        m.size = bytes;
    }
    return m;
}

bool IsMoveOrDelete(int operation) { return operation == FileSystem::kOpMove || operation == FileSystem::kOpDelete; }

// True when `e` must come after a new entry (kind and path) in the order.
bool MustFollow(const CFileManagementData *e, bool newIsDir, const char *path, int order)
{
    bool eIsDir = e->IsDirectory() != 0;
    // Ascending order puts all folders before all files, descending order the reverse. With a new
    // folder and an existing file, ascending answers true and descending false.
    if (eIsDir != newIsDir)
        return order == FileSystem::kOrderAscending ? newIsDir : !newIsDir;
    // Natural comparison ignores case and reads digits as numbers, so "Take2" sorts before
    // "Take10". Equal names answer false in both directions, which places a new entry after its
    // equals.
    int c = strnatcasecmp(e->SrcPath(), path);
    return order == FileSystem::kOrderAscending ? c > 0 : c < 0;
}

// Links a new entry where the order puts it.
void Insert(CFileManagementList *list, CFileManagementData *node, int order)
{
    // The empty list must be handled here, because the code below reads the head and tail entries
    // without a null test.
    if (order == FileSystem::kOrderHead || list->isEmpty()) {
        list->addToHead(node);
        return;
    }
    // Any order value that is neither head, ascending nor descending simply appends.
    if (order != FileSystem::kOrderAscending && order != FileSystem::kOrderDescending) {
        list->addToTail(node);
        return;
    }
    const bool isDir = node->IsDirectory() != 0;
    const bool asc = order == FileSystem::kOrderAscending;
    CFileManagementData *head = list->peekHead();
    CFileManagementData *tail = list->peekTail();
    // The shortcuts: a group opening at the head or closing at the tail.
    if ((head->IsDirectory() != 0) != isDir && (asc ? isDir : !isDir)) {
        // In a sorted ascending list a file at the head means there are no folders yet, so the new
        // folder opens their group. Descending order does the same for the first file.
        list->addToHead(node);
        return;
    }
    if ((tail->IsDirectory() != 0) != isDir && (asc ? !isDir : isDir)) {
        // The mirror case: in ascending order a folder at the tail means there are no files yet,
        // and the new file starts their group at the end.
        list->addToTail(node);
        return;
    }
    // Entries that arrive already sorted end here without a walk: with "Take2" at the tail, an
    // ascending "Take10" is appended at once.
    if ((tail->IsDirectory() != 0) == isDir && !MustFollow(tail, isDir, node->SrcPath(), order)) {
        list->addToTail(node);
        return;
    }
    // The new entry goes before the first one that must follow it. This yields a sorted list only
    // if the earlier entries were inserted with the same order.
    for (CFileManagementData *e = head; e; e = list->next(e)) {
        if (MustFollow(e, isDir, node->SrcPath(), order)) {
            list->addBefore(node, e);
            return;
        }
    }
    list->addToTail(node);
}

// Paths are matched byte for byte, case included, unlike the ordering, which ignores case. The
// caller holds the list's lock for as long as it uses the returned entry.
CFileManagementData *Find(CFileManagementList *list, const char *path)
{
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (strcmp(e->SrcPath(), path) == 0)
            return e;
    return nullptr;
}

// The caller holds the lock. With `all` set the path is not looked at, and `removed` is added to,
// not reset, so the caller has to start it at 0.
void RemoveMatching(CFileManagementList *list, const char *path, bool all, int *removed)
{
    for (CFileManagementData *e = list->peekHead(); e;) {
        // The successor is read first, since the entry may be freed below and could not lead on to
        // it afterwards.
        CFileManagementData *next = list->next(e);
        if (all || strcmp(e->SrcPath(), path) == 0) {
            if (MORVA_ioDebugFlag)
                RTXDebug::Printf("FileManagementData DelEntry %s", Shown(e->SrcPath()).text);
            delete list->remove(e);
            ++*removed;
        }
        e = next;
    }
}

}  // namespace

// ---------------------------------------------------------------- entries

bool CFileManagementData::IsValidEntry(int kind) const
{
    char name[256] = "", ext[256] = "";
    _splitpath(srcPath.c_str(), nullptr, nullptr, name, ext);
    // The cast to unsigned is needed where plain char is signed: the byte 0xE5 would otherwise be
    // negative and never equal the constant. Expert mode skips this name test altogether.
    const unsigned char first = (unsigned char)name[0];
    if (!MORVA_expertFlag && (first == 0 || first == '.' || first == 0xE5))
        return false;
    // Kind 0 accepts either sort of entry, 1 files only, 2 whatever IsValidDir accepts; an unknown
    // kind accepts nothing.
    switch (kind) {
    case 0: return true;
    case 1: return !isDirectory;
    case 2: return IsValidDir();
    default: return false;
    }
}

// Both outputs are optional. The name is the last path component, cut to `room` bytes including
// the terminator, and the flags are returned even when `out` is null.
int CFileManagementData::GetValidEntry(char *name, int *out, unsigned long room) const
{
    if (name && room > 0)
        snprintf(name, room, "%s", LastComponent(srcPath.c_str()));
    if (out)
        *out = flags;
    return flags;
}

// -------------------------------------------------------- selection lists

CFileManagementData *FileSystem::GetEntry(CFileManagementList *list, const char *path)
{
    // The lock covers the search only. The returned pointer refers to the entry in the list, so it
    // is good only until that entry is removed.
    if (!list || !path)
        return nullptr;
    ListGuard hold(list->Lock());
    return Find(list, path);
}

// The work runs in stages: refuse protected paths, update a current entry in place, measure with
// the list unlocked, then lock again and update or insert. The path may have been added or removed
// during the measuring, so nothing found in the first search is used after it.
err::Code FileSystem::AddEntry(CFileManagementList *list, const char *path, int current, int operation, int isDirectory,
                               int flags, int sequence, int order)
{
    if (!list || !path)
        return err::FileNotFound;
    Shown shown(path);
    if (operation != kOpNone)
        RTXDebug::Printf("AddEntry %s", shown.text);

    // Moving or deleting the USER folder of an audio volume, or a protected
    // file in it, is refused.
    if (IsMoveOrDelete(operation) && path[0] && path[1] == ':') {
        FileVolume *v = Volume(LetterToVolume(path[0]));
        if (v && v->FileSysType() == kAudioVolume && VolumeToLetter(v->VolumeID()) == toupper((unsigned char)path[0])) {
            char folder[256] = "", name[256] = "", ext[256] = "";
            _splitpath(path, nullptr, folder, name, ext);
            // The USER folder itself splits into folder "/", name "USER" and no extension, so
            // "X:/USER.bak" is not caught by this test.
            if (strcmp(folder, "/") == 0 && strcmp(name, "USER") == 0 && !ext[0]) {
                RTXDebug::Printf("Can't move/delete the USER folder");
                return err::WriteProtected;
            }
            // A text search in the folder part also covers files in subfolders below USER.
            if (strstr(folder, "USER") && IsFile(path, 2)) {
                RTXDebug::Printf("Can't move/delete read-only file");
                return err::WriteProtected;
            }
        }
    }

    {
        ListGuard hold(list->Lock());
        CFileManagementData *e = Find(list, path);
        // Re-adding a current entry without the `current` flag changes only operation, sequence
        // and kind. Its count and size are kept, which spares a second disk walk.
        if (e && e->IsCurrent() && !current) {
            e->Operation(operation);
            e->Sequence(sequence);
            e->IsDirectory(isDirectory);
            return err::NoError;
        }
    }

    // Count and size, with the list unlocked.
    Measure m;
    // A folder added without `current` is not walked here; its count and size stay -1 until
    // SetEntryOperation gives it an operation.
    if (!isDirectory || current) {
        m = MeasureEntry(*this, path, isDirectory != 0);
        // A failed count blocks only a move or delete. For any other operation the entry is still
        // listed, with count and size unknown.
        if (m.status != 0 && IsMoveOrDelete(operation)) {
            RTXDebug::Printf("%s is damaged", shown.text);
            return m.status;
        }
    }

    ListGuard hold(list->Lock());
    // The search is repeated because another thread may have listed the path while the lock was
    // free. An entry found here keeps its position and flags; `order` and `flags` apply to new
    // entries only.
    if (CFileManagementData *e = Find(list, path)) {
        e->Operation(operation);
        e->Size(m.size);
        e->Count(m.count);
        e->IsCurrent(1);
        e->Sequence(sequence);
        e->IsDirectory(isDirectory);
        return err::NoError;
    }
    auto *node = new (std::nothrow) CFileManagementData(path, isDirectory, flags);
    if (!node) {
        RTXDebug::Printf("Not enough free ram to add file");
        return err::NoMemory;
    }
    node->IsCurrent(current);
    node->Count(m.count);
    node->Size(m.size);
    node->Operation(operation);
    node->Sequence(sequence);
    Insert(list, node, order);
    return err::NoError;
}

int FileSystem::DelEntry(CFileManagementList *list, const char *path, int all)
{
    // A null path is allowed only together with `all`. The result tells whether anything was
    // removed, not how many entries.
    if (!list || (!path && !all))
        return 0;
    ListGuard hold(list->Lock());
    int removed = 0;
    RemoveMatching(list, path ? path : "", all != 0, &removed);
    return removed > 0 ? 1 : 0;
}

void FileSystem::ResetEntry(CFileManagementList *list)
{
    if (!list)
        return;
    // Clearing the marks makes the next AddEntry of a path miss its shortcut for current entries,
    // so a file's size is read afresh.
    ListGuard hold(list->Lock());
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        e->IsCurrent(0);
}

err::Code FileSystem::ListCopy(CFileManagementList *dst, CFileManagementList *src)
{
    // Copying a list onto itself must stop here, since the destination is emptied before the
    // source is read.
    if (!dst || !src || dst == src)
        return err::NoError;
    // Taking both locks in one step avoids a deadlock when two threads copy between the same lists
    // in opposite directions.
    std::scoped_lock hold(dst->Lock(), src->Lock());
    int removed = 0;
    RemoveMatching(dst, "", true, &removed);
    for (CFileManagementData *e = src->peekHead(); e; e = src->next(e)) {
        auto *copy = new (std::nothrow) CFileManagementData(e->SrcPath(), e->IsDirectory(), e->Flags());
        if (!copy) {
            RTXDebug::Printf("Not enough free ram to add file");
            // The destination keeps the entries copied so far; its former content is already gone.
            return err::NoMemory;
        }
        copy->IsCurrent(e->IsCurrent());
        copy->Count(e->Count());
        copy->Size(e->Size());
        copy->Operation(e->Operation());
        copy->Sequence(e->Sequence());
        dst->addToTail(copy);
    }
    return err::NoError;
}

int FileSystem::EntryCheck(CFileManagementList *list, CFileManagementList *conflicts)
{
    if (!list || !conflicts)
        return 0;
    DelEntry(conflicts, "", 1);
    struct Pending {
        std::string dest;
        int isDirectory;
        int flags;
    };
    // The strings are copied so that the volume tests below can run unlocked, even if entries are
    // removed meanwhile.
    std::vector<Pending> pending;
    {
        ListGuard hold(list->Lock());
        for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
            if (e->Operation() != kOpNone && e->DestPath())
                pending.push_back({e->DestPath(), e->IsDirectory(), e->Flags()});
    }
    int result = 0;
    for (const Pending &p : pending) {
        const char *rest = nullptr;
        FileVolume *v = GetVolume(p.dest.c_str(), &rest, true);
        if (!v || !v->IsFile(rest, 0))
            continue;
        // A conflict counts even if AddEntry then refuses to list it, for example because the
        // existing file is protected.
        result = 1;
        RTXDebug::Printf("%s already on file", Shown(p.dest.c_str()).text);
        if (err::Code rc =
                AddEntry(conflicts, p.dest.c_str(), 1, kOpDelete, p.isDirectory, p.flags, 0, kOrderAscending))
            RTXDebug::Printf("%s not listed for deletion [%s]", Shown(p.dest.c_str()).text, ErrorText(rc));
    }
    return result;
}

void FileSystem::SetEntryOperation(CFileManagementList *list, int operation, int only)
{
    if (!list)
        return;
    std::vector<std::pair<std::string, bool>> unknown;
    {
        ListGuard hold(list->Lock());
        for (CFileManagementData *e = list->peekHead(); e; e = list->next(e)) {
            // Passing kOpNone as `only` selects every entry; another value limits the change to
            // entries with that operation.
            if (only != kOpNone && e->Operation() != only)
                continue;
            e->Operation(operation);
            if (operation != kOpNone && e->Count() == -1)
                unknown.emplace_back(e->SrcPath(), e->IsDirectory() != 0);
        }
    }
    for (const auto &[path, directory] : unknown) {
        Measure m = MeasureEntry(*this, path.c_str(), directory);
        ListGuard hold(list->Lock());
        CFileManagementData *e = Find(list, path.c_str());
        // The entry may have been removed or measured by another thread in the meantime, so only a
        // count still unknown is filled in. A failed measurement stores -1 again and is retried at
        // the next call.
        if (e && e->Count() == -1) {
            e->Count(m.count);
            e->Size(m.size);
        }
    }
}

int FileSystem::GetEntryOperation(CFileManagementList *list)
{
    if (!list)
        return kOpNone;
    ListGuard hold(list->Lock());
    // The first entry with a pending operation speaks for the whole list.
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (e->Operation() != kOpNone)
            return e->Operation();
    return kOpNone;
}

long long FileSystem::GetEntryTotalSize(CFileManagementList *list, int operation)
{
    if (!list)
        return 0;
    ListGuard hold(list->Lock());
    long long total = 0;
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e)) {
        if (e->Operation() != operation)
            continue;
        // One unknown size makes the whole total unknown: 100, -1 and 50 give kUnknownSize, not
        // 150. GetEntryCount differs and leaves unknown counts out, so 1, -1 and 4 give 5.
        if (e->Size() == -1)
            return kUnknownSize;
        total += e->Size();
    }
    return total;
}

int FileSystem::GetEntryCount(CFileManagementList *list, int operation)
{
    if (!list)
        return 0;
    ListGuard hold(list->Lock());
    int count = 0;
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (e->Operation() == operation && e->Count() != -1)
            count += e->Count();
    return count;
}

FileVolume *FileSystem::GetEntrySrcVolume(CFileManagementList *list)
{
    if (!list)
        return nullptr;
    // The path is copied out under the lock and resolved after it, because GetVolume may mount a
    // volume.
    std::string path;
    {
        ListGuard hold(list->Lock());
        for (CFileManagementData *e = list->peekHead(); e && path.empty(); e = list->next(e))
            if (e->Operation() != kOpNone)
                path = e->SrcPath();
    }
    const char *rest = nullptr;
    return path.empty() ? nullptr : GetVolume(path.c_str(), &rest, true);
}

// The pointer belongs to the entry. A caller that must outlast a change to the list holds the lock
// and copies the text, as GetEntryDestVolume does.
const char *FileSystem::GetEntryDestPath(CFileManagementList *list)
{
    if (!list)
        return nullptr;
    ListGuard hold(list->Lock());
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (e->Operation() != kOpNone && e->DestPath())
            return e->DestPath();
    return nullptr;
}

FileVolume *FileSystem::GetEntryDestVolume(CFileManagementList *list)
{
    if (!list)
        return nullptr;
    std::string path;
    {
        // GetEntryDestPath takes this lock a second time, which works because the mutex is
        // recursive. Holding it here keeps the returned text alive until it is copied.
        ListGuard hold(list->Lock());
        const char *dest = GetEntryDestPath(list);
        if (dest)
            path = dest;
    }
    const char *rest = nullptr;
    return path.empty() ? nullptr : GetVolume(path.c_str(), &rest, true);
}

err::Code FileSystem::SetEntryDestPath(CFileManagementList *list, char *folder)
{
    if (!list || !folder)
        return err::NoError;
    ListGuard hold(list->Lock());
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e)) {
        if (e->Operation() == kOpNone)
            continue;
        const char *name = LastComponent(e->SrcPath());
        // The join adds the slash and the comparison is byte for byte, so the folder must come
        // without a trailing one: "C:/A" with source "C:/A/x.wav" is recognised as a copy to self.
        std::string dest = std::string(folder) + "/" + name;
        if (dest == e->SrcPath()) {
            RTXDebug::Printf("Err: copy file %s to self", Shown(e->SrcPath()).text);
            // `folder` is also an output: it receives the offending file name, so the caller's
            // buffer must hold kNameSize bytes. Entries earlier in the list already have their new
            // destination by then.
            snprintf(folder, kNameSize, "%s", name);
            return err::DuplicateFilename;
        }
        e->DestPath(dest.c_str());
    }
    return err::NoError;
}

// ----------------------------------------------------------- found items

err::Code FileSystem::AddOrphanFileEntry(int project, int track, const char *date, const char *time, SampleNumber start,
                                         DirEntry *entry)
{
    auto *node = new (std::nothrow) COrphanFileData(project, track, date, time, start, entry);
    if (!node) {
        RTXDebug::Printf("AddOrphanFileEntry: Not enough free ram to add file");
        return err::NoMemory;
    }
    // Sort keys are project, track, date and time, in that order. Date and time compare as text,
    // so they sort by time only if their format does.
    auto greater = [node](const COrphanFileData *e) {
        if (e->Project() != node->Project())
            return e->Project() > node->Project();
        if (e->Track() != node->Track())
            return e->Track() > node->Track();
        if (int c = strcmp(e->Date(), node->Date()))
            return c > 0;
        return strcmp(e->Time(), node->Time()) > 0;
    };
    // Inserting before the first greater entry keeps the list sorted and puts equal keys in order
    // of arrival: track 2 lands between tracks 1 and 3 of the same project.
    for (COrphanFileData *e = orphanFileList.peekHead(); e; e = orphanFileList.next(e)) {
        if (greater(e)) {
            orphanFileList.addBefore(node, e);
            return err::NoError;
        }
    }
    orphanFileList.addToTail(node);
    return err::NoError;
}

void FileSystem::ClearOrphanFileEntries() { orphanFileList.empty(); }

bool FileSystem::IsPotentialZU2424Volume(int id)
{
    // Only the file system kind is tested, so a true result says nothing about whether projects
    // are present. An id without a volume gives false.
    FileVolume *v = Volume(id);
    // The slot's kind as detected when the volume was registered.
    return v && (v->FileSysType() == kHfsVolume || v->FileSysType() == kHfsPlusVolume);
}

err::Code FileSystem::AddZU2424ProjectEntry(const char *name, const char *id, const char *format)
{
    auto *node = new (std::nothrow) CZU2424ProjectData(name, id, format);
    if (!node) {
        RTXDebug::Printf("AddZU2424ProjectEntry: Not enough free ram to add file");
        return err::NoMemory;
    }
    // Names sort by plain byte order, unlike the selection lists: upper case comes before lower
    // case, and "Take10" before "Take2". Equal names are all kept.
    for (CZU2424ProjectData *e = zu2424ProjectList.peekHead(); e; e = zu2424ProjectList.next(e)) {
        if (strcmp(e->ProjectName(), node->ProjectName()) > 0) {
            zu2424ProjectList.addBefore(node, e);
            return err::NoError;
        }
    }
    zu2424ProjectList.addToTail(node);
    return err::NoError;
}

void FileSystem::ClearZU2424ProjectEntries() { zu2424ProjectList.empty(); }
