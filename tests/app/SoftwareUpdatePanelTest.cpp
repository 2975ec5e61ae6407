// Updating the control software walked over the simulated front panel of
// the whole program, against an update server on 127.0.0.1 (python's
// http.server) that serves a catalogue of 4.0.1 and 4.2.0: archives made by
// zip and signed by openssl with the test's own key, whose public half is
// the unit's update key (the program's own version is below 4, so both are
// newer). 4.0.1's signature is made with another key. The install script
// writes a marker file; the judges are that marker, the install folder and
// the program's log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "platform/ProgramRunner.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

int RunTool(const std::vector<std::string> &argv) { return platform::ProgramRunner::Current().Run(argv); }

std::set<std::string> Names(const std::string &dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

class SoftwareUpdatePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        binaries = served.Path() + "/support/Downloads/Binaries";
        fs::create_directories(binaries);
        StartServer();
        ASSERT_GT(port, 0);
        const std::string key = keys.Path() + "/signing.pem", other = keys.Path() + "/other.pem";
        for (const std::string &k : {key, other})
            ASSERT_EQ(0, RunTool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                  "-out", k}));
        ASSERT_EQ(0, RunTool({"openssl", "pkey", "-in", key, "-pubout", "-out", home.Path() + "/update-key.pem"}));
        Archive("MORVA_v4.0.1.zip", other);
        Archive("MORVA_v4.2.0.zip", key);
        std::ofstream(binaries + "/updates.xml")
            << "<updates>\n<entry> <version> 4.0.1 </version> <file> " << Address("MORVA_v4.0.1.zip")
            << " </file> </entry>\n<entry> <version> 4.2.0 </version> <file> " << Address("MORVA_v4.2.0.zip")
            << " </file> </entry>\n</updates>\n";
        std::ofstream(home / "unit.conf")
            << "card_clock = 4\nfront_panel = pty\nupdate_server = http://127.0.0.1:" << port
            << "\nupdate_catalogue = updates.xml\n"
            << "update_public_keys = update-key.pem\n";
    }
    void StartServer()
    {
        server = std::make_unique<morva::test::ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served.Path()});
        ASSERT_TRUE(server->WaitForOutput(" port ")) << server->Output();
        const std::string out = server->Output();
        port = std::stoi(out.substr(out.find(" port ") + 6));
    }
    std::string Address(const std::string &name) const
    {
        return "127.0.0.1:" + std::to_string(port) + "/support/Downloads/Binaries/" + name;
    }
    // An archive with the install script (which writes the marker with the
    // payload's text) and a payload, signed with `key`.
    void Archive(const std::string &name, const std::string &key)
    {
        morva::test::TempDir stage("morva-stage");
        std::ofstream(stage / "Morva6InstallScript")
            << "#!/bin/sh\necho \"installed $(cat \"$MORVA_INSTALL_DIR/payload.txt\")\" > "
               "\"$MORVA_HOME/installed.txt\"\n";
        chmod((stage / "Morva6InstallScript").c_str(), 0755);
        std::ofstream(stage / "payload.txt") << name << "\n";
        const std::string archive = binaries + "/" + name;
        ASSERT_EQ(0, RunTool({"zip", "-q", "-j", archive, stage / "Morva6InstallScript", stage / "payload.txt"}));
        ASSERT_EQ(0, RunTool({"openssl", "dgst", "-sha256", "-sign", key, "-out", archive + ".sig", archive}));
    }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        std::string root;
        return morva::test::PassSystemCheck(morva, pty, &root);
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    // From the root page to the update server's list.
    static std::string ToTheList()
    {
        return "'menu:SYSTEM MENU>UPDATE SOFTWARE' 'lcd:UPDATE S/W FROM:' 'lcd1:WEB' 'keys:ENTER' "
               "'page:INSTALL SOFTWARE|VER: 4.2.0' ";
    }
    std::string Install() const { return home.Path() + "/home/morva/install"; }
    std::string Marker() const { return home.Path() + "/home/morva/installed.txt"; }

    morva::test::TempDir home{"morva-update"};
    morva::test::TempDir served{"morva-served"};
    morva::test::TempDir keys{"morva-keys"};
    std::unique_ptr<morva::test::ChildProcess> server;
    std::string binaries, pty;
    int port = 0;
};

TEST_F(SoftwareUpdatePanel, ASignedUpdateInstallsAndShutsDownAndOnlyThat)
{
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;

        // 4.0.1's signature is not the unit's key: the installation fails
        // and the recorder keeps running.
        ASSERT_TRUE(Walk(morva,
                         ToTheList() + "'keys:DOWN' 'page:INSTALL SOFTWARE|VER: 4.0.1' 'keys:ENTER' "
                                       "'lcd:DOWNLOAD VERSION' 'lcd1:4.0.1?' 'keys:RIGHT,ENTER' "
                                       "'page:UPGRADE TO VER|  4.0.1? NO YES' 'keys:RIGHT,ENTER' "
                                       "'page:SOFTWARE INSTALL|FAILED' 'keys:ENTER' 'notlcd:SOFTWARE INSTALL'",
                         &out))
            << out << morva.Output();
        EXPECT_TRUE(morva.WaitFor("install file signature does not verify")) << morva.Output();
        EXPECT_FALSE(fs::exists(Marker()));
        EXPECT_EQ(morva.Output().find("Shutdown: saving the state"), std::string::npos);
        EXPECT_EQ(Names(Install() + "/previous"), std::set<std::string>{});

        // NO to the install question removes the downloaded archive.
        ASSERT_TRUE(Walk(morva,
                         ToTheList() + "'keys:ENTER' 'lcd:DOWNLOAD VERSION' 'lcd1:4.2.0?' 'keys:RIGHT,ENTER' "
                                       "'page:UPGRADE TO VER|  4.2.0? NO YES' 'keys:ENTER' 'notlcd:UPGRADE TO VER'",
                         &out))
            << out << morva.Output();
        for (const auto &name : Names(Install()))
            EXPECT_NE(name.rfind("MORVA", 0), 0u) << name;

        // YES: installed, kept, cleaned up, the state saved, the disks
        // unmounted, and the reboot request stays.
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         ToTheList() + "'keys:ENTER' 'lcd:DOWNLOAD VERSION' 'keys:RIGHT,ENTER' "
                                       "'page:UPGRADE TO VER|  4.2.0? NO YES' 'keys:RIGHT,ENTER' "
                                       "'page:REBOOT MORVA TO|COMPLETE INSTALL' 'keys:ENTER,CANCEL' "
                                       "'page:REBOOT MORVA TO|COMPLETE INSTALL'",
                         &out))
            << out << morva.Output();
        EXPECT_TRUE(morva::test::PrintedAfter(morva, "Shutdown: saving the state", mark)) << morva.Output();
        EXPECT_EQ(morva.Output().find("Shutdown: controller status", mark), std::string::npos);
        std::ifstream marker(Marker());
        std::string text;
        std::getline(marker, text);
        EXPECT_EQ(text, "installed MORVA_v4.2.0.zip");
        EXPECT_EQ(Names(Install() + "/previous"), (std::set<std::string>{"MORVA_v4.2.0.zip", "MORVA_v4.2.0.zip.sig"}));
        for (const auto &name : Names(Install()))
            EXPECT_TRUE(name.rfind("MORVA", 0) != 0 && name != "Morva6InstallScript" && name != "payload.txt") << name;
        ASSERT_TRUE(morva::test::Quit(morva));
    }

    // No server: the check fails; the kept 4.2.0 is offered after "OTHER".
    server.reset();
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:SYSTEM MENU>UPDATE SOFTWARE' 'lcd:UPDATE S/W FROM:' 'lcd1:WEB' 'keys:ENTER' "
                     "'page:CHECK FOR S/W|UPDATES FAILED' 'keys:ENTER' 'notlcd:CHECK FOR S/W' "
                     "'menu:DIAGNOSTICS MENU>INSTALL PREV VER' 'page:INSTALL PREVIOUS|VER: 4.2' 'keys:DOWN' "
                     "'page:INSTALL PREVIOUS|VER: OTHER' 'keys:CANCEL' 'notlcd:INSTALL PREVIOUS'",
                     &out))
        << out << morva.Output();
    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
