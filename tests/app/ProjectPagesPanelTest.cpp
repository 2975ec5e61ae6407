// New projects, going to a project and making a template on the running
// recorder, worked by the python peer of the simulated front panel: NEW
// PROJ with a name typed on the letter keys makes project 2, GOTO PROJ and
// the wheel go back to project 1, and "MAKE TEMPLATE" makes the template's
// folder on the system volume. After the quit mdir lists both project files
// on the disk image, and the system file read off the disk names project 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DiskFiles.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/Project.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "support/Files.h"
#include "support/TempHome.h"

namespace {

using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

std::string Letters(const std::string &word)
{
    std::string steps;
    for (char ch : word)
        steps += Tap(ch == ' ' ? std::string("SPACE") : std::string(1, ch));
    return steps;
}

// A system file's bytes read by the model's own reader (the binary record
// form the recorder saves), through a host volume of a home of its own.
// Empty when the reader refuses them.
std::unique_ptr<System> ReadSystemFile(const std::string &bytes)
{
    morva::test::ScopedUnitHome home;
    if (FileSystem::Init() != err::NoError)
        return nullptr;
    (void)platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
    morva::test::WriteFile(platform::MapPath("/boot/home/SYSTEM.BIN"), bytes);
    auto system = std::make_unique<System>();
    err::Code status = err::NoError;
    {
        HostVolume volume(15, 5);
        BinaryFileStream stream(&volume, "/boot/home/SYSTEM.BIN", System::kVersion, FileStream::kRead);
        status = stream.Open();
        if (status == err::NoError)
            status = system->Read(&stream);
        (void)stream.Close();
    }
    FileSystem::Quit();
    return status == err::NoError ? std::move(system) : nullptr;
}

// The folders named `name` in a "Project Templates" folder under `home`.
int TemplateFolders(const std::string &home, const std::string &name)
{
    int found = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(home))
        found += entry.is_directory() && entry.path().filename() == name &&
                 entry.path().parent_path().filename() == "Project Templates";
    return found;
}

TEST(ProjectPagesPanel, NewProjectGotoAndATemplateFolder)
{
    morva::test::TempDir home("morva-projects");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string root, out;
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));

        // NEW PROJ: the next free number over an empty name (a fresh
        // disk's project 1 is not defined until it is named); a name typed
        // (the letter keys give small letters), ENTER makes the project and
        // the root page comes back.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("NEW PROJ") + " 'lcd:NEW PROJ: 001' 'lcd1:UNTITLED'" + Letters("ONE") + Tap("ENTER") +
                             " 'notlcd:NEW PROJ'" + Tap("NEW PROJ") + " 'lcd:NEW PROJ: 002' 'lcd1:UNTITLED'" +
                             Letters("MIX A") + " 'lcd1:mix a'" + Tap("ENTER") + " 'notlcd:NEW PROJ'",
                         &out))
            << morva.Output();
        // The goto page shows the new project current; the wheel (four
        // counts a step) goes back to project 1 and ENTER loads it.
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("GOTO PROJ") + " 'lcd:PROJ:002' 'lcd1:mix a' 'send:wheel -4' 'lcd:PROJ:001'" +
                             Tap("ENTER") + " 'notlcd:PROJ:'",
                         &out))
            << morva.Output();
        EXPECT_NE(morva.Output().find("LoadProject( PROJ01 )"), std::string::npos) << morva.Output();

        // "MAKE TEMPLATE" in the project menu's template list: the name
        // page, a name, ENTER; an empty project asks nothing more and the
        // backup page takes over, asking the size first (YES).
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("MENU/PREV") + " 'lcd:MAIN MENU:' 'send:strip 1 0' 'lcd1:SYSTEM MENU'" +
                             morva::test::Taps("DOWN", 5) + " 'lcd1:PROJECT MENU'" + Tap("ENTER") +
                             " 'lcd:MAIN/PROJ MENU:' 'send:strip 1 0'" + morva::test::Taps("DOWN", 26) +
                             " 'lcd1:TEMPLATES'" + Tap("ENTER") + " 'lcd:TEMPLATES:' 'send:strip 1 0' " +
                             "'lcd1:MAKE TEMPLATE'" + Tap("ENTER") + " 'lcd:TEMPLATE NAME:'" + Letters("BAND") +
                             Tap("ENTER") + " 'lcd1:PROCEED?'" + Tap("ENTER") + " 'notlcd1:PROCEED?'",
                         &out))
            << morva.Output();
        EXPECT_EQ(TemplateFolders(home.Path(), "band"), 1) << "typed in small letters";
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // Both project files on the disk, and the system file names project 2.
    int status = 0;
    const std::string listing =
        Shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + (home / "devices/disk0.img") + "@@16384' ::/PROJECTS", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("PROJ01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("PROJ02"), std::string::npos) << listing;
    const std::string system = morva::test::ReadOffDisk(home, "/PROJECTS/SYSTEM.BIN", "system.bin");
    ASSERT_FALSE(system.empty());
    const std::unique_ptr<System> read = ReadSystemFile(system);
    ASSERT_NE(read, nullptr) << "the model's reader takes the saved system file";
    const Project *two = read->Projects()->GetProject(2);
    EXPECT_TRUE(two->IsDefined());
    EXPECT_EQ(std::string(two->Name()).rfind("mix a", 0), 0u) << two->Name();
    EXPECT_EQ(std::string(read->Projects()->GetProject(1)->Name()).rfind("one", 0), 0u)
        << read->Projects()->GetProject(1)->Name();
    EXPECT_FALSE(read->Projects()->GetProject(3)->IsDefined());
}

}  // namespace
