// The project and disk notes documents on a native volume mounted through
// the engine: the documents are read back with mtype, folders listed with
// mdir, the disk's figures compared with what minfo and mdir report, and the
// note edits read back through the project's own file.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"

namespace statefilestest {
namespace {

// The project most tests write and read back. Expected texts spell the number out, as in "Project
// Number:   7" and "MYSONG_01-48_P007", so another value here means changing those literals too.
constexpr int kProject = 7;

// The engine with the audio tracks of a card installed.
class AudioTracksEngine : public nativeengine::TestEngine {
public:
    // Marks tracks 0 to count - 1 as installed, so 24 gives tracks 0 to 23. The mask is completed
    // locally and stored once, replacing whatever set was there before.
    void AudioTracks(int count)
    {
        PhysicalChannelMask mask;
        for (int t = 0; t < count; ++t)
            mask.SetTrack(t);
        installedAudioTracks.Store(mask);
    }
};

class ProjectNotesTest : public StateFilesTest {
protected:
    // Tests that need installed tracks cast the engine to AudioTracksEngine, which is valid
    // because this override supplies that type.
    std::unique_ptr<nativeengine::TestEngine> MakeEngine() override { return std::make_unique<AudioTracksEngine>(); }
    void SetUp() override
    {
        StateFilesTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this test the
        // lines below would go on with an engine or volume that may not have been set up.
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(24);
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        (void)vol->CreateDir("\\USER", 2, false);  // the mount may have made it
        // Path() builds engine paths from this letter, so it is taken from the mounted volume
        // before a test body runs.
        letter = vol->DriveLetter();
    }
    void TearDown() override
    {
        // Undoes Grafix::Create from SetUp, in reverse order: the graphics go before the base
        // class tears its own part down.
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    // A directory entry for project n, named (or not), dated 5 March 2004.
    void Define(int n, const char *name)
    {
        // Changes the directory entry in place and writes no project file. A test can therefore
        // define a project that the directory knows but that cannot be loaded.
        Project *entry = system.Projects()->GetProject(n);
        entry->Name(name);
        tm t{};
        // tm counts years from 1900 and months from 0, so 104 and 2 mean March 2004. The documents
        // show this entry as "Mar-05-2004".
        t.tm_year = 104;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 10;
        entry->Time(RTXTime::GetDOSDateTime(&t));
    }
    // Project n saved from the temporary song, with the directory entry.
    void Save(int n, const char *name, const char *note)
    {
        Define(n, name);
        controller.NewTempSong();
        controller.TempSong()->Name(name);
        controller.TempSong()->ProjNotes(0, note);
        // A failure here returns from Save alone; the calling test carries on with its next
        // statement.
        ASSERT_EQ(controller.SaveProject(n, 0, 0), err::NoError);
    }
    // The engine wants a drive letter, for example "C:\USER/NOTES.TXT", while Type() is given the
    // same file as "USER/NOTES.TXT", without letter or leading separator.
    std::string Path(const std::string &inVolume) { return std::string(1, letter) + ":" + inVolume; }
    // The project document of the live song, read back by mtype, in lines
    // (CR LF checked and cut).
    std::vector<std::string> Document(int project = kProject)
    {
        // Each call writes to the same file name, so text left over from an earlier, longer
        // document would show up in the lines returned. EXPECT is used because ASSERT cannot
        // return from a function with a result.
        EXPECT_EQ(controller.DoMakeProjNotesDoc(Path("\\USER/NOTES.TXT").c_str(), project, controller.Song(), false),
                  err::NoError);
        return Lines(Type("USER/NOTES.TXT"));
    }
    // Splits at each CR LF and keeps empty lines: "a\r\n\r\nb\r\n" gives "a", "" and "b", with no
    // extra empty line at the end. A tail without CR LF fails the test and is left out of the
    // result.
    static std::vector<std::string> Lines(const std::string &text)
    {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(at);
            if (end == std::string::npos)
                break;
            lines.push_back(text.substr(at, end - at));
            // Steps over both characters of the line end; a step of one would leave the LF at the
            // head of the next line.
            at = end + 2;
        }
        return lines;
    }
    static bool Has(const std::vector<std::string> &lines, const std::string &line)
    {
        // Compares whole lines, so the blanks that pad a column have to be in the wanted text as
        // well.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines between a heading and the next empty line.
    static std::vector<std::string> Section(const std::vector<std::string> &lines, const std::string &heading)
    {
        // Takes the first line equal to the heading. The result is empty when the heading is
        // missing, and also when an empty line follows it directly, so a block that may begin with
        // empty lines has to be read another way.
        auto at = std::find(lines.begin(), lines.end(), heading);
        std::vector<std::string> out;
        if (at == lines.end())
            return out;
        for (++at; at != lines.end() && !at->empty(); ++at)
            out.push_back(*at);
        return out;
    }
    // Formats a sample position with the controller's own counter, so the expected times follow
    // its current display mode instead of a fixed text.
    std::string CounterText(long long s)
    {
        // A controller without its display counters shows no times.
        char text[64] = "";
        if (SampleCounter *counter = controller.Counter())
            counter->Format(text, s, 0, 0);
        return text;
    }

    char letter = 'C';
};

// The tracks in the name are the logical tracks at the song's rate: a card
// that takes two channels a track above 48 kHz halves them.
TEST_F(ProjectNotesTest, NotesNamesFollowTheProjectNameAndTrackCount)
{
    // The card is a local object behind a global pointer, so the pointer has to be reset before
    // this function ends. The loop uses EXPECT, not ASSERT, so that a failed case still reaches
    // that reset.
    enginetest::SettingsAudio card;
    theAudio = &card;
    struct Case {
        const char *name;
        int project;
        long rate;
        const char *want;
    };
    // At 48000 the range is 01-48, at 96000 01-24 and at 192000 01-12. The names cover an empty
    // one, characters replaced by underscores, a cut after 16 characters ("A VERY LONG SONG") and
    // trailing blanks dropped.
    const Case cases[] = {
        {"MYSONG", 7, 96000, "MYSONG_01-24_P007"},
        {"", 12, 96000, "UNTITLED_01-24_P012"},
        {"A/B*C?", 3, 48000, "A_B_C_01-48_P003"},
        {"A VERY LONG SONG NAME", 999, 48000, "A VERY LONG SONG_01-48_P999"},
        {"TRAILING   ", 1, 192000, "TRAILING_01-12_P001"},
    };
    for (const Case &c : cases) {
        Define(c.project, c.name);
        // The rate must be on the song before the name is asked for, since the track range is
        // worked out from it.
        controller.Song()->SampleRate(c.rate);
        char name[64];
        controller.ProjNotesName(name, sizeof name, c.project, controller.Song());
        EXPECT_STREQ(name, c.want) << c.name;
    }
    theAudio = nullptr;
}

TEST_F(ProjectNotesTest, TheDocumentHoldsSettingsNotesTracksAndPoints)
{
    Define(kProject, "MYSONG");
    static_cast<AudioTracksEngine &>(*engine).AudioTracks(24);
    ::Song &song = *controller.Song();
    song.SampleRate(48000);
    // These settings are codes, not values: SMPTE rate 1 is expected as "25 fps", and audio format
    // 2 further down as 24 bits.
    song.SmpteRate(1);
    song.DisplayMode(0);
    song.AudioFormat(2);
    // Filling the fifth line alone shows that empty lines before a used one are kept, so a note
    // stays at its position.
    song.ProjNotes(4, "fifth line only");
    // Tracks count from 0 in the song and from 1 in the document: track 0 is expected as " 1" and
    // track 23 as "24".
    song.TrackName(0, "KICK");
    song.TrackNotes(0, "close mic");
    song.TrackName(23, "ROOM");
    // The points go in latest first, so the order checked below has to come from sorting. Their
    // numbers 1, -1 and 0 cover the three forms of the first column: "001", blanks with a reserved
    // name, and blanks with the point's own name.
    song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(1234567), 1, "INTRO     ", 0));
    song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(96000), -1, "", 0));
    song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(48000), 0, "ANON", 1));
    const std::vector<std::string> lines = Document();
    // Guards the fixed positions read below, which reach up to the sixteenth line.
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines[0], "Project Notes");
    // The creation date depends on the day of the run, so its form is checked and not its value.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Date Created: [A-Z][a-z]{2}-[0-9]{2}-[0-9]{4}"))) << lines[1];
    EXPECT_EQ(lines[2], "MORVA");
    EXPECT_EQ(lines[3], FileSystem::WebServiceAddress());
    EXPECT_EQ(lines[4].rfind("Software Version: ", 0), 0u);
    const std::vector<std::string> settings(lines.begin() + 5, lines.begin() + 16);
    const std::vector<std::string> want = {
        "",
        "Project Number:   7",
        "Project Name (Song Title): MYSONG          ",
        "Start Time: " + CounterText((long long)song.StartTime().Unbias()),
        "Last Recording/Edit Date: Mar-05-2004",
        "Bit Depth: 24",
        "Sample Rate: 48 kHz",
        "SMPTE Rate: 25 fps",
        "SMPTE Offset: " + CounterText((long long)song.SyncOffset()),
        "Vari-Speed: Normal",
        "",
    };
    EXPECT_EQ(settings, want);
    // Section() would return nothing here because the first note line is empty, so the block is
    // taken by position: four empty notes, the fifth, a separating empty line and the track
    // heading.
    auto notes = std::find(lines.begin(), lines.end(), "---------------------");
    ASSERT_LT(notes + 8, lines.end());
    EXPECT_EQ(std::vector<std::string>(notes + 1, notes + 8),
              (std::vector<std::string>{"", "", "", "", "fifth line only", "", " #  Track Name        Notes"}));
    const std::vector<std::string> tracks = Section(lines, "--  ----------        -----");
    ASSERT_EQ(tracks.size(), 24u);
    EXPECT_EQ(tracks[0], " 1  KICK              close mic");
    // The first 20 characters are the two-digit number, two blanks and the name padded to 16. The
    // notes column after them is left unchecked.
    EXPECT_EQ(tracks[23].substr(0, 20), "24  ROOM            ");
    const std::vector<std::string> points = Section(lines, "---  -----------  --------------  ---------------");
    ASSERT_EQ(points.size(), 3u);
    // In time order: the unnamed point, the reserved one, the numbered one.
    EXPECT_EQ(points[0], "     ANON         " + CounterText(48000) + "  000,000,048,000");
    // The name column is 11 wide, followed by two blanks. The padding is computed from the
    // reserved name, which must therefore not be longer than 11 characters.
    EXPECT_EQ(points[1], "     " + std::string(::Song::ReservedName(-1)) +
                             std::string(11 - std::string(::Song::ReservedName(-1)).size(), ' ') + "  " +
                             CounterText(96000) + "  000,000,096,000");
    EXPECT_EQ(points[2], "001  INTRO        " + CounterText(1234567) + "  000,001,234,567");
    ExpectClean();
}

// One setting changed at a time; what the document shows for it.
TEST_F(ProjectNotesTest, SettingsLinesFollowTheSong)
{
    struct Case {
        const char *name;
        // Captureless lambdas convert to this plain function pointer; a lambda with a capture
        // would not compile here.
        void (*set)(::Song &);
        std::vector<std::string> present, absent;
    };
    // The cases share the live song, so what one sets stays for the next. The second case relies
    // on this: it turns off the bars display of the first and expects the tempo line to be gone. A
    // vari-speed factor is in hundredths of a percent, so 150 reads "1.50%".
    const Case cases[] = {
        {"bars and beats",
         [](::Song &s) {
             s.DisplayMode(1);
             // Beats in ten minutes are tenths of a beat per minute: 1205 is shown as 120.5 BPM.
             // The two settings after it give the "3 / 8".
             s.BeatsPerTenMinutes(1205);
             s.BeatsPerBar(3);
             s.BeatsPerWholeNote(8);
         },
         {"MIDI Tempo: 120.5 BPM   3 / 8"},
         {}},
        {"smpte display, written over a longer document", [](::Song &s) { s.DisplayMode(0); }, {}, {"MIDI Tempo"}},
        {"vari-speed off", [](::Song &s) { s.VariSpeedFactor(0); }, {"Vari-Speed: Normal"}, {}},
        {"vari-speed 150", [](::Song &s) { s.VariSpeedFactor(150); }, {"Vari-Speed: 1.50%"}, {"Vari-Speed: Normal"}},
        {"16 bits", [](::Song &s) { s.AudioFormat(0); }, {"Bit Depth: 16"}, {}},
        {"an odd rate", [](::Song &s) { s.SampleRate(22050); }, {"Sample Rate: unknown kHz"}, {}},
    };
    Define(kProject, "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back a known rate before each case, so that a case which changes it does not affect
        // a later one.
        controller.Song()->SampleRate(48000);
        c.set(*controller.Song());
        const std::vector<std::string> lines = Document();
        // The directory entry has an empty name, which is shown as UNTITLED padded to 16
        // characters.
        EXPECT_TRUE(Has(lines, "Project Name (Song Title): UNTITLED        "));
        for (const std::string &line : c.present)
            EXPECT_TRUE(Has(lines, line)) << line;
        // Absent entries are prefixes, unlike the present ones, so "MIDI Tempo" rules out a tempo
        // line with any figures. A match elsewhere than at the start of a line does not count.
        for (const std::string &prefix : c.absent)
            for (const std::string &line : lines)
                EXPECT_NE(line.rfind(prefix, 0), 0u) << line;
    }
    // All notes empty: the two headings, then the empty line before the tracks.
    const std::vector<std::string> lines = Document();
    auto at = std::find(lines.begin(), lines.end(), "General Project Notes");
    ASSERT_NE(at, lines.end());
    ASSERT_LT(at + 3, lines.end());
    EXPECT_EQ(at[1], "---------------------");
    EXPECT_EQ(at[2], "");
    // The track heading follows after a single empty line, so unused note lines at the end are not
    // written. With the fifth line in use, the four empty ones before it are.
    EXPECT_EQ(at[3], " #  Track Name        Notes");
}

TEST_F(ProjectNotesTest, HeaderListHoldsElevenLinesWithEveryRateWord)
{
    // The words are matched exactly, including "176.400" beside the shorter "88.2". A rate outside
    // the table, here 11025, reads "unknown".
    const std::pair<long, const char *> rates[] = {
        {32000, "32"},       {44056, "44.056"},   {44100, "44.1"},   {47952, "47.952"},
        {48000, "48"},       {64000, "64"},       {88112, "88.112"}, {88200, "88.2"},
        {95904, "95.904"},   {96000, "96"},       {128000, "128"},   {176224, "176.224"},
        {176400, "176.400"}, {191808, "191.808"}, {192000, "192"},   {11025, "unknown"},
    };
    // The position in this array is the rate code: 0 to 6 have names, and 7 stands for a code
    // without one.
    const char *smpte[] = {"24", "25", "29.97", "29.97 Drop", "30 Drop", "30", "23.976", "unknown"};
    Define(kProject, "MYSONG");
    ::Song song(SampleNumber(0), 0, "");
    auto header = [&] {
        char out[Controller::kNotesHeaderBytes];
        EXPECT_EQ(controller.GetProjNotesHeader(kProject, &song, out), 11);
        std::vector<std::string> lines;
        // The header is a run of zero-terminated strings laid end to end in one buffer, so each
        // step goes past the text and its terminator.
        for (const char *at = out; lines.size() < 11; at += std::strlen(at) + 1)
            lines.emplace_back(at);
        return lines;
    };
    for (const auto &[rate, word] : rates) {
        song.SampleRate(rate);
        // The header list writes "Khz" where the project document writes "kHz"; the two texts are
        // checked separately and are not interchangeable.
        EXPECT_EQ(header()[7], std::string("Sample Rate: ") + word + " Khz") << rate;
    }
    for (int code = 0; code < 8; ++code) {
        song.SmpteRate(code);
        EXPECT_EQ(header()[8], std::string("SMPTE Rate: ") + smpte[code]) << code;
    }
    const std::vector<std::string> lines = header();
    EXPECT_EQ(lines[0], "Recording Map");
    EXPECT_EQ(lines[2], "Project Number:   7");
    EXPECT_EQ(lines[3], "Project Name (Song Title): MYSONG          ");
    EXPECT_EQ(lines[5], "Last Recording/Edit Date: Mar-05-2004");
    EXPECT_EQ(lines[10], "Vari-Speed: Normal");
}

// The disk document: projects, then every file, numbered audio files as runs.
TEST_F(ProjectNotesTest, DiskDocumentListsProjectsAndAudioRuns)
{
    Define(3, "FIRST");
    Define(12, "");
    // The list is in name order: "00000002 OLD.SND" comes between the
    // second and the third numbered file and ends the run.
    for (const char *name : {"00000001.SND", "00000002.SND", "00000002 OLD.SND", "00000003.SND", "00000005.SND"}) {
        FileBuffer *file = nullptr;
        // Opening the file is enough to make it appear in the listing; nothing is written to it,
        // since the runs are formed from the names.
        ASSERT_EQ(vol->FileOpen(&file, (std::string("\\AUDIO\\") + name).c_str(), 1, true, false), 0) << name;
        ASSERT_EQ(vol->FileClose(file), 0);
    }
    // The audio folder is listed in the expert's view only.
    const int expert = MORVA_expertFlag;
    MORVA_expertFlag = 1;
    ASSERT_EQ(controller.DoMakeDiskNotesDoc(Path("\\USER/DISK.TXT").c_str(), false), err::NoError);
    MORVA_expertFlag = expert;
    const std::vector<std::string> lines = Lines(Type("USER/DISK.TXT"));
    ASSERT_GE(lines.size(), 12u);
    // Joined for the failure message. The bar at each line's end makes trailing blanks visible,
    // which matter in the padded columns.
    std::string all;
    for (const std::string &line : lines)
        all += line + "|\n";
    SCOPED_TRACE(all);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(std::string("DRIVE ID ") + letter +
                                              R"(:  Disk Map Created: [A-Z][a-z]{2}-\d\d-\d{4} \d\d:\d\d:\d\d)")))
        << lines[0];
    EXPECT_EQ(Section(lines, "---  ----------------  ------------------------"),
              (std::vector<std::string>{"  3  FIRST             Mar-05-2004", " 12  UNTITLED          Mar-05-2004"}));
    const std::vector<std::string> files = Section(lines, "-----");
    const std::string audio = std::string(1, letter) + ":/AUDIO";
    // Files 1 and 2 join into a run, the OLD file ends it, and 3 stands alone. File 5 stands alone
    // too because 4 is missing. Numbered files are shown indented without their folder, other
    // files with the full path.
    auto first = std::find(files.begin(), files.end(), "     00000001 - 00000002.SND");
    ASSERT_NE(first, files.end());
    ASSERT_LT(first + 3, files.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 4),
              (std::vector<std::string>{"     00000001 - 00000002.SND", audio + "/00000002 OLD.SND",
                                        "     00000003.SND", "     00000005.SND"}));
    // The folder has a line of its own, told apart from a file by the slash at its end.
    EXPECT_NE(std::find(files.begin(), files.end(), audio + "/"), files.end());
    // The capacity line against the figures of the peers: the data area of
    // minfo's boot sector, mdir's free bytes.
    Flush();
    int status = 0;
    // mdir reads the image from outside the engine, so the volume has to be flushed before this
    // call for the free figure to be current.
    const std::string dir = nativetest::Mtools("mdir", image, "::/", &status);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dir, m, std::regex(R"(([\d ]+) bytes free)"))) << dir;
    std::string digits = m[1];
    // The figure may be grouped with blanks, and stoll stops at the first one after a digit: "12
    // 345" would be read as 12.
    digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
    const long long freeBytes = std::stoll(digits);
    const std::string info = nativetest::Mtools("minfo", image, "::", &status);
    // Returns the first number the pattern captures. A missing field fails the test and yields 0,
    // which is why the cluster size is asserted before it is used as a divisor.
    auto field = [&](const char *pattern) {
        std::smatch f;
        EXPECT_TRUE(std::regex_search(info, f, std::regex(pattern))) << pattern << "\n" << info;
        return f.size() > 1 ? std::stoll(f[1]) : 0LL;
    };
    const long long perCluster = field(R"(cluster size: (\d+) sectors)"),
                    reserved = field(R"(reserved \(boot\) sectors: (\d+))"), fats = field(R"(fats: (\d+))"),
                    rootSlots = field(R"(root directory slots: (\d+))"), perFat = field(R"(sectors per fat: (\d+))"),
                    total = field(R"(big size: (\d+) sectors)");
    ASSERT_GT(perCluster, 0);
    // Takes the reserved sectors, the tables and the root directory (32 bytes a slot, 512 a
    // sector) off the total. With 65536 sectors, 1 reserved, 2 tables of 64, 512 slots and 4
    // sectors a cluster, 65375 remain, which is 16343 whole clusters or 33470464 bytes.
    const long long clusters = (total - reserved - fats * perFat - rootSlots * 32 / 512) / perCluster;
    const long long capacity = clusters * perCluster * 512;
    char size[16], left[16];
    FileSystem::SizeString(size, capacity);
    FileSystem::SizeString(left, freeBytes);
    // The line is checked from both ends because the used figure between them has two accepted
    // values. Sizes go through SizeString, so the comparison is between rounded texts, not bytes.
    const std::string head =
        std::string(11, ' ') + " (" + std::to_string(perCluster * 512 / 1024) + "K clusters) " + size + " capacity - ";
    const std::string tail = std::string(" used = ") + left + " available";
    ASSERT_TRUE(lines[3].starts_with(head)) << lines[3] << "\n" << head;
    ASSERT_TRUE(lines[3].ends_with(tail)) << lines[3] << "\n" << tail;
    // The used figure is the volume's capacity less the free bytes; the
    // volume counts the table's two reserved entries as clusters, so it
    // may show two clusters more than the boot sector's data area.
    char used[16], usedPlus[16];
    FileSystem::SizeString(used, capacity - freeBytes);
    FileSystem::SizeString(usedPlus, capacity + 2 * perCluster * 512 - freeBytes);
    // Cuts out the used figure by length, which works because both ends have just been asserted.
    const std::string middle = lines[3].substr(head.size(), lines[3].size() - head.size() - tail.size());
    EXPECT_TRUE(middle == used || middle == usedPlus) << lines[3];
    ExpectClean();
}

TEST_F(ProjectNotesTest, AllProjectsGetADocumentInAnEmptiedFolder)
{
    Save(3, "FIRST", "one");
    Save(7, "MYSONG", "seven");
    ASSERT_EQ(vol->CreateDir("\\USER\\Project Info Files", 2, true), 0);
    // A file that belongs to no project; the exact listing below shows that the folder was emptied
    // before the documents were written.
    ASSERT_EQ(vol->CreateFile("\\USER\\Project Info Files\\STALE.TXT", 0x20), 0);
    controller.ClearCalls();
    ASSERT_EQ(controller.DoMakeAllProjNotesDocs(nullptr), err::NoError);
    EXPECT_EQ(Listing("'USER/Project Info Files'"),
              (std::set<std::string>{"FIRST_01-48_P003.TXT", "MYSONG_01-48_P007.TXT"}));
    const std::vector<std::string> seven = Lines(Type("'USER/Project Info Files/MYSONG_01-48_P007.TXT'"));
    // Section() works here because the note is in the first line, directly under the heading.
    EXPECT_EQ(Section(seven, "---------------------"), std::vector<std::string>{"seven"});
    // After the loop the name of the last document written remains, without its extension.
    EXPECT_STREQ(controller.ProjNotesFileName(), "MYSONG_01-48_P007");

    // A defined project without its file ends the loop with its error.
    Define(5, "GONE");
    // The capture has to exist before the call whose message it is to hold.
    morva::test::LogCapture log;
    EXPECT_NE(controller.DoMakeAllProjNotesDocs(nullptr), err::NoError);
    EXPECT_TRUE(log.Count("Can't load project 5 Err ")) << log.Text();
    // Project 3 comes before the failing 5 and is written; 7 comes after it and is not reached.
    // Its document from the first run is gone, so the folder was emptied this time too.
    EXPECT_EQ(Listing("'USER/Project Info Files'"), std::set<std::string>{"FIRST_01-48_P003.TXT"});
    ExpectClean();
}

TEST_F(ProjectNotesTest, NoteEditsLandInTheirProject)
{
    Save(3, "OTHER", "old");
    Save(kProject, "MYSONG", "");
    controller.Prefs()->CurProject(kProject);
    // With 1 as the second argument the project is read back through Song(); the later load with 0
    // is read back through TempSong() and so leaves the live song out of it.
    ASSERT_EQ(controller.LoadProject(kProject, 1, nullptr, 1, 0), err::NoError);
    controller.MarkDirty(0);
    // Edits to the current project show at once in the live song and mark the project dirty, so
    // they still wait for a save.
    ASSERT_EQ(controller.DoProjNote(kProject, 1, "current line"), err::NoError);
    ASSERT_EQ(controller.DoTrackNote(kProject, 4, "current track"), err::NoError);
    EXPECT_STREQ(controller.Song()->ProjNotes(1), "current line");
    EXPECT_STREQ(controller.Song()->TrackNotes(4), "current track");
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtyProject, 0);

    // Another project: saved into its own file, the current one not marked.
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    // The bit has to be clear at this point, or the check after the next two edits would say
    // nothing about them.
    ASSERT_EQ(controller.DirtyMask() & Controller::kDirtyProject, 0);
    ASSERT_EQ(controller.DoProjNote(3, 2, "other line"), err::NoError);
    ASSERT_EQ(controller.DoTrackNote(3, 0, "other track"), err::NoError);
    EXPECT_EQ(controller.DirtyMask() & Controller::kDirtyProject, 0);
    EXPECT_STREQ(controller.Song()->ProjNotes(2), "");
    // Loads the project again, so the values below come from its file. "old" is still there beside
    // both edits, which shows that an edit keeps the rest of the project and that the second did
    // not undo the first.
    ASSERT_EQ(controller.LoadProject(3, 0, nullptr, 1, 0), err::NoError);
    EXPECT_STREQ(controller.TempSong()->ProjNotes(0), "old");
    EXPECT_STREQ(controller.TempSong()->ProjNotes(2), "other line");
    EXPECT_STREQ(controller.TempSong()->TrackNotes(0), "other track");

    // A project that does not load.
    EXPECT_EQ(controller.DoProjNote(44, 0, "x"), err::ProjectLoadError);
    ExpectClean();
}

}  // namespace
}  // namespace statefilestest
