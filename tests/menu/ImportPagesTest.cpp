// The sound-file import pages on a unit whose system volume is a host
// folder: WAV files made by sox (a sine, never silence) in a folder of it,
// the archiver's real import lists and file check, the keys through the
// dialog manager and the pages judged by the LCD, the page they open, the
// archiver's targets and the debug log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "audio/Audio.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/ImportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/TapeDialog.h"
#include "dialog/ValueField.h"
#include "file/CImportFileData.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/HostVolume.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/RTXSemaphore.h"
#include "support/Process.h"
#include "support/WaitUntil.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;

// A card that takes two channels per track above 48 kHz.
class DoubleRateAudio : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate > 48000 ? 2 : 1; }
};

// A save volume with a chosen free byte count.
class RoomVolume : public HostVolume {
public:
    RoomVolume() : HostVolume(15, 5) {}
    long long FreeBytes() override { return freeBytes; }
    long long Capacity() override { return 0; }
    long long freeBytes = 0;
};

class ImportPages : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        archiver = std::make_unique<Archiver>();
        engine->Mounted(0);
        P()->ShowBackupSize(0);
        P()->ImportDestination(0);
        SongFormat(48000, 0);
        fs::create_directories(Folder());
        archiver->Device(SystemID());
        TapeDialog::OnStep([this](const char *step) { steps.emplace_back(step); });
    }
    void TearDown() override
    {
        TapeDialog::OnStep(nullptr);
        CloseAll();
        FileSystem::MirrorActive(0);
        archiver.reset();
        SystemVolumeTest::TearDown();
    }
    ::Prefs *P() const { return controller->Prefs(); }
    int SystemID() const { return theFileSystem->GetSystemVolumeID(); }
    static std::string Folder() { return platform::MapPath("/boot/home/IMPORT"); }
    void SongFormat(long rate, int audioFormat)
    {
        controller->Song()->SampleRate(rate);
        controller->Song()->AudioFormat(audioFormat);
    }
    // A mono sine of a tenth of a second in the import folder.
    static void Wave(const std::string &name, int rate, int bits)
    {
        int status = 0;
        const std::string out = morva::test::Shell("sox -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                                                       " -c 1 -e signed-integer -t wavpcm '" + Folder() + "/" + name +
                                                       "' synth 0.1 sine 440 2>&1",
                                                   &status);
        ASSERT_EQ(status, 0) << out;
    }
    // The system volume's browser standing in the import folder.
    MorvaDirExplorer *Browse()
    {
        MorvaDirExplorer *explorer = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(explorer, nullptr);
        explorer->InitClear();
        EXPECT_EQ(explorer->InitExplorer("/boot/home/IMPORT", "/boot/home", theFileSystem->Volume(SystemID()), 1),
                  err::NoError);
        return explorer;
    }
    ImportFileStatusDialog *OpenList(int mode)
    {
        auto *page = new ImportFileStatusDialog(Browse(), 0, mode);
        Open(page);
        return page;
    }
    // A file queued straight onto the lists, as the archiver's own placing
    // would leave it (formats its file check does not take).
    void Queue(const char *name, int track, int rate, int bits, uint32_t bytes, int targetRate = 0, int targetBits = 0,
               int startTrack = -1)
    {
        char *copy = new char[std::strlen(name) + 1];
        std::strcpy(copy, name);
        const int start = startTrack < 0 ? track : startTrack;
        archiver->ImportFileList(track)->addToTail(
            new CImportFileData(copy, start, start, SampleNumber(0), SampleNumber(0), rate, bits,
                                targetRate ? targetRate : rate, targetBits ? targetBits : bits, bytes));
    }
    struct Answer {
        const char *line0;
        std::vector<unsigned> keys;
    };
    // `act` on a thread of its own, as the manager's task would run it;
    // each page whose line 0 is an answer's is answered once it shows.
    void Modal(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            act();
            done = true;
        });
        for (const Answer &a : answers) {
            const bool shown = morva::test::WaitUntil([&] { return done.load() || Line(0) == a.line0; });
            EXPECT_TRUE(shown && !done.load()) << "no " << a.line0 << "; shown " << Line(0) << "/" << Line(1);
            shownLine1.push_back(Line(1));
            for (unsigned key : a.keys) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
                manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
            }
        }
        if (!morva::test::WaitUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "a page left open: " << Line(0) << "/" << Line(1) << "\n" << log.Text();
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        }
        t.join();
        RunQueued();
    }
    void Key(unsigned key, const std::vector<Answer> &answers)
    {
        Modal([&] { Tap(key); }, answers);
    }
    std::string MessageOnTop() const
    {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : "";
    }
    bool Logged(const std::string &text) const { return log.Text().find(text) != std::string::npos; }
    void Choose(int index)
    {
        for (int i = 0; i < 4; ++i)
            Tap(kLeft);
        for (int i = 0; i < index; ++i)
            Tap(kRight);
    }

    std::unique_ptr<Archiver> archiver;
    std::vector<std::string> steps;
    std::vector<std::string> shownLine1;
};

// Each file's format over its path, the ends of the folder, and the
// refusals of a rate the import does not take and of a file that is no
// WAV file at all.
TEST_F(ImportPages, TheListShowsEachFilesFormatAndRefusesWhatItCannotImport)
{
    Wave("a441.wav", 44100, 16);
    Wave("b48.wav", 48000, 24);
    Wave("c2k.wav", 2000, 16);
    std::ofstream(Folder() + "/d.txt") << "notes, not audio\n";
    auto *list = OpenList(0);
    EXPECT_EQ(Line(0), "PCM441/16 TRK:");
    EXPECT_EQ(Line(1), "a441.wav");
    EXPECT_EQ(controller->EditFlag(), 1);
    Key(kUp, {{"TOP OF DIRECTORY", {kEnter}}});
    EXPECT_EQ(shownLine1.back(), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(Line(0), "PCM 48/24 TRK:");
    Tap(kDown);
    EXPECT_EQ(Line(0), "PCM  2/16 TRK:");
    Key(kPlus, {{"WAV HEADER ERROR", {kEnter}}});
    EXPECT_EQ(shownLine1.back(), "CANT IMPORT FILE");
    EXPECT_TRUE(Logged("Import: can't select c2k.wav : Bad sample rate ")) << log.Text();
    EXPECT_EQ(archiver->CountFiles(-1), 0);
    Tap(kDown);
    EXPECT_EQ(Line(0), "???FORMAT TRK:");
    EXPECT_EQ(Line(1), "d.txt");
    Key(kTrack1 + 2, {{"WAV HEADER ERROR", {kEnter}}});
    EXPECT_TRUE(Logged("Import: can't select d.txt : ")) << log.Text();
    EXPECT_EQ(archiver->CountFiles(-1), 0);
    Key(kDown, {{"END OF DIRECTORY", {kEnter}}});
    EXPECT_EQ(Line(1), "d.txt");
    // The wheel walks back without the end messages.
    list->Wheel(1, 0);
    EXPECT_EQ(Line(0), "PCM  2/16 TRK:");
}

// The keys that place files: a track key puts the file there, another
// moves it, the same takes it off; SPACE toggles; "+" and MARK IN take the
// first free track; "-" and MARK OUT take it off.
TEST_F(ImportPages, TrackKeysSpaceAndPlusPlaceAndRemoveTheShownFile)
{
    Wave("a441.wav", 44100, 16);
    OpenList(0);
    const struct {
        const char *what;
        unsigned key;
        std::string track;
    } steps[] = {
        {"track 5 queues it", kTrack1 + 4, "05"},
        {"track 7 moves it", kTrack1 + 6, "07"},
        {"track 7 again takes it off", kTrack1 + 6, ""},
        {"+ takes the first free track", kPlus, "01"},
        {"- takes it off", kMinus, ""},
        {"MARK IN queues it", kMarkIn, "01"},
        {"MARK OUT takes it off", kMarkOut, ""},
        {"SPACE queues it", kSpace, "01"},
        {"SPACE again takes it off", kSpace, ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        Tap(s.key);
        EXPECT_EQ(Line(0), "PCM441/16 TRK:" + s.track);
        int track = -1;
        EXPECT_EQ(archiver->LookupFile("a441.wav", &track, nullptr), s.track.empty() ? 0 : 1);
        if (!s.track.empty()) {
            EXPECT_EQ(track + 1, std::stoi(s.track));
        }
    }
    EXPECT_EQ(archiver->CountFiles(-1), 0);
}

// SPACE on a queued file takes it off and moves on to the next file whose
// name starts with a blank.
TEST_F(ImportPages, SpaceOnAQueuedFileJumpsToTheNextNameWithABlank)
{
    Wave("a441.wav", 44100, 16);
    Wave("b48.wav", 48000, 24);
    Wave(" blank.wav", 48000, 16);
    OpenList(0);
    for (int i = 0; i < 3 && Line(1) != "a441.wav"; ++i)
        Tap(kDown);
    ASSERT_EQ(Line(1), "a441.wav");
    Tap(kTrack1 + 1);
    EXPECT_EQ(Line(0), "PCM441/16 TRK:02");
    Tap(kSpace);
    EXPECT_EQ(archiver->CountFiles(-1), 0);
    EXPECT_EQ(Line(1), " blank.wav");
}

// Accepting with nothing queued queues the shown file on the first free
// track and asks its format; closing the chain empties every list.
TEST_F(ImportPages, AcceptQueuesTheShownFileAndClosingEmptiesTheLists)
{
    Wave("a441.wav", 44100, 16);
    OpenList(0);
    Tap(kEnter);
    int track = -1;
    EXPECT_EQ(archiver->LookupFile("a441.wav", &track, nullptr), 1);
    EXPECT_EQ(track, 0);
    EXPECT_EQ(Top(), "ImportDetectFormatDialog(44100, 16, 1)");
    EXPECT_EQ(Line(0), "PCM441/16 FORMAT");
    EXPECT_TRUE(Logged("ImportFileStatusDialog::Accept()  Selected:a441.wav   CurrentRelativeDir:IMPORT"))
        << log.Text();
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    EXPECT_EQ(archiver->CountFiles(-1), 0);
}

// With 48 files queued the lists have no free track: "+" on a 49th is
// refused with the code and its text in the log.
TEST_F(ImportPages, AFortyNinthFileFindsNoFreeTrack)
{
    Wave("f01.wav", 44100, 16);
    for (int i = 2; i <= 49; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%02d.wav", i);
        fs::copy_file(Folder() + "/f01.wav", Folder() + name);
    }
    Browse();
    for (int i = 1; i <= 48; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.wav", i);
        int track = -1;
        ASSERT_EQ(int(archiver->AddFile(name, &track, 0, 0, 0)), 0) << name;
    }
    OpenList(0);
    EXPECT_EQ(Line(0), "PCM441/16 TRK:01");
    for (int i = 0; i < 48; ++i)
        Tap(kDown);
    ASSERT_EQ(Line(1), "f49.wav");
    Key(kPlus, {{"FILE IMPORT ERR", {kEnter}}});
    EXPECT_EQ(shownLine1.back(), " CAN'T ADD FILE");
    EXPECT_TRUE(Logged("FILE IMPORT ERR: CAN'T ADD FILE")) << log.Text();
    EXPECT_TRUE(Logged("ErrorCode = 003fH [ Track is taken ]")) << log.Text();
    EXPECT_EQ(archiver->CountFiles(-1), 48);
}

// All-files mode asks the format at once: mixed rates the multiple-format
// question, whose VIEW goes back to the list.
TEST_F(ImportPages, AllFilesModeAsksTheFormatAtOnce)
{
    Wave("a441.wav", 44100, 16);
    Wave("b48.wav", 48000, 16);
    Browse();
    for (const char *name : {"a441.wav", "b48.wav"}) {
        int track = -1;
        ASSERT_EQ(int(archiver->AddFile(name, &track, 0, 0, 0)), 0);
    }
    auto *list = OpenList(1);
    EXPECT_EQ(Top(), "ImportMultipleFormatDialog(1)");
    EXPECT_EQ(Line(0), "MULTIPLE FORMATS");
    Choose(1);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), list);
    CloseAll();
    EXPECT_EQ(archiver->CountFiles(-1), 0);
}

// The rates a conversion reaches from the files' rate, and the table's ends.
TEST_F(ImportPages, TheRatePageListsTheRatesAConversionReaches)
{
    const struct {
        int fileRate;
        int first, count;
    } cases[] = {{44100, 0, 15}, {8000, 0, 10}, {-1, 0, 15}, {22050, 0, 15}, {192000, 0, 15}, {2667, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileRate);
        ImportSampleRateDialog page(c.fileRate, 0);
        ASSERT_EQ(int(page.Listed().size()), c.count);
        EXPECT_EQ(page.Listed().front(), c.first);
    }
    EXPECT_EQ(ImportSampleRateDialog::IndexToRate(14), 192000);
    EXPECT_EQ(ImportSampleRateDialog::IndexToRate(15), -1);
    EXPECT_STREQ(ImportSampleRateDialog::IndexToString(1), "44.056 ");
    EXPECT_STREQ(ImportSampleRateDialog::IndexToString(15), "UNKNOWN");
    EXPECT_EQ(importchain::FormatLabel(44056, 24), "PCM440/24");
    EXPECT_EQ(importchain::FormatLabel(96000, 24), "PCM 96/24");

    // The page starts on the song's rate.
    SongFormat(96000, 2);
    Open(new ImportSampleRateDialog(8000, 0));
    EXPECT_EQ(Line(0), "SAMPLE RATE:");
    EXPECT_EQ(Line(1), "  96      KHz");
}

// A 44.1 kHz 16-bit file into the clip of a 48 kHz song: ACCEPT is refused
// with both rates; REFORMAT to 48 kHz and 16 bits reaches the start page
// with those targets, and the rate page refuses 44.1 for the clip.
TEST_F(ImportPages, AClipKeepsTheSongsRateAndDepth)
{
    Wave("a441.wav", 44100, 16);
    Browse();
    int track = -1;
    ASSERT_EQ(int(archiver->AddFile("a441.wav", &track, 0, 0, 0)), 0);
    P()->ImportDestination(1);
    auto *detect = new ImportDetectFormatDialog(44100, 16, 0);
    Open(detect);
    Tap(kEnter);  // ACCEPT is the first choice shown
    EXPECT_EQ(MessageOnTop(), "CAN'T IMPORT 44K/FILE TO 48K CLIP");
    Tap(kEnter);
    ASSERT_EQ(manager->CurDialog(), detect);
    Choose(0);
    Tap(kEnter);
    ASSERT_EQ(Top(), "ImportSampleRateDialog(44100, 1)");
    EXPECT_EQ(Line(1), "  48      KHz");
    auto *rate = static_cast<ImportSampleRateDialog *>(manager->CurDialog());
    rate->RateField()->SetValue(2);
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "CAN'T IMPORT 44K/FILE TO 48K CLIP");
    Tap(kEnter);
    rate->RateField()->SetValue(4);
    Tap(kEnter);
    ASSERT_EQ(Top(), "ImportAudioFormatDialog(2)");
    EXPECT_EQ(Line(0), "BIT RESOLUTION:");
    auto *depth = manager->CurDialog();
    static_cast<ValueField *>(static_cast<FieldDialog *>(depth)->Field(1))->SetValue(1);
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "CAN'T IMPORT 24b/FILE TO 16b CLIP");
    Tap(kEnter);
    static_cast<ValueField *>(static_cast<FieldDialog *>(depth)->Field(1))->SetValue(0);
    Tap(kEnter);
    ASSERT_EQ(Top(), "ImportReformatQualityDialog(3)");
    EXPECT_EQ(Line(0), "REFORMAT QUALITY");
    Choose(2);
    Tap(kEnter);
    EXPECT_EQ(P()->RateConvertMode(), 2);
    EXPECT_EQ(archiver->GetTargetSampleRate(), 48000);
    EXPECT_EQ(archiver->GetTargetBitsPerSample(), 16);
    // The start page opened (and refuses on this unit without a disk).
    EXPECT_EQ(MessageOnTop(), "NO DISKS MOUNTED/PRESS ANY BUTTON");
    EXPECT_EQ(DescribeDialog(manager->CurDialog()->PrevDialog()), "ImportDialog(\"IMPORT:\", 4)");
}

// Formats ACCEPT does not take: 20 bits and 22.05 kHz are refused in a
// nested message and REFORMAT goes on; from an FTP source REFORMAT is
// refused; accepted files take their own rate and depth as the targets.
TEST_F(ImportPages, AcceptRefusesFormatsTheRecorderCannotHold)
{
    Queue("deep.wav", 0, 48000, 20, 6000);
    Open(new ImportDetectFormatDialog(48000, 20, 0));
    EXPECT_EQ(Line(0), "PCM 48/20 FORMAT");
    Key(kEnter, {{"CANT CREATE PROJ", {kCancel}}});
    EXPECT_EQ(shownLine1.back(), "IN 20 BIT FORMAT");
    EXPECT_TRUE(Logged("Import: can't select 20 bit file(s)")) << log.Text();
    Choose(0);
    Tap(kEnter);
    EXPECT_EQ(Top(), "ImportSampleRateDialog(48000, 1)");
    CloseAll();

    Open(new ImportDetectFormatDialog(22050, 16, 0));
    Key(kEnter, {{"CANT CREATE PROJ", {kCancel}}});
    EXPECT_EQ(shownLine1.back(), "  AT 22.050 KHz");
    EXPECT_TRUE(Logged("Import can't select 22.050 KHz file(s)")) << log.Text();
    Choose(0);
    Tap(kEnter);
    ASSERT_EQ(Top(), "ImportSampleRateDialog(22050, 1)");
    EXPECT_EQ(static_cast<ImportSampleRateDialog *>(manager->CurDialog())->Listed().size(), 15u);
    CloseAll();

    P()->ArchiveDevice(FileSystem::kNetworkID);
    P()->NetworkTransferProtocolFlag(1);
    for (bool multiple : {false, true}) {
        if (multiple) {
            Open(new ImportMultipleFormatDialog(0));
        } else {
            Open(new ImportDetectFormatDialog(48000, 20, 0));
        }
        Choose(0);
        Tap(kEnter);
        EXPECT_EQ(MessageOnTop(), "COPY FILES TO C:/  THEN IMPORT  ");
        CloseAll();
    }
    EXPECT_TRUE(Logged("Import: can't reformat via FTP")) << log.Text();
    P()->NetworkTransferProtocolFlag(0);

    Open(new ImportMultipleFormatDialog(0));
    Tap(kEnter);
    EXPECT_EQ(Top(), "ImportSampleRateDialog(-1, 1)");
    CloseAll();

    Queue("same.wav", 1, 96000, 24, 6000, 44100, 16);
    Open(new ImportDetectFormatDialog(96000, 24, 0));
    Tap(kEnter);
    EXPECT_EQ(archiver->GetTargetSampleRate(), 96000);
    EXPECT_EQ(archiver->GetTargetBitsPerSample(), 24);
    EXPECT_EQ(DescribeDialog(manager->CurDialog()->PrevDialog()), "ImportDialog(\"IMPORT:\", 1)");
}

// The tally: the size of a file at its target format, counted once on its
// start track, and the track limit of a double rate.
TEST_F(ImportPages, TheStartPageCountsTheTracksAndBytesTheImportWrites)
{
    const uint32_t tenMB = 10u * 1024 * 1024;
    EXPECT_EQ(importchain::TargetBytes(tenMB, 24, 16, 48000, 44100), uint64_t(tenMB) * 16 / 24 * 44100 / 48000);
    EXPECT_EQ(importchain::TargetBytes(0xFFFFFFF0u, 16, 24, 44100, 192000),
              uint64_t(0xFFFFFFF0u) * 24 / 16 * 192000 / 44100);
    EXPECT_EQ(importchain::TargetBytes(1000, 0, 16, 0, 48000), 1000u);
    EXPECT_EQ(ImportDialog::Room(1000, 2), -1048);

    DoubleRateAudio card;
    // A stereo file spans tracks 3 and 4 and counts on track 3 alone.
    Queue("stereo.wav", 2, 48000, 24, 3000, 0, 0, 2);
    Queue("stereo.wav", 3, 48000, 24, 3000, 0, 0, 2);
    importchain::Tally t = importchain::Count();
    EXPECT_EQ(t.limit, 48);
    EXPECT_EQ(t.used, 2);
    EXPECT_EQ(t.bytes, 3000u);
    (void)archiver->DelFile(nullptr, 1);

    for (int track = 0; track < 48; ++track)
        Queue(("t" + std::to_string(track) + ".wav").c_str(), track, 96000, 24, 1000 + track);
    t = importchain::Count();
    EXPECT_EQ(t.limit, 24);
    EXPECT_EQ(t.used, 24);
    EXPECT_EQ(t.beyond, 24);
    EXPECT_EQ(t.bytes, 24u * 1000 + 23 * 24 / 2);
}

class ImportStart : public ImportPages {
protected:
    void SetUp() override
    {
        ImportPages::SetUp();
        engine->Mounted(1);
        engine->Disks(&room, nullptr);
        room.freeBytes = 1LL << 40;
    }
    void TearDown() override
    {
        CloseAll();
        engine->Disks(nullptr, nullptr);
        ImportPages::TearDown();
    }
    long long Reserve() { return (long long)engine->ReservedDiskSpace(&room) * 1024; }
    void OpenStart(const std::vector<Answer> &answers)
    {
        Modal([&] { Open(new ImportDialog("IMPORT:", 0)); }, answers);
    }
    // After a start the archive device stays locked until the archiver's
    // closing work, which these tests do not run: the page is closed and
    // the device unlocked by hand.
    void CloseStarted()
    {
        CloseAll();
        (void)theFileSystem->Unlock(archiver->Device(), 0, 0);
    }
    bool Started() const
    {
        return steps == std::vector<std::string>{"Lock", "MachineControlOff", "Import"} ||
               steps == std::vector<std::string>{"PreEdit", "Lock", "MachineControlOff", "Import"};
    }
    RoomVolume room;
};

// 48 tracks at 96 kHz on 48 physical tracks: 24 tracks only, asked and
// started with machine control off first; the semaphore is held while the
// page is open and free after.
TEST_F(ImportStart, TracksBeyondTheLimitAreAskedAndYesStarts)
{
    DoubleRateAudio card;
    for (int track = 0; track < 48; ++track)
        Queue(("t" + std::to_string(track) + ".wav").c_str(), track, 96000, 24, 4096);
    OpenStart({{" 24 TRACKS ONLY", {kEnter}}});
    EXPECT_EQ(shownLine1.back(), "PROCEED? NO YES");
    EXPECT_TRUE(Started()) << log.Text();
    EXPECT_EQ(steps.front(), "Lock");
    EXPECT_EQ(Line(0), "IMPORT TO PROJ:");
}

// Files only beyond the limit import nothing: the range is shown and the
// import cancelled, closing the chain.
TEST_F(ImportStart, FilesOnlyBeyondTheLimitAreCancelled)
{
    DoubleRateAudio card;
    for (int track = 24; track < 48; ++track)
        Queue(("t" + std::to_string(track) + ".wav").c_str(), track, 96000, 24, 4096);
    OpenStart({{"IMPORT TO 1 - 24", {kEnter}}});
    EXPECT_EQ(MessageOnTop(), "IMPORT CANCELLED/PRESS ANY BUTTON");
    EXPECT_TRUE(steps.empty());
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

// The space check at its edge: exactly the room starts, a byte more is
// refused with the shortfall; a reserve above the free bytes leaves no room.
TEST_F(ImportStart, TheSaveVolumeMustHoldTheImportBeyondItsReserve)
{
    Queue("a.wav", 0, 48000, 24, 3 * 1024 * 1024);
    const struct {
        const char *what;
        long long freeBytes;
        bool starts;
    } cases[] = {
        {"exactly the room", Reserve() + 3 * 1024 * 1024, true},
        {"a byte short", Reserve() + 3 * 1024 * 1024 - 1, false},
        {"a reserve above the free bytes", Reserve() / 2, false},
        {"no free bytes", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        steps.clear();
        room.freeBytes = c.freeBytes;
        if (c.starts) {
            OpenStart({});
            EXPECT_TRUE(Started());
            CloseStarted();
        } else {
            OpenStart({{"AUDIO DISK FULL", {kEnter}}});
            EXPECT_NE(shownLine1.back().find(" XTRA REQ'D"), std::string::npos) << shownLine1.back();
            EXPECT_TRUE(steps.empty());
            EXPECT_EQ(MessageOnTop(), "IMPORT CANCELLED/PRESS ANY BUTTON");
        }
        CloseAll();
    }
    EXPECT_TRUE(Logged("AUDIO DISK FULL ")) << log.Text();
}

// The questions before the start: the size, and the time, which a device
// never timed asks as the size; NO cancels. Mirroring refuses; a clip
// import prepares the edit and says so.
TEST_F(ImportStart, QuestionsMirroringAndTheClip)
{
    Queue("a.wav", 0, 48000, 24, 1024 * 1024);
    // The disk device's reset times it, so the time question is asked; a
    // device never timed (rate 0) is asked the size instead.
    const std::string size = ExportDialog::QuestionText(2048, 1024 * 1024, 1, 0);
    EXPECT_EQ(ExportDialog::QuestionText(2048, 1024 * 1024, 2, 0), size);
    const struct {
        int show;
        std::string question;
    } cases[] = {{1, size}, {2, "1 MINUTE"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.show);
        P()->ShowBackupSize(c.show);
        steps.clear();
        OpenStart({{c.question.c_str(), {kEnter}}});  // YES is shown first
        EXPECT_TRUE(Started());
        CloseStarted();
        steps.clear();
        OpenStart({{c.question.c_str(), {kLeft, kEnter}}});
        EXPECT_EQ(MessageOnTop(), "IMPORT CANCELLED/PRESS ANY BUTTON");
        EXPECT_TRUE(steps.empty());
        CloseAll();
    }
    P()->ShowBackupSize(0);

    FileSystem::MirrorActive(1);
    steps.clear();
    OpenStart({});
    EXPECT_EQ(MessageOnTop(), "  CAN'T IMPORT  / IN DISK MIRROR ");
    EXPECT_TRUE(steps.empty());
    CloseAll();
    FileSystem::MirrorActive(0);

    // No question: the page runs on this thread, which holds the
    // update-tracks semaphore while it is open (the pages above ran on
    // threads of their own, without a display facade).
    Grafix *grafix = Grafix::Create(0);
    ASSERT_NE(grafix, nullptr);
    P()->ImportDestination(1);
    Open(new ImportDialog("IMPORT:", 0));
    EXPECT_EQ(steps, (std::vector<std::string>{"PreEdit", "Lock", "MachineControlOff", "Import"}));
    EXPECT_EQ(Line(0), "IMPORT TO CLIP:");
    EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), 1);
    CloseStarted();
    EXPECT_EQ(grafix->UpdateTracksSem()->Depth(), 0);
    Grafix::Quit();
}

}  // namespace
}  // namespace dialogtest
