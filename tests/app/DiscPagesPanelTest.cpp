// The file menu's disc pages on the running recorder, worked by the python
// peer of the simulated front panel (tests/app/scripts/prefs_panel.py),
// with the stand-in burner writing the simulated drive's disc: a folder of
// the archive volume made into an image (isoinfo lists its files), the
// image burned onto the blank DVD-R (the disc is cmp-equal to the image
// for its length), the image deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::Shell;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class DiscPagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
        // The folder to image.
        fs::create_directories(home / "Archive/imgsrc/inner");
        std::ofstream(home / "Archive/imgsrc/notes.txt") << "session notes\n";
        std::ofstream(home / "Archive/imgsrc/inner/take.txt") << "take one\n";
    }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        if (auto passed = morva::test::PassSystemCheck(morva, pty, &root); !passed)
            return passed;
        toRoot = "'clear:" + root + "' ";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    // The image made, in the system volume's "Disk Images" folder.
    std::string Image() const
    {
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(home.Path(), ec))
            if (e.path().filename() == "session.IMG" && e.path().parent_path().filename() == "Disk Images")
                return e.path().string();
        return {};
    }

    morva::test::TempDir home{"morva-discs"};
    std::string pty, root, toRoot;
};

TEST_F(DiscPagesPanel, AnImageIsMadeBurnedAndDeleted)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // (1) The image of the archive's folder.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>MAKE DVDCD IMAGE' 'lcd:MAKE FROM:' 'seek:DOWN|0:Archive' "
                              "'keys:ENTER' 'seek:DOWN|imgsrc' 'keys:ENTER' 'lcd1:PROCEED?' 'keys:ENTER' "
                              "'lcd:NAME IMAGE FILE:' 'keys:S,E,S,S,I,O,N,ENTER' 'lcd:  MAKING IMAGE' 'keys:ENTER' "
                              "'lcd: IMAGE COMPLETE' 'keys:ENTER' 'notlcd: IMAGE COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    const std::string image = Image();
    ASSERT_FALSE(image.empty()) << morva.Output().substr(mark);
    int status = 0;
    const std::string listing = Shell("isoinfo -R -l -i '" + image + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("notes.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("take.txt"), std::string::npos) << listing;

    // (2) The image burned onto the blank DVD-R.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>BURN DATA CD/DVD' 'lcd:SELECT IMAGE:' 'keys:ENTER' 'lcd:BURN TO:' "
                              "'keys:ENTER' 'lcd1:BURN?' 'keys:ENTER' 'lcd: BURN COMPLETE' 'keys:ENTER' "
                              "'notlcd: BURN COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    const std::string disc = home / "devices/dvd.img";
    const std::string same =
        Shell("cmp -n " + std::to_string(fs::file_size(image)) + " '" + image + "' '" + disc + "'", &status);
    EXPECT_EQ(status, 0) << same;

    // (4) The image deleted.
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:FILE MENU>DEL IMG FILE' 'lcd:DELETE DVD IMAGE' 'keys:ENTER' "
                              "'lcd: IMAGE DELETED' 'keys:ENTER' 'notlcd: IMAGE DELETED'",
                     &out))
        << out;
    EXPECT_FALSE(fs::exists(image));

    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
