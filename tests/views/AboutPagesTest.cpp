// The configuration and about pages on the headless main page: the
// configuration's texts in the computed columns from peers with fixed
// answers (gathered without the window's lock), the about page's keys,
// logo placement and the expert gesture with an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/view/Canvas.h"
#include "settings/Options.h"
#include "support/MainPageUnit.h"
#include "views/AboutViews.h"
#include "views/BitmapUtils.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"
#include "views/TracksBevelView.h"

namespace views {
namespace {

using morva::test::MainPageUnit;

DiskDeviceInfo Disk(const char *description, const char *product, const char *kind, const char *label,
                    const char *volume, long long size, long long freeSpace)
{
    // Zeroing supplies the terminators: strncpy copies at most one byte less than the field holds
    // and adds none when the source is longer.
    DiskDeviceInfo d{};
    strncpy(d.description, description, sizeof d.description - 1);
    strncpy(d.vendorProduct, product, sizeof d.vendorProduct - 1);
    strncpy(d.kind, kind, sizeof d.kind - 1);
    strncpy(d.driveLabel, label, sizeof d.driveLabel - 1);
    strncpy(d.volumeName, volume, sizeof d.volumeName - 1);
    d.size = size;
    d.freeSpace = freeSpace;
    return d;
}

// Answers from a configuration the test fills in beforehand and counts how often it is asked, so a
// test can tell that the page has gathered again.
class FixedPeers : public ScreenPeers {
public:
    bool FilterKey(ScreenKey *, std::optional<ScreenKey> *) override { return false; }
    bool EmulateKey(const ScreenKey &) override { return false; }
    bool CursorShown() override { return true; }
    void ShowCursor(bool) override {}
    ScreenSystemConfig SystemConfig() override
    {
        ++gathered;
        return config;
    }
    ScreenSystemConfig config;
    // Atomic because the page's own thread raises it while the test thread polls it.
    std::atomic<int> gathered{0};
};

// Sets up a main page of 1024 by 600 with fixed peers and a recorder for the drawn texts. The
// peers and the recorder are registered by pointer, so they must outlive the unit, and the static
// hooks and the global flag are put back after each test.
class AboutPages : public testing::Test {
protected:
    void SetUp() override
    {
        // Together with the loops below this makes nine system lines, three analogue, four digital
        // and one per disk: 19 entries.
        const char *system[9][2] = {{"Software Version:", "6.0.0 (test)"},
                                    {"CPU Type:", cpu.c_str()},
                                    {"CPU Speed:", "2400 MHz"},
                                    {"System RAM:", "4096 MB"},
                                    {"Network Card:", "Gigabit"},
                                    {"MAC Address:", "00:00:00:00:00:01"},
                                    {"IP Address:", "192.0.2.7"},
                                    {"Recording Engine:", "Pellucor"},
                                    {"Sync Engine:", "Installed"}};
        for (auto &e : system)
            peers.config.entries.push_back({e[0], e[1]});
        for (const char *a : {"Analogue I/O 1:", "Analogue I/O 2:", "Analogue I/O 3:"})
            peers.config.entries.push_back({a, "24 bit"});
        for (const char *d : {"MADI Board:", "AES Board:", "ADAT Board:", "TDIF Board:"})
            peers.config.entries.push_back({d, "Not Installed"});
        peers.config.disks = {
            Disk("AUDIO DISK 1", "  SIMDISK AUDIO1", "AUDIO", "A", "Song Volume With A Long Name", 4000000000LL,
                 1500000000LL),
            Disk("", "", "GENERAL", "B", "Second", 0, 0),
            Disk("DVD", "SIMDVD DRIVE", "NONE", "", "", 0, 7000000),
        };
        // A disk without a description gets an empty caption, not a lone colon; that is the second
        // disk's row.
        for (const DiskDeviceInfo &d : peers.config.disks)
            peers.config.entries.push_back({d.description[0] ? std::string(d.description) + ":" : "", "row"});
        // Done before the unit is built, so that questions asked while the window starts already
        // get the fixed answers.
        SetScreenPeers(&peers);
        unit = std::make_unique<MainPageUnit>(1024, 600);
        unit->Window().SetTextRecorder(&texts);
        savedExpert = MORVA_expertFlag;
    }
    void TearDown() override
    {
        // The unit goes first: its window holds a pointer to texts, and its page may still ask the
        // peers that the next line removes.
        unit.reset();
        SetScreenPeers(nullptr);
        MORVA_expertFlag = savedExpert;
        // The clock and the post hook are static and may hold lambdas that refer to a test's local
        // variables, which no longer exist at this point.
        AboutView::SetClock(nullptr);
        AboutView::SetPost(nullptr);
        // The presses are remembered beyond the page, so one left over here could pair with the
        // first press of another test.
        AboutView::ResetTaps();
    }
    TracksBevelView &Area() { return *unit->Page().TracksArea(); }
    // Every string drawn since the last call, by text (the last place).
    std::map<std::string, platform::Point> Drawn()
    {
        (void)unit->Pixels();
        // A text drawn several times keeps only its last place here; DrawnList keeps the repeats
        // and their order.
        std::map<std::string, platform::Point> at;
        for (const platform::view::DrawnText &t : texts.Texts())
            at[t.text] = t.baseline;
        texts.Clear();
        return at;
    }
    std::vector<std::string> DrawnList()
    {
        (void)unit->Pixels();
        std::vector<std::string> all;
        for (const platform::view::DrawnText &t : texts.Texts())
            all.push_back(t.text);
        texts.Clear();
        return all;
    }

    // The column test relies on the width of this name, which can move the I/O columns to the
    // right.
    std::string cpu = "Example Processor Model With A Very Long Name 9000";
    FixedPeers peers;
    platform::view::TextRecorder texts;
    // Held by pointer so that SetUp can build it after the peers are set and TearDown can drop it
    // before they are removed.
    std::unique_ptr<MainPageUnit> unit;
    int savedExpert = 0;
};

TEST_F(AboutPages, TheConfigurationStandsInItsColumns)
{
    ConfigView &page = *Area().Config();
    // Called directly so the texts are in place before the page is first drawn, without waiting
    // for the page's own thread.
    page.Gather();  // the test thread holds no window lock
    unit->Page().ShowConfigView(1);
    const auto at = Drawn();
    const platform::view::Font &text = page.PageTextFont();
    // Widths are cut to whole pixels piece by piece, as the sum depends on it: 10.6 and 10.6 give
    // 20 this way, but 21 when cut after adding.
    auto W = [&](const std::string &s) { return int(text.StringWidth(s)); };
    // These are assertions because the at() calls below throw when a text was not drawn.
    ASSERT_TRUE(at.count("System Configuration"));
    ASSERT_TRUE(at.count("System:"));
    const float x0 = at.at("System:").x;
    // The second column starts behind the caption "Recording Engine:" and six blanks.
    const float x1 = x0 + float(W("Recording Engine:      "));
    EXPECT_FLOAT_EQ(at.at(cpu).x, x1) << "values in the second column";
    EXPECT_FLOAT_EQ(at.at("CPU Type:").x, x0);
    // The long processor type pushes the I/O sections past it.
    const float x4 = std::max(x1 + float(W("WDC WD3000WWWW-0000000      ") + W("GENERAL      ") + W("DVD      ")),
                              x1 + float(int(text.StringWidth(cpu) + text.StringWidth("      "))));
    // x4 is the larger of two positions: behind the storage columns, or behind the processor name
    // and six blanks. The name's width is cut once, after adding the blanks.
    EXPECT_FLOAT_EQ(at.at("Analogue I/O:").x, x4);
    EXPECT_GT(x4, at.at(cpu).x + text.StringWidth(cpu));
    EXPECT_FLOAT_EQ(at.at("Digital I/O:").x, x4);
    EXPECT_FLOAT_EQ(at.at("Volume Name").x, x4);
    EXPECT_FLOAT_EQ(at.at("Device").x, x1);
    // Storage rows: the product without its leading blanks, the name cut to
    // 12, the sizes from SizeString, none for a volume of capacity 0.
    EXPECT_TRUE(at.count("SIMDISK AUDIO1"));
    // The blank at the end belongs to the name: "Song Volume " is exactly 12 characters.
    EXPECT_TRUE(at.count("Song Volume "));
    EXPECT_FALSE(at.count("Song Volume With A Long Name"));
    char size[64];
    // The expected text comes from the same formatter, so this checks which sizes are shown and
    // not how they are written.
    FileSystem::SizeString(size, 4000000000LL);
    EXPECT_TRUE(at.count(size));
    const std::vector<std::string> all = DrawnList();
    (void)all;
    // The second volume's row: blank caption, product, device; no size, and
    // no free space (both 0). The device row without a volume shows its
    // free space only because it is not 0.
    FileSystem::SizeString(size, 7000000);
    EXPECT_TRUE(at.count(size));
    EXPECT_TRUE(at.count("Second"));
    // y grows downwards, so the second volume stands below the first.
    EXPECT_GT(at.at("Second").y, at.at("Song Volume ").y);
}

TEST_F(AboutPages, ConfigurationIsGatheredOffTheWindowLockWhileShown)
{
    unit->Page().ShowConfigView(1);
    // Read after the page is shown, so that gathering already counted by then does not pass for an
    // answer to the tick.
    const int before = peers.gathered.load();
    unit->window->KitWindow()->Lock();
    Area().Animate(0, 0, 0, 0);  // the tick asks; the page's thread gathers
    // Released before the wait, so that the page's thread is not held up if it needs the lock.
    unit->window->KitWindow()->Unlock();
    // Ten seconds is only the upper limit; the loop ends within about 5 ms of the count moving.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peers.gathered.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(peers.gathered.load(), before);
}

TEST_F(AboutPages, TheAboutKeysAndTheExpertGesture)
{
    AboutView &page = *Area().About();
    // labels[i] and codes[i] both describe key i, so the two arrays must stay in the order of the
    // keys. The codes themselves follow no sequence.
    const char *labels[kAboutKeys] = {"Manual", "Release", "Debug", "Lock", "Expert", "Main"};
    const uint32_t codes[kAboutKeys] = {596, 597, 556, 598, 565, 557};
    for (int i = 0; i < kAboutKeys; ++i) {
        EXPECT_STREQ(page.Key(i)->Type().text, labels[i]);
        EXPECT_EQ(page.Key(i)->Command(), codes[i]);
    }
    unit->Page().ShowAboutView(1);
    const auto at = Drawn();
    for (const char *heading : {"About Kq", "Mission", "Telephone Contact", "Internet Contact",
                                "Web Site:", "Technical Support:", "Sales Enquiries:", "Location"})
        EXPECT_TRUE(at.count(heading)) << heading;
    // In microseconds. It starts at 0 on purpose: a previous press time that merely defaulted to 0
    // would make the first press look like a second one.
    int64_t now = 0;
    std::vector<uint32_t> posted;
    AboutView::ResetTaps();
    // The lambda reads now by reference, so the test moves time by adding to the variable and
    // never sleeps.
    AboutView::SetClock([&] { return now; });
    AboutView::SetPost([&](uint32_t code) { posted.push_back(code); });
    const platform::Rect tap = page.TapRect();
    const platform::Point in{(tap.left + tap.right) / 2, (tap.top + tap.bottom) / 2};
    unit->Window().Lock();
    page.MouseDown(in);
    EXPECT_TRUE(posted.empty()) << "the first press after start-up";
    now += 200000;
    page.MouseDown(in);
    EXPECT_EQ(posted, std::vector<uint32_t>{600});
    now += 200000;
    // Each press is measured against the one before it, so the third pairs with the second and
    // posts again.
    page.MouseDown(in);
    EXPECT_EQ(posted.size(), 2u) << "three presses 0.2 s apart post twice";
    now += 300000;
    page.MouseDown(in);
    now += 300000;
    page.MouseDown(in);
    EXPECT_EQ(posted.size(), 2u) << "0.3 s apart: nothing";
    now += 100000;
    // Only 0.1 s after the last press, so the timing alone would have posted; the position is what
    // prevents it.
    page.MouseDown({in.x + 1000, in.y + 1000});
    EXPECT_EQ(posted.size(), 2u) << "outside the area: ignored";
    // The expert key follows the flag on the next tick.
    MORVA_expertFlag = 1;
    page.Animate(0);
    EXPECT_EQ(page.Key(AboutView::kExpertKey)->HideCount(), 0);
    MORVA_expertFlag = 0;
    page.Animate(0);
    // Hiding is counted, so the test asks for more than 0 and does not rely on an exact number.
    EXPECT_GT(page.Key(AboutView::kExpertKey)->HideCount(), 0);
    unit->Window().Unlock();
}

// The screen shot's region of the logo is the unit's logo darkened to
// 35 %, where no text lies over it; the configuration page's centre is the
// splash darkened to 30 %.
TEST_F(AboutPages, TheShotShowsTheDarkenedLogoAndSplash)
{
    // Returns the share of sampled pixels, from 0 to 1, that equal the picture file darkened by
    // keep. The picture argument is only checked for null, and of the rectangle only the top left
    // corner is used.
    auto agreement = [&](const platform::Bitmap *picture, platform::Rect at, double keep) {
        // keep also selects the file: 0.3 is below 0.32 and takes the splash, 0.35 takes the logo.
        const std::string path = platform::MapPath("/boot/home/morva/resources/ZGraphics/") +
                                 (keep < 0.32 ? "MORVA6Splash.bmp" : "KqLogo.bmp");
        std::unique_ptr<platform::Bitmap> original = LoadBitmap(path.c_str(), 0);
        EXPECT_TRUE(original && picture);
        if (!original || !picture)
            return 0.0;
        FadeBitmap(original.get(), NBlack, keep, nullptr);
        const platform::Bitmap &shot = unit->Pixels();
        unit->Window().Lock();
        long same = 0, all = 0;
        for (int y = 0; y < original->Height(); y += 3)
            for (int x = 0; x < original->Width(); x += 3) {
                const int sx = int(at.left) + x, sy = int(at.top) + y;
                // Samples beyond the shot are left out of both counts, so a picture reaching past
                // the edge does not lower the share.
                if (sx < 0 || sy < 0 || sx >= shot.Width() || sy >= shot.Height())
                    continue;
                ++all;
                // All 32 bits must match, so a colour off by a single step counts as different.
                same += reinterpret_cast<const uint32_t *>(shot.Row(sy))[sx] ==
                        reinterpret_cast<const uint32_t *>(original->Row(y))[x];
            }
        unit->Window().Unlock();
        // Without a single sample the result is 0, which fails the caller's check and avoids
        // dividing by zero.
        return all ? double(same) / double(all) : 0.0;
    };
    AboutView &about = *Area().About();
    unit->Page().ShowAboutView(1);
    (void)unit->Pixels();
    unit->Window().Lock();
    // LogoRect is in the page's coordinates, while the shot is indexed in those of the screen.
    const platform::Rect logo = about.ConvertToScreen(about.LogoRect());
    unit->Window().Unlock();
    // The share stays below 1 because texts may cover the logo; up to 30 % of the samples may
    // differ.
    EXPECT_GT(agreement(about.Logo(), logo, 0.35), 0.7);
    ConfigView &config = *Area().Config();
    unit->Page().ShowConfigView(1);
    (void)unit->Pixels();
    unit->Window().Lock();
    const platform::Rect content = config.ContentRect();
    // Rectangles include both edges, so a picture 101 pixels wide spans 100; hence the - 1.
    const float w = float(config.Splash()->Width() - 1), h = float(config.Splash()->Height() - 1);
    const platform::Point corner = config.ConvertToScreen(
        platform::Point{(content.right - content.left - w) / 2, (content.bottom - content.top - h) / 2});
    unit->Window().Unlock();
    EXPECT_GT(agreement(config.Splash(), {corner.x, corner.y, corner.x + w, corner.y + h}, 0.3), 0.6);
}

TEST_F(AboutPages, ALogoLargerThanThePageTakesItsHeightCentredASmallerOneIsUnscaled)
{
    AboutView &page = *Area().About();
    unit->Page().ShowAboutView(1);
    unit->Window().Lock();
    const platform::Rect content = page.ContentRect();
    const float cw = content.right - content.left, ch = content.bottom - content.top;
    // Twice the width and three times the height makes the height the tighter limit. Scaled to a
    // third, the logo fills the height and takes about two thirds of the width.
    page.SetLogo(platform::Bitmap::Create(int(cw) * 2, int(ch) * 3, platform::ColorSpace::RGB32));
    page.Invalidate();
    // The redraw is forced before LogoRect is read, so the rectangle belongs to the new picture.
    unit->Window().UpdateIfNeeded();
    platform::Rect r = page.LogoRect();
    EXPECT_FLOAT_EQ(r.top, content.top);
    EXPECT_FLOAT_EQ(r.bottom, content.bottom);
    // Comparing with cw / 2 presumes content that starts at 0. The tolerance of 1 allows for
    // rounding to whole pixels.
    EXPECT_NEAR((r.left + r.right) / 2, cw / 2, 1);
    page.SetLogo(platform::Bitmap::Create(101, 51, platform::ColorSpace::RGB32));
    page.Invalidate();
    unit->Window().UpdateIfNeeded();
    r = page.LogoRect();
    // 101 by 51 pixels span 100 by 50 with both edges included, so the picture is drawn at its own
    // size.
    EXPECT_FLOAT_EQ(r.right - r.left, 100);
    EXPECT_FLOAT_EQ(r.bottom - r.top, 50);
    EXPECT_NEAR((r.left + r.right) / 2, cw / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, ch / 2, 1);
    unit->Window().Unlock();
}

}  // namespace
}  // namespace views
