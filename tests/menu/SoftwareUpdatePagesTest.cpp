// The software installation pages on the system volume fixture, with the
// running software at 4.1.0 and the update services standing in through
// the shell hooks: a catalogue of 3.9.0, 4.0.1, 4.1 and 4.2.0 (and a text
// that is no version), downloads and copies that leave an archive in the
// install folder as the real ones do, and an installation whose result the
// test chooses. The pages are read on the LCD; questions run on a thread
// of their own, as the dialog manager's task would run them, and are
// answered with keys. The shut-down is the controller's, judged by its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TapePageFixture.h"
#include "dialog/MessageDialog.h"
#include "dialog/SoftwareUpdateDialogs.h"
#include "model/Prefs.h"
#include "panel/ShellHooks.h"
#include "platform/Folders.h"
#include "settings/MorvaGlobals.h"

namespace dialogtest {
namespace {

using namespace panelkey;
namespace fs = std::filesystem;

// What the stand-in services give and were asked.
struct Services {
    int catalogueCount = 0;  // -1: the server cannot be reached
    std::vector<SoftwareUpdate> catalogue;
    std::vector<SoftwareUpdate> previous;
    int downloadResult = 0;
    int copyResult = 0;
    int installResult = 0;
    std::vector<std::string> downloaded, copied, installed;
    bool leftoverAtDownload = false;
};
Services *services = nullptr;

std::string InstallFolder() { return platform::MapPath("/boot/home/morva/install"); }

SoftwareUpdate Entry(const char *version, const char *file)
{
    SoftwareUpdate u{};
    std::snprintf(u.version, sizeof u.version, "%s", version);
    std::snprintf(u.file, sizeof u.file, "%s", file);
    return u;
}

SoftwareUpdate *Copy(const std::vector<SoftwareUpdate> &entries)
{
    auto *list = new SoftwareUpdate[entries.size() + 1];
    for (size_t i = 0; i < entries.size(); ++i)
        list[i] = entries[i];
    return list;
}

// The archive an install service leaves in the install folder.
void LeaveArchive(const std::string &name)
{
    fs::create_directories(InstallFolder());
    std::ofstream(InstallFolder() + "/" + name) << "archive";
}

int Catalogue(SoftwareUpdate **list)
{
    *list = Copy(services->catalogue);
    return services->catalogueCount;
}

int Download(char *file)
{
    services->downloaded.emplace_back(file);
    services->leftoverAtDownload = fs::exists(InstallFolder() + "/MORVA_v0.9.0.zip");
    if (services->downloadResult == 0)
        LeaveArchive(fs::path(file).filename().string());
    return services->downloadResult;
}

int Previous(SoftwareUpdate **list)
{
    *list = Copy(services->previous);
    return int(services->previous.size());
}

int CopyBack(char *name)
{
    services->copied.emplace_back(name);
    if (services->copyResult == 0)
        LeaveArchive(name);
    return services->copyResult;
}

int Install(const char *version)
{
    services->installed.emplace_back(version);
    return services->installResult;
}

class SoftwareUpdatePages : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        saved[0] = MORVA_majorVer;
        saved[1] = MORVA_minorVer;
        saved[2] = MORVA_buildVer;
        MORVA_majorVer = 4;
        MORVA_minorVer = 1;
        MORVA_buildVer = 0;
        controller->Prefs()->ConvertOnUnmount(0);
        services = &s;
        s.catalogue = {Entry("3.9.0", "server/MORVA_v3.9.0.zip"), Entry("4.0.1", "server/MORVA_v4.0.1.zip"),
                       Entry("4.1", "server/MORVA_v4.1.0.zip"), Entry("4.2.0", "server/MORVA_v4.2.0.zip"),
                       Entry("beta", "server/MORVA_vbeta.zip")};
        s.catalogueCount = int(s.catalogue.size());
        ShellHooks hooks;
        hooks.checkForSoftwareUpdates = Catalogue;
        hooks.installSoftwareUpdate = Download;
        hooks.previousVersions = Previous;
        hooks.installPreviousVersion = CopyBack;
        hooks.installSoftware = Install;
        PanelInstallShellHooks(hooks);
    }
    void TearDown() override
    {
        CloseAll();
        PanelInstallShellHooks(ShellHooks{});
        services = nullptr;
        MORVA_majorVer = saved[0];
        MORVA_minorVer = saved[1];
        MORVA_buildVer = saved[2];
        TapePage::TearDown();
    }
    // A key pressed and released; a key that closes the last page is let
    // go without a page to take it, as the root page would take it.
    void Tap(unsigned key)
    {
        Press(key);
        if (manager->CurDialog())
            Release(key);
        else
            manager->ReleaseButton(key);
    }
    // `key` pressed, and the questions it opens answered. As on the panel,
    // the key is let go while the question shows: its release waits in the
    // queue the question reads.
    void Ask(unsigned key, const std::vector<Answer> &answers)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
        Modal([&] { Press(key); }, answers);
        RunQueued();
    }
    // The options of the version list on top.
    std::string Options() const
    {
        auto *list = dynamic_cast<SoftwareVersionListDialog *>(manager->CurDialog());
        return list && list->Options() ? list->Options() : "";
    }
    InstallSoftwareDialog *Question() const { return dynamic_cast<InstallSoftwareDialog *>(manager->CurDialog()); }
    int Shutdowns() const { return log.Count("Shutdown: saving the state and unmounting"); }

    Services s;
    uint32_t saved[3] = {};
};

// Newer only from the update entry: 4.2.0 alone; every version of the
// fourth generation through "OTHER" ("4.1" taken as 4.1.0), the last
// preselected; the generation 3 entry and the text without a version never.
TEST_F(SoftwareUpdatePages, TheCatalogueListsTheFourthGenerationNewerOnlyUnlessEveryVersionIsAsked)
{
    Open(new GetSoftwareUpdateDialog(0, 0));
    EXPECT_EQ(Line(0), "INSTALL SOFTWARE");
    EXPECT_EQ(Line(1), "VER: 4.2.0");
    EXPECT_EQ(Options(), "&4.2.0      ");
    CloseAll();

    // "INSTALL PREV VER" with nothing kept: "OTHER" alone, preselected; it
    // opens the source chooser for every version, the web last and
    // preselected, and the web the list of every version.
    Open(new InstallPreviousDialog(0));
    EXPECT_EQ(Line(0), "INSTALL PREVIOUS");
    EXPECT_EQ(Line(1), "VER: OTHER");
    EXPECT_EQ(Options(), "&OTHER      ");
    Tap(kEnter);
    EXPECT_EQ(Top(), "UpdateSoftwareFromDialog(0, 1)");
    EXPECT_EQ(Line(0), "INSTALL S/W FROM");
    EXPECT_EQ(Line(1).rfind("WEB:", 0), 0u) << Line(1);
    Tap(kEnter);
    EXPECT_EQ(Top(), "GetSoftwareUpdateDialog(1, 2)");
    EXPECT_EQ(Options(), "&4.0.1      &4.1        &4.2.0      ");
    EXPECT_EQ(Line(1), "VER: 4.2.0");
    // CANCEL closes the whole chain.
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(SoftwareUpdatePages, ACatalogueWithNothingToOfferSaysWhyAndAnyKeyEndsTheChain)
{
    const struct {
        const char *what;
        int count;
        std::vector<SoftwareUpdate> entries;
        const char *shown;
    } cases[] = {
        {"no server", -1, {}, "CHECK FOR S/W   /UPDATES FAILED  "},
        {"an empty catalogue", 0, {}, "NO SOFTWARE UP- /DATES AVAILABLE "},
        {"nothing newer",
         3,
         {Entry("3.9.0", "a"), Entry("4.0.1", "b"), Entry("4.1", "c")},
         "NO SOFTWARE UP- /DATES AVAILABLE "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.catalogue = c.entries;
        s.catalogueCount = c.count;
        Open(new Dialog(0, 0, 0));
        Open(new GetSoftwareUpdateDialog(0, 1));
        EXPECT_EQ(MessageOnTop(), c.shown);
        EXPECT_EQ(manager->CurDialog()->Level(), 2);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    }
    EXPECT_TRUE(s.downloaded.empty());
}

// ENTER asks to download; NO closes the chain with nothing fetched; YES
// removes the leftover archive first, downloads the entry's file and asks
// to upgrade; a failed download says so.
TEST_F(SoftwareUpdatePages, DownloadingAsksFirstRemovesLeftoversAndOpensTheInstallQuestion)
{
    LeaveArchive("MORVA_v0.9.0.zip");
    Open(new Dialog(0, 0, 0));  // the root page, under the chains, takes the keys after they close
    Open(new GetSoftwareUpdateDialog(1, 0));
    Ask(kEnter, {{"DOWNLOAD VERSION/4.2.0?", {kEnter}}});
    RunQueued();
    EXPECT_EQ(Top(), "?(0)");
    EXPECT_TRUE(s.downloaded.empty());

    Open(new GetSoftwareUpdateDialog(1, 0));
    Tap(kDown);  // 4.1
    Ask(kEnter, {{"DOWNLOAD VERSION/4.1?", {kRight, kEnter}}});
    RunQueued();
    ASSERT_EQ(s.downloaded, (std::vector<std::string>{"server/MORVA_v4.1.0.zip"}));
    EXPECT_FALSE(s.leftoverAtDownload) << "the leftover goes before the download";
    EXPECT_FALSE(fs::exists(InstallFolder() + "/MORVA_v0.9.0.zip"));
    EXPECT_EQ(log.Count("GetSoftwareUpdate: Installing Version 4.1"), 1);
    EXPECT_EQ(Top(), "InstallSoftwareDialog(\"4.1\", 1)");
    EXPECT_EQ(Line(0), "RE-INSTALL VER");
    EXPECT_EQ(Line(1), "    4.1? NO YES");
    Tap(kCancel);
    EXPECT_EQ(Top(), "?(0)");

    s.downloadResult = 4;
    Open(new GetSoftwareUpdateDialog(0, 0));
    Ask(kEnter, {{"DOWNLOAD VERSION/4.2.0?", {kRight, kEnter}}});
    RunQueued();
    EXPECT_EQ(MessageOnTop(), "SOFTWARE DOWN-/LOAD FAILED");
    EXPECT_EQ(log.Count("GetSoftwareUpdate: Version 4.2.0 not available via download"), 1);
    Tap(kEnter);
    EXPECT_EQ(Top(), "?(0)");
}

// The install question's title and quit flags by the version against the
// running 4.1.0; a third-generation version is refused at once and its
// archive removed.
TEST_F(SoftwareUpdatePages, TheInstallQuestionNamesUpgradeReinstallOrDowngrade)
{
    const struct {
        const char *version;
        const char *title;
        const char *prompt;
        int quitFlags;
    } cases[] = {
        {"4.2.0", "UPGRADE TO VER", "  4.2.0? NO YES", 0},    {"4.1", "RE-INSTALL VER", "    4.1? NO YES", 0},
        {"4.1.0", "RE-INSTALL VER", "  4.1.0? NO YES", 0},    {"4.0.1", "DOWNGRADE TO VER", "  4.0.1? NO YES", 1},
        {"5.0.0", "UPGRADE TO VER", "  5.0.0? NO YES", 0},    {"beta", "UPGRADE TO VER", "   beta? NO YES", 0},
        {"4.10.12b", "UPGRADE TO VER", "4.10.12? NO YES", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Open(new InstallSoftwareDialog(c.version, 0));
        ASSERT_NE(Question(), nullptr);
        EXPECT_EQ(Line(0), c.title);
        EXPECT_EQ(Line(1), c.prompt);
        EXPECT_EQ(Question()->QuitFlags(), c.quitFlags);
        CloseAll();
    }
    LeaveArchive("MORVA_v3.9.0.zip");
    Open(new Dialog(0, 0, 0));
    Open(new InstallSoftwareDialog("3.9.0", 1));
    EXPECT_EQ(MessageOnTop(), "CAN'T DOWNGRADE /TO S/W VERSION 3");
    EXPECT_FALSE(fs::exists(InstallFolder() + "/MORVA_v3.9.0.zip"));
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_TRUE(s.installed.empty());
}

// YES installs; installed, the shut-down runs (making the disks portable
// for a downgrade) and the reboot page stays; a failed installation says
// so and shuts nothing down; NO removes the archive and installs nothing.
TEST_F(SoftwareUpdatePages, YesInstallsAndShutsDownOnlyWhenInstalledAndNoRemovesTheArchive)
{
    s.installResult = err::DataCorrupted;
    Open(new Dialog(0, 0, 0));
    Open(new InstallSoftwareDialog("4.2.0", 1));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(s.installed, (std::vector<std::string>{"4.2.0"}));
    EXPECT_EQ(MessageOnTop(), "SOFTWARE INSTALL/FAILED");
    EXPECT_EQ(Shutdowns(), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();

    LeaveArchive("MORVA_v4.2.0.zip");
    Open(new Dialog(0, 0, 0));
    Open(new InstallSoftwareDialog("4.2.0", 1));
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_FALSE(fs::exists(InstallFolder() + "/MORVA_v4.2.0.zip"));
    EXPECT_EQ(s.installed.size(), 1u);
    EXPECT_EQ(Shutdowns(), 0);

    s.installResult = 0;
    Open(new Dialog(0, 0, 0));
    Open(new InstallSoftwareDialog("4.0.1", 1));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(s.installed.back(), "4.0.1");
    EXPECT_EQ(log.Count("Installing Software..."), 2);
    EXPECT_EQ(log.Count("Shutdown: saving the state and unmounting (flags 0x8001)"), 1) << log.Text();
    ASSERT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Line(0), "REBOOT MORVA TO");
    EXPECT_EQ(Line(1), "COMPLETE INSTALL");
    for (unsigned key : {unsigned(kEnter), unsigned(kCancel), unsigned(kMenuPrev)})
        Tap(key);
    EXPECT_EQ(Line(0), "REBOOT MORVA TO");
}

// The kept versions after "OTHER", the last preselected; YES copies one
// back and asks to install it; a failed copy says so.
TEST_F(SoftwareUpdatePages, AKeptVersionIsCopiedBackAndAskedFor)
{
    s.previous = {Entry("4.0.1", "MORVA_v4.0.1.zip"), Entry("4.2", "MORVA_v4.2.0.zip")};
    Open(new Dialog(0, 0, 0));  // the root page, under the chains, takes the keys after they close
    Open(new InstallPreviousDialog(0));
    EXPECT_EQ(Options(), "&OTHER      &4.0.1      &4.2        ");
    EXPECT_EQ(Line(1), "VER: 4.2");
    Tap(kDown);
    Ask(kEnter, {{"INSTALL VERSION/4.0.1?", {kEnter}}});
    RunQueued();
    EXPECT_EQ(Top(), "?(0)");
    EXPECT_TRUE(s.copied.empty());

    Open(new InstallPreviousDialog(0));
    Tap(kDown);
    Ask(kEnter, {{"INSTALL VERSION/4.0.1?", {kRight, kEnter}}});
    RunQueued();
    EXPECT_EQ(s.copied, (std::vector<std::string>{"MORVA_v4.0.1.zip"}));
    EXPECT_EQ(log.Count("InstallPreviousVersion: Installing Version 4.0.1"), 1);
    EXPECT_EQ(Top(), "InstallSoftwareDialog(\"4.0.1\", 1)");
    EXPECT_EQ(Line(0), "DOWNGRADE TO VER");
    Tap(kCancel);
    EXPECT_EQ(Top(), "?(0)");

    s.copyResult = 1;
    Open(new InstallPreviousDialog(0));
    Ask(kEnter, {{"INSTALL VERSION/4.2?", {kRight, kEnter}}});
    RunQueued();
    EXPECT_EQ(MessageOnTop(), "SOFTWARE FILE/COPY FAILED");
}

}  // namespace
}  // namespace dialogtest
