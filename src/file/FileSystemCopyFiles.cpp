// FileSystem: copying files and folder trees between drive paths, whole
// native audio volumes onto other disks, and the waveform cache bytes that
// follow copied audio clusters.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Partition.h"
#include "hfs/HFSDirMatch.h"
#include "hfs/HFSVol.h"
#include "platform/Folders.h"
#include "platform/Thread.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/CopyTemporaryName.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileImage.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"
#include "volume/VolumeKind.h"
#include "volume/VolumeWaveClusterData.h"

namespace {

constexpr int kStarting = -2, kFinished = -1;
// The marker by which the background copy display shows its waveform phase.
constexpr long kWaveformPhase = -7;
// Clusters (or files and folders begun) a copy moves before it lets other
// tasks in; the count runs on across the files of a tree.
constexpr int kClustersPerTurn = 8;
// How long a copy that lets others in waits for a waiting task to take the
// file system semaphore.
constexpr std::chrono::milliseconds kHandOverWait{20};

bool IsNative(FileVolume *v) { return v && v->RootDir() != nullptr; }

// A name for logs, in the single-byte character set.
std::string Shown(const char *text)
{
    char out[256] = "";
    long room = sizeof out - 1;
    return FileSystem::ConvertFromUTF8(text, out, &room) == 0 ? std::string(out) : std::string(text);
}

// The last component of a path ("/" or "\" between folders).
std::string LastPart(const std::string &path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string &path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A volume path made comparable: host paths as the copy reaches them (the
// home's one check resolves "//", "." and "..", then the host's links are
// followed as far as the path exists), native paths with "/" between
// parts, "." and ".." applied and without case.
std::string Comparable(FileVolume *v, const std::string &rest)
{
    if (!IsNative(v)) {
        std::string host;
        if (platform::ConfineToHome(rest, platform::LastLink::Follow, &host) == platform::Confined::Outside)
            host = platform::MapPath(rest);
        std::error_code ec;
        std::filesystem::path p = std::filesystem::weakly_canonical(host, ec);
        if (!ec)
            return p.lexically_normal().string();
    }
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= rest.size(); ++i) {
        char c = i < rest.size() ? rest[i] : '/';
        if (c != '/' && c != '\\') {
            part += char(std::toupper((unsigned char)c));
            continue;
        }
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::string out = std::to_string(v->VolumeID()) + ":";
    for (const std::string &p : parts)
        out += "/" + p;
    return out + "/";
}

// A host path of a copy passes the home's one check before anything is
// read or written (a link in its last part is the copy's own business: a
// destination link is replaced, never written through).
bool LeavesHome(FileVolume *v, const char *rest, bool rootAllowed)
{
    if (IsNative(v))
        return false;
    std::string host;
    platform::Confined where = platform::ConfineToHome(rest ? rest : "", platform::LastLink::Keep, &host);
    if (where == platform::Confined::Inside || (rootAllowed && where == platform::Confined::Root))
        return false;
    RTXDebug::Printf("Path %c:%s refused: it leaves the volume\n", v->DriveLetter(), Shown(rest).c_str());
    return true;
}

// The destination is the source (or, with `inside`, lies inside it).
bool WithinSource(FileVolume *dv, const char *drest, FileVolume *sv, const char *srest, bool inside)
{
    if (IsNative(dv) != IsNative(sv) || (IsNative(dv) && dv != sv))
        return false;
    std::string d = Comparable(dv, drest), s = Comparable(sv, srest);
    if (d == s)
        return true;
    if (!inside)
        return false;
    if (!s.empty() && s.back() != '/')
        s += '/';
    return d.compare(0, s.size(), s) == 0;
}

// A name from a native folder that is safe as one part of a path: not
// empty, not "." or "..", no separator, wildcard or control character.
bool SafeName(const char *name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == '*' || *p == '?' || (unsigned char)*p < 0x20)
            return false;
    return true;
}

// The copied file takes the destination's name: on a native volume the
// final entry (made as a write open makes it) takes the new chain and the
// temporary entry goes; on the host a rename replaces the old file.
err::Code TakeFinalName(FileVolume *v, const std::string &temp, const char *final, bool longNames)
{
    if (!IsNative(v)) {
        if (std::rename(platform::MapPath(temp).c_str(), platform::MapPath(final).c_str()) != 0) {
            RTXDebug::Printf("Can't rename %s to %s (%s)", temp.c_str(), Shown(final).c_str(), std::strerror(errno));
            return err::FileWriteError;
        }
        return err::NoError;
    }
    FileBuffer *made = nullptr;
    err::Code rc = v->GetFileBuffer(&made, final, FileBuffer::kWrite, longNames, false);
    delete made;
    if (rc != 0)
        return rc;
    DirMatch finalMatch, tempMatch;
    if ((rc = v->InitFindFirst(&finalMatch, final, 1)) != 0 ||
        (rc = v->InitFindFirst(&tempMatch, temp.c_str(), 1)) != 0)
        return rc;
    Directory *fd = finalMatch.Dir(), *td = tempMatch.Dir();
    DirEntry *fe = fd ? finalMatch.FindFirst(0) : nullptr;
    DirEntry *te = td ? tempMatch.FindFirst(0) : nullptr;
    FAT *fat = v->GetFAT();
    if (!fe || !te || !fat || fe == te)
        return err::FileNotFound;
    // The old chain goes by its own clusters: another program may have
    // packed it into a metacluster with other files.
    const DirEntry old = *fe;
    fd->FirstCluster(fe, td->FirstCluster(te));
    fe->Size(te->Size());
    fe->DateTime(te->DateTime());
    fe->Attrib(te->Attrib());
    fd->SetDirty(fe);
    td->FirstCluster(te, 0);
    te->Size(0);
    (void)td->RemoveEntry(te, 0);  // the emptied temporary entry: its clusters are the copy's now
    fat->FreeEntryChain(old);
    return v->Update(1);
}

thread_local int workSinceTurn = 0;

// Counts one cluster (or file or folder begun) of copying; after each
// kClustersPerTurn of them lets other tasks in and says so.
bool TakeTurn()
{
    if (++workSinceTurn < kClustersPerTurn)
        return false;
    workSinceTurn = 0;
    FileSystem::LetOthersIn();
    return true;
}

// A copy between two drive paths, as CopyFile and CopyDir are asked for it.
struct CopyRequest {
    const char *caller;  // names the copy in the cancel log line
    const char *to;
    const char *from;
    ProgressReporter *reporter;
};

// The two ends of a copy: mounted volumes and the paths behind the colons.
struct CopyEnds {
    FileVolume *sv = nullptr;
    FileVolume *dv = nullptr;
    const char *srest = nullptr;
    const char *drest = nullptr;
};

// The opening both copies share: a cancel asked for before the start ends
// it (err::UserCancelled); every file or folder begun counts towards
// letting other tasks in, so a tree of small files lets others in as a
// long file does; both paths must name mounted volumes (err::NoVolume), and
// a host path must stay inside its volume (err::PermissionDenied).
err::Code OpenCopyEnds(FileSystem &fs, const CopyRequest &request, CopyEnds *ends) REQUIRES(FileSystemLock())
{
    if (request.reporter && request.reporter->IsCancelling()) {
        RTXDebug::Printf("%s cancel request detected", request.caller);
        return err::UserCancelled;
    }
    TakeTurn();
    if (!request.to || !request.from)
        return err::NoVolume;
    ends->sv = fs.GetVolume(request.from, &ends->srest, true);
    ends->dv = fs.GetVolume(request.to, &ends->drest, true);
    if (!ends->sv || !ends->dv || !ends->sv->IsMounted() || !ends->dv->IsMounted())
        return err::NoVolume;
    if (LeavesHome(ends->sv, ends->srest, true) || LeavesHome(ends->dv, ends->drest, false))
        return err::PermissionDenied;
    return err::NoError;
}

err::Code Close(FileVolume *v, FileBuffer *file)
{
    if (!file)
        return err::NoError;
    err::Code rc = v->FileClose(file);
    if (rc != 0)
        delete file;  // a failed close leaves the handle to us
    return rc;
}

}  // namespace

std::string CopyTemporaryPath(const std::string &path, const std::function<bool(const std::string &)> &taken)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderPart(path);
    for (int tries = 0; tries < 0x10000; ++tries) {
        char name[16];
        std::snprintf(name, sizeof name, "~CPY%04X.TMP", counter++ & 0xFFFF);
        std::string candidate = folder + name;
        if (!taken(candidate))
            return candidate;
    }
    return std::string();
}

// Gives back every hold the caller has of the file system semaphore and
// takes them back: the caller's recursive holds are counted at run time,
// which the thread-safety analysis cannot follow.
void FileSystem::LetOthersIn() NO_THREAD_SAFETY_ANALYSIS
{
    RTXSemaphore *sem = SyncSem();
    if (!sem || sem->Owner() != int(platform::CurrentThreadId()))
        return;
    int depth = sem->Depth();
    const bool others = sem->Waiting() > 0;
    for (int i = 0; i < depth; ++i)
        sem->Signal();
    if (others) {
        // The semaphore is not fair: taken back at once it would go to the
        // copy again before a woken task runs. A task that waits gets its
        // turn first (bounded, should it give up waiting meanwhile).
        const auto until = std::chrono::steady_clock::now() + kHandOverWait;
        while (sem->Owner() == 0 && sem->Waiting() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // With nobody waiting the copy goes on at once: giving the processor
    // away here bought nothing, and on a busy machine each such yield cost
    // the copy a whole time slice of another process.
    for (int i = 0; i < depth; ++i)
        sem->Wait();
}

// ------------------------------------------------------------------- files

namespace {

// One file copy between drive paths, as CopyFile runs it: the volumes, the
// paths, the open files and the mounts the copy began with. An unmount
// while others were let in (a format or a check mounts the volume again at
// once) takes the folders the open files stand in.
struct FileCopyJob {
    FileVolume *sv;
    FileVolume *dv;
    const char *srest;
    const char *drest;
    std::string written;  // the destination written: a temporary name unless over the network
    bool network;
    unsigned long sourceSerial;
    unsigned long destSerial;
    FileBuffer *in = nullptr;
    FileBuffer *out = nullptr;

    bool SourceGone() const { return !sv->IsMounted() || sv->MountSerial() != sourceSerial; }
    bool DestGone() const { return !dv->IsMounted() || dv->MountSerial() != destSerial; }

    // Both files open: 0, or the failure with nothing left open and the
    // temporary destination removed.
    err::Code Open(bool longNames, bool ftp)
    {
        err::Code rc = sv->FileOpen(&in, srest, FileBuffer::kRead, longNames, ftp);
        if (rc != 0) {
            RTXDebug::Printf("Can't open source file: %c:%s Err=%d [%s]", sv->DriveLetter(), Shown(srest).c_str(), rc,
                             ErrorText(rc));
            delete in;
            return rc;
        }
        rc = dv->FileOpen(&out, written.c_str(), FileBuffer::kWrite, longNames, ftp);
        if (rc != 0) {
            (void)Close(sv, in);  // only read from: the open failure is the status
            RTXDebug::Printf("Can't open dest file: %c:%s Err=%d [%s]", dv->DriveLetter(), Shown(drest).c_str(), rc,
                             ErrorText(rc));
            delete out;
            // The open failure is the status; a leftover file is logged by the volume.
            if (!network)
                (void)dv->RemoveFile(written.c_str());  // see above
        }
        return rc;
    }

    // Reads and writes until the source ends: 0 or the failure; *total
    // counts the bytes written.
    err::Code Pump(unsigned char *buffer, unsigned long size, ProgressReporter *reporter, long long *total)
    {
        err::Code rc = err::NoError;
        while (rc == 0) {
            if (reporter && reporter->IsCancelling()) {
                RTXDebug::Printf("File copy cancel request detected");
                return err::UserCancelled;
            }
            int got = 0, put = 0;
            if ((rc = in->Read(buffer, int(size), &got)) != 0 || got <= 0)
                break;
            if ((rc = out->Write(buffer, got, &put)) != 0 || put <= 0)
                break;
            *total += put;
            if (!network && TakeTurn()) {
                // Recording and other tasks get the semaphore now and then;
                // afterwards both files must still be there.
                if (SourceGone() || DestGone() || sv->FileSize(srest) < 0 || dv->FileSize(written.c_str()) < 0) {
                    RTXDebug::Printf("Copy %c:%s stopped: a file went away", sv->DriveLetter(), Shown(srest).c_str());
                    rc = err::FileWriteError;
                }
            }
        }
        return rc;
    }

    // A volume went during the copy: the open files of a volume that went
    // are let go without a close, which would write into its old folders.
    err::Code Abandon()
    {
        RTXDebug::Printf("Copy %c:%s stopped: a volume was unmounted", sv->DriveLetter(), Shown(srest).c_str());
        // The copy failed already: the closes only let the handles go.
        if (SourceGone())
            delete in;
        else
            (void)Close(sv, in);  // the copy's own status comes first; Close logs
        if (network) {
            (void)out->Close();  // the copy's own status comes first
            delete out;
            return err::FileWriteError;
        }
        if (DestGone())
            delete out;
        else
            (void)Close(dv, out);  // the copy's own status comes first; Close logs
        // The write failure is the status; the partial copy goes if it can.
        if (dv->IsMounted())
            (void)dv->RemoveFile(written.c_str());  // see above
        return err::FileWriteError;
    }

    // Closes both files and checks the destination holds the whole source;
    // a copy that succeeded takes its final name, one that failed goes.
    err::Code Finish(err::Code rc, bool longNames)
    {
        err::Code closed = Close(sv, in);
        long long sourceSize = sv->FileSize(srest);
        long long destSize = -1;
        if (network) {
            closed = out->Close();
            destSize = out->FileSize();
            delete out;
        } else {
            err::Code rcOut = Close(dv, out);
            if (closed == 0)
                closed = rcOut;
            destSize = dv->FileSize(written.c_str());
        }
        if (rc == 0)
            rc = closed;
        if (sourceSize != -1 && destSize != -1 && destSize < sourceSize) {
            RTXDebug::Printf("destination file imcomplete:  %09llx of %09llx written", destSize, sourceSize);
            rc = err::FileWriteError;
        }
        if (!network) {
            if (rc == 0)
                rc = TakeFinalName(dv, written, drest, longNames);
            // rc is the status; the partial copy goes if it can.
            if (rc != 0)
                (void)dv->RemoveFile(written.c_str());  // see above
        }
        return rc;
    }
};

}  // namespace

err::Code FileSystem::CopyFile(const char *to, const char *from, bool longNames, bool ftp, ProgressReporter *reporter)
{
    RTXSemaphoreBlock hold(SyncSem());
    CopyEnds ends;
    if (err::Code rc = OpenCopyEnds(*this, {"CopyFile", to, from, reporter}, &ends))
        return rc;
    RTXDebug::Printf("Copy %s to %s", Shown(from).c_str(), Shown(to).c_str());
    FileVolume *sv = ends.sv, *dv = ends.dv;
    const char *srest = ends.srest, *drest = ends.drest;
    const std::string label = LastPart(srest);
    if (WithinSource(dv, drest, sv, srest, false)) {
        RTXDebug::Printf("Can't copy %c:%s onto itself", sv->DriveLetter(), Shown(srest).c_str());
        return err::DuplicateFilename;
    }
    FileCopyJob job{.sv = sv,
                    .dv = dv,
                    .srest = srest,
                    .drest = drest,
                    .written = drest,
                    .network = ftp && IsNetworkDrive(dv->VolumeID()),
                    .sourceSerial = sv->MountSerial(),
                    .destSerial = dv->MountSerial()};
    if (!job.network) {
        job.written = CopyTemporaryPath(drest, [dv](const std::string &p) { return dv->FileSize(p.c_str()) >= 0; });
        if (job.written.empty())
            return err::TooManyFiles;
    }
    if (err::Code rc = job.Open(longNames, ftp))
        return rc;
    unsigned long size = sv->BytesPerCluster() ? sv->BytesPerCluster() : FileVolume::kBytesPerCluster;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]());
    err::Code rc = err::NoError;
    if (!buffer) {
        RTXDebug::Printf("no memory for copy buffer");
        rc = err::NoMemory;
    }
    // The name notices only show progress: a cancel goes by the reporter's
    // cancel flag, which the pump checks, so their answers are not used.
    if (reporter && rc == 0)
        (void)reporter->Report(label.c_str(), 0, kStarting);  // see above
    long long total = 0;
    if (rc == 0)
        rc = job.Pump(buffer.get(), size, reporter, &total);
    if (reporter && buffer)
        (void)reporter->Report(label.c_str(), (unsigned long)total, kFinished);  // progress only, as above
    buffer.reset();
    if (job.SourceGone() || (!job.network && job.DestGone()))
        return job.Abandon();
    return job.Finish(rc, longNames);
}

// ----------------------------------------------------------------- folders

namespace {

// The native folders the copy on this thread is inside, outermost first: a
// folder entry leading back to one of them (a loop on a damaged disk) is
// passed over, so the copy ends.
struct WalkedFolder {
    const FileVolume *volume;
    uint32_t cluster;
};
thread_local std::vector<WalkedFolder> copyDirWalk;

bool OnCopyDirWalk(const FileVolume *volume, uint32_t cluster)
{
    return std::any_of(copyDirWalk.begin(), copyDirWalk.end(),
                       [&](const WalkedFolder &w) { return w.volume == volume && w.cluster == cluster; });
}

// Keeps one folder on the walk while it is copied.
class WalkStep {
public:
    WalkStep(const FileVolume *volume, uint32_t cluster) { copyDirWalk.push_back({volume, cluster}); }
    ~WalkStep() { copyDirWalk.pop_back(); }
    WalkStep(const WalkStep &) = delete;
    WalkStep &operator=(const WalkStep &) = delete;
};

}  // namespace

namespace {

// The destination folder made afresh: whatever stood under its name goes
// first (a link itself, never the folder it names). 0 or the failure.
err::Code MakeDestFolder(FileVolume *dv, const char *drest, const std::string &label, bool longNames)
{
    err::Code rc = err::NoError;
    if (IsNative(dv)) {
        if (dv->IsFile(drest, 0x20)) {
            RTXDebug::Printf("%s already on file", Shown(drest).c_str());
            // What cannot be removed makes CreateDir below fail and say so.
            (void)dv->RemoveDir(drest, 1, false);  // see above
        }
        rc = dv->CreateDir(drest, 0x20, longNames);
        RTXDebug::Printf("Create Directory on Audio volume %c:%s (rc=%d)", dv->DriveLetter(), Shown(drest).c_str(), rc);
        return rc;
    }
    std::error_code ec;
    const std::filesystem::path host = platform::MapPath(drest);
    const std::filesystem::file_status there = std::filesystem::symlink_status(host, ec);
    if (std::filesystem::exists(there)) {
        RTXDebug::Printf("%s already on file", Shown(label.c_str()).c_str());
        // A link goes itself: emptying it would empty the folder it
        // names, outside the destination.
        if (std::filesystem::is_symlink(there))
            std::filesystem::remove(host, ec);
        else
            (void)dv->RemoveDir(drest, 1, false);  // what stays makes the folder's creation fail and say so
    }
    rc = dv->CreateDir(drest, 0, longNames);
    RTXDebug::Printf("Create Directory %c:%s (rc=%d)", dv->DriveLetter(), Shown(drest).c_str(), rc);
    return rc;
}

// The children of one folder copy, each copied through the file system's
// own CopyDir and CopyFile under the same paths plus its name.
struct DirCopyJob {
    FileSystem *fs;
    FileVolume *sv;
    FileVolume *dv;
    const char *srest;
    const char *from;
    const char *to;
    bool longNames;
    bool ftp;
    ProgressReporter *reporter;

    err::Code CopyChild(const std::string &name, bool folder) const
    {
        const std::string s = std::string(from) + "/" + name, d = std::string(to) + "/" + name;
        return folder ? fs->CopyDir(d.c_str(), s.c_str(), longNames, ftp, reporter)
                      : fs->CopyFile(d.c_str(), s.c_str(), longNames, ftp, reporter);
    }

    // A native folder: every entry but a damaged one or a loop back into
    // the walk (both reported at the end). A cancel ends the walk.
    err::Code NativeChildren() const
    {
        if (!sv->IsMounted())
            return err::FileWriteError;  // unmounted meanwhile
        const unsigned long serial = sv->MountSerial();
        std::string pattern = std::string(srest) + "/*.*";
        DirMatch match;
        err::Code rc = sv->InitFindFirst(&match, pattern.c_str(), 0x80);
        if (rc != 0)
            return rc;
        RTXDebug::Printf("Copy from Directory on Audio volume %c:%s", sv->DriveLetter(),
                         Shown(pattern.c_str()).c_str());
        Directory *dir = match.Dir();
        FAT *fat = sv->GetFAT();
        if (!dir || !fat)
            return err::DirectoryNotFound;
        const WalkStep step(sv, dir->FirstCluster());
        // The walk's folder stays in the volume's cache while children copy.
        dir->IncLockCount();
        err::Code code = err::NoError;
        for (DirEntry *e = match.FindFirst(0); e && code != err::UserCancelled; e = match.FindNext(0)) {
            if (e->IsEmpty() || e->IsLongFilename())
                continue;
            char shortName[16] = "", longName[DirMatch::kLongNameSize + 4] = "";
            // An unreadable long name leaves the short one in its place.
            (void)match.GetFileName(shortName, longName);  // see above
            const char *name = *longName ? longName : shortName;
            if (err::Code passed = PassedOver(dir, fat, e, name)) {
                code = passed;
                continue;
            }
            err::Code result = err::NoError;
            if (e->IsSubdir())
                result = CopyChild(name, true);
            else if (e->IsNormal())
                result = CopyChild(name, false);
            if (result != 0)
                code = result;
            if (!sv->IsMounted() || sv->MountSerial() != serial) {
                // Unmounted (perhaps mounted again) while a child copy let
                // other tasks in: the walk's folder went with it.
                return err::FileWriteError;
            }
        }
        dir->DecLockCount();
        return code;
    }

    // err::InvalidCluster for an entry that is not copied: a damaged one,
    // or a folder that leads back into the walk; else 0.
    err::Code PassedOver(Directory *dir, FAT *fat, DirEntry *e, const char *name) const
    {
        if (!fat->IsValidMetaClusterChain(dir->FirstCluster(e)) || !SafeName(name)) {
            RTXDebug::Printf("Skipping damaged %s/%s", Shown(srest).c_str(), Shown(name).c_str());
            return err::InvalidCluster;
        }
        if (e->IsSubdir() && OnCopyDirWalk(sv, dir->FirstCluster(e))) {
            RTXDebug::Printf("CopyDir: folder loop at %c:%s/%s, not copied\n", sv->DriveLetter(), Shown(srest).c_str(),
                             Shown(name).c_str());
            return err::InvalidCluster;
        }
        return err::NoError;
    }

    // A host folder: its entries in name order, links not followed; the
    // first failure ends the walk.
    // An HFS folder: its visible items as the volume lists them into the
    // manager's search object. A name holding a slash (a plain character
    // on a Mac disk) would be a folder step in the copy's paths: skipped.
    err::Code HfsChildren(HFSVolume *hv) const
    {
        if (!hv->IsMounted())
            return err::NoVolume;
        std::string pattern = std::string(srest) + "/*.*";
        HFSDirMatch match;
        if (hv->InitFindFirst(&match, pattern.c_str(), 0x80) != 0)
            return err::DirectoryNotFound;
        RTXDebug::Printf("Copy from Directory on HFS volume %c:%s", sv->DriveLetter(), Shown(srest).c_str());
        // The names first: each child's copy lists its own folder again.
        std::vector<std::pair<std::string, bool>> children;
        for (HFSDirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
            children.emplace_back(e->Name(), e->Entry().flags == HFS_ISDIR);
        err::Code rc = err::NoError, skipped = err::NoError;
        for (const auto &[name, folder] : children) {
            if (rc != 0)
                break;
            if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                (IsNative(dv) && !SafeName(name.c_str()))) {
                RTXDebug::Printf("Skipping %s/%s (not a name for %c:)", Shown(srest).c_str(),
                                 Shown(name.c_str()).c_str(), dv->DriveLetter());
                skipped = err::InvalidCluster;
                continue;
            }
            rc = CopyChild(name, folder);
        }
        return rc ? rc : skipped;
    }

    err::Code HostChildren() const
    {
        RTXDebug::Printf("Copy from Directory %c:%s", sv->DriveLetter(), Shown(srest).c_str());
        std::error_code ec;
        std::vector<std::filesystem::directory_entry> entries;
        for (std::filesystem::directory_iterator it(platform::MapPath(srest), ec), end; !ec && it != end;
             it.increment(ec))
            entries.push_back(*it);
        if (ec)
            return err::DirectoryNotFound;
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a.path().filename() < b.path().filename(); });
        err::Code rc = err::NoError, skipped = err::NoError;
        for (const auto &entry : entries) {
            if (rc != 0)
                break;
            std::string name = entry.path().filename().string();
            // On a native disk a backslash divides folders and "*" and "?"
            // match other names: a host name holding them would land
            // elsewhere there.
            if (IsNative(dv) && !SafeName(name.c_str())) {
                RTXDebug::Printf("Skipping %s/%s (not a name for %c:)", Shown(srest).c_str(),
                                 Shown(name.c_str()).c_str(), dv->DriveLetter());
                skipped = err::InvalidCluster;
                continue;
            }
            std::filesystem::file_status st = entry.symlink_status(ec);
            if (std::filesystem::is_directory(st))
                rc = CopyChild(name, true);
            else if (std::filesystem::is_regular_file(st))
                rc = CopyChild(name, false);
        }
        return rc ? rc : skipped;
    }
};

}  // namespace

err::Code FileSystem::CopyDir(const char *to, const char *from, bool longNames, bool ftp, ProgressReporter *reporter)
{
    RTXSemaphoreBlock hold(SyncSem());
    CopyEnds ends;
    if (err::Code rc = OpenCopyEnds(*this, {"CopyDir", to, from, reporter}, &ends))
        return rc;
    FileVolume *sv = ends.sv, *dv = ends.dv;
    const char *srest = ends.srest, *drest = ends.drest;
    const std::string label = LastPart(drest);
    const bool sourceNative = IsNative(sv);
    if (WithinSource(dv, drest, sv, srest, true)) {
        RTXDebug::Printf("Can't copy %c:%s into itself", sv->DriveLetter(), Shown(srest).c_str());
        return err::DuplicateFilename;
    }
    // Name notices only show progress; a cancel goes by the cancel flag.
    if (reporter)
        (void)reporter->Report(label.c_str(), 0, kStarting);  // see above
    if (err::Code rc = MakeDestFolder(dv, drest, label, longNames))
        return rc;
    if (reporter)
        (void)reporter->Report(label.c_str(), 0, kFinished);  // progress only, as above
    const DirCopyJob job{.fs = this,
                         .sv = sv,
                         .dv = dv,
                         .srest = srest,
                         .from = from,
                         .to = to,
                         .longNames = longNames,
                         .ftp = ftp,
                         .reporter = reporter};
    if (sv->FileSysType() == kHfsVolume)
        if (auto *hv = dynamic_cast<HFSVolume *>(sv))
            return job.HfsChildren(hv);
    return sourceNative ? job.NativeChildren() : job.HostChildren();
}

// ----------------------------------------------------------------- volumes

err::Code FileSystem::CopyVolume(int sourceID, int destID, ProgressReporter *reporter, int waveforms)
{
    FileVolume *s = Volume(sourceID), *d = Volume(destID);
    if (!s || !d || !s->IsAudioVolume() || !d->IsAudioVolume())
        return err::NoVolume;
    if (s == d || (s->DeviceID() >= 0 && s->DeviceID() == d->DeviceID())) {
        RTXDebug::Printf("Copy volume: %c: onto itself refused", s->DriveLetter());
        return err::FormatError;
    }
    err::Code rc = err::NoError, passedOver = err::NoError;
    // Both are unmounted; the first write-back that fails is the status (a
    // source left unwritten would be copied stale).
    for (FileVolume *v : {s, d})
        if (v->IsMounted())
            if (err::Code down = v->Unmount(1); rc == err::NoError)
                rc = down;
    if (rc == 0)
        rc = s->Mount(0);
    BootSector *bs = s->BootSector();
    FAT *fat = s->GetFAT();
    if (rc == 0 && (!bs || !fat || !s->RootDir()))
        rc = err::NoVolume;
    unsigned long long used = 0;
    uint32_t meta = 1;
    if (rc == 0) {
        meta = std::max<uint32_t>(bs->MetaClusters(), 1);
        unsigned long long clusters = bs->NumClusters();
        unsigned long long free = (unsigned long long)fat->FreeClusterCount(true) * meta;
        used = clusters > free ? clusters - free : 0;
        // The destination disk's room, at most, before anything is written
        // to it: its sectors behind the partition start and reserved area.
        SDevice *dev = DeviceForVolume(destID);
        unsigned long blocks = 0, blockSize = 512;
        rc = dev ? dev->GetDriveSize(&blocks, &blockSize) : err::NoVolume;
        unsigned long long overhead = 32ull + bs->ReservedSectors();
        unsigned long long room = 0;
        if (rc == 0 && blockSize && (unsigned long long)blocks > overhead && bs->BytesPerCluster())
            room = ((unsigned long long)blocks - overhead) * blockSize / bs->BytesPerCluster();
        if (rc == 0 && room < used) {
            RTXDebug::Printf("Copy volume: %llu clusters used, the destination holds at most %llu", used, room);
            rc = err::DiskFull;
        }
    }
    if (rc == 0) {
        FileImage images[FileImage::kSystemFiles];
        const unsigned reserved = bs->ReservedSectors();
        if (images[0].Grow((unsigned long)reserved * FileImage::kBlockSize) == 0 || images[1].Grow(512ul) == 0)
            rc = err::NoMemory;
        for (unsigned j = 0; rc == 0 && j < images[0].BlockCount(); ++j)
            rc = s->ReadSectors(images[0].Block(int(j)), (unsigned long)(bs->PartitionStart() + j), 1);
        if (rc == 0 && bs->Part())
            std::memcpy(images[1].Block(0), bs->Part()->DataBytes(), 512);
        if (rc == 0) {
            std::string label = bs->VolumeLabel();
            label.erase(label.find_last_not_of(' ') + 1);
            rc = InitializeForFAT32(destID, kFormatDisk, int(bs->BytesPerCluster()), label.c_str(), nullptr,
                                    int(images[0].BlockCount()), 0, int(meta));
        }
        if (rc == 0)
            rc = d->TransferSystem(images);
    }
    if (rc == 0 && (!d->GetFAT() || !d->RootDir()))
        rc = err::NoVolume;
    if (rc == 0) {
        unsigned long long free = (unsigned long long)d->GetFAT()->FreeClusterCount(true) * meta;
        if (reporter) {
            reporter->Reset();
            reporter->TotalBlocks((unsigned long)(bs->SectorsPerCluster() * used * (bs->BytesPerSector() / 512)));
        }
        if (free < used)
            rc = err::DiskFull;
    }
    if (rc == 0) {
        EmptyVolumeWaveData();
        rc = s->RootDir()->CopyDir(d->RootDir(), reporter, waveforms);
        // A folder loop on the source was passed over; the rest is copied
        // and written, and the copy reports it.
        if (rc == err::InvalidCluster) {
            passedOver = rc;
            rc = err::NoError;
        }
        if (rc == 0 && waveforms) {
            if (reporter)
                reporter->CurrentBlock((unsigned long)kWaveformPhase);
            rc = CopyVolumeWaveData((unsigned char)sourceID, (unsigned char)destID, 1);
        }
        EmptyVolumeWaveData();
        if (rc == 0)
            rc = d->Update(0);
    }
    err::Code destDown = d->IsMounted() ? d->Unmount(1) : err::NoError;
    err::Code sourceDown = s->IsMounted() ? s->Unmount(1) : err::NoError;
    return rc ? rc : destDown ? destDown : sourceDown ? sourceDown : passedOver;
}

namespace {

// The waveform cache files of a volume.
constexpr const char *kWavePattern = "\\WAVEFORM\\WAVE*.RAW";

// Waveform bytes of one audio cluster, and where a cluster's bytes start in
// the cache (one byte per KiB of the data area). The table counts audio
// clusters, so a cluster's share follows the one before it; counted in the
// boot sector's smaller clusters on a metacluster volume, the shares of
// neighbouring clusters would overlap and a later copy would overwrite an
// earlier one's bytes.
unsigned long WaveShare(FileVolume *v) { return v->BytesPerCluster() / 1024; }
unsigned long long WaveOffset(FileVolume *v, uint32_t c)
{
    return c < 2 ? 0 : (unsigned long long)(c - 2) * WaveShare(v);
}

// The source volume's cache bytes of every copied cluster into the list;
// *cacheName gets the cache file's name. False when the copy ends here:
// *rc then holds its result (0 when the source has no cache file). A
// cluster whose bytes cannot be read keeps what it held.
bool ReadSourceWaves(FileVolume *s, unsigned char sourceID, CDList<VolumeWaveClusterData> &list, std::string *cacheName,
                     err::Code *result)
{
    unsigned long n = WaveShare(s);
    if (n == 0 || n > VolumeWaveClusterData::kWaveBytes) {
        RTXDebug::Printf("CopyVolumeWaveData: %lu waveform bytes a cluster not supported", n);
        *result = err::FormatError;
        return false;
    }
    DirMatch match;
    err::Code rc = s->InitFindFirst(&match, kWavePattern, 0);
    DirEntry *e = rc == 0 && match.Dir() ? match.FindFirst(0) : nullptr;
    std::string path = "\\WAVEFORM\\" + (e ? e->GetFilename() : std::string());
    FileBuffer *in = nullptr;
    if (e) {
        *cacheName = e->GetFilename();
        rc = s->FileOpen(&in, path.c_str(), FileBuffer::kRead, false, false);
    }
    if (!e || rc != 0 || !in) {
        RTXDebug::Printf("Can't open %s file err %d", path.c_str(), rc);
        delete in;
        *result = rc;
        return false;
    }
    RTXDebug::Printf("Read %d:%s", int(sourceID), path.c_str());
    for (VolumeWaveClusterData *node = list.peekHead(); node; node = list.next(node)) {
        int got = 0;
        if (in->Seek((unsigned long)WaveOffset(s, node->srcClusterID())) != 0 ||
            in->Read(node->WaveData(), int(n), &got) != 0)
            RTXDebug::Printf("CopyVolumeWaveData read %s failed", path.c_str());
    }
    (void)Close(s, in);  // only read from
    return true;
}

// The destination's cache file, open for writing: the one there (after
// `recreate` removed the old ones, a new one of `cacheSize` bytes named as
// the source's). 0 with *out and *path set, or the failure.
err::Code OpenDestCache(FileVolume *d, int recreate, const std::string &cacheName, long long cacheSize,
                        FileBuffer **out, std::string *path)
{
    if (recreate) {
        for (int guard = 0; guard < 1000; ++guard) {
            DirMatch old;
            DirEntry *e = d->InitFindFirst(&old, kWavePattern, 0) == 0 && old.Dir() ? old.FindFirst(0) : nullptr;
            if (!e || d->RemoveFile(("\\WAVEFORM\\" + e->GetFilename()).c_str()) != 0)
                break;
        }
    }
    if (!d->IsFile("\\WAVEFORM", 0x20)) {
        err::Code made = d->CreateDir("\\WAVEFORM", 0x20, false);
        RTXDebug::Printf("Create Dir %s rc %d", "\\WAVEFORM", made);
    }
    DirMatch match;
    DirEntry *e = d->InitFindFirst(&match, kWavePattern, 0) == 0 && match.Dir() ? match.FindFirst(0) : nullptr;
    *path = "\\WAVEFORM\\" + (e ? e->GetFilename() : cacheName);
    err::Code rc = err::NoError;
    if (!e) {
        rc = d->ReserveFile(path->c_str(), cacheSize);
        RTXDebug::Printf("Create %s [%d] rc %d", path->c_str(), int(cacheSize), rc);
    }
    if (rc == 0)
        rc = d->FileOpen(out, path->c_str(), FileBuffer::kReadWrite, false, false);
    if (rc != 0 || !*out) {
        RTXDebug::Printf("Can't open %s file err %d", path->c_str(), rc);
        delete *out;
        *out = nullptr;
        return rc ? rc : err::FileOpenError;
    }
    return err::NoError;
}

// Every copied cluster's bytes into the destination's cache, which is
// never grown for a cluster outside it. 0 or the first failure.
err::Code WriteDestWaves(FileVolume *d, FileBuffer *out, const CDList<VolumeWaveClusterData> &list, long long cacheSize,
                         const std::string &path)
{
    const unsigned long n = WaveShare(d);
    err::Code rc = err::NoError;
    for (VolumeWaveClusterData *node = list.peekHead(); node && rc == 0; node = list.next(node)) {
        int put = 0;
        unsigned long long at = WaveOffset(d, node->destClusterID());
        if (at + n > (unsigned long long)cacheSize)
            continue;
        rc = out->Seek((unsigned long)at);
        if (rc == 0)
            rc = out->Write(node->WaveData(), int(n), &put);
        if (rc != 0)
            RTXDebug::Printf("Write %s failed", path.c_str());
    }
    return rc;
}

}  // namespace

err::Code FileSystem::CopyVolumeWaveData(unsigned char sourceID, unsigned char destID, int recreate)
{
    // One step from the cache file found to the last byte written: another
    // task's copy onto the same volume never finds the file between its
    // removal and its new reservation, or writes into one removed under it.
    RTXSemaphoreBlock hold(SyncSem());
    VolumeWaveData().sort(VolumeWaveClusterData::srcCmpClusterID);
    std::string cacheName = "WAVE0000.RAW";
    auto finish = [this](err::Code code) {
        EmptyVolumeWaveData();
        return code;
    };
    err::Code rc = err::NoError;
    if (FileVolume *s = Volume(sourceID); s && !ReadSourceWaves(s, sourceID, VolumeWaveData(), &cacheName, &rc))
        return finish(rc);
    VolumeWaveData().sort(VolumeWaveClusterData::destCmpClusterID);
    FileVolume *d = Volume(destID);
    if (!d)
        return finish(err::NoError);
    unsigned long n = WaveShare(d);
    if (n == 0 || n > VolumeWaveClusterData::kWaveBytes || !d->BootSector())
        return finish(err::FormatError);
    // One byte per KiB of the data area.
    const BootSector *bs = d->BootSector();
    const unsigned long bps = bs->BytesPerSector();
    const unsigned long long dataSectors = bs->TotalDataSectors();
    const long long cacheSize =
        (long long)(bps >= 1024 ? dataSectors * (bps / 1024) : dataSectors / (1024 / std::max(bps, 1ul)));
    FileBuffer *out = nullptr;
    std::string path;
    if ((rc = OpenDestCache(d, recreate, cacheName, cacheSize, &out, &path)) != 0)
        return finish(rc);
    RTXDebug::Printf("Write %d:%s", int(destID), path.c_str());
    out->TruncateFlag(0);
    rc = WriteDestWaves(d, out, VolumeWaveData(), cacheSize, path);
    err::Code closed = Close(d, out);
    return finish(rc ? rc : closed);
}
