// The file browser's COPY, PASTE and ERASE on the running recorder, worked
// by the python peer of the simulated front panel
// (tests/app/scripts/prefs_panel.py): a WAV file sox made in a folder of the
// archive volume is marked on the copy page, pasted into the root of a
// removable FAT32 disk mkfs.fat made (the pasted file read back by mcopy is
// the source byte for byte, and fsck.fat finds the volume clean), then
// marked on the delete page and deleted (mdir no longer lists it). Every
// step waits for the LCD text it acts on, never for a while.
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

class FilePastePanel : public ::testing::Test {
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
    // `mtools` on the FAT disk's partition (sector 32).
    std::string Mtools(const std::string &command, int *status) const
    {
        return Shell("MTOOLS_SKIP_CHECK=1 " + command, status);
    }
    // fsck.fat -n of the FAT disk's partition; its output, *status its exit.
    std::string Fsck(int *status) const
    {
        const std::string part = home / "part.img";
        const std::string split =
            Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" + Fat() + "' '" +
                      part + "' 32",
                  status);
        if (*status != 0)
            return split;
        return Shell("fsck.fat -n '" + part + "'", status);
    }
    std::string Fat() const { return home / "devices/fat.img"; }
    std::string Image() const { return "'" + Fat() + "@@16384'"; }

    morva::test::TempDir home{"morva-filepaste"};
    std::string pty, root, toRoot;
};

TEST_F(FilePastePanel, AWavCopiedFromTheArchivePastedOntoAFatDiskAndErasedAgain)
{
    {
        // The first start makes the unit's own disks.
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // The archive volume's folder of sound files: a take of noise long
    // enough that the copy shows its progress line for a while.
    const fs::path waves = fs::path(home / "Archive") / "WAVS";
    fs::create_directories(waves);
    const std::string source = (waves / "TAKE.WAV").string();
    int status = 0;
    const std::string made =
        Shell("sox -V1 -D -n -r 48000 -b 24 -c 2 -t wavpcm '" + source + "' synth 20 whitenoise vol 0.5", &status);
    ASSERT_EQ(status, 0) << made;
    // The removable FAT disk joins the unit as its fourth disk (target 4,
    // listed as "5"): a partition at sector 32 formatted by mkfs.fat.
    const std::string fatMade =
        Shell("truncate -s 64M '" + Fat() + "' && echo 'start=32, type=c' | sfdisk -q '" + Fat() +
                  "' && mkfs.fat -F 32 -s 1 --offset 32 -n INTERCHANGE '" + Fat() + "' 65520",
              &status);
    ASSERT_EQ(status, 0) << fatMade;
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 4\ndisk3_image = fat.img\ndisk3_size_mb = 64\ndisk3_bus = 0\ndisk3_target = 4\n"
           "disk3_type = 0\ndisk3_removable = 1\ndisk3_vendor = MORVA\ndisk3_product = FAT DISK\n"
           "disk3_revision = 1.0\ndisk3_serial = SIM00004\n";

    std::string letter;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        // FILE MANAGEMENT on the archive volume, into WAVS, COPY on the
        // take: the copy page with the take marked ("+" at column 15).
        size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:FILE MENU>FILE MANAGEMENT' 'lcd:BROWSE:' 'seek:DOWN|0:Archive' "
                                  "'keys:ENTER' 'lcd:BROWSE 0:' 'seek:DOWN|WAVS/' 'keys:+' 'lcd1:TAKE.WAV' "
                                  "'keys:COPY' 'lcd:COPY 0:'",
                         &out))
            << out << morva.Output().substr(mark);
        const std::string copyTitle = morva::test::LastLine0(out);
        ASSERT_EQ(copyTitle.size(), 16u) << out;
        EXPECT_EQ(copyTitle[15], '+') << out;
        // ENTER hands the mark to the copy list: "BROWSE TO PASTE", and the
        // page's chain (the browser and its chooser) closes.
        ASSERT_TRUE(Walk(morva, "'keys:ENTER' 'lcd1:BROWSE TO PASTE' 'notlcd1:BROWSE TO PASTE' " + toRoot, &out))
            << out << morva.Output().substr(mark);

        // FILE MANAGEMENT again, the FAT disk, PASTE: the count and size
        // over "PROCEED?", YES, the copy's line and its end.
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:FILE MENU>FILE MANAGEMENT' 'lcd:BROWSE:' 'seek:DOWN|5:' 'keys:ENTER' "
                             "'lcd:BROWSE 5:' 'keys:PASTE' 'lcd1:PROCEED?' 'lcd:    1 FLS/' 'keys:ENTER' "
                             "'lcd:COPY FILES: ' 'lcd: COPY COMPLETE' 'keys:ENTER' 'notlcd: COPY COMPLETE' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // The pasted file is the source byte for byte; the volume is clean.
    const std::string back = (home / "back.wav");
    const std::string copied = Mtools("mcopy -n -i " + Image() + " ::/TAKE.WAV '" + back + "'", &status);
    ASSERT_EQ(status, 0) << copied;
    const std::string same = Shell("cmp '" + back + "' '" + source + "'", &status);
    EXPECT_EQ(status, 0) << same;
    std::string fsck = Fsck(&status);
    EXPECT_EQ(status, 0) << fsck;

    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        // ERASE on the pasted file: the delete page with it marked, ENTER,
        // YES to the count and to "CANNOT BE UNDONE" (NO comes first), the
        // job's line and its end.
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:FILE MENU>FILE MANAGEMENT' 'lcd:BROWSE:' 'seek:DOWN|5:' 'keys:ENTER' "
                                  "'lcd:BROWSE 5:' 'seek:DOWN|TAKE.WAV' 'keys:ERASE' 'lcd:DELETE 5:' 'keys:ENTER' "
                                  "'lcd1:PROCEED?' 'lcd:    1 FLS/' 'keys:RIGHT,ENTER' 'lcd:CANNOT BE UNDONE' "
                                  "'keys:RIGHT,ENTER' 'lcd:DELETE FILES: '",
                         &out))
            << out << morva.Output().substr(mark);
        letter = morva::test::LastLine0(out).substr(14, 2);
        ASSERT_TRUE(Walk(morva, "'lcd:DELETE COMPLETE' 'keys:ENTER' 'notlcd:DELETE COMPLETE' " + toRoot, &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // The line names the FAT disk's drive letter.
    EXPECT_EQ(letter.size(), 2u);
    EXPECT_EQ(letter.substr(1), ":");
    const std::string listing = Mtools("mdir -b -i " + Image() + " ::/", &status);
    EXPECT_EQ(listing.find("TAKE"), std::string::npos) << listing;
    fsck = Fsck(&status);
    EXPECT_EQ(status, 0) << fsck;
}

}  // namespace
