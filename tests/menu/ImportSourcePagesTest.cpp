// The first steps of the sound-file import on a unit whose system volume is
// a host folder: the source chooser, the destination and the file choice
// over WAV files made by sox (a sine, never silence) with the archiver's
// real import lists; and the ZU-2424 project choice with a double of the
// engine's project list and a background task manager whose job 38 is a
// double. Keys go through the dialog manager; the pages are judged by the
// LCD, the page on top, the archiver's lists and the debug log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/TransportFixture.h"
#include "dialog/ImportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/ValueField.h"
#include "file/CZU2424ProjectData.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/HostVolume.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "panel/MorvaEvent.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "support/Process.h"
#include "support/WaitUntil.h"
#include "zu2424/ImportDetection.h"

using namespace panelkey;
namespace fs = std::filesystem;

namespace dialogtest {
namespace {

class ImportSource : public SystemVolumeTest {
protected:
    void SetUp() override
    {
        SystemVolumeTest::SetUp();
        archiver = std::make_unique<Archiver>();
        P()->ImportDestination(0);
        P()->ArchiveDevice(SystemID());
        controller->Song()->SampleRate(48000);
        controller->Song()->AudioFormat(0);
        fs::create_directories(Folder());
        archiver->Device(SystemID());
    }
    void TearDown() override
    {
        CloseAll();
        controller->RovazUrizFlag(0);
        archiver.reset();
        SystemVolumeTest::TearDown();
    }
    ::Prefs *P() const { return controller->Prefs(); }
    int SystemID() const { return theFileSystem->GetSystemVolumeID(); }
    static std::string Folder() { return platform::MapPath("/boot/home/IMPORT"); }
    // A mono sine of a tenth of a second at 48 kHz in the import folder.
    static void Wave(const std::string &name)
    {
        int status = 0;
        const std::string out = morva::test::Shell("sox -n -r 48000 -b 16 -c 1 -e signed-integer -t wavpcm '" +
                                                       Folder() + "/" + name + "' synth 0.1 sine 440 2>&1",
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
    // The queued track of a file, 1-based as the panel shows it; 0 when
    // it is not queued.
    int TrackOf(const char *name) const
    {
        int track = -1;
        return archiver->LookupFile(name, &track, nullptr) ? track + 1 : 0;
    }
    // A key pressed and released; a key that closes the last page is
    // released without a page to take it.
    void Tap(unsigned key)
    {
        Press(key);
        if (manager->CurDialog())
            Release(key);
        else
            manager->ReleaseButton(key);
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
    std::string MessageOnTop() const
    {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : "";
    }
    bool Logged(const std::string &text) const { return log.Text().find(text) != std::string::npos; }
    // The file choice on the import folder with ALL FILES, accepted (with
    // the answers to the messages it shows waited for).
    ImportChoiceDialog *ChooseAll(const std::vector<Answer> &answers = {})
    {
        Browse();
        auto *page = new ImportChoiceDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "IMPORT FILES:");
        EXPECT_EQ(Line(1), "ALL FILES");
        if (answers.empty())
            Tap(kEnter);
        else
            Modal([&] { (void)page->Accept(); }, answers);
        return page;
    }

    std::unique_ptr<Archiver> archiver;
    std::vector<std::string> shownLine1;
};

// ALL FILES reads the track from each name, as one table: a name that
// begins with T and a number, one holding -T and a number anywhere (past a
// number 0), the lower-case retry; the rest on the free tracks, the first
// free one first. The file list then opens over the queued files and asks
// their one format at once.
TEST_F(ImportSource, AllFilesTakesTheTrackFromTheName)
{
    const struct {
        const char *what;
        std::map<std::string, int> tracks;  // 0: any free track
    } folders[] = {
        {"prefix, anywhere and the first free track", {{"T01.wav", 1}, {"song-T02.wav", 2}, {"other.wav", 3}}},
        {"zero tracks, the search past a zero, lower case, a T not followed by a number",
         {{"T00.wav", 0},
          {"take-T00.wav", 0},
          {"a-T00-T03.wav", 3},
          {"t07.wav", 7},
          {"Track07.wav", 0},
          {"zz-t05.wav", 5}}},
    };
    for (const auto &f : folders) {
        SCOPED_TRACE(f.what);
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        for (const auto &[name, track] : f.tracks)
            Wave(name);
        ChooseAll();
        EXPECT_EQ(Top(), "ImportDetectFormatDialog(48000, 16, 2)");
        EXPECT_EQ(Line(0), "PCM 48/16 FORMAT");
        std::vector<int> named, free;
        for (const auto &[name, track] : f.tracks) {
            const int queued = TrackOf(name.c_str());
            EXPECT_GT(queued, 0) << name << " not queued";
            if (track) {
                EXPECT_EQ(queued, track) << name;
                named.push_back(queued);
            } else {
                free.push_back(queued);
            }
        }
        // The free files take the lowest tracks no name asked for.
        std::sort(free.begin(), free.end());
        std::vector<int> lowest;
        for (int t = 1; int(lowest.size()) < int(free.size()); ++t)
            if (std::find(named.begin(), named.end(), t) == named.end())
                lowest.push_back(t);
        EXPECT_EQ(free, lowest);
        EXPECT_EQ(archiver->CountFiles(-1), int(f.tracks.size()));
        CloseAll();
        EXPECT_EQ(archiver->CountFiles(-1), 0) << "closing the list empties the import lists";
    }
}

// Linked with this unit's tracks from 25 on, a name's number counts over
// the whole machine: T27 is this unit's third track; T05 lies on another
// unit and goes to a free track.
TEST_F(ImportSource, LinkedTrackNumbersCountOverTheWholeMachine)
{
    Wave("T27.wav");
    Wave("T05.wav");
    link->FirstTrackOnLink(24);
    controller->RovazUrizFlag(1);
    ChooseAll();
    // The archiver reports tracks over the linked machine.
    EXPECT_EQ(TrackOf("T27.wav"), 24 + 3);
    const int other = TrackOf("T05.wav");
    EXPECT_GT(other, 24);
    EXPECT_NE(other, 24 + 3);
}

// More files than tracks: " TOO MANY FILES ", SELECTED FILES chosen again,
// the placed files stay queued; the next accept empties every list and
// opens the list of the user's own choice.
TEST_F(ImportSource, TooManyFilesKeepsThePlacedFilesUntilTheNextAccept)
{
    Wave("f01.wav");
    for (int i = 2; i <= 49; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%02d.wav", i);
        fs::copy_file(Folder() + "/f01.wav", Folder() + name);
    }
    auto *page = ChooseAll({{" TOO MANY FILES", {kEnter}}});
    EXPECT_EQ(shownLine1.back(), "CAN'T IMPORT ALL");
    EXPECT_TRUE(Logged("Import: TOO MANY FILES - CAN'T IMPORT ALL")) << log.Text();
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(page->Choice()->Value(), ImportChoiceDialog::kSelectedFiles);
    EXPECT_EQ(Line(1), "SELECTED FILES");
    EXPECT_EQ(archiver->CountFiles(-1), 48);
    Tap(kEnter);
    EXPECT_EQ(Top(), "ImportFileStatusDialog(explorer, 1, 0)");
    EXPECT_EQ(archiver->CountFiles(-1), 0);
}

// A folder without a sound file: " NO VALID FILES " and SELECTED FILES
// again; no source browser: "CAN'T FIND DRIVE" closes the chain.
TEST_F(ImportSource, NoValidFilesAndNoDrive)
{
    std::ofstream(Folder() + "/notes.txt") << "no audio here\n";
    auto *page = ChooseAll({{" NO VALID FILES", {kEnter}}});
    EXPECT_TRUE(Logged("Import: NO VALID FILES")) << log.Text();
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(Line(1), "SELECTED FILES");
    CloseAll();

    P()->ArchiveDevice(-1);
    Open(new ImportChoiceDialog(0));
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "CAN'T FIND DRIVE/IMPORT CANCELLED");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

// "IMPORT TO:" stores the choice for the file choice; however the chain
// ends, the next import from the menu asks again.
TEST_F(ImportSource, TheDestinationIsAskedAgainAfterTheChain)
{
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        P()->ImportDestination(2);
        Browse();
        Open(new ImportToDialog(0));
        EXPECT_EQ(Line(0), "IMPORT TO:");
        if (accept) {
            Tap(kRight);
            Tap(kEnter);
            EXPECT_EQ(Top(), "ImportChoiceDialog(1)");
            EXPECT_EQ(P()->ImportDestination(), 1) << "CLIP";
        }
        (void)controller->ClearDirtyMask();
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
        EXPECT_EQ(P()->ImportDestination(), 2);
        EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyPrefs, Controller::kDirtyPrefs);
    }
}

// The road from the source chooser: without a mounted audio disk it
// refuses; with one, ENTER on the system volume (no ZU-2424 projects)
// opens the folder page, whose ENTER on a root without sound files says
// so and keeps the page.
TEST_F(ImportSource, TheSourceLeadsToTheFolderPage)
{
    engine->Mounted(0);
    Open(new ImportFromDialog(0));
    EXPECT_EQ(Top(), "MessageDialog(\"NO DISKS MOUNTED\", \"PRESS ANY BUTTON\", 1)");
    CloseAll();

    engine->Mounted(1);
    P()->ImportDestination(2);
    Open(new ImportFromDialog(0));
    EXPECT_EQ(Line(0), "IMPORT FROM:");
    Tap(kEnter);
    ASSERT_EQ(Top(), "ImportExploreDirDialog(explorer, 1)") << Line(0) << "/" << Line(1);
    EXPECT_TRUE(Logged("No ZU2424 projects Found")) << log.Text();
    EXPECT_EQ(Line(0), "SELECT FOLDER:");
    EXPECT_EQ(Line(1), "<root directory>");
    // The root holds no sound file yet: the folder page says so and stays.
    Tap(kEnter);
    EXPECT_EQ(Line(0), " NO FILES FOUND");
    Tap(kEnter);
    EXPECT_EQ(Top(), "ImportExploreDirDialog(explorer, 1)");
}

// A source on the optical drive: when the drive loses its disc the
// destination page steps back to the page under it, and a first page with
// nothing under it cancels.
class ImportFromDisc : public ImportSource {
protected:
    std::string ExtraUnitLines() const override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/dvd.img").put('\0');
        return "disk_count = 1\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 2\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\ndisk0_disc = cd-r\n";
    }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        RTXClock::DriverThread(RTXTask::ActiveID());
        ImportSource::SetUp();
    }
    void TearDown() override
    {
        DVD_status = 0;
        ImportSource::TearDown();
    }
};

TEST_F(ImportFromDisc, ALostDiscStepsBack)
{
    ASSERT_NE(theFileSystem->DirExplorer(FileSystem::kDVDID), nullptr);
    P()->ArchiveDevice(FileSystem::kDVDID);
    DVD_status = 0;
    Open(new ImportChoiceDialog(0));
    Open(new ImportToDialog(1));
    Tick();
    EXPECT_EQ(Top(), "ImportToDialog(1)");
    DVD_status = -1;
    Tick();
    EXPECT_EQ(Top(), "ImportChoiceDialog(0)") << "back one page";
    Tick();
    EXPECT_EQ(manager->CurDialog(), nullptr) << "nothing under the first page: cancelled";
    EXPECT_EQ(P()->ImportDestination(), 2);
}

// ---- the ZU-2424 project choice ------------------------------------------

// The engine's project list, as the test sets it.
class EngineDouble : public zu2424::ImportEngine {
public:
    void MountVolumes() override { calls.emplace_back("mount"); }
    void UnmountVolumes() override { calls.emplace_back("unmount"); }
    zu2424::ProjectList ProjectListCopy() override { return projects; }
    zu2424::ProjectList projects;
    std::vector<std::string> calls;
};

// A background task manager whose job 38 is the test's: it keeps what was
// marked when the job was queued and runs `job`.
class JobDouble : public BackgroundTaskManager {
public:
    int QueueEvent(const MorvaEvent &event, int) override
    {
        queued.push_back(int(event.Type()));
        marked.clear();
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        CDList<CZU2424ProjectData> &list = theFileSystem->ZU2424ProjectList();
        for (CZU2424ProjectData *p = list.peekHead(); p; p = list.next(p))
            if (p->Selected())
                marked.emplace_back(p->ProjectName());
        if (job)
            job();
        return 0;
    }
    std::vector<int> queued;
    std::vector<std::string> marked;
    std::function<void()> job;
};

// A save volume that answers as a native broadcast-wave volume (or not),
// with the system volume's letter.
class SaveVolume : public HostVolume {
public:
    explicit SaveVolume(char letter) : HostVolume(15, 5) { DriveLetter(letter); }
    bool IsNativeBWAV() const override { return native; }
    bool native = true;
};

class ZU2424Choice : public ImportSource {
protected:
    void SetUp() override
    {
        ImportSource::SetUp();
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<JobDouble>();
        save = std::make_unique<SaveVolume>(FileSystem::VolumeToLetter(SystemID()));
        engine->Disks(save.get(), nullptr);
        SelectZU2424ProjectDialog::SettleTicks(0);
        zu2424::ImportEngine::Install(&zu);
    }
    void TearDown() override
    {
        CloseAll();
        zu2424::ImportEngine::Install(nullptr);
        SelectZU2424ProjectDialog::SettleTicks(SelectZU2424ProjectDialog::kSettleTicks);
        SelectZU2424ProjectDialog::CancelWaitTicks(SelectZU2424ProjectDialog::kCancelWaitTicks);
        engine->Disks(nullptr, nullptr);
        tasks.reset();
        Grafix::Quit();
        ImportSource::TearDown();
    }
    void List(std::initializer_list<const char *> names)
    {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        theFileSystem->ClearZU2424ProjectEntries();
        for (const char *name : names)
            (void)theFileSystem->AddZU2424ProjectEntry(name, (std::string("id-") + name).c_str(), "OpenRI");
    }
    SelectZU2424ProjectDialog *OpenChoice(std::initializer_list<const char *> names)
    {
        List(names);
        auto *page = new SelectZU2424ProjectDialog(0);
        Open(page);
        return page;
    }
    std::vector<std::string> Marked()
    {
        std::vector<std::string> marked;
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        CDList<CZU2424ProjectData> &list = theFileSystem->ZU2424ProjectList();
        for (CZU2424ProjectData *p = list.peekHead(); p; p = list.next(p))
            if (p->Selected())
                marked.emplace_back(p->ProjectName());
        return marked;
    }
    // A job running in the background with the bar shown and nobody
    // watching it.
    void Running(int operation)
    {
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks->Operation(operation);
        tasks->Status(BackgroundTaskManager::kIdle);
    }

    Grafix *grafix = nullptr;
    std::unique_ptr<JobDouble> tasks;
    std::unique_ptr<SaveVolume> save;
    EngineDouble zu;
};

// The source chooser lists the projects with tracks, each logged with its
// format and the addresses of its volumes, and opens the choice.
TEST_F(ZU2424Choice, TheSourceListsTheProjectsWithTracks)
{
    zu.projects = {
        {"Session B", "id-b", 7, 24, {1, 3}}, {"Nothing On It", "id-e", 1, 0, {2}}, {"Session A", "id-a", 42, 8, {4}}};
    Open(new ImportFromDialog(0));
    Tap(kEnter);
    ASSERT_EQ(Top(), "SelectZU2424ProjectDialog(1)");
    EXPECT_EQ(Line(0), "SELECT PROJECT:");
    EXPECT_EQ(Line(1), "Session A");
    EXPECT_TRUE(Logged("|     0 | Session B                      | OpenRI    |")) << log.Text();
    EXPECT_TRUE(Logged("       1,3 |")) << log.Text();
    EXPECT_TRUE(Logged("|     1 | Session A                      | Other     |")) << log.Text();
    EXPECT_TRUE(Logged("         4 |")) << log.Text();
    EXPECT_FALSE(Logged("Nothing On It")) << "a project without tracks is dropped";
    EXPECT_TRUE(zu.calls.empty()) << "a FAT volume holds no ZU-2424 material";
    CloseAll();
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    EXPECT_TRUE(theFileSystem->ZU2424ProjectList().isEmpty()) << "the choice empties the list when it goes";
}

// UP, DOWN and the wheel stop on the first and the last project; with no
// project any key closes the page.
TEST_F(ZU2424Choice, TheChoiceStopsAtBothEnds)
{
    auto *page = OpenChoice({"Alpha", "Beta", "Gamma"});
    EXPECT_EQ(Line(1), "Alpha");
    const struct {
        const char *what;
        std::function<void()> move;
        const char *shown;
    } steps[] = {
        {"UP on the first", [&] { Tap(kUp); }, "Alpha"},
        {"wheel back on the first", [&] { page->Wheel(1, 0); }, "Alpha"},
        {"DOWN", [&] { Tap(kDown); }, "Beta"},
        {"wheel on", [&] { page->Wheel(-1, 0); }, "Gamma"},
        {"DOWN on the last", [&] { Tap(kDown); }, "Gamma"},
        {"wheel on at the last", [&] { page->Wheel(-1, 0); }, "Gamma"},
        {"UP", [&] { Tap(kUp); }, "Beta"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.move();
        EXPECT_EQ(Line(1), s.shown);
        EXPECT_EQ(page->Chosen(), s.shown);
    }
    CloseAll();

    OpenChoice({});
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

TEST_F(ZU2424Choice, TheFolderNameDropsFolderAndExtension)
{
    const struct {
        const char *name;
        const char *folder;
    } cases[] = {
        {"Demo", "Demo_TAPE"},
        {"Songs/Live Take.ptf", "Live Take_TAPE"},
        {"D:\\Work\\mix.v2.omf", "mix.v2_TAPE"},
        {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRSTUVW_TAPE"},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX_TAP"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelectZU2424ProjectDialog::FolderName(c.name), c.folder) << c.name;
}

// A save volume that is not native broadcast-wave refuses and marks
// nothing; on a native one ENTER marks the chosen project alone, queues
// job 38 and ignores every key while it runs.
TEST_F(ZU2424Choice, AcceptMarksTheChosenProjectAndQueuesTheConversion)
{
    save->native = false;
    auto *page = OpenChoice({"Alpha", "Beta"});
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "CAN'T IMPORT:/NON BWAV DISK");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_TRUE(Marked().empty());
    EXPECT_TRUE(tasks->queued.empty());

    save->native = true;
    Tap(kDown);
    Tap(kEnter);
    EXPECT_TRUE(Logged("SelectZU2424ProjectDialog::Accept()  Selected:Beta")) << log.Text();
    EXPECT_EQ(tasks->queued, std::vector<int>{38});
    EXPECT_EQ(tasks->marked, std::vector<std::string>{"Beta"});
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    EXPECT_EQ(Line(0), "IMPORTING AUDIO");
    EXPECT_EQ(Line(1), "");
    for (unsigned key : {kUp, kDown, kCancel, kEnter, kMenuPrev})
        Tap(key);
    EXPECT_EQ(manager->CurDialog(), page) << "keys are ignored while the job runs";
    EXPECT_EQ(page->Chosen(), "Beta");
    EXPECT_EQ(tasks->queued.size(), 1u);
}

// The progress line blinks every sixth tick with the bar's percentage.
TEST_F(ZU2424Choice, TheProgressShowsTheBarsPercentage)
{
    OpenChoice({"Alpha"});
    Tap(kEnter);
    grafix->BackgroundTaskLCDOnFlag(1);
    grafix->BackgroundTaskPercent(42);
    Tick();
    EXPECT_EQ(Lcd(1), "+ 42% COMPLETE +");
    Tick(5);
    EXPECT_EQ(Lcd(1), "+ 42% COMPLETE +");
    grafix->BackgroundTaskPercent(7);
    Tick();
    EXPECT_EQ(Lcd(1), "   7% COMPLETE  ");
}

// A copy running: "%s IN PROGRESS" / "CANCEL?". NO leaves nothing marked;
// YES asks the copy to stop and the conversion is queued only once it has
// stopped, with the one project chosen then marked. A job that may not be
// cancelled, or one that does not stop, gives " TASK RUNNING!  " and the
// chain closes.
TEST_F(ZU2424Choice, ARunningJobIsCancelledAndWaitedForFirst)
{
    auto *page = OpenChoice({"Alpha", "Beta"});
    Running(BackgroundTaskManager::kCopy);
    Modal([&] { (void)page->Accept(); }, {{"COPY IN PROGRESS", {kLeft, kEnter}}});  // NO
    EXPECT_EQ(shownLine1.back().rfind("CANCEL?", 0), 0u) << shownLine1.back();
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_TRUE(Marked().empty()) << "NO leaves the project unmarked";
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);

    Tap(kDown);
    Modal([&] { (void)page->Accept(); }, {{"COPY IN PROGRESS", {kEnter}}});  // YES is shown first
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kCancelRequested);
    EXPECT_TRUE(page->WaitingForCancel());
    Tick(3);
    EXPECT_TRUE(tasks->queued.empty()) << "queued before the copy stopped";
    EXPECT_TRUE(Marked().empty());
    tasks->Status(BackgroundTaskManager::kCancelled);
    grafix->BackgroundTaskLCDOnFlag(0);
    Tick();
    EXPECT_EQ(tasks->queued, std::vector<int>{38});
    EXPECT_EQ(tasks->marked, std::vector<std::string>{"Beta"});
    EXPECT_EQ(MessageOnTop(), " COPY CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(Line(0), "IMPORTING AUDIO");
    CloseAll();

    for (bool cancellable : {false, true}) {
        SCOPED_TRACE(cancellable ? "a copy that does not stop" : "a job that may not be cancelled");
        tasks->queued.clear();
        auto *choice = OpenChoice({"Alpha"});
        if (!cancellable) {
            Running(27);
            Tap(kEnter);
        } else {
            SelectZU2424ProjectDialog::CancelWaitTicks(3);
            Running(BackgroundTaskManager::kCopy);
            Modal([&] { (void)choice->Accept(); }, {{"COPY IN PROGRESS", {kEnter}}});
            Tick(3);
        }
        EXPECT_EQ(MessageOnTop(), " TASK RUNNING!  /   TRY LATER    ");
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
        EXPECT_TRUE(tasks->queued.empty());
    }
}

// A failed conversion: its error's text, then "IMPORT FAILED   ", closing
// the chain; the job's status, error and operation are reset. The same for
// a watched job that ended with an error.
TEST_F(ZU2424Choice, AFailedConversionShowsItsError)
{
    const struct {
        int status;
        int error;
        const char *line0;
    } cases[] = {
        {5, 17, "WRITE PROTECTED "}, {5, 33, "NOT ENOUGH SPACE"}, {5, 51, "NON AUDIO VOLUME"},
        {5, 57, " INVALID FORMAT "}, {5, 62, " TRACK TOO LONG "}, {5, 99, "CANT IMPORT FILE"},
        {4, 62, " TRACK TOO LONG "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line0);
        OpenChoice({"Alpha"});
        Tap(kEnter);
        tasks->Status(c.status);
        tasks->Error(c.error);
        tasks->Operation(BackgroundTaskManager::kConvert);
        Tick();
        EXPECT_EQ(MessageOnTop(), std::string(c.line0) + "/PRESS ANY BUTTON");
        EXPECT_EQ(tasks->Status(), 0);
        EXPECT_EQ(tasks->Error(), 0);
        EXPECT_EQ(tasks->Operation(), 0);
        Tap(kEnter);
        EXPECT_EQ(MessageOnTop(), "IMPORT FAILED   /PRESS ANY BUTTON");
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    }
    EXPECT_TRUE(Logged("space available vs")) << log.Text();
    EXPECT_TRUE(Logged("Tape mode convert failed: NOT ENOUGH SPACE PRESS ANY BUTTON")) << log.Text();
}

// A status left by an earlier job nobody watched is not this import's: the
// page reports only the job it queued.
TEST_F(ZU2424Choice, AnEarlierJobsStatusIsNotReported)
{
    tasks->Status(BackgroundTaskManager::kFailed);
    tasks->Error(17);
    auto *page = OpenChoice({"Alpha"});
    Tick(2);
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(Line(0), "SELECT PROJECT:");
}

// The conversion ended without the converted folder on the save volume:
// "IMPORT FAILED " with the folder the job should have written, named
// after the project without its folder part and extension.
TEST_F(ZU2424Choice, AFinishedConversionWithoutItsFolderFails)
{
    OpenChoice({"Songs/Demo.ptf"});
    Tap(kEnter);
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), "IMPORT FAILED /PRESS ANY BUTTON");
    const char letter = FileSystem::VolumeToLetter(SystemID());
    EXPECT_TRUE(Logged(std::string("Import error: ") + letter + ":TEMP/RI Zadavivo/Demo_TAPE/Audio Files not found"))
        << log.Text();
    EXPECT_EQ(tasks->Status(), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr);
}

}  // namespace
}  // namespace dialogtest
