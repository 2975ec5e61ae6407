// The file chooser, the macro file pages and the software update's file
// page on a host folder of the boot volume, which stands for the top of
// the volume. The keys go through the dialog manager; the pages are read on
// the LCD, the files written on the host and read back by the macro
// manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BlankDiscUnit.h"
#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/MacroManager.h"
#include "control/MacroPortDouble.h"
#include "dialog/ExploreFileDialog.h"
#include "dialog/MacroFileDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/UpdateSoftwareExploreFileDialog.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "remote/Display.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "shell/SoftwareUpdate.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

constexpr const char *kTop = "/boot/home/!MORVA!/walk";
constexpr unsigned kMacro1 = 395, kRecordMacro1 = 403, kRecordMacro2 = 404;

// A file chooser that keeps the path of each file accepted.
class PickFilePage : public ExploreFileDialog {
public:
    PickFilePage(MorvaDirExplorer *explorer, int level, std::vector<std::string> *taken)
        : ExploreFileDialog(explorer, level), taken(taken)
    {}
    void AddFields() override { AddSelectionFields("PICK FILE:"); }
    int Accept() override
    {
        taken->push_back(SelectedPath());
        return Continue();
    }

private:
    std::vector<std::string> *taken;
};

class MacroFilePages : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        fs::create_directories(HostPath(""));
        MacroManager::Port(&port);
    }
    void TearDown() override
    {
        CloseAll();
        MacroManager::Port(nullptr);
        tasks.reset();
        if (grafix)
            Grafix::Quit();
        TapePage::TearDown();
    }

    static std::string HostPath(const std::string &relative)
    {
        return platform::MapPath(std::string(kTop) + (relative.empty() ? "" : "/" + relative));
    }
    static void File(const std::string &relative, const std::string &bytes = "data")
    {
        fs::create_directories(fs::path(HostPath(relative)).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << bytes;
    }
    static std::string Read(const std::string &host)
    {
        std::ifstream in(host, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    MorvaDirExplorer *Explorer()
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer(kTop, kTop, theFileSystem->Volume(SystemID()), 1), err::NoError);
        return e;
    }
    // A key pressed and released; a key that closes the last page is
    // released without a page to take it (on the unit the root page takes
    // it), so the manager does not keep it held and swallow its next press.
    void Tap(unsigned key)
    {
        Press(key);
        if (manager->CurDialog())
            Release(key);
        else
            manager->ReleaseButton(key);
    }
    // A key that opens a question or a waited-for message, answered with
    // keys; then the key events its answers left queued. As on the panel,
    // the key is let go while the question shows and before it is
    // answered: its release waits in the queue the question reads.
    void Ask(unsigned key, const char *shown, const std::vector<unsigned> &answer)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        Modal([&] { Press(key); }, {{shown, answer}});
        RunQueued();
        if (!manager->CurDialog())
            manager->ReleaseButton(key);
    }
    // A key whose refusal lies over the page: the message's lines, the
    // message closed again ("" when none showed).
    std::string Refusal(unsigned key)
    {
        Tap(key);
        const std::string shown = MessageOnTop();
        if (!shown.empty())
            Tap(kEnter);
        return shown;
    }
    // Upper-case letters and digits, as typed with SHIFT lit.
    void Type(const std::string &text)
    {
        for (char c : text) {
            theDisplay->Led()->ButtonLight(kShift, 1);
            if (c >= '0' && c <= '9')
                Tap(kDigit0 + unsigned(c - '0'));
            else
                Tap(kLetterA + unsigned(c - 'A'));
            theDisplay->Led()->ButtonLight(kShift, 0);
        }
    }
    // Clears a name page's text (the cursor at its end).
    void Clear(int characters)
    {
        for (int i = 0; i < 40; ++i)
            Tap(kRight);
        for (int i = 0; i < characters + 1; ++i)
            Tap(kBackspace);
    }
    void Jobs()
    {
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<BackgroundTaskManager>();
    }
    void MacroKey(unsigned key)
    {
        macros.HandleEvent(MorvaEvent(1, key, 0, 0));
        macros.HandleEvent(MorvaEvent(2, key, 0, 0));
    }
    // No macros: loaded from a file of none, kept beside the test's folder.
    void Empty()
    {
        ASSERT_EQ(macros.LoadMacrosAs("C:/boot/home/!MORVA!/EMPTY.MAC"), 0);
        ASSERT_FALSE(macros.IsMacroRecording());
        ASSERT_FALSE(macros.IsMacroPlaying());
    }
    // Two macros recorded: macro 1 PLAY, STOP; macro 2 REWIND.
    void RecordTwo()
    {
        ASSERT_EQ(macros.SaveMacrosAs("C:/boot/home/!MORVA!/EMPTY.MAC"), 0);
        MacroKey(kRecordMacro1);
        MacroKey(kPlay);
        MacroKey(kStop);
        MacroKey(kMacro1);
        MacroKey(kRecordMacro2);
        MacroKey(kRewind);
        MacroKey(kMacro1 + 1);
        ASSERT_FALSE(macros.MacroAt(0)->Events().empty());
        ASSERT_FALSE(macros.MacroAt(1)->Events().empty());
    }
    // The eight macros' events as text, for comparing two sets.
    std::vector<std::string> Macros()
    {
        std::vector<std::string> out;
        for (int m = 0; m < MacroManager::kMacros; ++m) {
            std::string text;
            for (const MacroEvent &e : macros.MacroAt(m)->Events())
                text +=
                    (e.Text() ? std::string(e.Text()) : std::to_string(e.Type()) + ":" + std::to_string(e.Key())) + ";";
            out.push_back(text);
        }
        return out;
    }
    void ChooseSystemVolume()
    {
        controller->Prefs()->ArchiveDevice(SystemID());
        controller->ArchiveWriteMode(0);
    }
    // The save chain from its folder page to "FILE NAME:" on the root.
    void OpenNamePage()
    {
        ChooseSystemVolume();
        Open(new SaveMacrosExploreDirDialog(Explorer(), 0));
        ASSERT_EQ(Line(0), "SELECT FOLDER:");
        ASSERT_EQ(Line(1), "<root directory>");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "FILE NAME:");
    }

    MacroManager macros;
    macrotest::PortDouble port;
    Grafix *grafix = nullptr;
    std::unique_ptr<BackgroundTaskManager> tasks;
};

// ---- the file chooser ------------------------------------------------------------------

TEST_F(MacroFilePages, FoldersOpenFilesAreAcceptedWithTheirFullPath)
{
    File("Alpha/one.txt");
    fs::create_directories(HostPath("Empty"));
    File("Sets/2024/take.wav");
    File("beta.mac");
    std::vector<std::string> taken;
    Open(new PickFilePage(Explorer(), 0, &taken));
    EXPECT_EQ(Line(0), "PICK FILE:");
    EXPECT_EQ(Line(1), "Alpha/");
    // ENTER opens a folder; on a file it accepts with the full name.
    Tap(kEnter);
    EXPECT_EQ(Line(1), "one.txt");
    Tap(kEnter);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], std::string("C:") + kTop + "/Alpha/one.txt");
    EXPECT_EQ(Refusal(kDown), "END OF DIRECTORY/PRESS ANY BUTTON");
    EXPECT_EQ(Refusal(kPlus), " NO MORE LEVELS /PRESS ANY BUTTON");
    EXPECT_EQ(taken.size(), 1u) << "\"+\" never accepts";
    EXPECT_EQ(Refusal(kUp), "TOP OF DIRECTORY/PRESS ANY BUTTON");
    // Files and folders alike, in name order; an empty folder: back out
    // with the message.
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "Alpha/");
    Tap(kDown);
    EXPECT_EQ(Line(1), "beta.mac");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Empty/");
    EXPECT_EQ(Refusal(kEnter), " NO MORE LEVELS /PRESS ANY BUTTON");
    EXPECT_EQ(Line(1), "Empty/");
    Tap(kDown);
    EXPECT_EQ(Line(1), "Sets/");
    EXPECT_EQ(Refusal(kDown), "END OF DIRECTORY/PRESS ANY BUTTON");
    // Above the first entry of the top level the root, where MENU/PREV
    // closes the page.
    for (int i = 0; i < 4; ++i)
        Tap(kUp);
    EXPECT_EQ(Line(1), "<root directory>");
    // A letter on the root: the top level's first entry with it.
    Tap(kLetterS);
    EXPECT_EQ(Line(1), "Sets/");
    Tap(kPlus);
    Tap(kPlus);
    EXPECT_EQ(Line(1), "take.wav");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "2024/");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "Sets/");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(MacroFilePages, AVolumeThatCannotBeReadClosesOnAnyKey)
{
    std::vector<std::string> taken;
    Open(new PickFilePage(nullptr, 0, &taken));
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_NE(log.Text().find("Unexpected dirErr"), std::string::npos);
    EXPECT_TRUE(taken.empty());
}

TEST_F(MacroFilePages, AWatchedZipIsNotOfferedTheCancelQuestionACopyIs)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    File("a.txt");
    std::vector<std::string> taken;
    Open(new PickFilePage(Explorer(), 0, &taken));
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kZip);
    tasks->Status(BackgroundTaskManager::kWatched);
    Tap(kCancel);
    EXPECT_EQ(Line(0), "PICK FILE:");
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    Tap(kEnter);
    EXPECT_TRUE(taken.empty()) << "keys are swallowed while the job runs";
    grafix->BackgroundTaskLCDOnFlag(0);
    tasks->Status(BackgroundTaskManager::kIdle);
}

// A unit with an optical drive holding a blank DVD-RW.
class BlankDiscFilePages : public MacroFilePages {
protected:
    std::string ExtraUnitLines() const override { return morva::test::BlankDiscUnitLines("dvd-rw"); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on a
        // virtual clock driven from this thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        MacroFilePages::SetUp();
    }
};

TEST_F(BlankDiscFilePages, ABlankDiscShowsItsKindAndRefusesBrowsing)
{
    controller->ArchiveWriteMode(2);
    ASSERT_TRUE(theFileSystem->IsBlankDVD_RW(FileSystem::kDVDID));
    std::vector<std::string> taken;
    auto *page = new PickFilePage(theFileSystem->DirExplorer(FileSystem::kDVDID), 0, &taken);
    Open(page);
    EXPECT_EQ(page->SelectionKind(), ExploreFileDialog::kBurn);
    EXPECT_EQ(Line(0), "PICK FILE:");
    // Seventeen characters on the sixteen of the line: RIGHT shows the end.
    EXPECT_EQ(Line(1), "blank DVD-RW dis");
    Tap(kRight);
    EXPECT_EQ(Line(1), "lank DVD-RW disk");
    for (unsigned key : {kUp, kDown, kPlus, kMinus, kEnter, kMenuPrev, kLetterA})
        EXPECT_EQ(Refusal(key), "UNFORMATTED DISK/PRESS ANY BUTTON") << key;
    EXPECT_EQ(Line(1), "blank DVD-RW dis");
    EXPECT_TRUE(taken.empty());
    controller->ArchiveWriteMode(0);
    // The disc taken out closes the page.
    const long saved = DVD_status;
    DVD_status = B_DEV_NO_MEDIA;
    Tick();
    DVD_status = saved;
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

// ---- saving macros ---------------------------------------------------------------------

TEST_F(MacroFilePages, ASavedFileReadsBackAsTheSameMacros)
{
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    const std::vector<std::string> recorded = Macros();
    ASSERT_NO_FATAL_FAILURE(OpenNamePage());
    EXPECT_EQ(Line(1), "MYMACROS");
    Clear(8);
    Type("SET1");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "MACROS SAVED/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << "the message closes the chain: " << Top();
    ASSERT_TRUE(fs::is_regular_file(HostPath("SET1.MAC")));

    // Emptied, then loaded through the file page.
    ASSERT_NO_FATAL_FAILURE(Empty());
    ASSERT_NE(Macros(), recorded);
    Open(new LoadMacrosExploreFileDialog(Explorer(), 0));
    EXPECT_EQ(Line(0), "LOAD MACROS:");
    EXPECT_EQ(Line(1), "SET1.MAC");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "MACROS LOADED/PRESS ANY BUTTON");
    EXPECT_EQ(Macros(), recorded);
}

TEST_F(MacroFilePages, ANameInUseIsAskedAboutNoKeepsTheNamePage)
{
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    File("SET1.MAC", "old macros");
    ASSERT_NO_FATAL_FAILURE(OpenNamePage());
    Clear(8);
    Type("SET1");
    Ask(kEnter, "OVERWRITE FILE?", {kEnter});  // NO, the answer shown first
    EXPECT_EQ(Line(0), "FILE NAME:");
    EXPECT_EQ(Line(1), "SET1");
    EXPECT_EQ(Read(HostPath("SET1.MAC")), "old macros");
    // YES writes it.
    Ask(kEnter, "OVERWRITE FILE?", {kRight, kEnter});
    EXPECT_EQ(MessageOnTop(), "MACROS SAVED/PRESS ANY BUTTON");
    EXPECT_NE(Read(HostPath("SET1.MAC")), "old macros");
}

// The old file is not deleted before the save: a save that then fails
// leaves it as it was.
TEST_F(MacroFilePages, AFailedSaveOverAnOldFileKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    File("SET1.MAC", "old macros");
    fs::create_directories(HostPath("SET1.TMP"));  // the save's own temporary name is taken
    ASSERT_NO_FATAL_FAILURE(OpenNamePage());
    Clear(8);
    Type("SET1");
    Ask(kEnter, "OVERWRITE FILE?", {kRight, kEnter});
    EXPECT_EQ(MessageOnTop(), "SAVE FAILED/CANT SAVE MACROS");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_EQ(Read(HostPath("SET1.MAC")), "old macros");
}

TEST_F(MacroFilePages, OnlyMacroFilesAreLoaded)
{
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    ChooseSystemVolume();
    ASSERT_EQ(macros.SaveMacrosAs((std::string("C:") + kTop + "/set1.mac").c_str()), 0);
    fs::copy_file(HostPath("set1.mac"), HostPath("OLD.MACROS"));
    File("SET1.TXT", Read(HostPath("set1.mac")));
    // In name order: OLD.MACROS, set1.mac, SET1.TXT.
    const struct {
        unsigned letter;
        int presses;
        const char *line1;
        const char *shown;  // null: "NOT A MACRO FILE", waited for
    } rows[] = {
        {kLetterS, 2, "SET1.TXT", nullptr},
        {kLetterA + ('O' - 'A'), 1, "OLD.MACROS", "MACROS LOADED/PRESS ANY BUTTON"},
        {kLetterS, 1, "set1.mac", "MACROS LOADED/PRESS ANY BUTTON"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line1);
        Open(new LoadMacrosExploreFileDialog(Explorer(), 0));
        Tap(kMenuPrev);
        ASSERT_EQ(Line(1), "<root directory>");
        for (int i = 0; i < r.presses; ++i)
            Tap(r.letter);
        ASSERT_EQ(Line(1), r.line1);
        if (r.shown) {
            Tap(kEnter);
            EXPECT_EQ(MessageOnTop(), r.shown);
        } else {
            Ask(kEnter, "NOT A MACRO FILE/CANT LOAD MACROS", {kEnter});
            EXPECT_EQ(Line(0), "LOAD MACROS:") << "the page stays for another choice";
        }
        CloseAll();
    }
}

TEST_F(MacroFilePages, BothChoosersRefuseWhileAMacroRuns)
{
    const struct {
        bool recording;
        const char *shown;
    } rows[] = {{true, "CAN'T CONTINUE/MACRO RECORDING"}, {false, "CAN'T CONTINUE/MACRO PLAYING"}};
    for (const auto &r : rows)
        for (int save = 0; save < 2; ++save) {
            SCOPED_TRACE(r.shown);
            if (r.recording)
                macros.MacroRecording(3, true);
            else
                macros.MacroPlaying(3, true);
            Open(save ? static_cast<Dialog *>(new SaveMacrosToDialog(0)) : new LoadMacrosFromDialog(0));
            EXPECT_EQ(MessageOnTop(), r.shown);
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain ends: " << Top();
            macros.MacroRecording(3, false);
            macros.MacroPlaying(3, false);
        }
}

TEST_F(MacroFilePages, TheSaveChooserOpensTheFolderPageOnTheVolumeChosen)
{
    Open(new SaveMacrosToDialog(0));
    EXPECT_EQ(Line(0), "SAVE MACROS:");
    Tap(kEnter);
    EXPECT_EQ(Top(), "SaveMacrosExploreDirDialog(explorer, 1)");
    EXPECT_EQ(controller->Prefs()->ArchiveDevice(), SystemID());
    Tap(kCancel);
    Open(new LoadMacrosFromDialog(0));
    EXPECT_EQ(Line(0), "LOAD MACROS:");
    Tap(kEnter);
    EXPECT_EQ(Top(), "LoadMacrosExploreFileDialog(explorer, 1)");
}

// A background task manager that keeps the jobs queued, and what the
// staged macro file held when each was queued.
class QueueProbe : public BackgroundTaskManager {
public:
    int QueueEvent(const MorvaEvent &event, int) override
    {
        queued.push_back(int(event.Type()));
        staged.push_back(fs::is_regular_file(stagedFile) ? fs::file_size(stagedFile) : 0);
        return 0;
    }
    std::string stagedFile;
    std::vector<int> queued;
    std::vector<std::uintmax_t> staged;
};

TEST_F(MacroFilePages, ABlankDiscGetsItsOwnFolderInTheImagesFolderAndTheBurnJob)
{
    ASSERT_NO_FATAL_FAILURE(RecordTwo());
    auto probe = std::make_unique<QueueProbe>();
    char folder[1024] = {};
    MorvaDirExplorer *system = theFileSystem->SystemDirExplorer("Temp", folder);
    ASSERT_NE(system, nullptr);
    const std::string images = platform::MapPath(std::string(folder) + "/Disk Images");
    probe->stagedFile = images + "/MYDISC/MYDISC.MAC";
    ASSERT_EQ(system->CreateDirectory("Disk Images", MorvaDirExplorer::kFoldersOnly), err::NoError);
    std::ofstream(images + "/OLDDISC.IMG") << "an older image";
    std::ofstream(images + "/notes.txt") << "kept";
    controller->Prefs()->ArchiveDevice(SystemID());
    controller->ArchiveWriteMode(2);
    char name[32] = "MYMACROS";
    Open(new SaveMacrosNameFileDialog("NAME DISK:", name, SaveMacrosNameFileDialog::kMaxName, 0));
    EXPECT_EQ(Line(0), "NAME DISK:");
    EXPECT_EQ(Line(1), "MYMACROS");
    Clear(8);
    Type("MYDISC");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain closes: " << Top();
    EXPECT_STREQ(name, "MYDISC");
    ASSERT_TRUE(fs::is_regular_file(probe->stagedFile));
    EXPECT_FALSE(fs::exists(images + "/OLDDISC.IMG"));
    EXPECT_TRUE(fs::exists(images + "/notes.txt"));
    EXPECT_EQ(probe->queued, (std::vector<int>{BackgroundTaskManager::kMakeImageAndBurn}));
    EXPECT_EQ(probe->staged, (std::vector<std::uintmax_t>{fs::file_size(probe->stagedFile)}))
        << "the file is whole on the disk before the job is queued";
    EXPECT_STREQ(controller->ImageName(), "MYDISC");
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    // The staged file reads back as the macros saved.
    const std::vector<std::string> saved = Macros();
    ASSERT_NO_FATAL_FAILURE(Empty());
    ASSERT_NE(Macros(), saved);
    ASSERT_EQ(macros.LoadMacrosAs((std::string("C:") + folder + "/Disk Images/MYDISC/MYDISC.MAC").c_str()), 0);
    EXPECT_EQ(Macros(), saved);
}

// ---- the software update's file page ---------------------------------------------------

TEST_F(MacroFilePages, UpdateFileNamesGiveTheirVersions)
{
    const struct {
        const char *name;
        const char *version;  // null: not an update file
    } rows[] = {
        {"MORVA_v6.1.2.zip", "6.1.2"},
        {"MORVA_v6.1.0.zip", "6.1"},
        {"MORVA_v6.1.2beta123.zip", "6.1.2beta12"},
        {"MORVA_v6.1.zip", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        char text[64] = "";
        EXPECT_EQ(UpdateSoftwareExploreFileDialog::VersionText(r.name, text, sizeof text), r.version != nullptr);
        if (r.version) {
            EXPECT_STREQ(text, r.version);
        }
    }
    File("MORVA_v6.1.zip");
    Open(new UpdateSoftwareExploreFileDialog(Explorer(), 0));
    EXPECT_EQ(Line(0), "UPDATE S/W FROM:");
    Ask(kEnter, " NOT A S/W FILE/CANT INSTALL S/W", {kEnter});  // the lines read without trailing blanks
    EXPECT_EQ(Line(0), "UPDATE S/W FROM:") << "the page stays for another choice";
}

TEST_F(MacroFilePages, AnUpdateIsCopiedWithItsSignatureAndReplacesTheOldFilesOnlyWhenWhole)
{
    const std::string install = platform::MapPath("/boot/home/morva/install");
    fs::create_directories(install);
    std::ofstream(install + "/MORVA_v6.0.0.zip") << "old archive";
    std::ofstream(install + "/MORVA_v6.0.0.zip.sig") << "old signature";
    std::ofstream(install + "/keep.txt") << "not an install file";
    File("MORVA_v6.1.2.zip", "new archive");
    File("MORVA_v6.1.2.zip.sig", "new signature");
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(install))
            names.insert(e.path().filename().string());
        return names;
    };

    // A copy that cannot be completed keeps the old files and adds none.
    fs::create_directories(install + "/~UPDATE.TMP");
    Open(new UpdateSoftwareExploreFileDialog(Explorer(), 0));
    EXPECT_EQ(Line(1), "MORVA_v6.1.2.zip");
    Tap(kEnter);
    EXPECT_EQ(MessageOnTop(), "S/W COPY FAILED/CANT INSTALL S/W");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    fs::remove(install + "/~UPDATE.TMP");
    EXPECT_EQ(listing(), (std::set<std::string>{"MORVA_v6.0.0.zip", "MORVA_v6.0.0.zip.sig", "keep.txt"}));

    // A whole copy: the archive and its signature, the old pair gone.
    Open(new UpdateSoftwareExploreFileDialog(Explorer(), 0));
    Tap(kEnter);
    EXPECT_EQ(Top(), "InstallSoftwareDialog(\"6.1.2\", 1)");
    EXPECT_EQ(listing(), (std::set<std::string>{"MORVA_v6.1.2.zip", "MORVA_v6.1.2.zip.sig", "keep.txt"}));
    EXPECT_EQ(Read(install + "/MORVA_v6.1.2.zip"), "new archive");
    EXPECT_EQ(Read(install + "/MORVA_v6.1.2.zip.sig"), "new signature");
    EXPECT_NE(log.Text().find("UpdateSoftwareExploreFileDialog(): Found version 6.1.2 (MORVA_v6.1.2.zip)"),
              std::string::npos);
}

// An update signed with openssl by the test's key, whose public half is the
// unit's update key: the page copies the archive with its signature over
// the old pair, and the installer takes what the page copied.
TEST_F(MacroFilePages, ASignedUpdateCopiedByThePageIsAcceptedByTheInstaller)
{
    const std::string install = platform::MapPath("/boot/home/morva/install");
    fs::create_directories(install + "/previous");
    fs::create_directories(install + "/logs");
    std::ofstream(install + "/MORVA_v6.0.0.zip") << "old archive";
    std::ofstream(install + "/MORVA_v6.0.0.zip.sig") << "old signature";
    morva::test::TempDir stage("morva-update");
    {
        std::ofstream script(stage / "Morva6InstallScript");
        script << "#!/bin/sh\necho \"installed $(cat \"$MORVA_INSTALL_DIR/payload.txt\")\" > "
                  "\"$MORVA_HOME/installed.txt\"\n";
    }
    fs::permissions(stage / "Morva6InstallScript", fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(stage / "payload.txt") << "new software\n";
    const std::string archive = HostPath("MORVA_v6.1.2.zip");
    const std::string key = stage / "signing.pem";
    int status = 0;
    for (const std::string &command :
         {"zip -q -j '" + archive + "' '" + (stage / "Morva6InstallScript") + "' '" + (stage / "payload.txt") + "'",
          "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + key + "'",
          "openssl pkey -in '" + key + "' -pubout -out '" + platform::UnitRoot() + "/update-key.pem'",
          "openssl dgst -sha256 -sign '" + key + "' -out '" + archive + ".sig' '" + archive + "'"}) {
        const std::string said = morva::test::Shell(command, &status);
        ASSERT_EQ(status, 0) << command << "\n" << said;
    }
    std::ofstream(platform::UnitRoot() + "/unit.conf") << "update_public_keys = update-key.pem\n";

    Open(new UpdateSoftwareExploreFileDialog(Explorer(), 0));
    EXPECT_EQ(Line(1), "MORVA_v6.1.2.zip");
    Tap(kEnter);
    EXPECT_EQ(Top(), "InstallSoftwareDialog(\"6.1.2\", 1)");
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(install))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"MORVA_v6.1.2.zip", "MORVA_v6.1.2.zip.sig", "logs", "previous"}));
    EXPECT_EQ(Read(install + "/MORVA_v6.1.2.zip"), Read(archive));
    EXPECT_EQ(Read(install + "/MORVA_v6.1.2.zip.sig"), Read(archive + ".sig"));
    CloseAll();

    EXPECT_EQ(MORVA_InstallSoftware("6.1.2"), 0) << log.Text();
    EXPECT_EQ(Read(platform::MapPath("/boot/home/morva/installed.txt")), "installed new software\n");
}

}  // namespace
}  // namespace dialogtest
