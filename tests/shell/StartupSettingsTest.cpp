/*
 * Runs MORVA_ReconcileSettings against settings files in different states and checks both
 * directions of its work: stored values reaching the globals, and values written back to the file.
 * A test typically seeds the file through a TPreferences, calls the function, then compares the
 * globals with what a newly opened TPreferences finds. The later tests put something awkward at
 * the file's path, such as an unreadable file, a link or a FIFO, and check that it survives and
 * what MORVA_SettingsNote reports. The globals belong to the whole process, so the fixture resets
 * them around each test, while the temporary home gives each test its own folder.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Folders.h"
#include "settings/MorvaGlobals.h"
#include "settings/TPreferences.h"
#include "shell/StartupSettings.h"
#include "support/TempHome.h"

namespace {

constexpr const char *kFile = "StartupSettingsTest_prefs";

// Puts the settings-fed globals back to their built-in values.
class StartupSettings : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    static void ResetGlobals()
    {
        // These values must agree with the defaults expected in
        // FirstStartWritesEveryDefaultAndSetsReleaseNotes, because a key missing from the file
        // leaves its global as it is set here.
        MORVA_grafixResolution = 1;
        MORVA_grafixWidth = 1440;
        MORVA_grafixHeight = 900;
        MORVA_grafixSkin = 0;
        MORVA_grafixSkinPath[0] = 0;
        MORVA_grafixLabelColour = 0;
        MORVA_grafixWaveColour = 0;
        MORVA_grafixCursorPos = 1;
        MORVA_tracksViewExpandMode = 0;
        MORVA_remoteCommPort = 2;
        MORVA_commPortThreshold = 0;
        Tovel_adatLinkType = 0;
        MORVA_useCFTFlag = 0;
        MORVA_showNewVerReadMe = 0;
    }
    morva::test::ScopedUnitHome home;
};

// Opens the file anew on each call, so the answer comes from what was stored. A key that is
// missing or of another type leaves -12345, which no test expects.
int32_t Stored(const char *key)
{
    TPreferences prefs(kFile);
    int32_t v = -12345;
    prefs.FindInt32(key, &v);
    return v;
}

}  // namespace

TEST_F(StartupSettings, FirstStartWritesEveryDefaultAndSetsReleaseNotes)
{
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(MORVA_showNewVerReadMe, 1);
    TPreferences prefs(kFile);
    ASSERT_EQ(prefs.InitCheck(), B_OK);
    struct {
        const char *key;
        int32_t value;
    } ints[] = {
        {"use_count", 1},          {"graphics_resolution", 1},    {"graphics_width", 1440},
        {"graphics_height", 900},  {"graphics_skin", 0},          {"grafix_label_colour", 0},
        {"grafix_wave_colour", 0}, {"grafix_cursor_position", 1}, {"grafix_expand_tracks_mode", 0},
        {"remote_port_mode", 2},   {"comm_port_threshold", 0},    {"record_recovery_mode", 0},
        {"DVDCD_printsize", 1},    {"DVDCD_fifosize", 4194304},   {"DVDCD_writerspeed", 2},
        {"DVDCD_burnproof", 0},    {"DVDCD_fixate", 1},           {"DVDCD_overburning", 0},
        {"DVDCD_dao", 1},          {"DVDCD_simulation", 1},       {"DVDCD_multisession", 0},
    };
    for (auto &e : ints) {
        // No expected value is -1, so a lookup that leaves v alone cannot pass by chance.
        int32_t v = -1;
        EXPECT_EQ(prefs.FindInt32(e.key, &v), B_OK) << e.key;
        EXPECT_EQ(v, e.value) << e.key;
    }
    struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"user_string", "Morva6"},         {"graphics_skin_path", ""},           {"DVDCD_file_system", "ISO 9660"},
        {"DVDCD_preparer", "Ro-Zovevizo"}, {"DVDCD_Publisher", "Du Vidavivivo"}, {"DVDCD_volname", "KqTest Vol"},
    };
    for (auto &e : strings) {
        std::string v;
        EXPECT_EQ(prefs.FindString(e.key, &v), B_OK) << e.key;
        EXPECT_EQ(v, e.value) << e.key;
    }
    // The link type is the one setting that a first start does not store.
    EXPECT_FALSE(prefs.HasData("adatlink_type", platform::Message::Int32Type));
}

TEST_F(StartupSettings, StoredValuesReachTheGlobalsAndAreWrittenBack)
{
    {
        // The block destroys this object before MORVA_ReconcileSettings opens the same file; the
        // other seeding blocks do likewise.
        TPreferences prefs(kFile);
        prefs.SetInt32("use_count", 7);
        prefs.SetInt32("graphics_width", 1920);
        prefs.SetInt32("grafix_cursor_position", 3);
        prefs.SetString("graphics_skin_path", "/skins/dark");
        prefs.SetInt32("comm_port_threshold", 1);
        prefs.SetInt32("record_recovery_mode", 5);
    }
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(MORVA_showNewVerReadMe, 0);
    EXPECT_EQ(MORVA_grafixWidth, 1920);
    EXPECT_EQ(MORVA_grafixHeight, 900);  // missing: the built-in value stays
    EXPECT_EQ(MORVA_grafixCursorPos, 3);
    EXPECT_STREQ(MORVA_grafixSkinPath, "/skins/dark");
    EXPECT_EQ(MORVA_commPortThreshold, 1);
    // No key of its own was seeded for this flag: the stored threshold of 1 turns it on as well.
    EXPECT_EQ(MORVA_useCFTFlag, 1);
    // Every successful run adds one to the stored count, here 7 to 8.
    EXPECT_EQ(Stored("use_count"), 8);
    EXPECT_EQ(Stored("graphics_width"), 1920);
    EXPECT_EQ(Stored("graphics_height"), 900);
    // Record recovery is read, never written back.
    EXPECT_EQ(Stored("record_recovery_mode"), 5);
}

TEST_F(StartupSettings, UseCountZeroShowsReleaseNotesAgain)
{
    {
        TPreferences prefs(kFile);
        // A stored 0 is treated like a missing count: the notes are shown and the count becomes 1.
        prefs.SetInt32("use_count", 0);
    }
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(MORVA_showNewVerReadMe, 1);
    EXPECT_EQ(Stored("use_count"), 1);
}

TEST_F(StartupSettings, AdatLinkTypeOnlyForItsExactCode)
{
    // The pairs are the stored value and the expected global. The code itself passes through,
    // while 1 and the code plus one both give 0.
    for (auto [stored, expected] : {std::pair<int32_t, int32_t>{1, 0}, {0x112ADA36, 0x112ADA36}, {0x112ADA37, 0}}) {
        {
            TPreferences prefs(kFile);
            prefs.SetInt32("adatlink_type", stored);
        }
        // Starting from -1 shows that a rejected value actively sets the global to 0 rather than
        // leaving it alone.
        Tovel_adatLinkType = -1;
        MORVA_ReconcileSettings(kFile);
        EXPECT_EQ(Tovel_adatLinkType, expected) << stored;
    }
}

TEST_F(StartupSettings, WrongTypeCountsAsMissingAndIsReplaced)
{
    {
        TPreferences prefs(kFile);
        prefs.SetString("use_count", "seven");
        prefs.SetString("grafix_cursor_position", "left");
    }
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(MORVA_showNewVerReadMe, 1);
    EXPECT_EQ(MORVA_grafixCursorPos, 1);
    EXPECT_EQ(Stored("use_count"), 1);
    EXPECT_EQ(Stored("grafix_cursor_position"), 1);
    // The second run reaches 2 only if the first replaced the text "seven" with a real integer.
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(Stored("use_count"), 2);
}

TEST_F(StartupSettings, CorruptFileGivesDefaultsAndIsReplaced)
{
    std::string path = platform::FolderPath(platform::Folder::Settings) + "/" + kFile;
    // An ofstream creates no folders, so the settings folder has to exist before the file is
    // written.
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    {
        std::ofstream out(path, std::ios::binary);
        out << "GSMM\xff\xff\xff\x7f garbage that is no settings message";
    }
    // With 1 as the starting value, 1440 can only come from the call: a corrupt file makes it
    // assign the defaults, not just keep what the globals hold.
    MORVA_grafixWidth = 1;
    MORVA_ReconcileSettings(kFile);
    EXPECT_EQ(MORVA_grafixWidth, 1440);
    EXPECT_EQ(MORVA_showNewVerReadMe, 1);
    TPreferences prefs(kFile);
    EXPECT_EQ(prefs.InitCheck(), B_OK);
    int32_t v = 0;
    EXPECT_EQ(prefs.FindInt32("use_count", &v), B_OK);
    EXPECT_EQ(v, 1);
}

TEST_F(StartupSettings, OverlongSkinPathIsCutToTheBuffer)
{
    std::string longPath(3000, 'x');
    {
        TPreferences prefs(kFile);
        prefs.SetString("graphics_skin_path", longPath.c_str());
    }
    MORVA_ReconcileSettings(kFile);
    // The last byte of the buffer is kept for the terminating zero.
    EXPECT_EQ(std::string(MORVA_grafixSkinPath), longPath.substr(0, kGrafixSkinPathSize - 1));
}

TEST_F(StartupSettings, StoredRemotePortModeAppliedOnlyWhenValid)
{
    // Modes 0, 1 and 2 are accepted. For 9 and -1 the global keeps its 2, and that 2 then
    // overwrites the bad value in the file.
    for (auto [stored, expected] : {std::pair<int32_t, int32_t>{1, 1}, {0, 0}, {2, 2}, {9, 2}, {-1, 2}}) {
        {
            TPreferences prefs(kFile);
            prefs.SetInt32("remote_port_mode", stored);
        }
        // Set again on each pass, since an invalid mode leaves whatever the pass before had put
        // there.
        MORVA_remoteCommPort = 2;
        MORVA_ReconcileSettings(kFile);
        EXPECT_EQ(MORVA_remoteCommPort, expected) << stored;
        EXPECT_EQ(Stored("remote_port_mode"), expected) << stored;
    }
}

namespace {

std::string SettingsPath() { return platform::FolderPath(platform::Folder::Settings) + "/" + kFile; }

// A file that cannot be opened gives an empty string, so callers comparing contents need to know
// that the file was readable.
std::string Contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes the file-permission override away from the calling thread (Linux
// capabilities are per thread), so even a root test run meets EACCES; put
// back when the scope ends.
class NoPermissionOverride {
public:
    NoPermissionOverride()
    {
        // Version 3 spreads the capabilities over two 32-bit words, hence the arrays of two. The
        // pid in the header stays 0, which means the calling thread.
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved, sizeof reduced);
        // The division picks the word and the remainder the bit: CAP_DAC_OVERRIDE is 1 and
        // CAP_DAC_READ_SEARCH is 2, so both clear bits in word 0. Only the effective set is
        // reduced; the permitted set stays whole, which is what lets the destructor raise them
        // again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        dropped = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~NoPermissionOverride()
    {
        // Without a successful drop there is nothing to put back, and saved may never have been
        // filled.
        if (dropped)
            syscall(SYS_capset, &header, saved);
    }
    bool Dropped() const { return dropped; }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

}  // namespace

TEST_F(StartupSettings, UnreadableFileIsKeptAndDefaultsServeThisRun)
{
    {
        TPreferences prefs(kFile);
        prefs.SetInt32("use_count", 41);
        prefs.SetInt32("graphics_width", 1024);
    }
    // Taken while the file is still readable, to compare byte for byte afterwards.
    const std::string before = Contents(SettingsPath());
    ASSERT_EQ(::chmod(SettingsPath().c_str(), 0), 0);
    {
        NoPermissionOverride noOverride;
        // Root with its override intact would read the file despite mode 0, and the test would
        // prove nothing.
        ASSERT_TRUE(noOverride.Dropped() || ::geteuid() != 0);
        MORVA_ReconcileSettings(kFile);
    }
    ::chmod(SettingsPath().c_str(), 0644);
    EXPECT_EQ(MORVA_grafixWidth, 1440);
    EXPECT_NE(MORVA_SettingsNote().find("could not be read"), std::string::npos) << MORVA_SettingsNote();
    EXPECT_EQ(Contents(SettingsPath()), before);
    // The count stays 41: a run that could not read the settings does not count itself either.
    EXPECT_EQ(Stored("use_count"), 41);
    EXPECT_EQ(Stored("graphics_width"), 1024);
}

TEST_F(StartupSettings, LinkLoopIsRefusedNotReplaced)
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    // Each link points at the other, so opening either one fails with ELOOP.
    std::string other = SettingsPath() + ".other";
    ASSERT_EQ(::symlink(other.c_str(), SettingsPath().c_str()), 0);
    ASSERT_EQ(::symlink(SettingsPath().c_str(), other.c_str()), 0);
    MORVA_ReconcileSettings(kFile);
    EXPECT_NE(MORVA_SettingsNote().find("could not be read"), std::string::npos);
    struct stat st;
    // lstat looks at the link itself; stat would follow the loop and fail.
    ASSERT_EQ(::lstat(SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(StartupSettings, FifoIsRefusedWithoutWaiting)
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    ASSERT_EQ(::mkfifo(SettingsPath().c_str(), 0644), 0);
    MORVA_ReconcileSettings(kFile);  // returns: nothing waits for a writer
    EXPECT_NE(MORVA_SettingsNote().find("not a regular file"), std::string::npos) << MORVA_SettingsNote();
    struct stat st;
    ASSERT_EQ(::lstat(SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(MORVA_grafixWidth, 1440);
}

TEST_F(StartupSettings, LinkedFileIsWrittenThroughAndStaysALink)
{
    std::string folder = platform::FolderPath(platform::Folder::Settings);
    // The link's "../mine/prefs" is resolved from the settings folder, so it meets this path only
    // while that folder lies directly below UnitRoot.
    std::string elsewhere = platform::UnitRoot() + "/mine";
    platform::MakeFolders(folder);
    platform::MakeFolders(elsewhere);
    // A relative link into another folder; the target does not exist yet.
    ASSERT_EQ(::symlink("../mine/prefs", SettingsPath().c_str()), 0);
    // The first run creates the target through the dangling link and the second reads it back,
    // which gives the count of 2 below.
    MORVA_ReconcileSettings(kFile);
    MORVA_ReconcileSettings(kFile);
    struct stat st;
    ASSERT_EQ(::lstat(SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Stored("use_count"), 2);
    EXPECT_FALSE(Contents(elsewhere + "/prefs").empty());
    // No temporary file may be left beside the target.
    EXPECT_NE(::access((elsewhere + "/prefs.TMP").c_str(), F_OK), 0);
    EXPECT_TRUE(MORVA_SettingsNote().empty());
}

TEST_F(StartupSettings, CorruptFileReplacementIsNoted)
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Settings));
    std::ofstream(SettingsPath(), std::ios::binary) << "not a message";
    MORVA_ReconcileSettings(kFile);
    EXPECT_NE(MORVA_SettingsNote().find("replaced by the defaults"), std::string::npos);
    // The file is valid by now, and the note is empty again: it speaks of the latest run only.
    MORVA_ReconcileSettings(kFile);
    EXPECT_TRUE(MORVA_SettingsNote().empty());
}
