// Archiver: importing WAV and broadcast-wave files onto tracks of a project
// or onto the clipboard.
//
// StartImport prepares the destination and the buffers; StartFileImport
// copies the listed files track by track. Each file's audio goes in whole
// clusters into new audio files of the track's current volume: the cluster
// buffer holds one cluster of every physical track of the file, interleaved
// as the file has it (for each sample, each sub-track, each channel), and a
// full buffer is laid out into one write buffer per physical track. A file
// whose rate or depth differs from the target goes through the conversion
// stage (SampleConverter: the chosen sinc converter, our own dither when the
// depth drops). Files that follow each other on a track without a gap go on
// in the same audio files; every closed audio file becomes one region, made
// by the controller from what was written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "archiver/SampleConverter.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/StreamingLayer.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"
#include "volume/FileBuffer.h"

namespace {

// Counted in ticks of RTXClock; both users multiply it by kTickMicros, because Sleep is given
// microseconds.
constexpr long long kImportPauseTicks = 291;
// Logical tracks, one import list for each. A physical track number comes from multiplying by
// trackRatio, so the two kinds of number must not be mixed.
constexpr int kTracks = 48;
// The highest number of physical tracks a logical track may take here. A ratio outside 1 to 4
// falls back to 1.
constexpr int kMostSubTracks = 4;
constexpr int kNameCharacters = 16;
// The unit of the progress total: StartImport divides the listed bytes by it, and a remainder
// under 512 bytes is dropped.
constexpr int kBlockBytes = 512;

// Without a controller or its preferences the answer is false, so the import then takes the
// project path, which reports ProjectLoadError when it finds neither.
bool ToClipboard()
{
    const Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs && prefs->ImportDestination() == 1;
}

// The offset added to a list's track number when a file is checked and when track numbers are
// logged. It is 0 unless the controller's flag is set and the object exists, so an unlinked import
// keeps the plain numbers.
int LinkFirstTrack()
{
    return theController && theController->RovazUrizFlag() != 0 && theRovazUriz ? theRovazUriz->FirstTrack() : 0;
}

// Takes a physical number, not a logical one. With no engine present, any number from 0 up passes.
bool ValidPhysical(int track) { return track >= 0 && (!theRI8 || theRI8->IsValidTrack(track)); }

// The edit boundary that belongs to a position, from which a new audio file can start. With no
// audio object the position comes back unchanged, and the lead computed from it is then 0.
SampleNumber Boundary(SampleNumber position) { return theAudio ? theAudio->EditBoundary(position, 0) : position; }

// The last component of a listed name (a drive letter and folders before it).
const char *BaseName(const char *name)
{
    // The result points into the caller's string and lives as long as that string.
    // "C:\Takes\Kick.wav" gives "Kick.wav"; a name ending in a separator gives an empty string,
    // not null.
    const char *base = name;
    for (const char *c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            base = c + 1;
    return base;
}

// One listed file, as StartFileImport takes it from the lists.
struct Listed {
    std::string name;
    int track = 0;
    // The last logical track, inclusive: the channel count is endTrack - track + 1, so a stereo
    // file on track 4 has endTrack 5.
    int endTrack = 0;
    long long start = 0;
    // The last sample, inclusive. A file that starts at end + 1 follows without a gap.
    long long end = 0;
    int fileRate = 0;
    int fileBits = 0;
    // Bytes of audio as listed. For a converted file ImportFile counts its output against this
    // number, not against the data length in the file's header.
    unsigned long length = 0;
    uint64_t timeReference = 0;
};

}  // namespace

namespace importname {

// The project name of an import folder: the folder's name cut where
// "(T<a>-<b>)" reads two numbers not both 0 and at 16 characters, trailing
// blanks removed.
std::string ProjectName(const char *folder)
{
    std::string name = folder ? folder : "";
    // The search goes on past brackets that do not match, so "Mix (old) (T1-8)" loses only its
    // last part.
    for (size_t at = name.find('('); at != std::string::npos; at = name.find('(', at + 1)) {
        int a = 0, b = 0;
        if (std::sscanf(name.c_str() + at, "(T%d-%d)", &a, &b) == 2 && (a != 0 || b != 0)) {
            name.resize(at);
            break;
        }
    }
    if (name.size() > size_t(kNameCharacters))
        name.resize(size_t(kNameCharacters));
    // This has to come after both cuts, since either of them can leave a blank at the end.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

}  // namespace importname

// ---- the start ------------------------------------------------------------------

MorvaDirExplorer *Archiver::EnterImportFolder()
{
    // Set once before the explorer is moved, and again below only when a folder was really
    // entered, so the archive path follows the explorer.
    SetArchiveDir();
    MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
    if (!explorer)
        return nullptr;
    (void)explorer->InitSave();  // a place that cannot be kept is started afresh at the end
    // The folder page leaves the chosen folder selected in its parent; a
    // selected file leaves the explorer where it is.
    if (explorer->OpenCurrentDirectory() == err::NoError)
        SetArchiveDir();
    return explorer;
}

// Checks the listed files against the target format, allocates the buffers and sets up the
// clipboard or the project. On success the buffers are left for StartFileImport; on failure they
// are freed, and StartFileImport refuses to run without them.
void Archiver::StartImport()
{
    State(kImportingFiles);
    MorvaDirExplorer *explorer = EnterImportFolder();

    // The target rate and depth belong to the whole import. StartFileImport asks for them again
    // and works out the same ratio, so both calls have to see the same lists.
    const int rate = GetTargetSampleRate();
    const int bits = GetTargetBitsPerSample();
    trackRatio = theController && rate > 0 ? theController->PhysicalTracksPerLogicalTrack(rate) : 1;
    // A ratio of 0 would make the later divisions by the slot count fail, so an unusable value
    // becomes 1 here.
    if (trackRatio < 1 || trackRatio > kMostSubTracks)
        trackRatio = 1;
    const bool clipboard = ToClipboard();
    const int link = LinkFirstTrack();

    // 2. The files again, with the targets.
    std::vector<std::pair<std::string, int>> names;
    {
        CheckedLock<> hold(importLock);
        for (int t = 0; t < kTracks; ++t)
            for (CImportFileData *e = importLists[t].peekHead(); e; e = importLists[t].next(e))
                if (e->StartTrack() == t && ValidPhysical(t * trackRatio))
                    names.emplace_back(e->FileName(), t);
    }
    int passed = 0;
    for (auto &[name, t] : names) {
        // AddFile gets the address of a local copy, so whatever it does to the number leaves the
        // collected pair alone.
        int track = t + link;
        if (AddFile(name.c_str(), &track, rate, bits, 0) == err::NoError)
            ++passed;
    }
    // A second walk over the lists, after the checks, gathers the widest file, the sum of bytes
    // and the clipboard's common time stamp.
    importWidest = 0;
    unsigned long long total = 0;
    // The common stamp is valid only while the files looked at so far agree in both stamp and
    // length. Once it is invalid it stays so, because the comparison below is entered only for a
    // valid stamp.
    SampleNumber common = SampleNumber::Invalid();
    long long commonLength = -1;
    bool first = true;
    {
        CheckedLock<> hold(importLock);
        for (int t = 0; t < kTracks; ++t) {
            if (!ValidPhysical(t * trackRatio))
                continue;
            for (CImportFileData *e = importLists[t].peekHead(); e; e = importLists[t].next(e)) {
                if (e->StartTrack() != t)
                    continue;
                // The widest file decides how many slots the buffers get, so one set of buffers
                // serves the narrower files too.
                importWidest = std::max(importWidest, e->EndTrack() - e->StartTrack() + 1);
                if (clipboard) {
                    SampleNumber at = SampleNumber::Invalid();
                    // A time reference of 0 counts as no stamp. If the first file has none, the
                    // common stamp is invalid from the start and later files cannot bring it back.
                    if (e->TimeReference() != 0)
                        at = Boundary(SampleNumber((long long)e->TimeReference()).Bias());
                    const long long length = e->DataLength();
                    // The first file sets the measure for the others and is not compared with
                    // anything.
                    if (first) {
                        common = at;
                        commonLength = length;
                    } else if (!common.IsInvalid()) {
                        if (at.IsInvalid() || (long long)at != (long long)common) {
                            RTXDebug::Printf("time stamp %09llx differs from previous stamp %09llx\n",
                                             (unsigned long long)(long long)at, (unsigned long long)(long long)common);
                            common = SampleNumber::Invalid();
                        } else if (length != commonLength) {
                            RTXDebug::Printf("file length %x differs from previous length %x\n", unsigned(length),
                                             unsigned(commonLength));
                            common = SampleNumber::Invalid();
                        }
                    }
                    first = false;
                }
                // The step through unsigned keeps a 32-bit length above 2 GB from being added as a
                // negative number.
                total += (unsigned long long)(unsigned)e->DataLength();
            }
        }
    }
    // 3.
    RTXDebug::Printf("StartImport target %d/%d ratio %d channels %d\n", rate, bits, trackRatio, importWidest);
    RTXDebug::Printf("StartImport: %d file(s) checked\n", passed);

    int error = 0;
    // One project or clipboard holds one rate and depth: files listed
    // with different targets cannot go in together.
    if (rate <= 0 || (bits != 16 && bits != 24)) {
        RTXDebug::Printf("Import: the files have no common target format (%d/%d)\n", rate, bits);
        error = rate <= 0 ? err::BadSampleRate : err::BadBitDepth;
    }
    // 4. The buffers, zeroed.
    FreeImportBuffers();
    // Buffers still held from an earlier import are freed before the sizes are set. The cluster
    // size starts at the full buffer size; ImportFile lowers it to the cluster size of the volume
    // it writes to.
    importClusterBytes = (unsigned long)bufferSize;
    // One slot for every physical track of the widest file: stereo at ratio 2 gives 4 slots, so
    // the interleaved buffer holds 4 clusters and there are 4 write buffers of one cluster. With
    // nothing listed there is still one channel.
    const int slots = std::max(1, importWidest) * trackRatio;
    importBufferBytes = size_t(slots) * importClusterBytes;
    // The nothrow form returns null when memory is short, which the next test turns into NoMemory.
    // The trailing brackets zero the memory; silence before a file's first sample relies on that.
    if (!error)
        importBuffer.reset(new (std::nothrow) unsigned char[importBufferBytes]());
    if (!error && !importBuffer) {
        RTXDebug::Printf("Import: no memory for archive buffer\n");
        error = err::NoMemory;
    }
    for (int i = 0; i < slots && !error; ++i) {
        importWriteBuffers.emplace_back(new (std::nothrow) unsigned char[importClusterBytes]());
        if (!importWriteBuffers.back()) {
            RTXDebug::Printf("Import: no memory for write buffer\n");
            error = err::NoMemory;
        }
    }
    // The list of track files is filled only when every allocation worked. StartFileImport takes
    // an empty list as a sign that the preparation failed.
    if (!error)
        importFiles.assign(size_t(slots), ImportTrackFile{});
    if (error == err::NoMemory)
        Message(" OUT OF MEMORY");

    // 5.
    if (!error) {
        if (theRI8)
            (void)theRI8->ClearMarks();  // the engine's marks are only shown; a failure changes nothing here
        reporter->Reset();
        reporter->TotalBlocks((unsigned long)(total / kBlockBytes));
    }

    // 6. and 7. The destination.
    ::System *system = theController ? theController->System() : nullptr;
    // The clipboard is emptied before the files are read, so its former contents are gone even if
    // a file fails later.
    if (!error && clipboard && system) {
        Clipboard *clip = system->Clip();
        clip->Reset(SampleNumber(0));
        clip->ResetGroups();
        if (NPEData *npe = system->NPE()) {
            npe->Reset(0);
            // The stamp is passed on only when the files agreed on one; otherwise the state after
            // Reset(0) stands.
            if (!common.IsInvalid())
                npe->FromStart(common);
        }
        clip->SourceSampleRate(rate);
        clip->SourceAudioFormat(bits == 24 ? 2 : 0);
        (void)theController->AudioFormat(clip->SourceAudioFormat());  // the controller logs what it refuses
        (void)theController->SampleRate(clip->SourceSampleRate(), 0);
    } else if (!error && !clipboard) {
        error = ImportPrepareProject(rate, bits);
    }

    // 8.
    if (theController) {
        (void)theController->DirtyState(Controller::kDirtySystem);
        (void)theController->DirtyState(Controller::kDirtyProject);
    }

    // 9.
    if (error) {
        // The code is stored because StartFileImport begins from ErrorCode() and skips its tracks
        // when it finds one.
        ErrorCode(error);
        RTXDebug::Printf("Import error %d [%s]\n", error, ErrorText(err::Code(error)));
        FreeImportBuffers();
        (void)Unload(1);
        // The state turns idle only after the pause, so until then the archiver still shows as
        // importing.
        RTXClock::Sleep(kImportPauseTicks * RTXClock::kTickMicros);
        State(kIdle);
    }
    if (explorer)
        (void)explorer->InitRestore(archiveVolume);  // a place that is gone starts the explorer at the root
}

// Chooses the project that receives the files, names it after the folder and sets rate and depth
// on song and controller. It returns an error code, or NoError once the project is ready.
int Archiver::ImportPrepareProject(int rate, int bits)
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    if (!system || !prefs)
        return err::ProjectLoadError;
    ProjectArray *projects = system->Projects();
    const int current = prefs->CurProject();
    // Taken before GotoProject can change the current project; afterwards the preference may no
    // longer hold this number.
    SaveProjectNumber(current);
    const Project *entry = projects->GetProject(current);
    int project = current;
    // A project that already holds something is not written over: the import moves to a free one.
    // Only an undefined current project is used in place.
    if (entry && entry->IsDefined()) {
        project = projects->NextFreeProject(-1);
        // Zero or less means that no project is free.
        if (project <= 0) {
            Message("NO MORE PROJECTS");
            return err::ProjectLoadError;
        }
        // This must succeed before the song is touched further down, because c->Song() would
        // otherwise still be the song of the project the user had open.
        if (err::Code rc = c->GotoProject(project, nullptr); rc != err::NoError) {
            RTXDebug::Printf("Import: can't go to project %d (%d)\n", project, int(rc));
            return rc;
        }
    } else {
        (void)c->DeleteProject(project, 0);  // an empty project has little to delete; what is left is reused
        RTXDebug::Printf("Import: reuse empty project %d\n", project);
    }
    ProjectNumber(project);

    // The name of the folder the files come from.
    std::string folder;
    MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
    char *text = nullptr;
    // The explorer's folder name is preferred; the last part of the archive path stands in when
    // the explorer is missing or has no name to give.
    if (explorer && explorer->GetCurrentDirName(text) == err::NoError && text)
        folder = text;
    else
        folder = BaseName(archiveDirPath);
    // A folder of this name says nothing about the recording, so the folder above it names the
    // project. "/Disk/Song/Audio Files" is cut to "/Disk/Song", which gives "Song".
    if (folder == "Audio Files") {
        text = nullptr;
        if (explorer && explorer->GetParentDirName(text) == err::NoError && text) {
            folder = text;
        } else {
            // The folder above it in the archive path.
            std::string path = archiveDirPath;
            const size_t cut = path.find_last_of("/\\");
            // A path without any separator has no folder above it, and the project name then comes
            // out empty.
            path = cut == std::string::npos ? std::string() : path.substr(0, cut);
            folder = BaseName(path.c_str());
        }
    }
    const std::string name = importname::ProjectName(folder.c_str());
    // Blank-filled to 16 characters as the directory keeps names, so the
    // versions of a name group with it; the version goes into the last
    // three characters.
    char named[Project::kNameSize] = {};
    std::snprintf(named, sizeof named, "%-16.16s", name.c_str());
    // A scratch project does the name arithmetic: it splits off the base name and writes the
    // version, while the real directory entry stays as it is until NameProject.
    Project probe;
    probe.Name(named);
    char base[Project::kBaseLength + 1] = {};
    probe.GetBaseName(base);
    // A highest version of 0 gives 1, and the name stays without a version. A highest version of 1
    // gives 2, and the name is marked with it.
    const int version = projects->MaxGroupVersion(base) + 1;
    if (version > 1)
        probe.Version(version);
    std::snprintf(named, sizeof named, "%s", probe.Name());
    char reel[Project::kReelSize] = {};
    char reelVersion[Project::kReelSize] = {};
    // NameProject takes the reel texts together with the name, so the target's own texts are
    // copied and handed back. Without an entry they are empty.
    if (const Project *target = projects->GetProject(project)) {
        std::snprintf(reel, sizeof reel, "%s", target->Reel());
        std::snprintf(reelVersion, sizeof reelVersion, "%s", target->ReelVersion());
    }
    (void)c->NameProject(project, named, reel, reelVersion);  // the naming logs its own failure
    RTXDebug::Printf("Importing audio to PROJ=%03d '%s'\n", project, name.c_str());
    const int format = bits == 24 ? 2 : 0;
    // The song is asked for here, after the project change, so that rate, format and start time go
    // into the new project.
    if (::Song *song = c->Song()) {
        song->SampleRate(rate);
        song->AudioFormat(format);
        song->InitStartTime();
    }
    (void)c->AudioFormat(format);  // the controller logs what it refuses
    (void)c->SampleRate(rate, 0);
    if (theRI8)
        (void)theRI8->UpdateVolumes();  // the volumes' figures only; the import checks its room itself
    return err::NoError;
}

// ---- the files --------------------------------------------------------------------

void Archiver::StartFileImport()
{
    State(kImportingFiles);
    MorvaDirExplorer *explorer = EnterImportFolder();
    importFilesOpen = 0;
    importFill = 0;
    // The last sample of the file before on the same track. Invalid means that nothing can be
    // continued.
    SampleNumber previousEnd = SampleNumber::Invalid();
    const int rate = GetTargetSampleRate();
    const int bits = GetTargetBitsPerSample();
    trackRatio = theController && rate > 0 ? theController->PhysicalTracksPerLogicalTrack(rate) : 1;
    if (trackRatio < 1 || trackRatio > kMostSubTracks)
        trackRatio = 1;
    const bool clipboard = ToClipboard();
    const int link = LinkFirstTrack();

    // The files of each track, taken from the lists: the lists are not
    // touched while the files are read.
    std::vector<Listed> tracks[kTracks];
    {
        CheckedLock<> hold(importLock);
        for (int t = 0; t < kTracks; ++t)
            for (CImportFileData *e = importLists[t].peekHead(); e; e = importLists[t].next(e))
                if (e->StartTrack() == t) {
                    Listed l;
                    l.name = e->FileName();
                    l.track = t;
                    l.endTrack = e->EndTrack();
                    l.start = (long long)e->StartSample();
                    l.end = (long long)e->EndSample();
                    l.fileRate = e->SampleRate();
                    l.fileBits = e->BitsPerSample();
                    l.length = (unsigned long)(unsigned)e->DataLength();
                    l.timeReference = e->TimeReference();
                    tracks[t].push_back(std::move(l));
                }
    }

    // An error left by StartImport is kept as the reason. Missing buffers without an error count
    // as NoMemory, and no track is then started.
    int error = ErrorCode();
    if (!importBuffer || importFiles.empty())
        error = error ? error : int(err::NoMemory);
    for (int t = 0; t < kTracks && !error && !Stopping(); ++t) {
        if (!ValidPhysical(t * trackRatio))
            continue;
        // Reset for every track, so a file is not joined to one on the track before even if their
        // times fit.
        previousEnd = SampleNumber::Invalid();
        for (const Listed &l : tracks[t]) {
            if (error || Stopping())
                break;
            // 1.
            const SampleNumber biased = SampleNumber(l.start).Bias();
            importTimeReference = biased;
            importChannels = l.endTrack - l.track + 1;
            // 2. and 3.
            if (!previousEnd.IsInvalid() && l.start == (long long)previousEnd + 1) {
                if (!clipboard && theController && theController->Song()) {
                    ::Song *song = theController->Song();
                    auto *point = new (std::nothrow)
                        LocatePoint(Boundary(biased), song->NextFreePoint(), BaseName(l.name.c_str()), 0);
                    // AddPoint takes over the point only when it returns 1; in other cases it
                    // still belongs to this code and is deleted.
                    if (point && song->AddPoint(point) != 1)
                        delete point;
                }
            } else {
                if (!clipboard)
                    error = FinishFile(rate, bits);
                if (error)
                    break;
                if (clipboard) {
                    currentPosition = SampleNumber::ZeroBias();
                    importFill = 0;
                } else {
                    // After a gap the audio files start on an edit boundary, not at the file's own
                    // first sample. The distance between the two is bridged with silence.
                    currentPosition = Boundary(biased);
                    const long long lead = (long long)biased - (long long)currentPosition;
                    // Bytes of silence ahead of the first sample, for all slots together. Stereo,
                    // 24 bits, ratio 2 and a lead of 100 samples give 2 * 3 * 100 * 2 = 1200
                    // bytes, or 300 for each of the 4 slots. The zeroed buffer supplies the
                    // silence.
                    importFill = (unsigned long)((long long)importChannels * (bits / 8) * lead * trackRatio);
                    if (importFill)
                        RTXDebug::Printf("Import: fill %d bytes to buffer boundary\n", int(importFill));
                    // The lead has to leave room in the cluster buffer, since reading starts at
                    // importFill. A negative lead wraps to a huge unsigned number and is refused
                    // by the same test.
                    if (importFill >= importBufferBytes) {
                        RTXDebug::Printf("Import: fill of %lu bytes beyond one cluster\n", importFill);
                        importFill = 0;
                        error = err::FileReadError;
                        break;
                    }
                }
            }
            // 4.
            previousEnd = SampleNumber(l.end);
            const unsigned long long at = (unsigned long long)(long long)biased;
            if (importChannels > 1)
                RTXDebug::Printf("Import %s for tracks %d-%d at %09llx\n", l.name.c_str(), t + 1 + link,
                                 l.endTrack + 1 + link, at);
            else
                RTXDebug::Printf("Import %s for track %d at %09llx\n", l.name.c_str(), t + 1 + link, at);
            // 5.
            const int convert = l.fileRate != rate || l.fileBits != bits;
            error = ImportFile(l.name.c_str(), t, rate, bits, l.length, convert);
        }
        // The track's audio files close also after an error: what was
        // written becomes regions, and no file is left without one.
        if (const int closed = FinishFile(rate, bits); closed && !error)
            error = closed;
    }
    if (importFilesOpen)
        (void)FinishFile(rate, bits);

    // 4. The waveform file, the buffers and the lists.
    FreeImportBuffers();
    (void)DelFile(nullptr, 1);

    // 5.
    if (!IsAborting()) {
        if (!error) {
            (void)Unload(1);
            RTXClock::Sleep(kImportPauseTicks * RTXClock::kTickMicros);
            State(kIdle);
        } else {
            RTXDebug::Printf("Import Stopping with error code %04xH[%s]%s\n", unsigned(error),
                             ErrorText(err::Code(error)), Stopping() ? " STOPPING!" : "");
            ErrorCode(error);
            CheckSense(error);
            Eject(0);
            // The state is set only if the steps before it have not already made it idle.
            if (State() != kIdle)
                State(kIdle);
        }
    }
    if (explorer)
        (void)explorer->InitRestore(archiveVolume);  // a place that is gone starts the explorer at the root
}

// Copies one file's audio into the cluster buffer, writing each time it is full. Whatever does not
// fill a cluster stays in the buffer with importFill telling how much, for the next file or for
// FinishFile. It returns 0 or an error code.
int Archiver::ImportFile(const char *name, int track, int rate, int bits, unsigned long length, int convert)
{
    const char *shown = BaseName(name);
    // 1. The header: the file stands at its first sample.
    CImportFileData data;
    const bool ftp = FileSystem::IsNetworkDrive(Device());
    err::Code status = ReadChunks(name, &data, 0, 0, 0, false, ftp);
    // A header read without error but without an open file counts as a failure too, since
    // everything below reads from waveFile.
    if (status != err::NoError || !waveFile) {
        if (status == err::NoError)
            status = err::FileOpenError;
        Message("CAN'T READ FILE:\n%-16.16s", shown);
        RTXDebug::Printf("Import: can't read header: error %d [%s]\n", int(status), ErrorText(status));
        CloseWaveFile();
        return status;
    }
    const int bytes = bits / 8;
    const int fileBytes = wave.bitsPerSample / 8;
    const int ratio = trackRatio;
    int error = 0;
    unsigned long long dataLength = wave.dataLength;

    // 2. The conversion.
    importConverter.reset();
    importConverted.clear();
    importConvertedAt = 0;
    importSourceDone = false;
    // Bytes of one sample across the file's channels. The lower limit of 1 keeps the next line
    // from dividing by zero when the header gives no depth or channels.
    const int sourceFrame = std::max(1, fileBytes * int(wave.channels));
    // Only whole source frames are offered to the reader. With 24-bit stereo the frame is 6 bytes,
    // so 1001 bytes of data leave 996.
    importSourceLeft = wave.dataLength - wave.dataLength % (unsigned)sourceFrame;
    if (convert) {
        // From here dataLength counts bytes in the target format. It sets both the room needed and
        // the end of the copying loop.
        dataLength = length;
        SampleConverter::Format format;
        format.inRate = long(wave.sampleRate);
        format.outRate = rate > 0 ? rate : long(wave.sampleRate);
        format.channels = wave.channels;
        format.inBytes = fileBytes;
        format.outBytes = bytes;
        const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
        format.quality = prefs ? prefs->RateConvertMode() : 2;
        format.dither = ConversionDither();
        // Recreated for every file, so no filter state of one file reaches the next.
        importConverter.reset(new (std::nothrow) SampleConverter());
        RTXDebug::Printf("Input Frames  : %ld\n", long(importSourceLeft / (unsigned)sourceFrame));
        if (!importConverter || importConverter->Open(format) != err::NoError) {
            RTXDebug::Printf("Import Error : Not able to open input file '%s'\n", name);
            importConverter.reset();
            error = err::FileOpenError;
        }
    }
    // The channels listed are the file's.
    if (!error && int(wave.channels) != importChannels) {
        RTXDebug::Printf("Import: %s has %d channels, listed with %d\n", shown, int(wave.channels), importChannels);
        error = err::FileReadError;
    }
    // The tracks take 2 or 3 bytes a sample. Without conversion the bytes are copied unchanged, so
    // the file's depth must be that of the target.
    if (!error && (bytes < 2 || bytes > 3 || (!convert && fileBytes != bytes))) {
        RTXDebug::Printf("Import: %d-bit audio can't go onto %d-bit tracks\n", int(wave.bitsPerSample), bits);
        error = err::FileReadError;
    }
    // The buffers were sized for the widest file when the import was prepared, and indexing beyond
    // them would run outside importFiles.
    if (!error && size_t(importChannels) * size_t(ratio) > importFiles.size()) {
        RTXDebug::Printf("Import: %s is wider than the buffers\n", shown);
        error = err::NoMemory;
    }

    // 3. The track's name.
    if (!error && !ToClipboard() && theController && theController->Song()) {
        ::Song *song = theController->Song();
        // Only a track whose name is empty or all blanks is named after the file, so a name the
        // user gave stays.
        const char *had = song->TrackName(track);
        bool blank = true;
        for (const char *c = had ? had : ""; *c && blank; ++c)
            blank = *c == ' ';
        if (blank) {
            std::string trackName = shown;
            const size_t dot = trackName.find_last_of('.');
            // "Kick.wav" becomes "Kick". A dot in first place is not taken for an extension, so a
            // name such as ".take" is kept whole.
            if (dot != std::string::npos && dot > 0)
                trackName.resize(dot);
            if (trackName.size() > size_t(kNameCharacters))
                trackName.resize(size_t(kNameCharacters));
            while (!trackName.empty() && trackName.back() == ' ')
                trackName.pop_back();
            song->TrackName(track, trackName.c_str());
        }
    }

    // 4. The physical tracks.
    importTrackBase = track * ratio;
    for (int sub = 0; sub < ratio && !error; ++sub)
        for (int ch = 0; ch < importChannels && !error; ++ch) {
            // The sub-tracks of one channel lie next to each other. With base 6 and ratio 2,
            // channel 1 and sub-track 0 give 0 + 2 + 6 = 8.
            const int physical = sub + ch * ratio + importTrackBase;
            if (!ValidPhysical(physical)) {
                RTXDebug::Printf("Import: physical track %d is not valid\n", physical);
                error = err::NoVolume;
            }
        }

    // 5. The room on the track's volume.
    FileVolume *volume = nullptr;
    const unsigned long long slots = (unsigned long long)importChannels * (unsigned long long)ratio;
    if (!error) {
        // The volume is looked up through the group of the first physical track, and the room for
        // all slots is judged on that volume.
        const int id = theRI8 ? theRI8->CurrentVolume(theRI8->Track2Group(importTrackBase)) : -1;
        volume = id >= 0 && theRI8 ? theRI8->Volume(id) : nullptr;
        if (!volume) {
            error = err::NoVolume;
        } else if (importFilesOpen && volume != importVolume) {
            RTXDebug::Printf("Import: the track's volume changed\n");
            // A cluster size of 0 could not be divided by, and a larger one than the buffers were
            // made for would overrun them.
            error = err::NoVolume;
        } else if (volume->BytesPerCluster() == 0 || volume->BytesPerCluster() > importClusterBytes) {
            RTXDebug::Printf("Import: clusters of %lu bytes on drive %d\n", volume->BytesPerCluster(), id);
            error = err::NoMemory;
        } else {
            importVolume = volume;
            importClusterBytes = volume->BytesPerCluster();
            // The samples of a cluster as the streaming layer lays them out.
            importSamplesPerCluster =
                FileSystem::Streaming().ValidClusterBoundary(importClusterBytes / (unsigned long)bytes);
            long long room = 0;
            if (volume->IsMounted()) {
                // The engine reserves space in KB, hence the factor 1024. What is reserved is not
                // available to the import, and an overdrawn volume counts as having no room.
                room = volume->FreeBytes() - (long long)theRI8->ReservedDiskSpace(volume) * 1024;
                if (room < 0)
                    room = 0;
            }
            // Every physical track's share in whole clusters, with the
            // data the cluster buffer already holds.
            const unsigned long long payload = (unsigned long long)importSamplesPerCluster * (unsigned)bytes;
            const unsigned long long perTrack = (dataLength + importFill) / slots;
            // Clusters are rounded up per track, then taken for all slots. With a payload of 65536
            // bytes, 100000 bytes per track need 2 clusters; 4 slots then need 8.
            const unsigned long long needed =
                payload ? (perTrack + payload - 1) / payload * importClusterBytes * slots : 0;
            if ((long long)needed > room) {
                RTXDebug::Printf("Import: %s [%d KB] won't fit in %d KB on drive %d.\n", shown, int(needed / 1024),
                                 int(room / 1024), id);
                char size[32] = {};
                FileSystem::SizeString(size, (long long)needed - room);
                Message("AUDIO DRIVE FULL\n%s XTRA REQ'D", size);
                error = err::DiskFull;
            }
        }
    }

    // 6. The pad byte and a partial frame after the data.
    const unsigned long frame = (unsigned long)bytes * (unsigned long)ratio * (unsigned long)importChannels;
    unsigned long long toTake = dataLength - dataLength % frame;
    unsigned long skip = 0;
    if (!convert) {
        // Bytes between the last whole frame and the next chunk. For 16-bit stereo at ratio 1 the
        // frame is 4, so 1003 bytes of data give 1000 to take and 1 + 3 = 4 to skip.
        skip = (unsigned long)(wave.dataLength & 1) + (unsigned long)(dataLength % frame);
        if (skip)
            RTXDebug::Printf("Anticipating %lu padding byte(s) from data chunk\n", skip);
    }

    // 7. The clusters.
    const unsigned long clusterAll = (unsigned long)(importSamplesPerCluster * (unsigned)bytes * slots);
    while (!error && !Stopping() && toTake > 0) {
        // Tested before reading on, so files that have reached the volume's limit are closed with
        // more audio still to come. The next test then opens new ones, which start where these
        // ended.
        if (importFilesOpen && importFileBytes >= importVolume->MaxFileSize()) {
            if ((error = CloseImportFiles(0)) != 0)
                break;
        }
        if (!importFilesOpen && (error = OpenImportFiles(rate, bits, toTake)) != 0)
            break;
        // Limited by both the space left in the cluster and the audio left in the file. A joined
        // file's first piece only tops up what the file before left.
        const unsigned long want = (unsigned long)std::min<unsigned long long>(clusterAll - importFill, toTake);
        int readError = 0;
        const unsigned long got = ImportPiece(importBuffer.get() + importFill, want, &readError);
        if (readError) {
            error = readError;
        } else if (got == 0) {
            if (!convert) {
                RTXDebug::Printf("End-of-file: expecting %llx bytes more\n", toTake);
                error = err::FileReadError;
            } else {
                RTXDebug::Printf("Bogus error for resampling %d bytes remaining\n", int(toTake));
                toTake = 0;
            }
        }
        if (error) {
            Message("CAN'T READ FILE:\n%-16.16s", shown);
            RTXDebug::Printf("Import: %s read error %d [%s]\n", shown, error, ErrorText(err::Code(error)));
            break;
        }
        importFill += got;
        // A part-filled buffer is not written here, because the next file may go on in it.
        if (importFill >= clusterAll) {
            if ((error = WriteImportCluster(importSamplesPerCluster * (unsigned)bytes, bits)) != 0)
                break;
            ExportProgress(clusterAll, false);
        }
        toTake -= std::min<unsigned long long>(got, toTake);
        if (toTake == 0 && skip) {
            unsigned char drop[64];
            int done = 0;
            (void)waveFile->Read(drop, int(std::min<unsigned long>(skip, sizeof drop)), &done);
            RTXDebug::Printf("Read %d padding byte(s) from data chunk\n", done);
        }
    }
    // Only when the source has been read to its end does the file stand behind the audio.
    if (convert && !error && importSourceLeft == 0 && (wave.dataLength & 1)) {
        unsigned char pad = 0;
        int done = 0;
        (void)waveFile->Read(&pad, 1, &done);  // the pad byte; a file without it ends here
    }

    // 8. The chunks after the data.
    const bool dataRead = !convert || importSourceLeft == 0;
    if (!error && !Stopping() && dataRead) {
        // The count bounds the walk, so a damaged file cannot keep it going. A file that simply
        // ends leaves through the short read of the name or the size.
        for (int ids = 0; ids < 64; ++ids) {
            char id[5] = {};
            unsigned char size[4] = {};
            int done = 0;
            if (waveFile->Read(id, 4, &done) != err::NoError || done != 4)
                break;
            if (waveFile->Read(size, 4, &done) != err::NoError || done != 4)
                break;
            // Chunk sizes are stored with the lowest byte first: the bytes 10 02 00 00 (hex) give
            // 0x210, or 528.
            const unsigned long chunk = (unsigned long)size[0] | (unsigned long)size[1] << 8 |
                                        (unsigned long)size[2] << 16 | (unsigned long)size[3] << 24;
            RTXDebug::Printf("found %s chunk of length %lx\n", id, chunk);
            // A chunk cannot be longer than the RIFF data that contains it; such a length means
            // the walk has lost its place, so it stops without failing the import.
            if (chunk == 0 || chunk > wave.riffLength) {
                RTXDebug::Printf("%s chunk of length %lx is invalid\n", id, chunk);
                break;
            }
            err::Code rc = err::NoError;
            if (std::memcmp(id, "bext", 4) == 0) {
                wave.bwavFlag = 1;
                rc = ReadBextChunk(chunk);
            } else if (std::memcmp(id, "LIST", 4) == 0) {
                rc = ReadListChunk(chunk);
            } else {
                rc = ReadUnknownChunk(chunk);
            }
            if (rc != err::NoError) {
                RTXDebug::Printf("%s chunk read error %d [%s]\n", id, int(rc), ErrorText(rc));
                break;
            }
        }
    }

    // 9.
    CloseWaveFile();
    // An error that comes while the import is being stopped is returned but not shown or stored.
    if (error && !Stopping()) {
        Message("CANT IMPORT FILE\n%-16.16s", shown);
        CheckSense(error);
        ErrorCode(error);
    }
    importConverter.reset();
    importConverted.clear();
    importConvertedAt = 0;
    return error;
}

// Delivers up to the asked number of bytes, straight from the file or through the converter. Fewer
// bytes mean the source has ended or an error was set; 0 without an error tells ImportFile there
// is no more.
unsigned long Archiver::ImportPiece(unsigned char *out, unsigned long bytes, int *error)
{
    *error = 0;
    if (!importConverter) {
        // The limit keeps the read inside the data chunk, so the chunks behind it are not taken
        // for audio.
        const unsigned long want = (unsigned long)std::min<unsigned long long>(bytes, importSourceLeft);
        unsigned long got = 0;
        // A read may return less than asked, so it is repeated until the piece is complete. End of
        // file is no error at this point; the caller sees it as a short count.
        while (got < want) {
            int done = 0;
            const err::Code rc = waveFile->Read(out + got, int(want - got), &done);
            if (rc != err::NoError && rc != err::EndOfFile) {
                *error = rc;
                break;
            }
            if (done <= 0)
                break;
            got += (unsigned long)done;
        }
        importSourceLeft -= got;
        return got;
    }
    const int frame = importConverter->InFrameBytes();
    // The converter's block size counts values over all channels. Dividing by the channels gives
    // whole frames, and the frame size turns these into bytes of input.
    const unsigned long block =
        (unsigned long)(SampleConverter::kBlockFloats / std::max(1, importConverter->Formats().channels)) *
        (unsigned long)frame;
    std::vector<unsigned char> input(block);
    unsigned long made = 0;
    while (made < bytes) {
        // A conversion step rarely gives just what was asked. What is left over waits in
        // importConverted, with importConvertedAt as the read mark, and is served first here and
        // in the next call.
        const size_t waiting = importConverted.size() - importConvertedAt;
        if (waiting > 0) {
            const size_t take = std::min<size_t>(waiting, bytes - made);
            std::memcpy(out + made, importConverted.data() + importConvertedAt, take);
            importConvertedAt += take;
            made += (unsigned long)take;
            continue;
        }
        importConverted.clear();
        importConvertedAt = 0;
        // This comes after the waiting bytes are used up, so the converter's tail is delivered
        // before the end is reported.
        if (importSourceDone)
            break;
        const unsigned long want = (unsigned long)std::min<unsigned long long>(block, importSourceLeft);
        int done = 0;
        if (want > 0) {
            const err::Code rc = waveFile->Read(input.data(), int(want), &done);
            if (rc != err::NoError && rc != err::EndOfFile) {
                *error = rc;
                break;
            }
        }
        if (done < 0)
            done = 0;
        importSourceLeft -= (unsigned long)done;
        err::Code rc = err::NoError;
        if (done > 0)
            rc = importConverter->Push(input.data(), size_t(done), &importConverted);
        // The source ends when its count runs out or a read brings nothing. Finish then gives the
        // samples still held in the converter, and it must run only once, which importSourceDone
        // sees to.
        if (rc == err::NoError && (done == 0 || importSourceLeft == 0)) {
            rc = importConverter->Finish(&importConverted, 0);
            importSourceDone = true;
            // A file shorter than its header says also counts as fully read from here on.
            importSourceLeft = 0;
        }
        if (rc != err::NoError) {
            RTXDebug::Printf("Error : %s\n", ErrorText(rc));
            *error = err::FileReadError;
            break;
        }
    }
    return made;
}

// ---- the audio files -------------------------------------------------------------

int Archiver::OpenImportFiles(int rate, int bits, unsigned long long bytesLeft)
{
    const int bytes = bits / 8;
    const int slots = importChannels * trackRatio;
    // The share of one track, with what already waits in the buffer. For 400000 bytes left, a fill
    // of 1200 and 4 slots this is 100000 + 300 = 100300, limited by the volume's largest file.
    const unsigned long long perTrack = bytesLeft / (unsigned long long)slots + importFill / (unsigned long)slots;
    const unsigned long size =
        (unsigned long)std::min<unsigned long long>(perTrack, importVolume ? importVolume->MaxFileSize() : perTrack);
    for (int sub = 0; sub < trackRatio; ++sub)
        for (int ch = 0; ch < importChannels; ++ch) {
            const int slot = sub + ch * trackRatio;
            const int physical = slot + importTrackBase;
            ImportTrackFile &f = importFiles[size_t(slot)];
            FileID id;
            f.audio = theRI8 ? theRI8->GetNewFile(&id, physical, size, rate, bytes) : nullptr;
            f.entry = f.audio ? f.audio->Entry() : nullptr;
            // The three parts are needed together. The audio object belongs to this code and is
            // deleted; the entry is only dropped. The cleared slot is then passed over when the
            // others are closed.
            if (!f.audio || !f.entry || !f.audio->Dir()) {
                Message(" NO OUTPUT FILE");
                RTXDebug::Printf("Import: Can't create new file\n");
                delete f.audio;
                f = ImportTrackFile{};
                importFilesOpen = 1;  // the files made so far are closed by the caller
                return err::FileOpenError;
            }
            RI8::FileInfo info;
            info.length = size;
            // The audio of the file begins this many bytes after its start, behind the silent lead
            // or the samples of a joined file.
            info.offset = importFill / (unsigned long)slots;
            info.start = currentPosition;
            info.track = physical;
            (void)theRI8->UpdateFileInfo(f.audio, info);  // the header's figures; written again at the close
            f.file = FileBuffer::NewBuffer(f.audio->Dir(), f.entry, FileBuffer::kWrite, false);
            if (!f.file || f.file->Open(true) != err::NoError) {
                Message("NO BUFFER MEMORY");
                RTXDebug::Printf("Import: NO BUFFER MEMORY\n");
                // The audio object and the entry stay in the slot, so that closing can remove the
                // empty file from the volume.
                delete f.file;
                f.file = nullptr;
                importFilesOpen = 1;
                return err::NoMemory;
            }
        }
    importFilesOpen = 1;
    importFileBytes = 0;
    importFileSamples = 0;
    return err::NoError;
}

// Writes bytesPerTrack bytes to the file of every slot and empties the cluster buffer. It serves
// full clusters as well as the shorter rest that FinishFile hands over.
int Archiver::WriteImportCluster(unsigned long bytesPerTrack, int bits)
{
    const int bytes = bits / 8;
    const int slots = importChannels * trackRatio;
    const unsigned long samples = bytesPerTrack / (unsigned long)bytes;
    int error = 0;
    // A single slot has nothing to separate, so the cluster buffer is written directly.
    if (slots == 1) {
        if (importFiles[0].file) {
            int done = 0;
            if (err::Code rc = importFiles[0].file->WriteBuffer(importBuffer.get(), int(bytesPerTrack), &done))
                error = rc;
        }
    } else {
        const unsigned char *in = importBuffer.get();
        // Consecutive samples of a channel go to its sub-tracks in turn. For stereo at ratio 2 the
        // input order is slot 0, 2, 1, 3, then again from 0. The loop order must match the order
        // in the file.
        for (unsigned long s = 0; s < samples; ++s)
            for (int sub = 0; sub < trackRatio; ++sub)
                for (int ch = 0; ch < importChannels; ++ch) {
                    unsigned char *out = importWriteBuffers[size_t(sub + ch * trackRatio)].get() + s * (unsigned)bytes;
                    std::memcpy(out, in, size_t(bytes));
                    in += bytes;
                }
        for (int slot = 0; slot < slots && !error; ++slot)
            if (FileBuffer *f = importFiles[size_t(slot)].file) {
                int done = 0;
                if (err::Code rc = f->WriteBuffer(importWriteBuffers[size_t(slot)].get(), int(bytesPerTrack), &done))
                    error = rc;
            }
    }
    if (error) {
        RTXDebug::Printf("Import: write error %d [%s]\n", error, ErrorText(err::Code(error)));
        if (error == err::DiskFull)
            Message("AUDIO DRIVE FULL");
        return error;
    }
    // Cleared after every write, so a later silent lead, which is only skipped over, really
    // contains zeros.
    std::memset(importBuffer.get(), 0, importBufferBytes);
    // The size grows by a whole cluster even for a short last piece, as it is compared with the
    // volume's limit. The sample count is exact, because the next start position depends on it.
    importFileBytes += importClusterBytes;
    importFileSamples += samples;
    importFill = 0;
    return 0;
}

// Closes the files of all slots and has the controller make a region from each that holds audio.
// It goes on after an error so that no slot stays open, and returns the first error. The argument
// last is passed on to the controller.
int Archiver::CloseImportFiles(int last)
{
    const int slots = importChannels * trackRatio;
    int error = 0;
    for (int slot = 0; slot < slots && size_t(slot) < importFiles.size(); ++slot) {
        ImportTrackFile &f = importFiles[size_t(slot)];
        const int physical = slot + importTrackBase;
        if (f.file) {
            // The buffer is closed before the levels are read and the size is taken, since both
            // need the data to be in the file.
            if (err::Code rc = f.file->Close(); rc != err::NoError && !error)
                error = rc;
            delete f.file;
            f.file = nullptr;
        }
        if (f.entry && importVolume && f.audio)
            ImportWaveLevels(importVolume, f.audio->Dir(), f.entry);
        if (f.audio && f.entry && theRI8) {
            RI8::FileInfo info;
            info.length = f.entry->Size();
            info.start = currentPosition;
            info.track = physical;
            (void)theRI8->UpdateFileInfo(f.audio, info);  // the header now tells what the file holds
        }
        // The audio object is released before the controller is given the entry; the entry is not
        // owned here and is still used below.
        delete f.audio;
        f.audio = nullptr;
        if (f.entry && theController && f.entry->Size() > 0) {
            // A copy is passed because ImportEntry receives a pointer, and the other slots need
            // the same start position.
            SampleNumber at = currentPosition;
            if (theController->ImportEntry(f.entry, physical, &at, last) == err::NoError)
                restoredData = 1;
        } else if (f.entry && theRI8 && f.entry->Size() == 0) {
            // A file that got nothing is removed, not left without a region.
            unsigned long number = 0;
            char text[16] = {};
            // The first 8 characters of the entry's name are the file number in hexadecimal:
            // "0000001A" gives 26. A name that does not read as a number leaves the file in place.
            std::memcpy(text, f.entry->Name(), 8);
            if (std::sscanf(text, "%lx", &number) == 1)
                (void)theRI8->DeleteFile(FileID(number), 1);
        }
        f.entry = nullptr;
    }
    // Moved on only after the loop, as the slots share one start position. Files opened next begin
    // exactly where these ended.
    currentPosition = SampleNumber((long long)currentPosition + (long long)importFileSamples);
    importFilesOpen = 0;
    importFileBytes = 0;
    importFileSamples = 0;
    return error;
}

// The overview levels of a closed audio file into its volume's waveform
// file (with /GFXWAVE): one slot per cluster, at the cluster's place, as
// the engine lays the file out.
void Archiver::ImportWaveLevels(FileVolume *volume, Directory *dir, DirEntry *entry)
{
    if (!MORVA_grafixWaveFlag || !waveFormCache || !theRI8 || !dir || entry->Size() == 0)
        return;
    // Bytes per cluster in the waveform file; without a size there is no place to write to.
    const int slot = waveFormCache->WaveBytesPerCluster();
    if (slot <= 0)
        return;
    char path[32];
    std::snprintf(path, sizeof path, "\\WAVEFORM\\WAVE%1x%1x.RAW", 0u, 0u);
    FileBuffer *wave = nullptr;
    if (volume->FileOpen(&wave, path, FileBuffer::kReadWrite, false, false) != err::NoError || !wave) {
        delete wave;
        RTXDebug::Printf("Can't open waveform data file\n");
        return;
    }
    // Slots are written in place: the close must not cut the file after
    // the last slot written.
    wave->TruncateFlag(0);
    AudioFile file(volume, dir, entry);
    std::unique_ptr<FileBuffer> reader(FileBuffer::NewBuffer(dir, entry, FileBuffer::kRead, false));
    if (reader && reader->Open(false) == err::NoError) {
        // The depth is recovered from the cluster layout: 65536 bytes with 32768 samples give 2
        // bytes, so 16 bits; with 21845 samples they give 3, so 24 bits.
        const int bits = importSamplesPerCluster && importClusterBytes / importSamplesPerCluster >= 3 ? 24 : 16;
        // Never more levels than a slot can hold, because the write below takes exactly one slot.
        const int levels = std::min(slot, WaveFormCache::WaveSamplesPerCluster(int(importSamplesPerCluster)));
        const unsigned long first = file.FirstAudioCluster();
        const unsigned long most = file.ChainCount(first);
        unsigned long count = 0;
        // The number of clusters in the chain bounds the walk as well, so a chain that leads back
        // into itself still comes to an end.
        for (unsigned long c = first; file.IsValidCluster(c) && count < most; c = file.NextCluster(c, 1), ++count) {
            std::vector<unsigned char> one(size_t(std::max(slot, levels) + 2), 0xFF);
            // A cluster that cannot be reduced is drawn as silence, with zeros for its levels. The
            // rest of the slot keeps the filler 0xFF.
            if (reader->WaveDownsample(bits, one.data(), c, waveFormCache->NoiseFloorThreshold(), 0, nullptr) != 0)
                std::fill(one.begin(), one.begin() + levels, 0);
            std::fill(one.begin() + levels, one.end(), 0xFF);
            int done = 0;
            // The place follows from the cluster number alone: with slots of 512 bytes, cluster 10
            // is written at 5120. A failed or short write ends the levels, but the import itself
            // goes on.
            if (wave->Seek(c * (unsigned long)slot) != err::NoError ||
                wave->Write(one.data(), slot, &done) != err::NoError || done != slot) {
                RTXDebug::Printf("Import: waveform data not written\n");
                break;
            }
        }
        (void)reader->Close();  // read only
    }
    if (volume->FileClose(wave) != err::NoError)
        delete wave;  // a failed close leaves the handle to us
}

// Writes what is still in the cluster buffer, then closes the files. Calling it with no files open
// is harmless and returns 0, so callers need not check first.
int Archiver::FinishFile(int, int bits)
{
    if (!importFilesOpen)
        return 0;
    const int slots = importChannels * trackRatio;
    // The fill is shared by all slots, so 1200 bytes over 4 slots leave 300 for each, which is 100
    // samples at 24 bits.
    const unsigned long perTrack = importFill / (unsigned long)slots;
    int error = 0;
    if (perTrack != 0) {
        const unsigned long samples = perTrack / (unsigned long)(bits / 8);
        error = WriteImportCluster(samples * (unsigned long)(bits / 8), bits);
        ExportProgress(importFill, true);
    }
    // The files are closed even if the last write failed, so that what was written before becomes
    // regions.
    if (const int closed = CloseImportFiles(1); closed && !error)
        error = closed;
    if (importBuffer)
        std::memset(importBuffer.get(), 0, importBufferBytes);
    // The next file group starts with an empty buffer, also when the write failed and did not
    // reset it.
    importFill = 0;
    return error;
}

// Gives back everything the import holds, without making regions: files still open here are closed
// and forgotten. It may be called at any stage, also with nothing allocated, and StartImport does
// so before it allocates.
void Archiver::FreeImportBuffers()
{
    for (ImportTrackFile &f : importFiles) {
        if (f.file) {
            (void)f.file->Close();  // an import given up: its files are dropped with it
            delete f.file;
        }
        // Deleting a null pointer does nothing, so slots that were never opened need no test.
        delete f.audio;
        f = ImportTrackFile{};
    }
    importFiles.clear();
    importWriteBuffers.clear();
    importBuffer.reset();
    importBufferBytes = 0;
    importFilesOpen = 0;
    importFill = 0;
    importConverter.reset();
    importConverted.clear();
    importConvertedAt = 0;
}
