// The button filter chain in the dialog manager: one table of key
// sequences with what the top dialog, the macro recorder's copies and the
// lights see after every event; a golden listing of every translation pair
// and of the keypad's character table; the option line typed on the keys;
// and the pair lists' limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DialogKeysFixture.h"
#include "control/MacroManager.h"
#include "dialog/ButtonFilter.h"
#include "panel/Buttons.h"
#include "remote/LED.h"
#include "settings/Options.h"

using namespace panelkey;

namespace {

// A dialog that writes down the keys it gets: "P<key>" and "R<key>".
class KeyProbe : public Dialog {
public:
    explicit KeyProbe(std::vector<std::string> *calls) : Dialog(0, 0, 0), calls(calls) {}
    int ButtonPress(unsigned key) override
    {
        calls->push_back("P" + std::to_string(key));
        return 0;
    }
    int ButtonRelease(unsigned key) override
    {
        calls->push_back("R" + std::to_string(key));
        return 0;
    }

private:
    std::vector<std::string> *calls;
};

std::string Join(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

class ButtonFilterTest : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        savedVeroZadir = MORVA_veroZadirFlag;
        // The recorder's copies wait in its queue (512 at most) until a
        // test reads them; only the table records.
        macros = std::make_unique<MacroManager>();
        Open(new KeyProbe(&calls));
    }
    void TearDown() override
    {
        macros.reset();
        MORVA_veroZadirFlag = savedVeroZadir;
        MORVA_buttonsFlag = 0;
        dialogtest::DialogKeysTest::TearDown();
    }
    // Runs "P<key>"/"R<key>" events; after each, the lights as a word:
    // "S" SHIFT, "2" SHIFT (2), "M" MENU/ESC (FP), "F" the shift indicator,
    // "-" none of them.
    std::string Run(const std::string &events)
    {
        std::istringstream in(events);
        std::string event;
        std::vector<std::string> lights;
        while (in >> event) {
            const unsigned key = unsigned(std::stoul(event.substr(1)));
            if (event[0] == 'P')
                Press(key);
            else
                Release(key);
            lights.push_back(Lights());
        }
        return Join(lights);
    }
    std::string Lights() const
    {
        const LED *led = theDisplay->Led();
        std::string word;
        if (led->ButtonLight(kShift))
            word += 'S';
        if (led->ButtonLight(kShift2))
            word += '2';
        if (led->ButtonLight(61))
            word += 'M';
        if (led->ShiftFlag())
            word += 'F';
        return word.empty() ? "-" : word;
    }
    std::string Seen()
    {
        std::string seen = Join(calls);
        calls.clear();
        return seen;
    }
    // The copies the macro recorder got since the last look.
    std::string Recorded()
    {
        std::vector<std::string> copies;
        while (macros->WaitingEvents() > 0)
            if (auto e = macros->TakeEvent(1000))
                copies.push_back((e->Type() == DialogManager::kPress ? "P" : "R") + std::to_string(e->Button()));
        return Join(copies);
    }

    std::string Since(size_t mark) const { return log.Text().substr(mark); }

    std::vector<std::string> calls;
    std::unique_ptr<MacroManager> macros;
    int savedVeroZadir = 0;
};

TEST_F(ButtonFilterTest, EveryTranslationReachesDialogRecorderAndLights)
{
    struct Case {
        const char *name;
        const char *events;
        const char *seen;    // by the top dialog; the recorder sees every press and release
        const char *lights;  // after each event
    };
    const Case cases[] = {
        {"TRACK SHIFT with TRACK 3, the group key released first", "P149 P3 R149 R3", "P149 P15 R149 R15", "- - - -"},
        {"TRACK SHIFT with CUT and MOVE", "P149 P78 R78 P81 R81 R149", "P149 P74 R74 P77 R77 R149", "- - - - - -"},
        {"TRACK 3 without TRACK SHIFT", "P3 R3", "P3 R3", "- -"},
        {"SHIFT tapped, then UNDO twice", "P103 R103 P73 R73 P73 R73", "P103 R103 P428 R428 P73 R73", "S2 S2 S2 - - -"},
        {"SHIFT held over SAFE twice", "P103 P82 R82 P82 R82 R103", "P103 P83 R83 P83 R83 R103", "S2 S2 S2 S2 S2 -"},
        {"SHIFT tapped twice drops the latch", "P103 R103 P103 R103", "P103 R103 P103 R103", "S2 S2 S2 -"},
        {"SHIFT tapped, then a key of no pair", "P103 R103 P49 R49", "P103 R103 P49 R49", "S2 S2 S2 -"},
        {"MENU/ESC held with VARISPEED, the modifier let go first", "P61 P68 R61 R68", "P61 P73 R61 R73", "MF MF - -"},
        {"VARISPEED after MENU/ESC was let go", "P61 R61 P68 R68", "P61 R61 P68 R68", "MF - - -"},
    };
    macros->MacroRecording(0, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int veroZadir : {1, 0}) {
            MORVA_veroZadirFlag = veroZadir;
            manager->InitFilters();
            EXPECT_EQ(Run(c.events), c.lights);
            EXPECT_EQ(Seen(), c.seen);
            // A held key pressed again is a copy too; here none is.
            EXPECT_EQ(Recorded(), c.seen);
        }
    }
}

// The listing the chain gives, compared with golden/button_filters.txt,
// which is written from the pair tables by key name: every key pressed and
// released after a SHIFT tap under both latch lists, and with MENU/ESC (FP)
// held, is listed when it arrives translated (so every key of neither list
// is checked to pass unchanged); then the keypad's characters by key code.
TEST_F(ButtonFilterTest, EveryPairAndTheCharacterTableMatchTheGoldenListing)
{
    std::ostringstream listing;
    const auto skipped = [](unsigned key) {
        return key == kShift || key == kShift2 || key == kEnter2 || key == 61 || key == 149;
    };
    // What the dialog saw of `key`'s press and release, as names.
    const auto translated = [&](unsigned key, const std::string &seen, const std::string &before,
                                const std::string &after) {
        const std::string plain = "P" + std::to_string(key) + " R" + std::to_string(key);
        EXPECT_EQ(seen.substr(0, before.size()), before);
        EXPECT_EQ(seen.substr(seen.size() - after.size()), after);
        const std::string middle = seen.substr(before.size(), seen.size() - before.size() - after.size());
        if (middle == plain)
            return std::string();
        unsigned press = 0, release = 0;
        std::sscanf(middle.c_str(), "P%u R%u", &press, &release);
        EXPECT_EQ(press, release) << middle;
        return std::string(Buttons::Name(press));
    };
    for (int veroZadir : {1, 0}) {
        MORVA_veroZadirFlag = veroZadir;
        manager->InitFilters();
        for (unsigned key = 1; key < DialogManager::kKeyCodes; ++key) {
            if (skipped(key))
                continue;
            Tap(kShift);
            Tap(key);
            const std::string to = translated(key, Seen(), "P103 R103 ", "");
            if (!to.empty())
                listing << (veroZadir ? "set " : "clear ") << Buttons::Name(key) << " -> " << to << "\n";
            EXPECT_EQ(Lights(), "-") << Buttons::Name(key);
        }
    }
    for (unsigned key = 1; key < DialogManager::kKeyCodes; ++key) {
        if (skipped(key))
            continue;
        Press(61);
        Press(key);
        Release(key);
        Release(61);
        const std::string to = translated(key, Seen(), "P61 ", " R61");
        if (!to.empty())
            listing << "modifier " << Buttons::Name(key) << " -> " << to << "\n";
    }
    const int *table = DialogManager::CharTable();
    for (unsigned key = 0; key < DialogManager::kKeyCodes; ++key)
        if (table[key])
            listing << "char " << Buttons::Name(key) << " " << table[key] << "\n";

    std::ifstream golden(std::string(MORVA_SOURCE_DIR) + "/tests/dialog/golden/button_filters.txt");
    ASSERT_TRUE(golden.good());
    std::string expected, line;
    while (std::getline(golden, line))
        if (!line.empty() && line[0] != '#')
            expected += line + "\n";
    EXPECT_EQ(listing.str(), expected);
}

TEST_F(ButtonFilterTest, ExtraPairsAreRefusedWithALogLine)
{
    LatchedButtonFilter latch(kShift);
    for (unsigned i = 0; i < 32; ++i)
        latch.AddTranslate(200 + i, 300 + i);
    EXPECT_EQ(log.Text().find("NO MORE BUTTON SPACE!"), std::string::npos);
    latch.AddTranslate(250, 350);
    EXPECT_NE(log.Text().find("NO MORE BUTTON SPACE!"), std::string::npos);

    const size_t mark = log.Text().size();
    ModifierButtonFilter modifier(61);
    for (unsigned i = 0; i < 10; ++i)
        modifier.AddTranslate(200 + i, 300 + i);
    EXPECT_EQ(Since(mark).find("NO MORE BUTTON SPACE!"), std::string::npos);
    modifier.AddTranslate(250, 350);
    EXPECT_NE(Since(mark).find("NO MORE BUTTON SPACE!"), std::string::npos);
}

// The option line: "SHIFT" held with "#" starts it, the letter keys fill
// it, "ENTER" hands it to the parser; every key still reaches the dialog.
TEST_F(ButtonFilterTest, AnOptionLineTypedOnTheKeysReachesTheParser)
{
    MORVA_buttonsFlag = 0;
    const auto type = [&](const std::vector<unsigned> &keys) {
        Press(kShift);
        Tap(145);  // "#"
        Release(kShift);
        for (unsigned k : keys)
            Tap(k);
    };
    const unsigned B = 120, U = 139, T = 138, O = 133, N = 132, S = 137;
    type({B, U, T, T, O, N, S, kEnter});
    EXPECT_NE(log.Text().find("ParseOption: '/BUTTONS'"), std::string::npos) << log.Text();
    EXPECT_EQ(int(MORVA_buttonsFlag), 1);
    EXPECT_NE(Seen().find("P120 R120 P139"), std::string::npos);

    // A key without a character abandons the line: ENTER then runs nothing.
    size_t mark = log.Text().size();
    type({B, U, kShuttle, T, kEnter});
    EXPECT_EQ(Since(mark).find("ParseOption"), std::string::npos);

    // A line holds 255 characters; the 256th abandons it.
    std::vector<unsigned> keys(254, B);
    keys.push_back(kEnter);
    mark = log.Text().size();
    type(keys);
    EXPECT_NE(Since(mark).find("ParseOption: '/" + std::string(254, 'B') + "'"), std::string::npos);
    keys.back() = B;
    keys.push_back(kEnter);
    mark = log.Text().size();
    type(keys);
    EXPECT_EQ(Since(mark).find("ParseOption"), std::string::npos);

    // "#" without SHIFT held starts nothing.
    mark = log.Text().size();
    Tap(145);
    Tap(B);
    Tap(kEnter);
    EXPECT_EQ(Since(mark).find("ParseOption"), std::string::npos);
}

}  // namespace
