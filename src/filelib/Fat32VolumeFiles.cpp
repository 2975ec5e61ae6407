// Fat32Volume: files and folders by path. Every operation starts with the
// path search, which walks the path's folders through the folder cache and
// leaves the last one in a DirMatch set to the path's last part.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/NonAnsi.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileImage.h"

namespace {

// Search masks (the DirMatch's attribute bits): plain files, folders and
// what the browser shows.
constexpr unsigned char kFindFiles = 0x01;
constexpr unsigned char kFindFolders = 0x20;
constexpr unsigned char kFindBrowsable = 0x80;

// The three parts of a path; each part holds up to 255 bytes.
struct PathParts {
    // The extension keeps its leading dot, so callers rebuild a full name by joining name and ext
    // with nothing in between.
    char folder[256] = "";
    char name[256] = "";
    char ext[256] = "";
    explicit PathParts(const char *path) { _splitpath(path, nullptr, folder, name, ext); }
};

// The empty path counts as the root as well. CountEntries needs this test because the root has no
// entry that a search could find, and it then passes "" on as the folder path.
bool IsRoot(const char *path)
{
    return std::strcmp(path, "/") == 0 || std::strcmp(path, "\\") == 0 || std::strcmp(path, "/.") == 0 ||
           std::strcmp(path, "\\.") == 0 || *path == 0;
}

// The path of an entry a walk found: the folder path, "/" and its name
// (the long name where it has one).
std::string ChildPath(const char *folder, DirMatch &match)
{
    char shortName[20] = "";
    char longName[DirMatch::kLongNameSize] = "";
    // An unreadable long name leaves the short one in its place.
    (void)match.GetFileName(shortName, longName);  // see above
    // A separator goes in only where one is lacking: "A" and "B.TXT" give "A/B.TXT", while an
    // empty folder gives plain "B.TXT".
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + (*longName ? longName : shortName);
}

std::string AllOf(const char *folder)
{
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\')
        pattern += '/';
    return pattern + "*.*";
}

// A log copy of a UTF-8 path in the program's character set.
std::string LogText(const char *path)
{
    char text[256] = "";
    // One byte less than the buffer, which leaves room for the terminator set below. If the
    // conversion fails, the path is logged as it came.
    long length = sizeof text - 1;
    if (FileSystem::ConvertFromUTF8(path, text, &length) != 0)
        return path;
    text[sizeof text - 1] = 0;
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The path search.

err::Code Fat32Volume::InitFindFirst(DirMatch *match, const char *path, unsigned char attributes)
{
    if (IsHostManaged())
        return HostVolume::InitFindFirst(match, path, attributes);
    // Methods such as RemoveFile already hold this semaphore when they get here, so it has to nest
    // within one task. A caller that goes on to use the found entry should hold it across the
    // whole operation, since the folder behind the entry belongs to the cache.
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!IsMounted())
        return err::NoVolume;
    if (!match || !path)
        return err::FileNotFound;
    // For "/A/B/C.TXT" the folder part is "/A/B/". The loop skips the empty part before the first
    // slash, enters A, then B, and leaves C and .TXT for the match. No lookup of the last part
    // happens here, so a missing file still gives NoError and the caller learns of it from
    // FindFirst.
    PathParts parts(path);
    Directory *current = rootDir;
    match->Dir(current);
    // The caller's match also serves as the tool for the walk, so it looks for folders until the
    // caller's own attributes are set at the end. After an early return it still holds the state
    // of the walk and is not ready for a search.
    match->Attrib(kFindFolders);
    match->UseLongName(1);
    {
        RTXSemaphoreBlock tokens(FileSystem::StrtokSem());
        std::string_view rest(parts.folder);
        while (!rest.empty()) {
            size_t cut = rest.find_first_of("/\\");
            std::string part(rest.substr(0, cut));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                // Going up from the root stays at the root, so "/../A" leads to the same folder as
                // "/A".
                current = current->Parent() ? current->Parent() : rootDir;
                match->Dir(current);
                continue;
            }
            match->Pattern(part.c_str());
            DirEntry *e = match->FindFirst(0);
            if (!e) {
                Printf(FILESYS_DebugFlag, "Can't find subdirectory %s in %s\n", part.c_str(), path);
                return err::DirectoryNotFound;
            }
            Directory *next = nullptr;
            err::Code status = GetDir(&next, e, current);
            if (status != 0 || !next) {
                Printf(FILESYS_DebugFlag, "Can't load subdirectory %s\n", part.c_str());
                // A zero status without a folder is turned into an error, so the walk cannot go on
                // with a null folder.
                return status ? status : err::DirectoryNotFound;
            }
            current = next;
            // The match now points into a folder the cache owns. A later GetDir may delete a clean
            // folder with no lock count to make room, which is why the recursive walks below raise
            // the lock count of the folder they stand in.
            match->Dir(current);
        }
    }
    match->Name(parts.name);
    match->Ext(parts.ext);
    match->Attrib(attributes);
    return err::NoError;
}

err::Code Fat32Volume::InitFindFirst(const char *path, unsigned char attributes)
{
    // This search runs in the volume's own match, so a second one started this way replaces the
    // first. Code that needs a search of its own passes its own DirMatch.
    return InitFindFirst(&VolumeMatch(), path, attributes);
}

void Fat32Volume::DeInitFindFirst(DirMatch *match)
{
    // A native search owns nothing that must be given back: its match merely points at folders
    // held by the volume.
    if (IsHostManaged())
        HostVolume::DeInitFindFirst(match);
}

bool Fat32Volume::IsFile(const char *path, unsigned char attributes)
{
    if (!path)
        return false;
    // The root folder is built without a directory entry, so a search could not find it and the
    // answer is given here.
    if (attributes == kFindFolders && (std::strcmp(path, "\\") == 0 || std::strcmp(path, "/") == 0))
        return true;
    return FindFile(path, attributes) != nullptr;
}

long long Fat32Volume::FileSize(const char *path)
{
    // Attribute 0 accepts an entry of whatever kind. The result is -1 for no entry, which keeps a
    // missing file apart from an empty one, whose size is 0.
    DirEntry *e = FindFile(path, 0);
    return e ? (long long)e->Size() : -1;
}

err::Code Fat32Volume::CountMatches(char *pattern, int *count)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!pattern)
        return err::FileNotFound;
    DirMatch match;
    err::Code status = InitFindFirst(&match, pattern, kFindBrowsable);
    if (status != 0)
        return status;
    // Matches are added to *count, so the caller sets its starting value. No match at all is still
    // NoError, and with a null count the call merely tests whether the folder path can be walked.
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
        if (count)
            ++*count;
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Files.

DirEntry *Fat32Volume::CreateFileEntry(Directory *dir, const char *name, const char *ext, bool longNames)
{
    // Name and extension are joined for the long name, "Take 1" and ".WAV" giving "Take 1.WAV". An
    // audio volume without long names gets a short name made unique in the folder instead; if none
    // can be made the result is null, which GetFileBuffer reports as NoMemory.
    if (!IsAudioVolume() || longNames) {
        std::string whole = std::string(name) + ext;
        return dir->CreateLFNEntry(whole.c_str(), ext, 0, true);
    }
    char shortName[16] = "";
    if (dir->UniqueShortName(name, ext, shortName) != 0 || !*shortName)
        return nullptr;
    return dir->CreateEntry(shortName, ext, 0, 0);
}

err::Code Fat32Volume::GetFileBuffer(FileBuffer **out, const char *path, int mode, bool longNames, bool ftp)
{
    if (IsHostManaged())
        return HostVolume::GetFileBuffer(out, path, mode, longNames, ftp);
    if (!out)
        return err::NoMemory;
    *out = nullptr;
    if (!path)
        return err::FileNotFound;
    RTXSemaphoreBlock hold(::FAT::TableLock());
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, kFindFiles);
    if (status != 0)
        return status;
    Directory *dir = match.Dir();
    DirEntry *e = match.FindFirst(0);
    if (!e) {
        // Opening for reading must not leave a new entry behind, so creation is kept for the other
        // modes.
        if (mode == FileBuffer::kRead)
            return err::FileNotFound;
        PathParts parts(path);
        // A pattern may open the first existing file it matches, but it cannot name a new one:
        // "*.WAV" in a folder without such files ends here.
        if (!*parts.name || std::strpbrk(parts.name, "*?") || std::strpbrk(parts.ext, "*?"))
            return err::FileNotFound;
        e = CreateFileEntry(dir, parts.name, parts.ext, longNames);
        if (!e)
            return err::NoMemory;
    }
    *out = new (std::nothrow) EmbeddedFileBuffer(dir, e, mode);
    return *out ? err::NoError : err::NoMemory;
}

err::Code Fat32Volume::CreateFile(const char *path, unsigned char attributes)
{
    return IsHostManaged() ? HostVolume::CreateFile(path, attributes) : CreateNativeFile(path, attributes);
}

err::Code Fat32Volume::RenameFile(const char *from, const char *to)
{
    return IsHostManaged() ? HostVolume::RenameFile(from, to) : RenameNativeFile(from, to);
}

err::Code Fat32Volume::ReserveFile(const char *path, long long bytes)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!IsMounted())
        return err::NoVolume;
    if (!path)
        return err::FileNotFound;
    // The size field holds 32 bits.
    if (bytes < 0 || bytes > 0xFFFFFFFFll)
        return err::DiskFull;
    // Rounds up to whole clusters. With 32768 bytes per cluster, 0 bytes need 0 clusters, 1 and
    // 32768 need 1, and 32769 need 2. The sum is done in 64 bits because a size close to the
    // 32-bit limit would wrap once the cluster size is added.
    const unsigned long long clusters = ((unsigned long long)bytes + BytesPerCluster() - 1) / BytesPerCluster();
    uint32_t first = 0;
    if (clusters > 0) {
        // The count is compared with the volume's size before it is narrowed to 32 bits, and
        // GetContiguous runs only when that test passes. A first cluster of 0 means no run of that
        // length was found.
        if (clusters >= fat->NumClusters() || !(first = fat->GetContiguous(uint32_t(clusters))))
            return err::DiskFull;
    }
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, 0);
    DirEntry *e = nullptr;
    // From here on a failure is kept in status rather than returned, because the clusters are
    // already taken and the exit below has to give them back. Attribute 0 makes a folder of the
    // same name a duplicate too.
    if (status == 0 && match.FindFirst(0))
        status = err::DuplicateFilename;
    if (status == 0) {
        PathParts parts(path);
        if (!*parts.name || std::strpbrk(parts.name, "*?") || std::strpbrk(parts.ext, "*?"))
            status = err::FileNotFound;
        else if (!(e = match.Dir()->CreateEntry(parts.name, parts.ext, 0, 0)))
            status = err::NoMemory;
    }
    if (status != 0) {
        // No entry names the chain yet, so it is freed by its first cluster. A reservation of zero
        // bytes has no chain.
        if (first)
            fat->FreeUnnamedChain(first);
        return status;
    }
    // The entry must carry its chain and size before the folder is told of the change and Update
    // writes it. An empty file keeps first cluster 0.
    match.Dir()->FirstCluster(e, first);
    e->Size(uint32_t(bytes));
    match.Dir()->EntryDataChanged(e);
    return Update(1);
}

err::Code Fat32Volume::RemoveFile(const char *path)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!path)
        return err::FileNotFound;
    std::string text = LogText(path);
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, kFindFiles);
    if (status != 0)
        return status;
    const bool all = std::strpbrk(path, "*?") != nullptr;
    int removed = 0;
    // Without a wildcard the loop ends after the first match. The search is limited to files, so a
    // pattern does not remove folders.
    for (DirEntry *e = match.FindFirst(0); e; e = all ? match.FindNext(0) : nullptr) {
        status = match.Dir()->RemoveEntry(e, 1);
        if (status != 0) {
            RTXDebug::Printf("Delete %c:%s failed with error code %d", driveLetter, text.c_str(), status);
            break;
        }
        Printf(FILESYS_DebugFlag, "Delete %c:%s", driveLetter, text.c_str());
        ++removed;
    }
    // Nothing matched, so there is nothing to write back. After a failure part way through a
    // pattern the code goes on to Update, since the files removed before it are already gone from
    // the folder; that failure is then returned ahead of the result of the write.
    if (status == 0 && removed == 0)
        return err::FileNotFound;
    err::Code rc = Update(1);
    return status ? status : rc;
}

err::Code Fat32Volume::LoadFile(const char *path, FileImage *image, int chainOnly)
{
    // Works in two ways. With chainOnly 0 the contents are read into the image block by block;
    // otherwise the image gets just the cluster numbers and the volume's layout, which is what
    // RebuildFile needs to put the file back.
    if (!path || !image)
        return err::FileNotFound;
    DirMatch match;
    if (InitFindFirst(&match, path, 0) != 0)
        return err::FileNotFound;
    DirEntry *e = match.FindFirst(0);
    if (!e)
        return err::FileNotFound;
    Directory *dir = match.Dir();
    // A size beyond what the chain holds is a damaged entry; nothing is
    // allocated for it.
    const uint32_t first = dir->FirstCluster(e);
    // A chain of 3 clusters of 32768 bytes holds 98304, so an entry claiming 98305 is refused.
    // Without a valid first cluster the chain holds 0 and only an empty file passes. This check
    // comes before Grow so that a false size cannot ask for a huge image.
    const unsigned long long holds =
        fat->IsValidCluster(first) ? (unsigned long long)fat->ChainCount(first) * BytesPerCluster() : 0;
    if (e->Size() > holds)
        return err::InvalidCluster;
    if (!chainOnly) {
        RTXDebug::Printf("Loading %c:%-14s [%06xH bytes] ...\n", driveLetter, path, unsigned(e->Size()));
        image->Grow(e);
        image->Name(path);
        // An empty file rightly has no blocks; a file with a size and no blocks means the image
        // could not grow.
        if (e->Size() > 0 && image->BlockCount() == 0)
            return err::NoMemory;
        FileBuffer *file = nullptr;
        err::Code status = FileOpen(&file, path, FileBuffer::kRead, false, false);
        unsigned long left = image->Size();
        for (unsigned long i = 0; status == 0 && i < image->BlockCount(); ++i) {
            // Full blocks are 512 bytes and the last takes the rest: 1300 bytes are read as 512,
            // 512 and 276. A read that returns fewer bytes than asked counts as an error, so a
            // partly filled image is not reported as loaded.
            int want = int(left < 512 ? left : 512);
            int got = 0;
            if (file->Read(image->Block(int(i)), want, &got) != 0 || got != want)
                status = err::FileReadError;
            left -= (unsigned long)want;
        }
        // The file is closed after a read error too. If the close fails, the buffer is still this
        // method's to delete.
        if (file && FileClose(file) != 0)
            delete file;
        return status;
    }
    RTXDebug::Printf("Caching %c:%-14s [%06xH bytes] ...\n", driveLetter, path, unsigned(e->Size()));
    unsigned long count = dir->ClusterCount(e);
    // The loop below stores count entries, so the image must have room for exactly that many.
    if (!image->GrowChain(e, int(count)) || image->ChainCount() != count)
        return err::NoMemory;
    // Cluster numbers lead to the same sectors only under the same layout, so the layout is stored
    // with them and RebuildFile compares it before use.
    image->SectorsPerCluster(int(bootSector->SectorsPerCluster()));
    image->FirstDataSector((unsigned long)bootSector->FirstDataSector());
    image->Name(path);
    uint32_t c = dir->FirstCluster(e);
    for (unsigned long i = 0; i < count; ++i) {
        // Each cluster is checked before it is stored and before its link is followed, so a chain
        // that ends sooner than counted gives an error. The link of the last cluster is read but
        // not tested, as the loop is over by then.
        if (!fat->IsValidCluster(c))
            return err::InvalidCluster;
        image->Chain(int(i), c);
        c = fat->NextCluster(c);
    }
    return err::NoError;
}

err::Code Fat32Volume::RebuildFile(const FileImage *image)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!image || !IsMounted())
        return err::NoVolume;
    // Restores a file from its saved chain by writing links and an entry. No file data is copied,
    // so the result is right only while the clusters still hold what they held when the chain was
    // saved.
    DirMatch match;
    err::Code status = InitFindFirst(&match, image->Name(), 0);
    if (status != 0)
        return status;
    const unsigned long spc = bootSector->SectorsPerCluster();
    const unsigned long fds = (unsigned long)bootSector->FirstDataSector();
    if (image->SectorsPerCluster() != spc || image->FirstDataSector() != fds) {
        RTXDebug::Printf("Can't rebuild %s: Req[spc=%02x fds=%08x] Act[%02x %08x]\n", image->Name(),
                         unsigned(image->SectorsPerCluster()), unsigned(image->FirstDataSector()), unsigned(spc),
                         unsigned(fds));
        return err::InvalidCluster;
    }
    if (match.FindFirst(0))
        return err::DuplicateFilename;
    // Every cluster must be free before the entry is made, so a refusal
    // leaves the folder as it was.
    for (unsigned long i = 0; i < image->ChainCount(); ++i) {
        uint32_t c = uint32_t(image->Chain(int(i)));
        bool repeated = false;
        // Links are set only after all the checks, so a cluster listed twice would look free both
        // times. In the chain 5, 6, 5 the third entry is caught here; linked, it would lead the
        // file round in a loop.
        for (unsigned long k = 0; k < i && !repeated; ++k)
            repeated = image->Chain(int(k)) == c;
        // The validity test must come first, because NextCluster is asked only about a cluster
        // inside the table.
        if (!fat->IsValidCluster(c) || !fat->IsFree(fat->NextCluster(c)) || repeated) {
            RTXDebug::Printf("Can't rebuild %s cluster=%08x[index=%2x] in use [next=%08x]\n", image->Name(), c,
                             unsigned(i), fat->IsValidCluster(c) ? fat->NextCluster(c) : 0u);
            fat->ResetFreeClusters(false);
            return err::InvalidCluster;
        }
    }
    PathParts parts(image->Name());
    DirEntry *e = match.Dir()->CreateEntry(parts.name, parts.ext, 0, 0);
    if (!e) {
        fat->ResetFreeClusters(false);
        return err::NoMemory;
    }
    uint32_t previous = 0;
    for (unsigned long i = 0; i < image->ChainCount(); ++i) {
        uint32_t c = uint32_t(image->Chain(int(i)));
        // Each cluster is first made the end of the chain and then hung on the one before. For 5,
        // 6, 9 this gives 5, then 5-6, then 5-6-9, with backward links to match, and the chain has
        // a proper end after each round.
        fat->SetNextCluster(c, fat->LastValue());
        fat->SetPrevCluster(c, previous ? previous : fat->LastValue());
        if (previous)
            fat->SetNextCluster(previous, c);
        previous = c;
    }
    match.Dir()->FirstCluster(e, image->ChainCount() ? image->Chain(0) : 0);
    e->DateTime(uint32_t(image->DateTime()));
    e->Size(uint32_t(image->Size()));
    e->Attrib(uint8_t(image->Attrib()));
    match.Dir()->SetDirty(e);
    fat->ResetFreeClusters(false);
    return Update(1);
}

// ---------------------------------------------------------------------------
// Folders.

err::Code Fat32Volume::CreateDir(const char *path, int attributes, bool longNames)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!path)
        return err::DirectoryNotFound;
    const bool audio = std::strcmp(path, "\\AUDIO") == 0;
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, uint8_t(attributes & 0xFF));
    if (status != 0)
        return status;
    // Any entry of the name, whatever its kind, is a duplicate.
    match.Attrib(0);
    if (match.FindFirst(0))
        return err::DuplicateFilename;
    Directory *parent = match.Dir();
    // The name field is padded with blanks to 8 bytes, hence a comparison of bytes and not of
    // strings. The entry is tested first because a root folder may have none.
    const bool parentIsUser =
        parent->Entry() && !parent->RootDirFlag() && std::memcmp(parent->Entry()->Name(), "USER    ", 8) == 0;
    PathParts parts(path);
    if (!*parts.name || std::strpbrk(parts.name, "*?") || std::strpbrk(parts.ext, "*?"))
        return err::DirectoryNotFound;
    const uint8_t attrib = uint8_t(attributes | DirEntry::kSubdir);
    DirEntry *e = nullptr;
    if (!IsAudioVolume() || longNames) {
        std::string whole = std::string(parts.name) + parts.ext;
        e = parent->CreateLFNEntry(whole.c_str(), parts.ext, attrib, true);
    } else {
        char name[17] = "";
        // On an audio volume the folder name is reduced to 8 characters and the extension is
        // dropped. "Drum Loops 1" has its blanks replaced, giving "Drum_Loops_1", and is then cut
        // to "Drum_Loo".
        std::snprintf(name, sizeof name, "%.16s", parts.name);
        const int n = int(std::strlen(name));
        FileSystem::StripTrailingBlanks(name, n);
        if (std::strcmp(name, "_BEOS_") != 0) {
            FileSystem::ReplaceBlanks(name, int(std::strlen(name)), '_');
            FileSystem::ReplaceInvalidChars(name, int(std::strlen(name)), '_');
        }
        name[8] = 0;
        e = parent->CreateEntry(name, "", attrib, 0);
    }
    if (!e)
        return err::NoMemory;
    // This object serves only to set up and write the new folder. It does not enter the cache and
    // is deleted below; the next path search that enters the folder reads it through GetDir.
    Directory *folder = new (std::nothrow) Directory(this, e, parent, 0);
    if (!folder)
        return err::NoMemory;
    status = folder->Initialize(audio, parentIsUser);
    if (status == 0)
        status = folder->Write();
    delete folder;
    parent->SetDirty(e);
    // The write-back runs even when setting up the folder failed, and the earlier status is the
    // one returned.
    err::Code rc = Update(1);
    return status ? status : rc;
}

// Gets the folder behind an entry for a recursive walk, refusing one the walk already stands in.
// walkPath holds the first clusters of the folders from the start of the walk down to here. If the
// folder at cluster 40 has a subfolder entry that also names 40, the recursion would not end
// without this test.
err::Code Fat32Volume::EnterDir(DirMatch &match, DirEntry *e, Directory **out)
{
    *out = nullptr;
    const unsigned long first = match.Dir()->FirstCluster(e);
    for (unsigned long walked : walkPath) {
        if (walked == first) {
            RTXDebug::Printf("Folder loop at cluster %08lx\n", first);
            return err::InvalidCluster;
        }
    }
    err::Code status = GetDir(out, e, match.Dir());
    if (status == 0 && !*out)
        status = err::DirectoryNotFound;
    return status;
}

err::Code Fat32Volume::RemoveDir(const char *path, int recursive, bool throughEntry)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!path)
        return err::DirectoryNotFound;
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, kFindFolders);
    if (status != 0)
        return status;
    DirEntry *e = match.FindFirst(0);
    if (!e)
        return err::DirectoryNotFound;
    Directory *parent = match.Dir();
    // The position is kept for the removal without RemoveEntry below, where the parts of a long
    // name lie directly before this entry.
    const int index = match.Index();
    Directory *folder = nullptr;
    if ((status = EnterDir(match, e, &folder)) != 0)
        return status;
    const unsigned long first = folder->FirstCluster();
    // "." and ".." aside.
    if (folder->NumEntries() > 2) {
        if (!recursive)
            return err::DirectoryNotEmpty;
        // Pushed before the children are visited and popped after them. The loop between has no
        // return, so the path and the lock count are balanced again whichever way it ends.
        walkPath.push_back(first);
        // The calls below load further folders through the cache; the lock count keeps this one
        // from being deleted to make room for them.
        folder->IncLockCount();
        DirMatch inner;
        std::string all = AllOf(path);
        status = InitFindFirst(&inner, all.c_str(), kFindBrowsable);
        for (DirEntry *c = status == 0 ? inner.FindFirst(0) : nullptr; c && status == 0; c = inner.FindNext(0)) {
            // Taken while the entry still exists, since the recursive call and the log lines need
            // the name after the entry is gone.
            std::string child = ChildPath(path, inner);
            if (c->IsSubdir()) {
                status = RemoveDir(child.c_str(), recursive, throughEntry);
                if (status == 0)
                    RTXDebug::Printf("Delete Dir %s", child.c_str());
            } else {
                status = folder->RemoveEntry(c, 1);
                if (status == 0)
                    Printf(FILESYS_DebugFlag, "Delete %s", child.c_str());
            }
            if (status != 0)
                RTXDebug::Printf("Delete %s failed with error code %d", child.c_str(), status);
        }
        folder->DecLockCount();
        walkPath.pop_back();
        // Runs after a failed child as well, because children removed before it have already
        // changed this folder. The folder itself then stays, and the deletions already made are
        // not undone.
        err::Code rc = folder->Update(0);
        if (status == 0)
            status = rc;
        if (status != 0)
            return status;
    }
    // The folder object goes before its clusters do; an open file keeps it.
    if (folder->IsLocked())
        return err::DirectoryNotEmpty;
    // The folder object goes before its clusters do. Changes not yet
    // written are written first: a folder left in the cache would be found
    // by the next folder made on the freed cluster, with the old folder's
    // entries and its entry in the parent (a use after the parent's folder
    // object is gone). One not in the cache has no object to drop.
    if (folder->IsDirty())
        if (err::Code rc = folder->Update(1))
            return rc;
    // Once this succeeds the folder pointer refers to a deleted object. What follows works with
    // the parent, the entry and the saved index only.
    if (UncacheDir(first) == err::DirectoryNotEmpty)
        return err::DirectoryNotEmpty;
    if (throughEntry) {
        status = parent->RemoveEntry(e, 1);
        if (status != 0) {
            RTXDebug::Printf("Delete %s failed with error code %d", path, status);
            return status;
        }
        Printf(FILESYS_DebugFlag, "Delete %s", path);
    } else {
        // Only the folder's own clusters of a metacluster it may share
        // with files another program put beside it.
        fat->FreeEntryChain(*e);
        // The chain is freed before the entry is emptied, because the entry is what names it. The
        // index test keeps the look at the preceding entry from going below 0.
        if (index > 0 && parent->Entry(index - 1) && parent->Entry(index - 1)->IsLongFilename())
            parent->RemoveLFNRun(index);
        e->MakeEmpty();
        parent->SetDirty(e);
    }
    return Update(1);
}

// Adds to the caller's counters, so they need a starting value, and null counters are skipped. A
// recursive call on a folder with two files and an empty subfolder adds 4 to *entries: the folder
// itself, the two files and the subfolder.
err::Code Fat32Volume::CountEntries(const char *path, int *entries, int *damaged, long long *bytes, int recursive)
{
    RTXSemaphoreBlock hold(::FAT::TableLock());
    if (!path)
        return err::DirectoryNotFound;
    if (!IsMounted())
        return err::NoVolume;
    Directory *folder = rootDir;
    if (!IsRoot(path)) {
        DirMatch match;
        err::Code status = InitFindFirst(&match, path, kFindFolders);
        if (status != 0)
            return status;
        DirEntry *e = match.FindFirst(0);
        if (!e)
            return err::DirectoryNotFound;
        if ((status = EnterDir(match, e, &folder)) != 0)
            return status;
    }
    if (entries)
        ++*entries;
    err::Code result = err::NoError;
    // The root is entered as 0 rather than by its cluster, so a damaged entry that names cluster 0
    // is seen as a loop back to the root.
    walkPath.push_back(folder->RootDirFlag() ? 0 : folder->FirstCluster());
    folder->IncLockCount();
    DirMatch walk;
    std::string all = AllOf(IsRoot(path) ? "" : path);
    err::Code status = InitFindFirst(&walk, all.c_str(), kFindBrowsable);
    for (DirEntry *e = status == 0 ? walk.FindFirst(0) : nullptr; e; e = walk.FindNext(0)) {
        // A damaged chain is counted and passed over, so the rest of the folder is still totalled;
        // the error shows in the return value. The test comes before the descent, so a damaged
        // subfolder is not entered.
        if (!fat->IsValidMetaClusterChain(walk.Dir()->FirstCluster(e))) {
            if (damaged)
                ++*damaged;
            char name[20] = "";
            (void)walk.GetFileName(name, nullptr);  // names the log line only
            RTXDebug::Printf("Skip damaged %s/%s", path, name);
            result = err::InvalidCluster;
            continue;
        }
        if (e->IsSubdir() && recursive) {
            std::string child = ChildPath(IsRoot(path) ? "" : path, walk);
            err::Code rc = CountEntries(child.c_str(), entries, damaged, bytes, recursive);
            if (result == 0)
                result = rc;
            // The recursive call has already counted the subfolder as its own starting folder, so
            // counting it here would count it twice. In a call that is not recursive, subfolders
            // go on to be counted like files.
            continue;
        }
        if (entries)
            ++*entries;
        if (bytes)
            *bytes += e->Size();
    }
    folder->DecLockCount();
    walkPath.pop_back();
    // A search that could not start outranks what the walk found; otherwise damage or a
    // subfolder's error is reported, though the counters hold the totals of all that could be
    // walked.
    return status ? status : result;
}
