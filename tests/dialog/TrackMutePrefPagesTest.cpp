// The track mute page, the solo prompt and the record and transport
// preference pages on the dialog manager with the front-panel display and
// the real controller over the engine double: the mute set against the
// engine's mutes and the blinking lights read tick by tick, the solo
// prompt's held keys, and one table over the nine preference pages (what
// each shows for a stored value, what each choice stores, the dirty mark
// and the link parameter read off the link's own line).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "model/Prefs.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizTransmitter.h"

namespace dialogtest {
namespace {

using namespace panelkey;

PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

class TrackPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    int Light(unsigned code) const { return theDisplay->Led()->ButtonLight(code); }
    // The lights of track keys 1 to 8 as "0"/"1".
    std::string Lights8() const
    {
        std::string s;
        for (unsigned k = 1; k <= 8; ++k)
            s += char('0' + Light(k));
        return s;
    }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    int Count(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &op : engine->Ops())
            n += op.rfind(prefix, 0) == 0;
        return n;
    }
    ::Prefs *P() const { return controller->Prefs(); }

    Dialog *root = nullptr;
};

// ---- mute page ---------------------------------------------------------------------------

// The page opens on TRACK ARM with the muted tracks, which blink on their
// keys (on, on, off, off, ... one flip every second tick) while the other
// lights stay dark; NONE empties the set and ENTER unmutes every track.
TEST_F(TrackPages, MutePageBlinksTheMutedTracksAndNoneUnmutesAll)
{
    engine->MuteTracksMask(Tracks({1, 4}));
    Open(new MuteTracksDialog(0));
    auto *page = dynamic_cast<MuteTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Line(0), "MUTE:     TRACKS");
    EXPECT_EQ(Line(1), "NONE   TRACK ARM");
    EXPECT_EQ(page->Choice(), MuteTracksDialog::kTrackArm);
    EXPECT_EQ(controller->TrackSelectMask(), LogicalChannelMask(Tracks({1, 4}).Mask(0), 0));
    EXPECT_EQ(Lights8(), "00000000") << "the set is shown by blinking, from the first tick";
    EXPECT_EQ(Light(TrackSoloDialog::kTrackSoloKey), 0);
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        Tick();
        seen.push_back(Lights8());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"01001000", "01001000", "00000000", "00000000", "01001000", "01001000"}));

    Tap(kLeft);
    EXPECT_EQ(page->Choice(), MuteTracksDialog::kNone);
    EXPECT_TRUE(page->MuteSet().IsZero());
    EXPECT_TRUE(controller->TrackSelectMask().IsZero());
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_TRUE(engine->MuteTracksMask().IsZero());
    EXPECT_EQ(Lights8(), "00000000");
}

// On NONE a track key first takes TRACK ARM with the present mutes, then
// toggles its track; a track without storage is never taken; ENTER mutes
// exactly the set; M cancels and leaves the mutes as they were.
TEST_F(TrackPages, TrackKeysToggleTheSetAndEnterMutesExactlyIt)
{
    PhysicalChannelMask stored = Tracks({0, 1, 2, 3, 4, 5, 6, 7, 9});  // track 9 has none
    engine->InstalledStorage(stored);
    engine->MuteTracksMask(Tracks({0}));
    Open(new MuteTracksDialog(0));
    auto *page = dynamic_cast<MuteTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    Tap(kLeft);
    Tap(3);
    EXPECT_EQ(page->Choice(), MuteTracksDialog::kTrackArm);
    EXPECT_EQ(page->MuteSet(), LogicalChannelMask(Tracks({0, 2}).Mask(0), 0));
    EXPECT_EQ(Light(3), 1);
    Tap(1);
    EXPECT_EQ(Light(1), 0);
    Tap(9);  // no storage
    EXPECT_EQ(page->MuteSet(), LogicalChannelMask(Tracks({2}).Mask(0), 0));
    EXPECT_EQ(controller->TrackSelectMask(), page->MuteSet());
    EXPECT_EQ(Light(9), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(engine->MuteTracksMask(), Tracks({2}));

    Open(new MuteTracksDialog(0));
    Tap(5);
    Tap(MuteTracksDialog::kMuteKey);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(engine->MuteTracksMask(), Tracks({2})) << "M cancels";
}

// The macro text of the set: "TrackMask:" and six tracks to a character
// above 0x40; NONE gives its own text.
TEST_F(TrackPages, MuteSelectionSpellsTheSet)
{
    engine->MuteTracksMask(Tracks({0, 6}));
    Open(new MuteTracksDialog(0));
    Dialog *page = manager->CurDialog();
    EXPECT_EQ(std::string(page->Selection()), std::string("TrackMask:") + "\x41\x41" + std::string(6, '\x40'));
    Tap(kLeft);
    EXPECT_STREQ(page->Selection(), "NONE   ") << "the option's text up to the next choice";
}

// ---- solo prompt ---------------------------------------------------------------------------

// REWIND held starts one wind however many repeats arrive; in momentary
// solo a held track is soloed until its release, which closes the prompt
// with solo still on.
TEST_F(TrackPages, SoloPromptWindsOnceAndSolosWhileTheKeyIsHeld)
{
    ASSERT_EQ(controller->SoloMode(2), 0);
    ASSERT_EQ(controller->TrackSolo(1, -1), 0);
    Open(new TrackSoloDialog(0));
    EXPECT_EQ(Line(0), "SELECT TRACK");
    EXPECT_EQ(Line(1), "TO SOLO");
    engine->ClearOps();
    Press(kRewindFP);
    Tick(60);  // repeats from the 15th tick, then every second tick
    Release(kRewindFP);
    EXPECT_EQ(Count("FastWind "), 1);
    EXPECT_TRUE(Wound(0));
    Tap(kStop);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_TRUE(manager->CurDialog() != root) << "the transport keys leave the prompt open";

    Press(3);
    EXPECT_EQ(controller->SoloMask(), Tracks({2}));
    EXPECT_TRUE(manager->CurDialog() != root);
    Release(3);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_TRUE(controller->SoloMask().IsZero());
    EXPECT_EQ(controller->TrackSoloFlag(), 1);
}

// CANCEL (and the other closing keys) switch solo off; under zoom solo the
// track keys zoom-solo and the close switches zoom solo off.
TEST_F(TrackPages, SoloPromptClosingKeysSwitchSoloOff)
{
    for (unsigned key : {unsigned(kCancel), unsigned(kMenuPrev), TrackSoloDialog::kTrackSoloKey}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(controller->TrackSolo(1, -1), 0);
        Open(new TrackSoloDialog(0));
        Tap(key);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(controller->TrackSoloFlag(), 0);
    }
    ASSERT_EQ(controller->ZoomTrackSolo(1, -1), 0);
    Open(new TrackSoloDialog(0));
    Press(2);
    EXPECT_EQ(controller->ZoomSoloMask(), Tracks({1}));
    EXPECT_TRUE(controller->SoloMask().IsZero());
    Tap(kCancel);
    EXPECT_EQ(controller->ZoomTrackSoloFlag(), 0);
    Release(2);
}

// ---- record and transport preference pages ------------------------------------------------

// How a page is worked: a choice line (LEFT/RIGHT), a list field
// (DOWN/UP) or a two-digit number typed.
enum class Kind { Choice, List, Number };

template <class D>
Dialog *Make()
{
    return new D(0);
}

class PrefPages : public TrackPages {
protected:
    void TearDown() override
    {
        link->Standalone();
        TrackPages::TearDown();
    }
    static int Shown(Dialog *page)
    {
        if (auto *choice = dynamic_cast<SelectionDialog *>(page))
            return choice->Choice();
        if (auto *mode = dynamic_cast<RecordModeDialog *>(page))
            return mode->RecordChoice();
        if (auto *list = dynamic_cast<PreferenceListDialog *>(page))
            return list->Position();
        if (auto *number = dynamic_cast<PreferenceNumberDialog *>(page))
            return int(number->Value());
        return -1;
    }
    void Choose(Kind kind, int choice)
    {
        switch (kind) {
        case Kind::Choice:
            for (int i = 0; i < 4; ++i)
                Tap(kLeft);
            for (int i = 0; i < choice; ++i)
                Tap(kRight);
            break;
        case Kind::List:
            for (int i = 0; i < 4; ++i)
                Tap(kDown);
            for (int i = 0; i < choice; ++i)
                Tap(kUp);
            break;
        case Kind::Number:
            Tap(kDigit0 + unsigned(choice / 10));
            Tap(kDigit0 + unsigned(choice % 10));
            break;
        }
    }
    // The link parameters that reached the line since the last call.
    std::vector<std::pair<int, long long>> Sent()
    {
        line.clear();
        while (tx.QueuedCount() > 0)
            tx.RunOne(-1);
        std::vector<std::pair<int, long long>> parameters;
        for (const auto &frame : line) {
            linkcodec::Message m;
            EXPECT_EQ(linkcodec::Decode(frame.data(), int(frame.size()), &m), err::NoError);
            if (m.command == linkcodec::kSetParameter)
                parameters.emplace_back(int(m.value[0]), (long long)m.value[1]);
        }
        return parameters;
    }
    void OpenLine()
    {
        tx.OpenQueue();
        tx.LineSink([this](const uint8_t *b, int n) {
            line.emplace_back(b, b + n);
            return n;
        });
        link->Master(true);
        (void)Sent();
    }

    RovazUrizTransmitter tx{nullptr};
    std::vector<std::vector<uint8_t>> line;
};

// One row per page: its lines, the choice it opens on for each stored value,
// the value each choice stores, the dirty mark and the link parameter the
// page sends with the stored value (0: none of its own).
TEST_F(PrefPages, EachPageShowsTheStoredValueAndStoresTheChosenOne)
{
    OpenLine();
    using Get = std::function<int(Controller *)>;
    using Set = std::function<void(Controller *, int)>;
#define PREF(Name)                                                                                                     \
    Get([](Controller *c) { return int(c->Prefs()->Name()); }), Set([](Controller *c, int v) { c->Prefs()->Name(v); })
    const struct {
        const char *what;
        Dialog *(*make)();
        const char *line0, *line1;
        Kind kind;
        Get get;
        Set set;
        std::vector<std::pair<int, int>> shown;   // stored value, choice shown
        std::vector<std::pair<int, int>> stored;  // choice, value stored
        int dirty;
        int link;
    } pages[] = {
        {"record safe",
         &Make<RecSafeDialog>,
         "RECORD SAFE:",
         "DISABLED ENABLED",
         Kind::Choice,
         Get([](Controller *c) { return c->RecSafeFlag(); }),
         Set([](Controller *c, int v) { (void)c->RecSafeFlag(v); }),
         {{0, 0}, {1, 1}},
         {{1, 1}, {0, 0}},
         0,
         0},
        {"1-button record",
         &Make<OneButtonRecordDialog>,
         "1-BUTTON RECORD:",
         "DISABLED ENABLED",
         Kind::Choice,
         PREF(RecordMode),
         {{0, 0}, {1, 1}, {2, 0}, {-1, 0}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         33},
        {"track arm action",
         &Make<TrackArmActionDialog>,
         "TRACK ARM ACTION",
         " READY  RECORD",
         Kind::Choice,
         PREF(ArmMode),
         {{0, 0}, {1, 1}, {5, 0}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         34},
        {"record on chase",
         &Make<RecordOnChaseDialog>,
         "RECORD ON CHASE:",
         "ONCE  CONTINUOUS",
         Kind::Choice,
         PREF(RecordOnChaseFlag),
         {{0, 0}, {1, 1}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         0},
        {"project per take",
         &Make<NewProjectPerTakeDialog>,
         "PROJECT PER TAKE",
         "DISABLED ENABLED",
         Kind::Choice,
         PREF(NewProjectPerTakeFlag),
         {{0, 0}, {1, 1}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         0},
        {"max jog rate",
         &Make<MaxJogRateDialog>,
         "MAX JOG RATE:",
         "  PLAY  MAXIMUM",
         Kind::Choice,
         PREF(MaxJogRateFlag),
         {{0, 0}, {1, 1}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         0},
        {"record mode",
         &Make<RecordModeDialog>,
         "RECORD:REC+PLAY",
         "ARM TK:REC READY",
         Kind::List,
         PREF(RecordMode),
         {{0, 0}, {1, 1}, {3, 0}},
         {{1, 1}, {0, 0}},
         Controller::kDirtyPrefs,
         33},
        {"wind rate",
         &Make<WindRateDialog>,
         "FFWD & REW RATE:",
         "08 TIMES NORMAL",
         Kind::Number,
         PREF(WindRate),
         {{8, 8}, {99, 99}, {1, 1}},
         {{20, 20}, {99, 99}, {1, 1}},
         Controller::kDirtyPrefs,
         39},
        {"solo mode",
         &Make<SoloModeDialog>,
         "SOLO MODE:",
         "MOMENTARY",
         Kind::List,
         Get([](Controller *c) { return int(c->Prefs()->SoloMode()); }),
         Set([](Controller *c, int v) { c->Prefs()->SoloMode(v); }),
         {{2, 0}, {0, 1}, {1, 2}, {7, 2}, {-3, 2}},
         {{0, 2}, {1, 0}, {2, 1}},
         Controller::kDirtyPrefs,
         0},
    };
#undef PREF
    for (const auto &p : pages) {
        SCOPED_TRACE(p.what);
        // The lines for the first stored value.
        p.set(controller.get(), p.shown.front().first);
        Open(p.make());
        EXPECT_EQ(Line(0), p.line0);
        EXPECT_EQ(Line(1), p.line1);
        Tap(kCancel);
        for (const auto &[stored, choice] : p.shown) {
            SCOPED_TRACE("stored " + std::to_string(stored));
            p.set(controller.get(), stored);
            Open(p.make());
            EXPECT_EQ(Shown(manager->CurDialog()), choice);
            Tap(kCancel);
            EXPECT_EQ(manager->CurDialog(), root);
            EXPECT_EQ(p.get(controller.get()), stored) << "CANCEL stores nothing";
        }
        for (const auto &[choice, value] : p.stored) {
            SCOPED_TRACE("choice " + std::to_string(choice));
            p.set(controller.get(), p.shown.front().first);
            controller->ClearDirtyMask();
            (void)Sent();
            Open(p.make());
            Choose(p.kind, choice);
            EXPECT_EQ(Shown(manager->CurDialog()), choice);
            Tap(kEnter);
            EXPECT_EQ(manager->CurDialog(), root);
            EXPECT_EQ(p.get(controller.get()), value);
            EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyPrefs, p.dirty);
            const auto sent = Sent();
            if (p.link) {
                ASSERT_FALSE(sent.empty());
                EXPECT_EQ(sent.front(), std::make_pair(p.link, (long long)value));
            }
        }
    }
}

// One-button record enabled shows REC on the record mode page; REC+PLAY
// there disables it again, and the arm field writes the arm action; the
// two parameters go out in order.
TEST_F(PrefPages, RecordModePageSharesThePreferencesOfTheChoicePages)
{
    OpenLine();
    P()->RecordMode(0);
    P()->ArmMode(0);
    Open(new OneButtonRecordDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(P()->RecordMode(), 1);
    (void)Sent();

    Open(new RecordModeDialog(0));
    auto *page = dynamic_cast<RecordModeDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Line(0), "RECORD:REC");
    EXPECT_EQ(page->RecordChoice(), 1);
    EXPECT_STREQ(page->Selection(), "RECORD:REC\nARM TK:REC READY");
    Tap(kDown);   // REC+PLAY
    Tap(kRight);  // the arm field
    Tap(kUp);     // INST REC
    EXPECT_EQ(Line(1), "ARM TK:INST REC");
    EXPECT_STREQ(page->Selection(), "RECORD:REC+PLAY\nARM TK:INST REC");
    Tap(kEnter);
    EXPECT_EQ(P()->RecordMode(), 0);
    EXPECT_EQ(P()->ArmMode(), 1);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, long long>>{{33, 0}, {34, 1}}));

    Open(new OneButtonRecordDialog(0));
    EXPECT_EQ(dynamic_cast<SelectionDialog *>(manager->CurDialog())->Choice(), 0);
    Tap(kCancel);
    Open(new TrackArmActionDialog(0));
    EXPECT_EQ(dynamic_cast<SelectionDialog *>(manager->CurDialog())->Choice(), 1);
    Tap(kCancel);
}

// The wind rate takes 1 to 99: a 0 typed is refused, UP stops at 99 and
// DOWN at 1; the selection is the field's text.
TEST_F(PrefPages, WindRateStaysWithinOneToNinetyNine)
{
    P()->WindRate(1);
    Open(new WindRateDialog(0));
    auto *page = dynamic_cast<WindRateDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    Tap(kDigit0);
    EXPECT_EQ(page->Value(), 1);
    Tap(kDown);
    EXPECT_EQ(page->Value(), 1);
    Tap(kDigit0 + 9);
    Tap(kDigit0 + 8);
    EXPECT_EQ(page->Value(), 98);
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(page->Value(), 99);
    EXPECT_STREQ(page->Selection(), "99");
    EXPECT_EQ(Line(1), "99 TIMES NORMAL");
    Tap(kEnter);
    EXPECT_EQ(P()->WindRate(), 99);
}

// A stored solo mode of 7 shows ADDITIVE and is saved as additive (1)
// when the page is accepted unchanged.
TEST_F(PrefPages, AStraySoloModeIsSavedAsAdditive)
{
    P()->SoloMode(7);
    Open(new SoloModeDialog(0));
    EXPECT_EQ(Line(1), "ADDITIVE");
    EXPECT_STREQ(manager->CurDialog()->Selection(), "ADDITIVE");
    Tap(kEnter);
    EXPECT_EQ(P()->SoloMode(), SoloModeDialog::kAdditive);
}

}  // namespace
}  // namespace dialogtest
