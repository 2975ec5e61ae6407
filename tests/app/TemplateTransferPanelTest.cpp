// The template pages on the running recorder, worked by the python peer of
// the simulated front panel (tests/app/scripts/prefs_panel.py): two project
// templates placed in the system volume's "Project Templates" are exported
// with ALL TEMPLATES onto a FAT32 interchange disk made by mkfs.fat (a
// second simulated disk), which fsck.fat finds clean and mtools lists, the
// files byte-identical to the store's; a template removed from the store
// comes back, byte-identical, by an import of all templates from the disk;
// a third template marked on the delete page leaves the store; a file-name
// template chosen under FILE NAME FORMAT, CUSTOM, SELECT TEMPLATE is the
// preference in "PREFS.TXT" after the quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::Shell;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

class TemplateTransferPanel : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n"; }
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
    // A project template as a backup leaves it: a folder holding a data set
    // with its description and a settings file of the given bytes.
    void Template(const std::string &name, const std::string &bytes)
    {
        const fs::path folder = Store() / name / "DSET1";
        fs::create_directories(folder);
        std::ofstream(folder / "DSET01.TXT") << "set of " << name;
        std::ofstream(folder / "SETTINGS.DAT", std::ios::binary) << bytes;
    }
    fs::path Store() const { return fs::path(home.Path()) / "Archive/System Files/Project Templates"; }
    // `mtools` on the image's partition (sector 32).
    std::string Mtools(const std::string &command, int *status) const
    {
        return Shell("MTOOLS_SKIP_CHECK=1 " + command, status);
    }

    morva::test::TempDir home{"morva-templates"};
    std::string pty, root, toRoot;
};

TEST_F(TemplateTransferPanel, AllTemplatesExportedToAFatDiskAndImportedBackAreByteIdentical)
{
    {
        // The first start makes the unit's own disks.
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    Template("BALLAD", "ballad settings " + std::string(700, 'b'));
    Template("ROCK", std::string(5000, 'r'));
    // A third for the delete page, so the two stay for the comparison.
    Template("SPARE", "spare settings");
    // Two file-name templates to choose from (any bytes: the choice does
    // not read them).
    const fs::path names = Store().parent_path() / "File Name Templates";
    fs::create_directories(names);
    std::ofstream(names / "DAILY.TPL") << "daily";
    std::ofstream(names / "TAKES.TPL") << "takes";
    // The interchange disk joins the unit as its fourth disk (target 4): a
    // partition at sector 32 formatted by mkfs.fat.
    const std::string fat = home / "devices/fat.img";
    int status = 0;
    const std::string made = Shell("truncate -s 64M '" + fat + "' && echo 'start=32, type=c' | sfdisk -q '" + fat +
                                       "' && mkfs.fat -F 32 -s 1 --offset 32 -n INTERCHANGE '" + fat + "' 65520",
                                   &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 4\ndisk3_image = fat.img\ndisk3_size_mb = 64\ndisk3_bus = 0\ndisk3_target = 4\n"
           "disk3_type = 0\ndisk3_removable = 1\ndisk3_vendor = MORVA\ndisk3_product = FAT DISK\n"
           "disk3_revision = 1.0\ndisk3_serial = SIM00004\n";
    const std::string image = "'" + fat + "@@16384'";
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        // EXPORT TEMPLATE, ALL TEMPLATES, the interchange disk (volume 5),
        // its root folder, YES to the count.
        size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:PROJECT MENU>TEMPLATES>EXPORT TEMPLATE' 'page:EXPORT TEMPLATE:|ALL TEMPLATES' "
                             "'keys:ENTER' 'lcd:EXPORT TO:' 'seek:UP|5:' 'keys:ENTER' 'lcd:SELECT FOLDER:' "
                             "'seek:DOWN|<root directory>' 'keys:ENTER' 'lcd1:PROCEED?' 'keys:ENTER' "
                             "'lcd: EXPORT COMPLETE' 'keys:ENTER' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);

        // The store loses ROCK; IMPORT TEMPLATE brings every template of
        // the disk's root back (BALLAD, still there, is overwritten).
        fs::remove_all(Store() / "ROCK");
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:PROJECT MENU>TEMPLATES>IMPORT TEMPLATE' 'lcd:IMPORT FROM:' 'seek:UP|5:' "
                             "'keys:ENTER' 'lcd:SELECT FOLDER:' 'seek:DOWN|<root directory>' 'keys:ENTER' "
                             "'page:IMPORT TEMPLATE:|ALL TEMPLATES' 'keys:ENTER' 'lcd1:PROCEED?' 'keys:ENTER' "
                             "'lcd:OVERWRITE FILES?' 'keys:ENTER' 'lcd:IMPORT COMPLETE' 'keys:ENTER' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);

        // DELETE TEMPLATE: SPARE marked with "+", both questions answered
        // YES; the delete job takes its folder from the store.
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:PROJECT MENU>TEMPLATES>DELETE TEMPLATE' 'lcd:DELETE:' 'seek:DOWN|SPARE' "
                             "'keys:+' 'keys:ENTER' 'lcd1:PROCEED?' 'keys:RIGHT,ENTER' 'lcd:CANNOT BE UNDONE' "
                             "'keys:RIGHT,ENTER' 'lcd:DELETE COMPLETE' 'keys:ENTER' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);
        EXPECT_FALSE(fs::exists(Store() / "SPARE"));
        EXPECT_TRUE(fs::exists(Store() / "ROCK/DSET1/SETTINGS.DAT"));

        // FILE NAME FORMAT, CUSTOM, SELECT TEMPLATE on TAKES.TPL: the
        // name is the preference (the file is not read).
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:FILE MENU>FILE PREFS>FILE NAME FORMAT' 'page:FILE NAME FORMAT| PRESET  CUSTOM' "
                             "'keys:RIGHT,ENTER' 'lcd:CUSTOM FORMAT:' 'seek:DOWN|SELECT TEMPLATE' 'keys:ENTER' "
                             "'lcd:SELECT TEMPLATE:' 'seek:DOWN|TAKES.TPL' 'keys:ENTER' 'notlcd:SELECT TEMPLATE:' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    EXPECT_EQ(morva::test::SavedPreference(home.Path(), "FileNameTemplate"), "FileNameTemplate=TAKES.TPL");
    EXPECT_EQ(morva::test::SavedPreference(home.Path(), "FileNameOption"), "FileNameOption=00000001");
    const std::string part = home / "part.img";
    const std::string split = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                                        fat + "' '" + part + "' 32",
                                    &status);
    ASSERT_EQ(status, 0) << split;
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(status, 0) << fsck;
    const std::string listing = Mtools("mdir -i " + image + " ::", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("BALLAD"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ROCK"), std::string::npos) << listing;
    for (const char *name : {"BALLAD", "ROCK"}) {
        for (const char *file : {"DSET01.TXT", "SETTINGS.DAT"}) {
            const std::string out = home / (std::string(name) + "." + file);
            const std::string copied =
                Mtools("mcopy -n -i " + image + " '::/" + name + "/DSET1/" + file + "' '" + out + "'", &status);
            ASSERT_EQ(status, 0) << copied;
            const std::string same =
                Shell("cmp '" + out + "' '" + (Store() / name / "DSET1" / file).string() + "'", &status);
            EXPECT_EQ(status, 0) << same << " (" << name << "/" << file << ")";
        }
    }
}

}  // namespace
