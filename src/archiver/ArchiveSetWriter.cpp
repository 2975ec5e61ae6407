// The set writer: the files of one data set copied from the save volume
// into the set folder on the archive medium, and the data set record the
// set is known by. Every archive medium here is a disk-style volume (a FAT
// disk, a host folder, the network volume with or without FTP, an HFS
// disk): a set is a folder of ordinary files, each written through the
// medium's own volume under the name the tar header carries.
//
// Where a set folder is. The set folder is the archive folder the explorer
// stands in with its selection ("DSET00" for archive format 3, the native
// set's folder for formats 4 to 6), as SetArchiveDir takes it. The native
// formats' subfolders ("Project Info Files" ...) are named in setSubDir
// while a step writes into one, rather than by moving the explorer in and
// out: the files land in the same places and a failed step cannot leave
// the explorer standing in a subfolder.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "file/TarHeader.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FileSystemLock.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/TrackConfig.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

constexpr unsigned long kDataSetVersion = 258;
constexpr int kPathSize = 1024;
constexpr int kFirstProject = 1;
constexpr int kLastProject = ProjectArray::kEntries - 1;
constexpr unsigned char kArchiveAttribute = DirEntry::kArchive;
constexpr unsigned char kFindFiles = 0x01;  // plain files (DirMatch attribute mask)
constexpr unsigned char kFindFolders = 0x20;
// Blocks a file needs beyond its own: its header block, and two blocks the
// medium keeps after the last file.
constexpr long long kFileHeaderBlocks = 1;
constexpr long long kSpareBlocks = 2;
// Broadcast-wave header fields patched in a copy: the RIFF size after the
// "RIFF" tag, the data chunk's length in the header's last four bytes.
constexpr int kRiffSizeAt = 4;
constexpr int kDataLengthFromEnd = 4;
constexpr int kTracksPerBlock = 24;
constexpr int kSetTracks = 48;

const char *const kProjectInfoDir = "Project Info Files";
const char *const kDiskInfoDir = "Disk Info Files";
const char *const kAudioDir = "Audio Files";

void PutLE32(unsigned char *at, unsigned long long v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(v >> (8 * i));
}

// The extension names a sound file: "SND" or "WAV" in either case.
bool IsSoundExtension(const std::string &name, bool wavOnly)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        c = char(std::toupper((unsigned char)c));
    return ext.find("WAV") != std::string::npos || (!wavOnly && ext.find("SND") != std::string::npos);
}

// The error text in upper case, cut so that the message holds 33
// characters in all.
std::string UpperErrorText(err::Code code)
{
    std::string text = ErrorText(code);
    for (char &c : text)
        c = char(std::toupper((unsigned char)c));
    constexpr size_t kMessageText = 33 - 16;
    if (text.size() > kMessageText)
        text.resize(kMessageText);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- places

err::Code Archiver::OpenFile::Close()
{
    if (!file)
        return err::NoError;
    FileBuffer *f = file;
    file = nullptr;
    const err::Code closed = volume ? volume->FileClose(f) : f->Close();
    if (closed != err::NoError || !volume)
        delete f;  // a failed close leaves the handle alive
    return closed;
}

bool Archiver::FtpTransfer() const { return Device() == FileSystem::kNetworkID && NetworkTransfer(); }

std::string Archiver::SetFolderPath() const
{
    if (!setFolderOverride.empty())
        return setFolderOverride;
    std::string path = archiveDirPath;
    if (selectionName[0] && std::strcmp(selectionName, ".") != 0)
        path += std::string("/") + selectionName;
    if (setSubDir[0])
        path += std::string("/") + setSubDir;
    return path;
}

// ---------------------------------------------------------------- one file

err::Code Archiver::BackupFile(Directory *dir, DirEntry *entry, const char *name)
{
    if (!entry)
        return err::FileNotFound;
    tarHeader->Update(entry, 0);
    tarHeader->Name(name);
    return BackupFile(dir, entry, nullptr, 0);
}

err::Code Archiver::BackupFile(Directory *dir, DirEntry *entry, ProgressReporter *reporter, int)
{
    if (!dir || !entry || !dir->Volume())
        return err::NoVolume;
    char nameText[TarHeader::kNameLength + 1];
    tarHeader->NameText(nameText, sizeof nameText);
    std::string name = nameText;
    const std::string sourceName = entry->GetFilename();

    // 1. What to copy: a sound file's range from the backup offset map.
    long long offset = 0;
    long long length = entry->Size();
    if (IsSoundExtension(sourceName, false)) {
        const unsigned long id = std::strtoul(sourceName.c_str(), nullptr, 16);
        length = 0;
        if (backupMap)
            (void)backupMap->Lookup(id, &offset, &length);
        if (length <= 0)
            return err::NoError;
    }
    // 2. A native broadcast-wave file goes with its header cluster.
    long long headerLength = 0;
    if (dir->HasRealEntries() && IsSoundExtension(sourceName, true)) {
        headerLength = (long long)dir->Volume()->BytesPerCluster();
        const size_t dot = name.rfind(".snd");
        if (dot != std::string::npos)
            name.replace(dot, 4, ".wav");
    }
    // 3. Room on the medium.
    const long long blocks = (length + headerLength + 511) / 512 + kFileHeaderBlocks;
    long long left = TapeBlocksLeft();
    if (left < 0)
        left = 0;
    if (left < blocks + kSpareBlocks) {
        RTXDebug::Printf("%s [%08llxH blocks (%d MB)] won't fit in %08llxH blocks (%d MB) left.\n", name.c_str(),
                         (unsigned long long)blocks, int(blocks / 2048), (unsigned long long)left, int(left / 2048));
        return err::WaitingForTapeOrDisk;
    }
    // 4. The destination folder.
    totalBlockCount += (unsigned long)blocks;
    SetArchiveDir();
    const std::string path = SetFolderPath() + "/" + name;

    err::Code status = CopyOneFile(dir, entry, {path, name, offset, length, headerLength}, reporter);
    if (status != err::NoError) {
        RTXDebug::Printf("Can't backup %s [%s]\n", name.c_str(), ErrorText(status));
        if (status != err::UserCancelled)
            Message("CANT BACKUP FILE\n%.16s", name.c_str());
        CheckSense(status);
        ErrorCode(status);
    }
    return status;
}

// Steps 5 to 10 of a file's copy: the source opened, its header patched,
// the destination written and closed, an FTP upload checked for length.
err::Code Archiver::CopyOneFile(Directory *dir, DirEntry *entry, const FileCopy &copy, ProgressReporter *reporter)
{
    OpenFile source{nullptr, new (std::nothrow) EmbeddedFileBuffer(dir, entry, FileBuffer::kRead)};
    err::Code status = source.file ? source.file->Open(false) : err::FileOpenError;
    if (status != err::NoError) {
        RTXDebug::Printf("%s open error %d [%s]\n", entry->GetFilename().c_str(), status, ErrorText(status));
        return status;
    }
    // The map's range may run to the end of the file's last cluster, past
    // the bytes the entry holds (a take plays its last cluster whole): the
    // copy and the lengths its header declares end with the entry's bytes.
    const long long length =
        std::max(0LL, std::min(copy.length, (long long)entry->Size() - copy.offset - copy.headerLength));
    std::unique_ptr<unsigned char[]> header;
    long long from = copy.offset;
    if (copy.headerLength > 0) {
        header.reset(new (std::nothrow) unsigned char[size_t(copy.headerLength)]());
        int got = 0;
        status = header ? source.file->Read(header.get(), int(copy.headerLength), &got) : err::NoMemory;
        if (status == err::NoError && got != copy.headerLength)
            status = err::FileReadError;
        if (status != err::NoError) {
            RTXDebug::Printf("read error %d [%s]\n", status, ErrorText(status));
            return status;
        }
        PutLE32(header.get() + kRiffSizeAt, (unsigned long long)(length + copy.headerLength - 8));
        PutLE32(header.get() + copy.headerLength - kDataLengthFromEnd, (unsigned long long)length);
        from += copy.headerLength;
    }
    RTXDebug::Printf("COPY %s [%09llx]\n", copy.name.c_str(), (unsigned long long)(length + copy.headerLength));

    const bool ftp = FtpTransfer();
    if (!archiveVolume)
        return err::NoVolume;
    if (!ftp && archiveVolume->FileSysType() != kAudioVolume && archiveVolume->FileSysType() != 1 &&
        archiveVolume->FileSysType() != kHfsVolume)
        RTXDebug::Printf("Write to %s\n", copy.path.c_str());
    OpenFile destination{archiveVolume, nullptr};
    status = archiveVolume->FileOpen(&destination.file, copy.path.c_str(), FileBuffer::kWrite, true, ftp);
    if (status != err::NoError) {
        RTXDebug::Printf("%s open error %d [%s]\n", copy.name.c_str(), status, ErrorText(status));
        if (destination.file) {
            delete destination.file;  // never opened: nothing to close
            destination.file = nullptr;
        }
        return status;
    }
    if (header) {
        int done = 0;
        status = destination.file->Write(header.get(), int(copy.headerLength), &done);
        if (status == err::NoError && done != copy.headerLength)
            status = err::FileWriteError;
        if (status != err::NoError)
            RTXDebug::Printf("%s write error %d [%s]\n", copy.name.c_str(), status, ErrorText(status));
    }
    if (status == err::NoError) {
        status = Directory::CopyEntry(destination.file, source.file, from, length, archiveBuffer.get(), bufferSize,
                                      reporter);
    }
    const long long written = destination.file->FileSize();
    const err::Code closed = destination.Close();
    if (status == err::NoError)
        status = closed;
    if (ftp && !IsAborting() && written < length + copy.headerLength) {
        RTXDebug::Printf("destination file incomplete:  %09llx of %09llx written\n", (unsigned long long)written,
                         (unsigned long long)(length + copy.headerLength));
        if (status == err::NoError)
            status = closed != err::NoError ? closed : err::FileWriteError;
        const std::string text = UpperErrorText(status);
        Message("FILE NOT SAVED  \n%s", text.c_str());
        RTXDebug::Printf("FILE NOT SAVED  \n%s\n", text.c_str());
    }
    return status;
}

// ---------------------------------------------------------------- records

err::Code Archiver::CreateDataSetFile(const ::DataSet *set, const char *path)
{
    FileVolume *volume = saveDirsVolume;
    err::Code status = err::NoMemory;
    std::unique_ptr<TextFileStream> stream(
        volume && set ? new (std::nothrow) TextFileStream(volume, path, kDataSetVersion, FileStream::kWrite) : nullptr);
    if (stream) {
        status = stream->Open();
        if (status == err::NoError)
            status = set->Export(stream.get());
        const err::Code closed = status == err::NoError ? stream->Close() : stream->FailSave(status);
        if (status == err::NoError)
            status = closed;
    }
    if (status != err::NoError) {
        RTXDebug::Printf("Can't create data set %s [%s]\n", path, ErrorText(status));
        Message("CANT CREATE FILE\n%.16s", path);
        CheckSense(status);
        ErrorCode(status);
    }
    return status;
}

// The entry at a path of the save volume, with its folder; false when the
// volume, the folder or the file is missing.
bool Archiver::FindSaveFile(const char *path, Directory **dir, DirEntry **entry)
{
    *dir = nullptr;
    *entry = nullptr;
    if (!saveDirsVolume)
        return false;
    DirMatch match;
    if (saveDirsVolume->InitFindFirst(&match, path, kFindFiles) != err::NoError)
        return false;
    *dir = match.Dir();
    *entry = match.FindFirst(0);
    return *dir && *entry;
}

err::Code Archiver::BackupDataSetFile(const char *ext)
{
    char name[64];
    if (ArchiveFormat() == 3)
        std::snprintf(name, sizeof name, "DSET%02d%s", dataSetNumber, ext);
    else
        std::snprintf(name, sizeof name, "DSET%s", ext);
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
    if (!FindSaveFile("\\BACKUP\\DSET.TXT", &dir, &entry)) {
        RTXDebug::Printf("Can't find DATASET file!\n");
        Message("CAN'T FIND FILE\n%.16s", name);
        CheckSense(err::FileNotFound);
        ErrorCode(err::FileNotFound);
        return err::FileNotFound;
    }
    return BackupFile(dir, entry, name);
}

std::string Archiver::NativeProjectName(int project) const
{
    const Project *entry = dataSet->Projects()->GetProject(project);
    char base[Project::kNameSize + 1] = "";
    std::snprintf(base, sizeof base, "%s", entry && entry->Name() ? entry->Name() : "");
    FileSystem::StripTrailingBlanks(base, int(std::strlen(base)));
    if (base[0])
        FileSystem::ReplaceInvalidChars(base, int(std::strlen(base)), '_');
    // A name of blanks only strips to nothing.
    return base[0] && base[0] != ' ' ? base : "UNTITLED";
}

err::Code Archiver::BackupProject(int format, int project, const char *ext)
{
    char source[64], name[Project::kNameSize + 32];
    if (format >= 4 && format <= 6) {
        std::snprintf(source, sizeof source, "\\BACKUP\\PROJ%02d.TXT", project);
        std::snprintf(name, sizeof name, "PROJ%03d-%s%s", project, NativeProjectName(project).c_str(), ".TXT");
    } else {
        std::snprintf(source, sizeof source, "\\BACKUP\\PROJ%02d%s", project, ext);
        std::snprintf(name, sizeof name, "PROJ%02d%s", project, ".TXT");
    }
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
    if (!FindSaveFile(source, &dir, &entry)) {
        RTXDebug::Printf("Can't find %s\n", source);
        Message("CAN'T FIND FILE\n%.16s", source);
        CheckSense(err::FileNotFound);
        ErrorCode(err::FileNotFound);
        return err::FileNotFound;
    }
    return BackupFile(dir, entry, name);
}

err::Code Archiver::BackupFlatMap()
{
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
    if (!FindSaveFile("\\BACKUP\\MAP.TXT", &dir, &entry)) {
        RTXDebug::Printf("Can't find %s\n", "\\BACKUP\\MAP.TXT");
        return err::FileNotFound;
    }
    return BackupFile(dir, entry, "MAP.TXT");
}

// ---------------------------------------------------------------- notes

// "%c:<set folder>/<name>.TXT" on the archive device.
std::string Archiver::NotesPath(const char *name) const
{
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%c:%s/%s%s", DeviceLetter(), SetFolderPath().c_str(), name, ".TXT");
    return path;
}

err::Code Archiver::BackupProjNotes(int project)
{
    auto song = std::make_unique<Song>(SampleNumber(0), 0, "");
    char name[32];
    std::snprintf(name, sizeof name, "PROJ%02d.TXT", project);
    const int status = LoadSong(saveDirsVolume, "\\BACKUP", name, song.get());
    if (status != err::NoError || !theController)
        return err::Code(status);
    char notesName[96] = "";
    theController->ProjNotesName(notesName, sizeof notesName, project, song.get());
    SetArchiveDir();
    const std::string path = NotesPath(notesName);
    theController->ProjNotesFormat(0);
    // The document's own status does not stop a backup.
    (void)theController->MakeProjNotesDoc(path.c_str(), project, song.get(), FtpTransfer());
    return err::NoError;
}

err::Code Archiver::BackupDiskNotes()
{
    if (!theController)
        return err::NoError;
    if (saveDirsVolume)
        theController->DefaultDiskNotesFileName(saveDirsVolume->VolumeID());
    SetArchiveDir();
    const std::string path = NotesPath(theController->DiskNotesFileName());
    theController->DiskNotesFormat(0);
    (void)theController->MakeDiskNotesDoc(path.c_str(), FtpTransfer());
    return err::NoError;
}

// ---------------------------------------------------------------- the set

// Makes a native set's subfolder when missing and names it as the place the
// next writes go (nothing for format 3, whose set is one folder).
void Archiver::EnterSetSubDir(int format, const char *name)
{
    setSubDir[0] = '\0';
    if (format == 3)
        return;
    SetArchiveDir();
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/%s", SetFolderPath().c_str(), name);
    if (archiveVolume && !archiveVolume->IsFile(path, kFindFolders))
        (void)archiveVolume->CreateDir(path, 0x10, true);  // a failure shows in the writes
    std::snprintf(setSubDir, sizeof setSubDir, "%s", name);
}

// The fields of the set's record when it starts on a medium.
void Archiver::FillDataSet(int format)
{
    ::DataSet &set = *dataSet;
    set.StartTape((unsigned long)tapeNumber);
    set.TapeNumber((unsigned long)tapeNumber);
    set.StartBlock(totalBlockCount);
    set.TapeStatus(0);
    set.BackupFormat((unsigned long)(format == 6 ? 4 : format));
    set.BackupTime(backupTime);
    int first = 1;
    if (theController && theController->RovazUrizFlag() && theRovazUriz)
        first = theRovazUriz->FirstTrack() + 1;
    const int tracks = ((SelectedProjectsLastAudioTrack() + kTracksPerBlock) / kTracksPerBlock) * kTracksPerBlock;
    set.FirstTrack((unsigned long)first);
    set.LastTrack((unsigned long)(first + tracks - 1));
    set.Config()->Reset(kSetTracks, 0);
    set.Config()->ClusterSize(saveDirsVolume ? saveDirsVolume->BytesPerCluster() : (unsigned long)bufferSize);
}

err::Code Archiver::BackupMetaData(int format, int project)
{
    err::Code status = err::NoError;
    {
        SubDirScope scope(*this, format, kProjectInfoDir);
        for (int n = project ? project : kFirstProject; status == err::NoError && !Stopping() && n <= kLastProject;
             ++n) {
            if (project == 0 && !dataSet->Projects()->GetProject(n)->IsDefined())
                continue;
            status = BackupProjNotes(n);
            if (project)
                break;
        }
    }
    if (status == err::NoError && format != 9) {
        SubDirScope scope(*this, format, kDiskInfoDir);
        status = BackupDiskNotes();
    }
    if (status == err::NoError && format != 9)
        status = WriteSetRecord(format);
    if (status != err::NoError && status != err::UserCancelled && status != err::WaitingForTapeOrDisk) {
        Message("CANT BACKUP FILE");
        ErrorCode(status);
    }
    return status;
}

// Steps 5 to 7 of the metadata: the record made, sized and made again,
// then copied into the set as ".TMP" with the project files.
err::Code Archiver::WriteSetRecord(int format)
{
    FillDataSet(format);
    const char *const record = "\\BACKUP\\DSET.TXT";
    err::Code status = CreateDataSetFile(dataSet.get(), record);
    if (status != err::NoError) {
        Eject(0);
        return status;
    }
    Directory *dir = nullptr;
    DirEntry *entry = nullptr;
    if (!FindSaveFile(record, &dir, &entry)) {
        RTXDebug::Printf("Can't find DATASET to size it!\n");
        Message("CAN'T FIND FILE\n%.16s", "DSET.TXT");
        ErrorCode(err::FileNotFound);
        Eject(0);
        return err::FileNotFound;
    }
    dataSet->BlockCount(dataSet->BlockCount() + entry->SectorCount() + 1);
    status = CreateDataSetFile(dataSet.get(), record);
    if (status != err::NoError) {
        Eject(0);
        return status;
    }
    SubDirScope scope(*this, format, kSystemFolder);
    status = BackupDataSetFile(".TMP");
    for (int n = kFirstProject; status == err::NoError && !Stopping() && n <= kLastProject; ++n)
        if (dataSet->Projects()->GetProject(n)->IsDefined())
            status = BackupProject(format, n, ".TXT");
    return status;
}

err::Code Archiver::BackupAudio()
{
    const int format = ArchiveFormat();
    SubDirScope scope(*this, format, kAudioDir);
    FileVolume *save = saveDirsVolume;
    Directory *audio = save && theRI8 ? theRI8->AudioDir(save->VolumeID()) : nullptr;
    if (!audio || !audio->Volume())
        return err::NoVolume;
    const bool real = audio->HasRealEntries();
    err::Code status = err::NoError;
    for (int i = 0; status == err::NoError && !Stopping() && i < audio->EntryCount(); ++i) {
        DirEntry *e = audio->Entry(i);
        if (!e || e->IsEmpty() || e->IsLongFilename())
            continue;
        const std::string name = e->GetFilename();
        if (name == "." || name == ".." || (e->Attrib() & DirEntry::kSubdir))
            continue;
        tarHeader->Update(e, 1);
        DirEntry *from = real ? audio->RealEntry(i) : e;
        status = from ? BackupFile(audio, from, reporter.get(), 0) : err::FileNotFound;
        if (status != err::NoError)
            break;
        RTXSemaphoreBlock hold(FileSystemLock());
        e->Attrib(uint8_t(e->Attrib() & ~kArchiveAttribute));
        if (real && from != e)
            from->Attrib(uint8_t(from->Attrib() & ~kArchiveAttribute));
        audio->SetDirty(e);
    }
    if (status != err::NoError && status != err::WaitingForTapeOrDisk && status != err::UserCancelled &&
        !IsAborting()) {
        Message("CANT BACKUP FILE");
        ErrorCode(status);
    }
    return status;
}

// One waveform file of the save volume, under its upper-case name.
err::Code Archiver::BackupWaveformFile(const char *path, const char *kind)
{
    const int id = saveDirsVolume ? saveDirsVolume->VolumeID() : -1;
    DirMatch match;
    const err::Code found = saveDirsVolume ? saveDirsVolume->InitFindFirst(&match, path, kFindFiles) : err::NoVolume;
    if (found != err::NoError) {
        RTXDebug::Printf("No %s file %s for volume %d\n", kind, path, id);
        return found;
    }
    DirEntry *e = match.FindFirst(0);
    if (!e) {
        RTXDebug::Printf("No %s file entry %s for volume %d\n", kind, path, id);
        return err::NoError;
    }
    tarHeader->Update(e, 0);
    return BackupFile(match.Dir(), e, reporter.get(), 0);
}

err::Code Archiver::BackupWaveforms(int format)
{
    SubDirScope scope(*this, format, kSystemFolder);
    err::Code status = err::NoError;
    if (!Stopping()) {
        status = BackupWaveformFile("\\BACKUP\\PWAVE00.BIN", "PWAVE");
        if (status == err::NoError && !Stopping())
            status = BackupWaveformFile("\\WAVEFORM\\WAVE00.RAW", "WAVE");
    }
    if (status != err::NoError && status != err::UserCancelled && status != err::WaitingForTapeOrDisk) {
        RTXDebug::Printf("Backup Waveforms Err %d [%s]\n", status, ErrorText(status));
        Message("CANT BACKUP FILE");
        ErrorCode(status);
    }
    return status;
}
