// The controller's settings that do more than store one value.
#include <gtest/gtest.h>

#include <string>

#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "support/RecordingPageView.h"

namespace {

// A controller object whose live song the test chooses.
class SettingsController : public Controller {
public:
    SettingsController() : Controller(Bare{}) {}
    // Sets the inherited pointer directly. The test keeps ownership of the song and must set the
    // pointer back to null before the song is destroyed.
    void UseSong(::Song *s) { song = s; }
};

// A display facade made for the test (not through Create).
class TestScreen : public Grafix {
public:
    morva::test::RecordingScreen views;
};

}  // namespace

// Each name is set three times on one controller: too long, short, then null. Of 40 characters the
// first 31 stay.
TEST(ControllerSettings, FileNamesKeepTheirLengths)
{
    SettingsController c;
    const std::string forty(40, 'N');
    using Setter = void (Controller::*)(const char *);
    using Getter = const char *(Controller::*)() const;
    struct Case {
        const char *what;
        Setter set;
        Getter get;
        size_t kept;
    };
    // Setter and getter share one overloaded name, so the type of the field decides which of the
    // two each entry takes.
    const Case cases[] = {
        {"image", &Controller::ImageName, &Controller::ImageName, 31},
        {"archive folder", &Controller::ArchiveDirName, &Controller::ArchiveDirName, 31},
        {"archive file", &Controller::ArchiveFileName, &Controller::ArchiveFileName, 31},
        {"project notes", &Controller::ProjNotesFileName, &Controller::ProjNotesFileName, 31},
        {"disk notes", &Controller::DiskNotesFileName, &Controller::DiskNotesFileName, 31},
        {"zip", &Controller::ZipFileName, &Controller::ZipFileName, 31},
    };
    for (const Case &k : cases) {
        (c.*k.set)(forty.c_str());
        EXPECT_EQ(std::string((c.*k.get)()), forty.substr(0, k.kept)) << k.what;
        (c.*k.set)("SHORT");
        // Set right after a 31-character name, so nothing of the longer name may show behind the
        // short one.
        EXPECT_STREQ((c.*k.get)(), "SHORT") << k.what;
        (c.*k.set)(nullptr);
        // Null is accepted and clears the name to an empty string.
        EXPECT_STREQ((c.*k.get)(), "") << k.what;
    }
    // The template name has a larger limit of 256, so it needs a longer string to be cut.
    const std::string long300(300, 'T');
    c.NewProjectTemplate(long300.c_str());
    EXPECT_EQ(std::string(c.NewProjectTemplate()), long300.substr(0, 256));
}

TEST(ControllerSettings, DoubleClickWindowIsHalfASecond)
{
    SettingsController c;
    const long long last = 10'000'000;
    c.LastWindKeyTime(last);
    struct Case {
        long long time;
        int expect;
    };
    // Times are in microseconds. The window is open at its far end: 499999 after the last key
    // still counts, 500000 does not. A time before the last key counts too.
    const Case cases[] = {{last, 1}, {last + 499999, 1}, {last + 500000, 0}, {last + 10'000'000, 0}, {last - 1, 1}};
    for (const Case &k : cases)
        EXPECT_EQ(c.IsDoubleClick(k.time), k.expect) << k.time - last;
}

TEST(ControllerSettings, AnUnreadableDriveGetsTheDefaultNotesName)
{
    SettingsController c;
    c.DefaultDiskNotesFileName(3);
    EXPECT_STREQ(c.DiskNotesFileName(), "DEVICE_XXX");
}

TEST(ControllerSettings, AudioBytesPerSampleByFormat)
{
    SettingsController c;
    EXPECT_EQ(c.AudioBytesPerSample(), 2);  // no song: 16-bit
    ::Song song(SampleNumber(0), 0, "F");
    c.UseSong(&song);
    // Pairs of format and expected bytes. Formats 1 and 3 give 0, not the 2 that a missing song
    // gives.
    const int formats[][2] = {{0, 2}, {2, 3}, {1, 0}, {3, 0}};
    for (const auto &f : formats) {
        song.AudioFormat(f[0]);
        EXPECT_EQ(c.AudioBytesPerSample(), f[1]) << f[0];
    }
    // The song is declared after the controller and so destroyed first; this keeps the controller
    // from holding a dangling pointer.
    c.UseSong(nullptr);
}

TEST(ControllerSettings, MasksAreMappedAndChangedTracksGather)
{
    SettingsController c;
    LogicalChannelMask select;
    select.SetTrack(2);
    select.SetTrack(30);
    c.TrackSelectMask(select);
    EXPECT_EQ(c.TrackSelectMask(), select);
    c.ChangeTrack(5);
    c.ChangeTrack(47);
    c.ChangeTrack(48);  // out of range: ignored
    c.ChangeTrack(-1);
    // Both tracks are expected, so a second ChangeTrack adds to the mask instead of replacing it;
    // 47 is the highest track accepted.
    PhysicalChannelMask changed;
    changed.SetTrack(5);
    changed.SetTrack(47);
    EXPECT_EQ(c.ChangedTracks(), changed);
}

TEST(ControllerSettings, ScreenSaverLockGoesToTheLinkAndTheScreen)
{
    SettingsController c;
    RovazUriz link;
    TestScreen screen;
    // The controller is not passed the screen; it reaches it through this global.
    theGrafix = &screen;
    // The controller keeps the value 2 itself, while the link reports only on or off.
    c.ScreenSaverLock(2);
    EXPECT_EQ(c.ScreenSaverLock(), 2);
    EXPECT_TRUE(link.ScreenSaverLock());
    EXPECT_EQ(screen.views.splash.SaverStarts(), 1);
    c.ScreenSaverLock(0);
    EXPECT_FALSE(link.ScreenSaverLock());
    EXPECT_EQ(screen.views.splash.SaverResets(), 1);
    // The global outlives the local screen, so it is cleared before the screen is destroyed.
    theGrafix = nullptr;
}
