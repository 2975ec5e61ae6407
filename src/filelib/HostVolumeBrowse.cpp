// HostVolume: the browser slice — the file list, the selection walk over it,
// the current folder and current entry of the volume match, the short-name
// and path-name texts, and the entry tests. The native kind calls these
// bodies first from its own versions; every call made "through the
// interface" here is virtual so that it reaches the native kind's version.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/HostVolume.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "settings/Options.h"
#include "volume/BeDirectory.h"
#include "volume/CFileManagementData.h"
#include "volume/TextEncoding.h"

namespace {

using ListGuard = std::lock_guard<std::recursive_mutex>;

// Room of the browser's name buffers.
constexpr unsigned long kNameRoom = FileSystem::kNameSize;

// The attribute masks of the folder search: folders, and what the browser
// shows.
constexpr unsigned char kFolders = 0x20;
constexpr unsigned char kBrowse = 0x80;

// An entry's file name (name and extension).
std::string FileName(const CFileManagementData *e)
{
    // The buffer has kNameRoom bytes, the same room Give promises for a caller's buffer, so both
    // reads of an entry name work to one limit.
    char name[kNameRoom];
    e->GetValidEntry(name, nullptr, sizeof name);
    return name;
}

// Writes an entry's file name and flags word to the caller's outputs.
void Give(const CFileManagementData *e, char *name, unsigned long *index)
{
    // The return value of the entry's GetValidEntry is its flags word, and that is what callers
    // receive through index. A null name is passed by SelectFile and SetToParentDir, whose caller
    // already knows the name. A name that is not null must have room for kNameRoom bytes.
    int flags = e->GetValidEntry(name, nullptr, kNameRoom);
    if (index)
        *index = (unsigned long)flags;
}

// The first entry from `e` on, walking forward, that the filter takes;
// null when there is none.
CFileManagementData *FirstValidFrom(CFileManagementList *list, CFileManagementData *e, int filter)
{
    // A null start is allowed and gives null. SelectNextFile relies on this when the selected
    // entry is the last one and list->next has nothing to return.
    while (e && !e->IsValidEntry(filter))
        e = list->next(e);
    return e;
}

}  // namespace

// ---------------------------------------------------------------- file list

CFileManagementList *HostVolume::OwnFileList() const
{
    return theFileSystem ? theFileSystem->FileList(volumeID) : nullptr;
}

// Checks the saved iterator against the list by walking from the head and comparing addresses, so
// the node itself is not read until it is known to be linked. Call it with the list lock held, as
// its callers do; otherwise the list could change during the walk or before the result is used.
CFileManagementData *HostVolume::SelectedEntry() const
{
    CFileManagementList *list = OwnFileList();
    CFileManagementData *node = fileListIter.node();
    if (!list || !node)
        return nullptr;
    // Only a node still linked in the list counts: one that went from it
    // is never read.
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (e == node)
            return node;
    return nullptr;
}

// Moves the selection by restarting the iterator at the list and stepping until it reaches e. With
// entries A, B, C, StandOn(B) takes one step, while StandOn(nullptr) runs off the end and leaves
// no selection, so SelectedEntry then returns null. Callers use the null form on purpose to drop
// the selection.
void HostVolume::StandOn(CFileManagementData *e)
{
    CFileManagementList *list = OwnFileList();
    if (!list)
        return;
    fileListIter = *list;
    while (fileListIter.node() && fileListIter.node() != e)
        ++fileListIter;
}

void HostVolume::ClearFileListEntries()
{
    CFileManagementList *list = OwnFileList();
    if (!list)
        return;
    // The mutex is recursive, so a thread that already holds this list can call in here without
    // blocking itself.
    ListGuard hold(list->Lock());
    theFileSystem->DelEntry(list, "", 1);
    // Set again after the deletion and under the same lock, so that the iterator is not left on a
    // node that has just been removed.
    fileListIter = *list;
}

void HostVolume::SetFileListIter()
{
    if (CFileManagementList *list = OwnFileList())
        fileListIter = *list;
}

CFileManagementData *HostVolume::GetCurrentFileListEntry()
{
    CFileManagementList *list = OwnFileList();
    if (!list)
        return nullptr;
    ListGuard hold(list->Lock());
    return SelectedEntry();
}

// Steps by one entry with no filter. At the last entry StandOn receives null, so the selection is
// dropped and further calls return null until something is selected again.
CFileManagementData *HostVolume::GetNextFileListEntry()
{
    CFileManagementList *list = OwnFileList();
    if (!list)
        return nullptr;
    ListGuard hold(list->Lock());
    CFileManagementData *e = SelectedEntry();
    if (!e)
        return nullptr;
    StandOn(list->next(e));
    return fileListIter.node();
}

// Adds one list entry for each name in the folder, going down into subfolders when recurse is set.
// The count covers this folder alone: what the nested calls add goes into the list but not into
// the result.
int HostVolume::LoadHostFolder(BeDirectory &dir, const char *path, int recurse, int order)
{
    CFileManagementList *list = OwnFileList();
    int count = 0;
    dir.InitEnum(BeDirectory::kAnyEntry);
    ZString name;
    BeDirectory::BEntryType type;
    long long size = 0;
    while (dir.GetNextEntry(name, type, size)) {
        // A path that does not fit is left out, never listed cut short.
        char source[BeDirectory::kPatternBufferSize], folder[BeDirectory::kPatternBufferSize];
        // snprintf returns the length the full text needs without its terminator, so a result
        // equal to the buffer size already means it was cut. For drive H, path "/a" and name "b"
        // the texts are "H:/a/b" for the list entry and "/a/b" for the tests and recursion.
        // Skipping a folder here also skips everything below it.
        if (snprintf(source, sizeof source, "%c:%s/%s", driveLetter, path, (const char *)name) >= int(sizeof source) ||
            snprintf(folder, sizeof folder, "%s/%s", path, (const char *)name) >= int(sizeof folder))
            continue;
        if (type == BeDirectory::kDirectoryEntry) {
            int flags = CFileManagementData::kValidDir;
            if (IsDSET(folder, name))
                flags |= CFileManagementData::kDataSet;
            // A nonzero code means the entry was refused. It is logged and the walk goes on, and a
            // refused folder is still descended into below.
            if (err::Code rc = theFileSystem->AddEntry(list, source, 0, 0, 1, flags, 0, order))
                RTXDebug::Printf("%s not listed [%s]", source, ErrorText(rc));
            else
                ++count;
            if (recurse) {
                // The subfolder gets an enumerator of its own, because the outer loop is still in
                // the middle of reading dir.
                BeDirectory sub(folder);
                LoadHostFolder(sub, folder, recurse, order);
            }
        } else {
            if (err::Code rc = theFileSystem->AddEntry(list, source, 0, 0, 0, 0, 0, order))
                RTXDebug::Printf("%s not listed [%s]", source, ErrorText(rc));
            else
                ++count;
        }
    }
    dir.EndEnum();
    return count;
}

int HostVolume::LoadFileListEntries(const char *path, int recurse, int order)
{
    if (!matchDir) {
        RTXDebug::Printf("No match dir for drive %c", driveLetter);
        return 0;
    }
    if (!path || !OwnFileList())
        return 0;
    std::string host;
    if (HostPathOf(path, PathUse::Read, host) != 0)
        return 0;
    int count = 0;
    try {
        matchDir->SetDirectory(host.c_str());
        // The folder is read through the host path, but entries are named from the path the caller
        // gave. count is set only if the whole load returns: after an exception the result is 0
        // even though entries added before it stay in the list.
        count = LoadHostFolder(*matchDir, path, recurse, order);
    } catch (const RTXFileException &e) {
        RTXDebug::Printf("LoadFileListEntries: Exception thrown: %s\n", e.what());
        // A throw skips the EndEnum at the end of LoadHostFolder, so the enumeration on the
        // long-lived matchDir is closed here.
        matchDir->EndEnum();
    } catch (...) {
        RTXDebug::Printf("LoadFileListEntries: caught error");
        matchDir->EndEnum();
    }
    return count;
}

// With load zero the list is left as it was. Otherwise the old entries go first, so a null, empty
// or "." path leaves the list cleared. The result is NoError in every case; a folder that cannot
// be read shows only as missing entries.
err::Code HostVolume::InitExplorerPath(const char *path, int load)
{
    if (!load)
        return err::NoError;
    ClearFileListEntries();
    if (!path || !*path || strcmp(path, ".") == 0)
        return err::NoError;
    LoadFileListEntries(path, 0, 0);
    // The clear set the iterator before these entries existed, so it is set again to start from
    // the loaded list.
    SetFileListIter();
    return err::NoError;
}

err::Code HostVolume::OpenCurrentDirectory(char *path, char *name, unsigned long *index)
{
    if (index)
        *index = 0;
    ClearFileListEntries();
    LoadFileListEntries(path, 0, 0);
    if (name)
        strcpy(name, ".");
    return err::NoError;
}

err::Code HostVolume::SetToParentDir(char *, const char *parentPath, const char *childName, unsigned long *index)
{
    if (index)
        *index = 0;
    ClearFileListEntries();
    LoadFileListEntries(parentPath, 0, 0);
    // This position remains when childName is null. With a name, the search below moves the
    // selection to the child or drops it.
    SetFileListIter();
    CFileManagementList *list = OwnFileList();
    if (!list || !childName)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e)) {
        if (FileName(e) == childName) {
            StandOn(e);
            Give(e, nullptr, index);
            return err::NoError;
        }
    }
    StandOn(nullptr);
    return err::EntryNotFound;
}

// ---------------------------------------------------------------- selection

err::Code HostVolume::SelectFile(char *, const char *wanted, int filter, unsigned long *index)
{
    if (index)
        *index = 0;
    CFileManagementList *list = OwnFileList();
    if (!list || !wanted)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e)) {
        // The name must match exactly, including case, and an entry the filter refuses is passed
        // over even if its name is right.
        if (e->IsValidEntry(filter) && FileName(e) == wanted) {
            StandOn(e);
            Give(e, nullptr, index);
            return err::NoError;
        }
    }
    // A failed search drops the selection, so a SelectNextFile or SelectPrevFile after it returns
    // EntryNotFound until a new selection is made.
    StandOn(nullptr);
    return err::EntryNotFound;
}

err::Code HostVolume::SelectFirstFile(char *name, int filter, unsigned long *index)
{
    if (index)
        *index = 0;
    // Written before anything can fail, so a caller that ignores the result still has a terminated
    // text.
    if (name)
        strcpy(name, ".");
    CFileManagementList *list = OwnFileList();
    if (!list)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    CFileManagementData *first = FirstValidFrom(list, list->peekHead(), filter);
    StandOn(first);
    if (!first)
        return err::EntryNotFound;
    Give(first, name, index);
    return err::NoError;
}

err::Code HostVolume::SelectLastFile(char *name, int filter, unsigned long *index)
{
    if (index)
        *index = 0;
    if (name)
        strcpy(name, ".");
    CFileManagementList *list = OwnFileList();
    if (!list)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    CFileManagementData *last = nullptr;
    // Walks forward to the end and keeps the latest match: if A and C pass the filter and B and D
    // do not, last ends as C.
    for (CFileManagementData *e = list->peekHead(); e; e = list->next(e))
        if (e->IsValidEntry(filter))
            last = e;
    StandOn(last);
    if (!last)
        return err::EntryNotFound;
    Give(last, name, index);
    return err::NoError;
}

err::Code HostVolume::SelectNextFile(char *name, int filter, unsigned long *index, bool wrap)
{
    if (index)
        *index = 0;
    CFileManagementList *list = OwnFileList();
    if (!list)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    CFileManagementData *from = SelectedEntry();
    if (!from)
        return err::EntryNotFound;
    CFileManagementData *next = FirstValidFrom(list, list->next(from), filter);
    // With A, B, C all valid and C selected, a call without wrap keeps C, gives its name again and
    // returns kEndOfWalk; with wrap it goes on to A.
    if (!next && !wrap) {
        StandOn(from);
        Give(from, name, index);
        return kEndOfWalk;
    }
    // The second search starts at the head and can come round to the starting entry itself, which
    // then counts as a success. Null here means that no entry passes the filter.
    if (!next)
        next = FirstValidFrom(list, list->peekHead(), filter);
    StandOn(next);
    if (!next)
        return err::EntryNotFound;
    Give(next, name, index);
    return err::NoError;
}

err::Code HostVolume::SelectNextFile(char *name, char letter, int filter, unsigned long *index)
{
    if (index)
        *index = 0;
    CFileManagementList *list = OwnFileList();
    if (!list)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    CFileManagementData *from = SelectedEntry();
    if (!from)
        return err::EntryNotFound;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // accept. Both sides are lowered, so the letter matches in either case.
    const int wantedLetter = tolower((unsigned char)letter);
    CFileManagementData *e = from;
    // Goes round the list once, starting after the selection. From "beta" in Alpha, beta, Bravo,
    // the letter b finds Bravo, and the next call passes Alpha and returns to beta. The loop ends
    // because SelectedEntry has proved that from is linked, which also means peekHead cannot be
    // null here.
    for (;;) {
        e = list->next(e);
        if (!e)
            e = list->peekHead();
        // The outputs are filled for each valid entry passed, before the end test, so after a full
        // circle they describe the starting entry if the filter takes it.
        if (e->IsValidEntry(filter))
            Give(e, name, index);
        // Tested before the letter, so the starting entry is not a match for itself even when it
        // begins with the wanted letter.
        if (e == from) {
            StandOn(from);
            return err::EntryNotFound;
        }
        if (e->IsValidEntry(filter) && tolower((unsigned char)FileName(e)[0]) == wantedLetter) {
            StandOn(e);
            return err::NoError;
        }
    }
}

err::Code HostVolume::SelectPrevFile(char *name, int filter, unsigned long *index)
{
    if (index)
        *index = 0;
    CFileManagementList *list = OwnFileList();
    if (!list)
        return err::EntryNotFound;
    ListGuard hold(list->Lock());
    CFileManagementData *from = SelectedEntry();
    if (!from)
        return err::EntryNotFound;
    for (CFileManagementData *e = list->prev(from); e; e = list->prev(e)) {
        if (e->IsValidEntry(filter)) {
            StandOn(e);
            Give(e, name, index);
            return err::NoError;
        }
    }
    // No earlier entry passes, and this walk does not wrap: the selection stays and its name is
    // given again, whether or not the filter takes it.
    StandOn(from);
    Give(from, name, index);
    return kEndOfWalk;
}

// ------------------------------------------- current folder and entry

err::Code HostVolume::ChangeDir(const char *path)
{
    err::Code status = InitFindFirst(path, kFolders);
    // The HostVolume body of FindFile searches with a local match, so the folder just attached to
    // volumeMatch stays in place. currentEntry is replaced even when nothing is found and is then
    // null; the returned status is that of the attach alone.
    currentEntry = FindFile(path, kFolders);
    return status;
}

void HostVolume::SetToRootDir()
{
    (void)InitFindFirst("*.*", kBrowse);  // an unreadable root shows as an empty folder
    ClearFileListEntries();
}

bool HostVolume::IsSubdir() { return currentEntry && currentEntry->IsSubdir(); }
bool HostVolume::HasDir() { return volumeMatch.Dir() != nullptr; }
bool HostVolume::RootDirFlag() { return volumeMatch.Dir() && volumeMatch.Dir()->RootDirFlag(); }

unsigned long HostVolume::CurDirEntries()
{
    return volumeMatch.Dir() ? (unsigned long)volumeMatch.Dir()->NumEntries() : 0;
}

// Starts a walk that FindNext continues on the same volumeMatch, so a ChangeDir or LoadDir in
// between changes what is walked. A miss leaves currentEntry alone: after FindNext runs out, the
// last entry found is still the current one.
int HostVolume::FindFirst()
{
    if (!volumeMatch.Dir())
        return false;
    DirEntry *e = volumeMatch.FindFirst(0);
    if (!e)
        return false;
    currentEntry = e;
    return true;
}

int HostVolume::FindNext()
{
    if (!volumeMatch.Dir())
        return false;
    DirEntry *e = volumeMatch.FindNext(0);
    if (!e)
        return false;
    currentEntry = e;
    return true;
}

err::Code HostVolume::MakePathName(char *out)
{
    if (!volumeMatch.Dir() || !out)
        return err::EntryNotFound;
    return volumeMatch.GetPathName(out);
}

err::Code HostVolume::MakeDirName(char *out)
{
    if (!volumeMatch.Dir() || !out)
        return err::EntryNotFound;
    volumeMatch.Dir()->MakeDirName(out);
    return err::NoError;
}

err::Code HostVolume::MakeLongFileName(char *out)
{
    if (!volumeMatch.Dir() || !currentEntry || !out)
        return err::EntryNotFound;
    // Starts empty so that the fallback copy below has a terminated text even if GetFileName fails
    // before writing it.
    char shortName[DirMatch::kLongNameSize] = "";
    err::Code status = volumeMatch.GetFileName(shortName, out);
    // The short name replaces a long name that is missing, empty or ".". An error status is still
    // returned in that case, although out now holds usable text; GetValidEntry ignores the status
    // for this reason.
    if (status != 0 || !*out || strcmp(out, ".") == 0)
        strcpy(out, shortName);
    return status;
}

err::Code HostVolume::GetShortName(const char *longName, char *out)
{
    if (!longName || !out)
        return err::Failed;
    unsigned char unicode[512];
    int length = utf8_to_unicode(longName, unicode, sizeof unicode);
    if (length <= 0) {
        RTXDebug::Printf("Error converting utf8 name '%s' to unicode\n", longName);
        return err::Failed;
    }
    // Fills the unused tail with 0xFF, the padding FAT long names carry after their end, so no
    // uninitialised bytes reach the generator.
    memset(unicode + length, 0xFF, sizeof unicode - size_t(length));
    unsigned char shortName[11];
    int encoding = 0;
    err::Code status = generate_short_name(reinterpret_cast<const unsigned char *>(longName), unicode,
                                           (unsigned long)length, shortName, &encoding);
    if (status != 0) {
        RTXDebug::Printf("Error generating short name for '%s'\n", longName);
        return status;
    }
    // The 11 bytes are the 8.3 form without its dot, and only the base is returned: "KICK    WAV"
    // ends as "KICK". out needs nine bytes, eight and the terminator.
    memcpy(out, shortName, 8);
    out[8] = 0;
    FileSystem::StripTrailingBlanks(out, 8);
    return err::NoError;
}

// ------------------------------------------------------------ entry tests

bool HostVolume::IsHiddenEntry(DirMatch *, DirEntry *entry) { return entry && entry->IsHidden() && !MORVA_expertFlag; }

bool HostVolume::IsHiddenEntry() { return IsHiddenEntry(&volumeMatch, currentEntry); }

bool HostVolume::IsValidEntry(int type)
{
    if (!currentEntry)
        return false;
    const unsigned char first = currentEntry->Name()[0];
    // Outside expert mode this drops "." and "..", other names that begin with a dot, deleted
    // entries and unused ones, whose first byte is 0. In expert mode they go on to the type test.
    if (!MORVA_expertFlag && (first == '.' || first == DirEntry::kDeleted || first == 0))
        return false;
    switch (type) {
    case 0: return currentEntry->IsBrowse();
    case 1: return currentEntry->IsNormal();
    case 2: return IsValidDir();
    default: return false;
    }
}

// Works on currentEntry whichever entry is passed, since the last parameter is unused. The index
// and the result are 0, not a flags word as from a list entry. If there is no folder or current
// entry, name is left untouched, so callers should set it beforehand.
int HostVolume::GetValidEntry(char *name, int *index, DirEntry *)
{
    if (name)
        (void)MakeLongFileName(name);  // the short name stands in for a missing long one
    if (index)
        *index = 0;
    return 0;
}

int HostVolume::GetValidEntry(char *name, int *index) { return GetValidEntry(name, index, currentEntry); }

bool HostVolume::IsValidDir() { return IsValidDir(&volumeMatch, currentEntry); }

// The match is used only to check that a folder is attached; the answer comes from the entry. A
// null entry is logged with the same message as a missing folder.
bool HostVolume::IsValidDir(DirMatch *match, DirEntry *entry)
{
    if (!match || !match->Dir() || !entry) {
        RTXDebug::Printf("IsValidDir: no volDir");
        return false;
    }
    return entry->IsSubdir();
}

bool HostVolume::IsDSET(const char *folderPath, const char *name)
{
    if (!folderPath || !name)
        return false;
    int n = 0;
    // Only the start of the name is tested, so "DSET7" and "DSET7old" both give 7.
    if (sscanf(name, "DSET%d", &n) != 1)
        return false;
    for (const char *ext : {".TXT", ".TMP", ".BYE"}) {
        char file[32], path[BeDirectory::kPatternBufferSize];
        // The number is padded to at least two digits: folder DSET7 is searched for DSET07.TXT,
        // then DSET07.TMP and DSET07.BYE, while DSET123 keeps its three digits. One such file is
        // enough. The longest int still fits in the 32 bytes.
        snprintf(file, sizeof file, "%s%02d%s", "DSET", n, ext);
        snprintf(path, sizeof path, "%s/%s", folderPath, file);
        if (IsFile(path, 1))
            return true;
    }
    return false;
}
