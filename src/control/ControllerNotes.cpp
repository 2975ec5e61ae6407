// Controller: the project and disk notes documents (plain text, one line
// per write, for another studio to read what a project or a disk holds), the
// header lines of the network remote's notes list, and the note edits.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "settings/MorvaGlobals.h"
#include "volume/CFileManagementData.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

// The sample-rate words of the "Sample Rate" lines.
struct RateWord {
    // In samples per second; the word beside it is the same rate in thousands.
    long rate;
    const char *word;
};
constexpr RateWord kRateWords[] = {
    {32000, "32"},   {44056, "44.056"},   {44100, "44.1"},     {47952, "47.952"},   {48000, "48"},
    {64000, "64"},   {88112, "88.112"},   {88200, "88.2"},     {95904, "95.904"},   {96000, "96"},
    {128000, "128"}, {176224, "176.224"}, {176400, "176.400"}, {191808, "191.808"}, {192000, "192"},
};

// The timecode-rate words of the "SMPTE Rate" lines, by the song's rate code.
constexpr const char *kSmpteWords[] = {"24", "25", "29.97", "29.97 Drop", "30 Drop", "30", "23.976"};

// Bits per sample of the two audio formats a project can have.
struct FormatDepth {
    int format;
    int bits;
};
// The first row doubles as the default: a format not listed reads as 16 bits.
constexpr FormatDepth kBitDepths[] = {{0, 16}, {2, 24}};

constexpr const char *kMakerLine = "MORVA\n";
constexpr const char *kUserFolder = "\\USER";
constexpr const char *kProjectInfoFolder = "Project Info Files";
// The slashes on both sides make the search match a whole folder name and not part of a longer
// one.
constexpr const char *kAudioFolder = "/AUDIO/";
constexpr size_t kLineSize = 1024;
constexpr int kNoteLines = 99;
constexpr int kTracks = 48;

// From here on the function hides the struct of the same name, so the type would have to be
// written as struct RateWord.
const char *RateWord(long rate)
{
    for (const auto &row : kRateWords)
        if (row.rate == rate)
            return row.word;
    return "unknown";
}

const char *SmpteWord(int code)
{
    // The code is an index into the table, so both ends are checked: 3 gives "29.97 Drop", while
    // -1 and 7 give "unknown".
    return code >= 0 && code < int(std::size(kSmpteWords)) ? kSmpteWords[code] : "unknown";
}

int BitDepth(int format)
{
    for (const auto &row : kBitDepths)
        if (row.format == format)
            return row.bits;
    return kBitDepths[0].bits;
}

// "Mar-05-2004" (with `clock` also " 14:03:59") of a broken-down time.
std::string DateText(const tm &t, bool clock)
{
    char text[64] = "";
    std::strftime(text, sizeof text, clock ? "%b-%d-%Y %H:%M:%S" : "%b-%d-%Y", &t);
    return text;
}

std::string Today(bool clock)
{
    std::time_t now = std::time(nullptr);
    tm t{};
    // localtime_r fills the caller's tm, so no static buffer is shared with other threads.
    localtime_r(&now, &t);
    return DateText(t, clock);
}

// A project slot's last recording or edit date; seven blanks for a slot that
// is not defined.
std::string ProjectDate(const Project *entry)
{
    if (!entry || !entry->IsDefined())
        return "       ";
    tm t{};
    RTXTime::DOS2Time(entry->Time(), &t);
    return DateText(t, false);
}

// Takes null as empty text and removes spaces only; leading spaces and other blanks stay.
std::string StripTrailing(const char *text)
{
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A position as four three-digit groups: 1,234,567 reads 000,001,234,567.
std::string SampleGroups(long long s)
{
    char text[64];
    // The top group is also cut to three digits, which keeps a non-negative position at the
    // fifteen characters of its column. From 10^12 upward only the low twelve digits show.
    std::snprintf(text, sizeof text, "%03d,%03d,%03d,%03d", int((s / 1000000000LL) % 1000), int((s / 1000000LL) % 1000),
                  int((s / 1000LL) % 1000), int(s % 1000));
    return text;
}

// A document being written: each Line is one write call, its "\n" written
// as CR LF; the code of the last write that failed is kept for the result.
class NotesWriter {
public:
    // Borrows the file; closing it is left to CloseNotes.
    explicit NotesWriter(FileBuffer *file) : file(file) {}
    // The attribute lets the compiler check arguments against the format. It counts the hidden
    // this as the first parameter, so the format is number 2.
    bool Line(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kLineSize];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // A negative count means the text could not be formatted; it becomes a write of no bytes.
        if (n < 0)
            n = 0;
        // vsnprintf returns the length the whole text would need, which can exceed the buffer.
        // Capping n at 1022 keeps it within the stored text and leaves room for the byte that the
        // CR LF step adds.
        if (size_t(n) >= sizeof line - 1)
            n = int(sizeof line) - 2;
        // Lines end in CR LF, as the workstations that read the documents expect.
        if (n > 0 && line[n - 1] == '\n' && (n == 1 || line[n - 2] != '\r')) {
            // "abc\n" comes in with n = 4 and leaves as abc, CR, LF with n = 5. The LF overwrites
            // the terminator, which does no harm because Write goes by length. The n == 1 test
            // keeps a lone "\n" from reading before the buffer.
            line[n - 1] = '\r';
            line[n++] = '\n';
        }
        int done = 0;
        err::Code rc = file->Write(line, n, &done);
        // A write that reports success but stores fewer bytes is taken as a full disk.
        if (rc == err::NoError && done != n)
            rc = err::DiskFull;
        // A later success does not clear the code, so callers may ignore the result of Line and
        // the document still fails in CloseNotes. Loops use the result only to stop early.
        if (rc != err::NoError)
            lastFailure = rc;
        return rc == err::NoError;
    }
    err::Code LastFailure() const { return lastFailure; }

private:
    FileBuffer *file;
    err::Code lastFailure = err::NoError;
};

// The volume of a document's path and the file opened on it, with the
// messages and codes both writers share.
err::Code OpenNotes(const char *path, bool openFlag, FileVolume **volume, FileBuffer **file)
{
    const char *rest = nullptr;
    *volume = theFileSystem && path ? theFileSystem->GetVolume(path, &rest, true) : nullptr;
    // A missing file system, a null path and a path with no volume all end here with the same
    // code.
    if (!*volume) {
        RTXDebug::Printf("Can't open notes file: %s Err %d [%s]\n", path ? path : "", int(err::NoVolume),
                         ErrorText(err::NoVolume));
        return err::NoVolume;
    }
    err::Code rc = (*volume)->FileOpen(file, rest, 1, true, openFlag);
    // An open that reports success without giving a file is turned into a failure, so NoError
    // always comes with a usable file. The caller must then finish with CloseNotes.
    if (rc != err::NoError || !*file) {
        if (rc == err::NoError)
            rc = err::Failed;
        RTXDebug::Printf("Can't open notes file: %c:%s Err %d [%s]\n", (*volume)->DriveLetter(), rest, int(rc),
                         ErrorText(rc));
        return rc;
    }
    // A document written over an older one ends where the new one ends.
    (*file)->TruncateFlag(1);
    return err::NoError;
}

err::Code CloseNotes(FileVolume *volume, FileBuffer *file, const NotesWriter &writer)
{
    // The file is closed even after failed writes. A write failure is reported ahead of the
    // close's own code, because it came first.
    err::Code closed = volume->FileClose(file);
    return writer.LastFailure() != err::NoError ? writer.LastFailure() : closed;
}

// The audio files of the disk document, shown as runs of consecutive
// numbers with one extension.
class AudioRun {
public:
    // Holds back one run, so the owner must call Flush before writing any other line and once at
    // the end; nothing is written on destruction.
    explicit AudioRun(NotesWriter &writer) : writer(writer) {}
    // Takes a numbered audio file into the pending run or starts a new one.
    void Add(unsigned long number, const std::string &extension)
    {
        // Files 1, 2, 3 and 5 with extension .SND give "00000001 - 00000003.SND" and then
        // "00000005.SND". Runs follow the order of the calls: a number that comes out of order, or
        // a new extension, starts another run.
        if (pending && number == last + 1 && extension == ext) {
            last = number;
            return;
        }
        Flush();
        pending = true;
        first = last = number;
        ext = extension;
    }
    void Flush()
    {
        // With nothing pending this writes nothing, so callers need not check first.
        if (!pending)
            return;
        pending = false;
        if (first == last)
            writer.Line("     %08lx%s\n", first, ext.c_str());
        else
            writer.Line("     %08lx - %08lx%s\n", first, last, ext.c_str());
    }

private:
    NotesWriter &writer;
    bool pending = false;
    unsigned long first = 0, last = 0;
    std::string ext;
};

// The number and extension of a file in the audio folder whose name (before
// its extension) is a hexadecimal number; false for any other file. The
// whole name must be digits: "0000000G.SND" is not file 0.
bool NumberedAudioFile(const char *path, unsigned long *number, std::string *extension)
{
    const char *at = std::strstr(path, kAudioFolder);
    if (!at)
        return false;
    const char *name = at + std::strlen(kAudioFolder);
    // A further slash means the file lies in a subfolder, which is not counted as numbered audio.
    if (std::strchr(name, '/'))
        return false;
    const char *dot = std::strrchr(name, '.');
    const size_t digits = dot ? size_t(dot - name) : std::strlen(name);
    // For "/AUDIO/0000001F.SND" the dot is at 8 and strspn also stops at 8, so the number is 31
    // and the extension ".SND". Splitting at the last dot makes "1.2.SND" fail, with 3 against 1.
    // At most eight digits fit the printed width.
    if (digits == 0 || digits > 8 || std::strspn(name, "0123456789abcdefABCDEF") != digits)
        return false;
    *number = std::strtoul(std::string(name, digits).c_str(), nullptr, 16);
    *extension = dot ? dot : "";
    return true;
}

// The song a document shows: the given one, else an empty song made for it.
::Song &SongOrBlank(::Song *given, std::unique_ptr<::Song> *blank)
{
    // A made song belongs to blank, so the caller's pointer must outlive the reference; a given
    // song stays the caller's.
    if (given)
        return *given;
    *blank = std::make_unique<::Song>(SampleNumber(0), 0, "");
    return **blank;
}

}  // namespace

// ---- names and header lines ---------------------------------------------------

void Controller::ProjNotesName(char *buf, size_t size, int project, ::Song *notesSong)
{
    char base[Project::kNameSize] = "";
    // The project's entry has first claim on the name, even when it is empty; the song's name is
    // used only without an entry.
    const Project *entry = system ? system->Projects()->GetProject(project) : nullptr;
    const char *name = entry ? entry->Name() : (notesSong ? notesSong->Name() : "");
    std::snprintf(base, sizeof base, "%.16s", name ? name : "");
    // Trailing spaces go before invalid characters are replaced, so padding cannot turn into
    // underscores. The empty test comes last, so a name of spaces alone becomes UNTITLED.
    std::string stripped = StripTrailing(base);
    std::snprintf(base, sizeof base, "%s", stripped.c_str());
    if (base[0])
        FileSystem::ReplaceInvalidChars(base, int(std::strlen(base)), '_');
    if (!base[0])
        std::snprintf(base, sizeof base, "UNTITLED");
    const int first = 1;
    const int rate = notesSong ? int(notesSong->SampleRate()) : 0;
    const int last = first + NumLogicalTracks(rate) - 1;
    // Named "Demo", with 24 tracks and project 7, this gives "Demo_01-24_P007". The second
    // underscore is dropped once the last track has three digits. The result is cut to size if it
    // does not fit.
    std::snprintf(buf, size, "%s%s%02d-%02d%sP%03d", base, first < 100 ? "_" : "", first, last, last < 100 ? "_" : "",
                  project);
}

namespace {

// The values both the document and the header list show.
struct NotesFields {
    // Ready-made text, so that the document and the header list only add their own labels and
    // units.
    std::string today, projectName, startTime, date, rate, smpte, offset, variSpeed;
    int bitDepth = 16;
};

}  // namespace

// Both callers hold the file system's semaphore while this runs. Without a counter the start time
// and offset stay empty.
static NotesFields GatherNotesFields(const Controller &c, int project, const ::Song &song)
{
    NotesFields f;
    f.today = Today(false);
    const Project *entry = c.System() ? c.System()->Projects()->GetProject(project) : nullptr;
    char name[64];
    // An undefined slot shows as UNUSED and a defined one without a name as UNTITLED, both padded
    // to 16 characters.
    if (!entry || !entry->IsDefined())
        std::snprintf(name, sizeof name, "%-16s", "UNUSED");
    else
        std::snprintf(name, sizeof name, "%-16s", entry->IsNamed() ? entry->Name() : "UNTITLED");
    f.projectName = name;
    char text[SampleCounter::kTextSize * 2] = "";
    if (SampleCounter *counter = c.Counter()) {
        counter->Format(text, (long long)song.StartTime().Unbias(), 0, 0);
        f.startTime = text;
        // Cleared so that the start time cannot show up as the offset if Format stores nothing.
        text[0] = '\0';
        counter->Format(text, (long long)song.SyncOffset(), 0, 0);
        f.offset = text;
    }
    f.date = ProjectDate(entry);
    f.bitDepth = BitDepth(song.AudioFormat());
    f.rate = RateWord(song.SampleRate());
    f.smpte = SmpteWord(song.SmpteRate());
    if (song.VariSpeedFactor() == 0) {
        f.variSpeed = "Vari-Speed: Normal";
    } else {
        // The factor counts hundredths of a percent: 250 prints as "2.50%".
        std::snprintf(text, sizeof text, "Vari-Speed: %.2f%%", double(float(song.VariSpeedFactor()) / 100));
        f.variSpeed = text;
    }
    return f;
}

int Controller::GetProjNotesHeader(int project, ::Song *notesSong, char *out)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    std::unique_ptr<::Song> blank;
    const NotesFields f = GatherNotesFields(*this, project, SongOrBlank(notesSong, &blank));
    // The array size is fixed by the constant: more entries than that do not compile, and fewer
    // leave empty lines at the end. The order here is the order in which the lines are sent.
    const std::string lines[kNotesHeaderLines] = {
        "Recording Map",
        "Date Created: " + f.today,
        [&] {
            char t[32];
            std::snprintf(t, sizeof t, "Project Number: %3d", project);
            return std::string(t);
        }(),
        "Project Name (Song Title): " + f.projectName,
        "Start Time: " + f.startTime,
        "Last Recording/Edit Date: " + f.date,
        "Bit Depth: " + std::to_string(f.bitDepth),
        "Sample Rate: " + f.rate + " Khz",
        "SMPTE Rate: " + f.smpte,
        "SMPTE Offset: " + f.offset,
        f.variSpeed,
    };
    // Lines are packed one after another, each with its own terminator. "Recording Map" fills
    // bytes 0 to 12, its zero is byte 13 and the next line starts at 14. Readers step through by
    // string length, using the returned count.
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t n = std::min(line.size(), kNotesHeaderBytes - at - 1);
        std::memcpy(out + at, line.data(), n);
        out[at + n] = '\0';
        at += n + 1;
    }
    return kNotesHeaderLines;
}

// ---- the project document ---------------------------------------------------------

namespace {

void WriteSoftwareVersion(NotesWriter &w)
{
    // For major 3 and minor 7 the short form ends in " 3.07". The long form adds the build number,
    // so build 12 gives "3.07.12d" followed by three spaces.
    if (MORVA_buildType == 5 && MORVA_buildVer == 0)
        w.Line("Software Version: %2d.%02d\n", int(MORVA_majorVer), int(MORVA_minorVer));
    else
        w.Line("Software Version: %d.%02d.%02d%c%s\n", int(MORVA_majorVer), int(MORVA_minorVer), int(MORVA_buildVer),
               'd', "   ");
}

void WriteGeneralNotes(NotesWriter &w, const ::Song &song)
{
    w.Line("\n");
    w.Line("General Project Notes\n");
    w.Line("---------------------\n");
    int lines = 0;
    for (int i = 0; i < kNoteLines; ++i)
        if (song.ProjNotes(i)[0])
            lines = i + 1;
    for (int i = 0; i < lines; ++i)
        w.Line("%s\n", song.ProjNotes(i));
}

}  // namespace

static void WriteTrackLines(const Controller &c, NotesWriter &w, const ::Song &song)
{
    w.Line("\n");
    w.Line(" #  Track Name        Notes\n");
    w.Line("--  ----------        -----\n");
    const LogicalChannelMask valid = c.ValidAudioTracks();
    // Tracks outside the valid mask are skipped, so numbers can have gaps; the printed number is
    // the index plus one. The first failed write ends the list.
    for (int track = 0; track < kTracks; ++track)
        if (valid.Track(track) && !w.Line("%2d  %-16s  %s\n", track + 1, song.TrackName(track), song.TrackNotes(track)))
            break;
}

static void WritePointLines(const Controller &c, NotesWriter &w, ::Song &song)
{
    w.Line("\n");
    w.Line(" #   Locate Name    SMPTE Time     Sample Number\n");
    w.Line("---  -----------  --------------  ---------------\n");
    SampleCounter *counter = c.Counter();
    for (int i = 0; i < song.NumPoints(); ++i) {
        const LocatePoint *point = song.SortedPoint(i);
        if (!point)
            continue;
        // Three spaces keep the columns aligned for a point that has no number to show.
        char number[8] = "   ";
        if (::Song::IsNameablePoint(point->ID(), point->Type()))
            std::snprintf(number, sizeof number, "%03d", point->ID());
        // A reserved point takes its name from its ID, whatever name is stored in the point
        // itself.
        const std::string name = StripTrailing(
            ::Song::IsReservedName(point->ID(), point->Type()) ? ::Song::ReservedName(point->ID()) : point->Name());
        // The bias is removed once and the result serves both columns, so the time and the sample
        // number describe the same position.
        const long long at = (long long)point->SongOffset().Unbias();
        char time[SampleCounter::kTextSize * 2] = "";
        if (counter)
            counter->Format(time, at, 0, 0);
        if (!w.Line("%s  %-11s  %s  %s\n", number, name.c_str(), time, SampleGroups(at).c_str()))
            break;
    }
}

err::Code Controller::DoMakeProjNotesDoc(const char *path, int project, ::Song *notesSong, bool openFlag)
{
    // Held until return, so the gathering of fields, the writing and the close all happen under
    // one hold.
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    FileVolume *volume = nullptr;
    FileBuffer *file = nullptr;
    if (err::Code rc = OpenNotes(path, openFlag, &volume, &file))
        return rc;
    // Must stay in scope until the last use of song, which may refer to what it owns.
    std::unique_ptr<::Song> blank;
    ::Song &song = SongOrBlank(notesSong, &blank);
    const NotesFields f = GatherNotesFields(*this, project, song);
    NotesWriter w(file);
    w.Line("Project Notes\n");
    w.Line("Date Created: %s\n", f.today.c_str());
    w.Line("%s", kMakerLine);
    w.Line("%s\n", FileSystem::WebServiceAddress());
    WriteSoftwareVersion(w);
    w.Line("\n");
    w.Line("Project Number: %3d\n", project);
    w.Line("Project Name (Song Title): %s\n", f.projectName.c_str());
    w.Line("Start Time: %s\n", f.startTime.c_str());
    w.Line("Last Recording/Edit Date: %s\n", f.date.c_str());
    w.Line("Bit Depth: %d\n", f.bitDepth);
    w.Line("Sample Rate: %s kHz\n", f.rate.c_str());
    w.Line("SMPTE Rate: %s fps\n", f.smpte.c_str());
    w.Line("SMPTE Offset: %s\n", f.offset.c_str());
    w.Line("%s\n", f.variSpeed.c_str());
    // The tempo is kept in beats per ten minutes, so 1205 prints as 120.5 BPM.
    if (song.DisplayMode() == 1)
        w.Line("MIDI Tempo: %.1f BPM   %d / %d\n", double(float(song.BeatsPerTenMinutes()) / 10), song.BeatsPerBar(),
               song.BeatsPerWholeNote());
    WriteGeneralNotes(w, song);
    WriteTrackLines(*this, w, song);
    WritePointLines(*this, w, song);
    const err::Code result = CloseNotes(volume, file, w);
    RTXDebug::Printf("MakeProjNotesDoc %s rc %d\n", path, int(result));
    return result;
}

// ---- the disk document --------------------------------------------------------------

static void WriteProjectList(NotesWriter &w, ::System *record)
{
    w.Line("\n");
    w.Line("Projects\n");
    w.Line("--------\n");
    w.Line("  #  Name              Last Recording/Edit Date\n");
    w.Line("---  ----------------  ------------------------\n");
    // With no system record the headings are still written, over an empty list.
    for (int n = Controller::kFirstProject; record && n <= Controller::kLastProject; ++n) {
        const Project *entry = record->Projects()->GetProject(n);
        if (!entry || !entry->IsDefined())
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "%-16s", entry->IsNamed() ? entry->Name() : "UNTITLED");
        if (!w.Line("%3d  %s  %s\n", n, name, ProjectDate(entry).c_str()))
            break;
    }
}

static void WriteFileList(NotesWriter &w, FileVolume *save)
{
    w.Line("\n");
    w.Line("Files\n");
    w.Line("-----\n");
    // The list and its iterator belong to the volume, so old entries are cleared before loading,
    // and the loaded ones are released once the walk is over.
    save->ClearFileListEntries();
    save->LoadFileListEntries("*.*", 1, 0);
    save->SetFileListIter();
    AudioRun run(w);
    for (CFileManagementData *e = save->GetCurrentFileListEntry(); e; e = save->GetNextFileListEntry()) {
        unsigned long number = 0;
        std::string extension;
        if (e->IsDirectory()) {
            // The pending run is written before any other line, so that the document keeps the
            // order of the list.
            run.Flush();
            w.Line("%s/\n", e->SrcPath());
        } else if (NumberedAudioFile(e->SrcPath(), &number, &extension)) {
            run.Add(number, extension);
        } else {
            run.Flush();
            w.Line("%s\n", e->SrcPath());
        }
    }
    // A run that reaches the end of the list has no following entry to push it out.
    run.Flush();
    save->ClearFileListEntries();
}

// Uses theFileSystem without a test, which holds because OpenNotes has succeeded before this is
// called.
static void WriteCapacityLine(NotesWriter &w, FileVolume *save)
{
    char vendor[16] = "", product[24] = "", revision[16] = "", serial[48] = "", name[32] = "";
    const bool device =
        theFileSystem->GetDeviceInfo(save->VolumeID(), vendor, product, revision, serial, name) == err::NoError;
    if (device)
        w.Line("%s %s Rev %s   Serial # %s\n", vendor, product, revision, serial);
    else
        name[0] = '\0';
    const char drive[] = {save->DriveLetter(), ':', '\0'};
    // Only capacity and free space are asked for; the used figure is their difference, so the
    // three agree with each other.
    const long long capacity = theFileSystem->Capacity(drive), free = theFileSystem->FreeBytes(drive);
    char total[16], used[16], left[16];
    FileSystem::SizeString(total, capacity);
    FileSystem::SizeString(used, capacity - free);
    FileSystem::SizeString(left, free);
    // The name is padded or cut to exactly 11 characters. A cluster of 32768 bytes prints as 32K.
    w.Line("%-11.11s (%dK clusters) %s capacity - %s used = %s available\n", name, int(save->BytesPerCluster() / 1024),
           total, used, left);
}

err::Code Controller::DoMakeDiskNotesDoc(const char *path, bool openFlag)
{
    LogCall("MakeDiskNotesDoc", {uintptr_t(path)});
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    // The disk described is the save volume, while path may lead to another one. It is checked
    // before OpenNotes, so no document is opened when there is no disk to describe.
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!save)
        return err::NoVolume;
    FileVolume *volume = nullptr;
    FileBuffer *file = nullptr;
    if (err::Code rc = OpenNotes(path, openFlag, &volume, &file))
        return rc;
    NotesWriter w(file);
    w.Line("DRIVE ID %c:  Disk Map Created: %s\n", save->DriveLetter(), Today(true).c_str());
    w.Line("\n");
    WriteCapacityLine(w, save);
    WriteProjectList(w, system);
    WriteFileList(w, save);
    const err::Code result = CloseNotes(volume, file, w);
    RTXDebug::Printf("MakeDiskNotesDoc %s rc %d\n", path, int(result));
    return result;
}

// ---- every project, and the note edits ------------------------------------------------

err::Code Controller::DoMakeAllProjNotesDocs(LongOpBlock *progress)
{
    LogCall("MakeAllProjNotesDocs", {uintptr_t(progress)});
    (void)DoStop(0);  // the documents are written wherever the transport stopped
    // Taken before the file system's semaphore, which DoMakeProjNotesDoc takes inside the loop;
    // keep that order in new code. It also keeps the temporary song from changing hands between
    // loading and writing.
    RTXSemaphoreBlock hold(Grafix::SongSem());
    RTXDebug::Printf("Saving Project Notes...\n");
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    // A save volume can only have come from theRI8, so passing this test also covers the uses of
    // theRI8 after the loop.
    if (!save || !theFileSystem || !system)
        return err::NoVolume;
    theFileSystem->ResetUserPath(save->VolumeID(), kProjectInfoFolder, 2);
    err::Code status = err::NoError;
    // The first failure ends the loop and becomes the result, but the steps after the loop still
    // run. Undefined slots are passed over and do not count as failures.
    for (int n = kFirstProject; n <= kLastProject && status == err::NoError; ++n) {
        const Project *entry = system->Projects()->GetProject(n);
        if (!entry || !entry->IsDefined())
            continue;
        if (progress)
            progress->Printf(" SAVE NOTES %03d ", n);
        status = LoadProject(n, 0, nullptr, 1, 0);
        if (status != err::NoError) {
            RTXDebug::Printf("Can't load project %d Err %d [%s]\n", n, int(status), ErrorText(status));
            break;
        }
        char name[64], path[1024];
        ProjNotesName(name, sizeof name, n, TempSong());
        ProjNotesFileName(name);
        // For drive E this gives "E:\USER/Project Info Files/", then the name and ".TXT".
        std::snprintf(path, sizeof path, "%c:%s/%s/%s%s", save->DriveLetter(), kUserFolder, kProjectInfoFolder, name,
                      ".TXT");
        if (theFileSystem->IsFile(path, 0))
            (void)theFileSystem->RemoveFile(path);  // a file that stays shows in the document's own failure
        ProjNotesFormat(0);
        status = DoMakeProjNotesDoc(path, n, TempSong(), false);
        // Done even when the document failed, since the status is looked at only when the loop
        // comes round, so this project's notes are not left in the temporary song.
        NewTempSong();
    }
    theRI8->SetFileParameters(0, 0);
    (void)theRI8->UpdateVolumes();  // a failed write shows in the volume's next check
    return status;
}

::Song *Controller::NotesSong(int project)
{
    // StoreNote already holds this semaphore when it calls here, so it must be one that its holder
    // can take again. The hold ends on return; a caller that goes on using the song needs its own.
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // The current project counts only once it is loaded. Otherwise it is read from disk into the
    // temporary song like the rest, and a failed load gives null.
    if (project == Prefs()->CurProject() && ProjectLoaded())
        return Song();
    return LoadProject(project, 0, nullptr, 1, 0) == err::NoError ? TempSong() : nullptr;
}

// A note edit on the current project marks it dirty; one on another project
// is saved into that project's file at once, so that it is not lost with the
// temporary song and the current project's dirty mark stays as it was.
static err::Code StoreNote(Controller &c, int project, const std::function<void(::Song &)> &edit)
{
    // Covers finding, editing and saving, so that no other load can replace the temporary song in
    // between.
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ::Song *target = c.NotesSong(project);
    if (!target)
        return err::ProjectLoadError;
    edit(*target);
    // Comparing pointers tells whether NotesSong gave the live song or the temporary one.
    if (target == c.Song()) {
        (void)c.DoDirtyState(Controller::kDirtyProject);
        return err::NoError;
    }
    return c.SaveProject(project, 0, 0);
}

err::Code Controller::DoProjNote(int project, int line, const char *text)
{
    // Null text clears the line. The lambda captures by reference, which holds because StoreNote
    // runs it before returning.
    return StoreNote(*this, project, [&](::Song &s) { s.ProjNotes(line, text ? text : ""); });
}

err::Code Controller::DoTrackNote(int project, int track, const char *text)
{
    return StoreNote(*this, project, [&](::Song &s) { s.TrackNotes(track, text ? text : ""); });
}
