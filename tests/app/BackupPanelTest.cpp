// "BACKUP" on the running recorder, worked by the python peer of the
// simulated front panel: a take on tracks 1 and 2 backed up as a native set
// with its undo history into the unit's archive folder, then onto the blank
// DVD-R in the simulated drive. The set holds the system and audio folders,
// each backed-up take is byte for byte the recording disk's file as mtools
// reads it, and isoinfo finds the same set on the burned disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "NoiseTake.h"
#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

std::vector<std::string> Names(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto &e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BackupPanel, ANativeSetHoldsTheRecordingDisksTakesInTheFolderAndOnADisc)
{
    morva::test::TempDir home("morva-backup");
    ASSERT_TRUE(morva::test::MakeNoiseHome(home));
    std::string log;
    int status = 0;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        ASSERT_TRUE(morva::test::RecordNoiseTake(morva, pty, 3));
        std::string out;

        // The archive folder's root, the current project, the native type
        // with undo, ALL, the proposed name: the archive folder has no SCSI
        // id, so no mode is asked.
        const size_t from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("BACKUP") + " 'lcd:BACKUP TO:' 'lcd1:0:Archive'" + Tap("ENTER") +
                             " 'lcd:SELECT FOLDER:' 'lcd1:<root directory>'" + Tap("ENTER") +
                             " 'lcd:BACKUP PROJ:' 'lcd1:CURRENT PROJECT'" + Tap("ENTER") + " 'lcd:BACKUP TYPE:'" +
                             Tap("DOWN") + " 'lcd1:MORVA(WITH UNDO)'" + Tap("ENTER") + " 'lcd:TIME RANGE:'" +
                             Tap("ENTER") + " 'lcd:BACKUP NAME:' 'lcd1:UNTITLED'" + Tap("ENTER") +
                             " 'lcd1:PROCEED? NO YES'" + Tap("ENTER") + " 'lcd:BACKUP COMPLETE'" + Tap("ENTER") +
                             " 'notlcd:BACKUP COMPLETE'",
                         &out))
            << morva.Output().substr(from);
        // The same backup onto the blank DVD-R: staged on the boot volume,
        // made into an image and burned by the background jobs.
        const size_t discFrom = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         Tap("BACKUP") + " 'lcd:BACKUP TO:'" + morva::test::Taps("UP", 5) + " 'lcd1:DVD:DVD-R blank'" +
                             Tap("ENTER") + " 'lcd:BACKUP PROJ:'" + Tap("ENTER") + " 'lcd:BACKUP TYPE:'" + Tap("DOWN") +
                             " 'lcd1:MORVA(WITH UNDO)'" + Tap("ENTER") + " 'lcd:TIME RANGE:'" + Tap("ENTER") +
                             " 'lcd:BACKUP NAME:'" + Tap("ENTER") + " 'lcd1:PROCEED? NO YES'" + Tap("ENTER") +
                             " 'lcd: BURN COMPLETE'" + Tap("ENTER") + " 'notlcd: BURN COMPLETE'",
                         &out))
            << morva.Output().substr(discFrom);
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }
    EXPECT_EQ(log.find("not held by the caller"), std::string::npos) << log;

    const std::filesystem::path set = std::filesystem::path(home.Path()) / "Archive" / "UNTITLED_01-24_MORVA";
    const std::vector<std::string> folders = Names(set);
    for (const char *folder : {"Audio Files", "MORVA System Files"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;
    const std::vector<std::string> takes = Names(set / "Audio Files");
    ASSERT_EQ(takes.size(), 2u) << "one take per track";
    const std::string image = (std::filesystem::path(home.Path()) / "devices" / "disk0.img").string();
    const std::string disc = (std::filesystem::path(home.Path()) / "devices" / "dvd.img").string();
    const std::string listing = Shell("isoinfo -R -l -i '" + disc + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    for (const char *folder : {"UNTITLED_01-24_MORVA/Audio Files/", "UNTITLED_01-24_MORVA/MORVA System Files/"})
        EXPECT_NE(listing.find(folder), std::string::npos) << folder << "\n" << listing;
    for (const std::string &take : takes) {
        SCOPED_TRACE(take);
        std::string upper = take;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        const std::string copy = (std::filesystem::path(home.Path()) / ("disk-" + take)).string();
        const std::string copied = Shell(
            "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "@@16384' ::/AUDIO/" + upper + " '" + copy + "'", &status);
        ASSERT_EQ(status, 0) << copied;
        const std::string compared =
            Shell("cmp '" + copy + "' '" + (set / "Audio Files" / take).string() + "'", &status);
        EXPECT_EQ(status, 0) << compared;
        const std::string info = Shell("sndfile-info '" + (set / "Audio Files" / take).string() + "'", &status);
        EXPECT_EQ(info.find("should be"), std::string::npos) << info;

        // The disc's copy of the take is the folder's.
        const std::string fromDisc = (std::filesystem::path(home.Path()) / ("disc-" + take)).string();
        const std::string extracted = Shell("isoinfo -R -i '" + disc + "' -x '/UNTITLED_01-24_MORVA/Audio Files/" +
                                                take + "' > '" + fromDisc + "'",
                                            &status);
        ASSERT_EQ(status, 0) << extracted;
        const std::string same =
            Shell("cmp '" + fromDisc + "' '" + (set / "Audio Files" / take).string() + "'", &status);
        EXPECT_EQ(status, 0) << same;
    }
}

}  // namespace
