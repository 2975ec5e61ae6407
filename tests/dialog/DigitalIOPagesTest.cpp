// The digital I/O pages on the dialog manager with the front-panel display
// and an audio double that reports the cards' channels: what the input,
// output and wire-mode pages open on and store, the refusals of cards that
// are not fitted, the TDIF bank page run from the input page, the card
// pages' choices and messages, the paging over channels 1-24 and 25-48
// with the working record, the ADAT timing pages and the slaving stopped
// and started around their stores, judged on the controller's own call log
// and the preference record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CardsAudio.h"
#include "audio/Audio.h"
#include "dialog/AdatDialogs.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/DigitalIODialogs.h"
#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "model/Prefs.h"
#include "model/Song.h"

namespace dialogtest {
namespace {

using namespace panelkey;

// Drives the digital I/O pages with key taps and judges them by three results: the display lines,
// the preference record and the controller's call log. SetUp puts a plain root dialog at the
// bottom of the stack, so a page that has closed shows as CurDialog() == root. A test sets the
// channel counts in the audio double to decide which cards are fitted, stores preferences, opens a
// page and calls Fresh() before the keys it wants to judge. Sequence() and Dirty() then show what
// those keys made the controller do, and in which order.
class DigitalIOPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        // Assigned after the base SetUp, so this double is the one in place before the first page
        // is opened.
        theAudio = &audio;
        root = new Dialog(0, 0, 0);
        Open(root);
        // The working record is a global that outlives a test, so it is emptied here; otherwise
        // the 25-48 values one test leaves behind could reach a page opened by the next.
        M_DigIO = {};
    }
    void TearDown() override
    {
        // The double is a member of the fixture and dies with it, so the global pointer must not
        // outlive it. The base TearDown already runs with no audio set.
        theAudio = nullptr;
        DialogKeysTest::TearDown();
    }
    ::Prefs *P() const { return controller->Prefs(); }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
        // an empty string. Leading blanks stay, which is why some expected lines begin with a
        // space.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The controller calls of interest in order, each with its first word
    // where it has one ("SlaveSyncFlag 0").
    std::vector<std::string> Sequence() const
    {
        std::vector<std::string> out;
        for (const auto &call : controller->Calls()) {
            // Calls other than the four names tested here are left out, so an exact match on the
            // result says nothing about what else the controller was asked to do.
            if (call.name == "SetPrefs" || call.name == "SetDigitalIO")
                out.push_back(call.name);
            else if (call.name == "SlaveSyncFlag" || call.name == "SetSDQFactor") {
                std::string text = call.name;
                // SetSDQFactor keeps two words and SlaveSyncFlag one, as in "SetSDQFactor 2 4" and
                // "SlaveSyncFlag 0". The size check keeps a call logged with fewer words from
                // being read past its end.
                for (size_t i = 0; i < call.words.size() && i < (call.name == "SetSDQFactor" ? 2u : 1u); ++i)
                    text += " " + std::to_string(call.words[i]);
                out.push_back(text);
            }
        }
        return out;
    }
    // Drops the calls and dirty marks made by setting up and opening a page. It belongs after
    // those steps and before the key being judged; the stored preferences are not touched.
    void Fresh()
    {
        controller->ClearCalls();
        controller->ClearDirtyMask();
    }
    int Dirty() const { return controller->DirtyMask(); }
    // Queues a tap for a nested event loop (a page run modally).
    void QueueTap(unsigned key)
    {
        // Both events just wait in the queue until some loop drains it. This is needed when a key
        // press does not return before a nested page has closed, because the test cannot tap
        // anything in the meantime.
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
    }

    CardsAudio audio;
    Dialog *root = nullptr;
};

using Lines = std::vector<std::string>;

// ---- the input page -------------------------------------------------------------------

TEST_F(DigitalIOPages, TheInputPageOpensOnTheStoredInput)
{
    // The low bit is the output form and does not alter the name of a card input: 5 is 4 + 1 and
    // reads ADAT, 17 is 16 + 1 and reads AES MULTI-CH. Values that mix inputs, such as 6 (4 + 2)
    // and 40 (32 + 8), an unknown bit such as 64, and negative values open on the analogue choice.
    const struct {
        int format;
        const char *shown;
    } cases[] = {
        {0, "NONE (ANALOGUE)"},
        {1, "NONE (ANALOGUE)"},
        {2, "AES/EBU 2-CH"},
        {3, "S/PDIF  2-CH"},
        {5, "ADAT"},
        {8, "TDIF"},
        {17, "AES MULTI-CH"},
        {32, "MADI"},
        {6, "NONE (ANALOGUE)"},
        {40, "NONE (ANALOGUE)"},
        {64, "NONE (ANALOGUE)"},
        {-1, "NONE (ANALOGUE)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        P()->DigitalFormat(c.format);
        Open(new DigitalInputDialog(0));
        EXPECT_EQ(Line(0), "DIG IN FORMAT:");
        EXPECT_EQ(Line(1), c.shown);
        Tap(kCancel);
        // Showing a stray value as analogue does not rewrite it: a stored 40 is still 40 after
        // CANCEL.
        EXPECT_EQ(P()->DigitalFormat(), c.format);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// What each choice stores from a stored format, the controller's order
// (the preferences first, always; the format only when it changed).
TEST_F(DigitalIOPages, TheInputPageStoresTheChosenInputKeepingTheOutputForm)
{
    // The cards chosen in the table must be fitted, or the page would refuse the choice. TDIF is
    // not among the choices because it would run the bank page first.
    audio.adat = 24;
    audio.aes = 16;
    audio.madi = 64;
    // Choosing a card input or analogue replaces the input bits and keeps the low bit: 1 with MADI
    // becomes 32 + 1 = 33, and 7 with analogue becomes 1. The two-channel choices set the low bit
    // themselves, so S/PDIF turns 0 into 3 and AES/EBU turns 3 into 2.
    const struct {
        int stored;
        int choice;  // DigitalInputDialog::Choice
        int format;
    } cases[] = {
        {0, DigitalInputDialog::kSPDIF2Ch, 3}, {3, DigitalInputDialog::kAESEBU2Ch, 2},
        {3, DigitalInputDialog::kADAT, 5},     {2, DigitalInputDialog::kAESMulti, 16},
        {1, DigitalInputDialog::kMADI, 33},    {7, DigitalInputDialog::kAnalogue, 1},
        {6, DigitalInputDialog::kAnalogue, 0}, {5, DigitalInputDialog::kADAT, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " choice " + std::to_string(c.choice));
        P()->DigitalFormat(c.stored);
        Open(new DigitalInputDialog(0));
        // Cleared before the selection moves, so the log would also show a store made by merely
        // stepping through the choices.
        Fresh();
        // Seven steps down reach the first choice wherever the page opened, and from there the
        // Choice value is the number of steps up. This relies on the list stopping at its end
        // instead of wrapping round.
        for (int i = 0; i < 7; ++i)
            Tap(kDown);
        for (int i = 0; i < c.choice; ++i)
            Tap(kUp);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->DigitalFormat(), c.format);
        if (c.format == c.stored) {
            EXPECT_EQ(Sequence(), Lines{"SetPrefs"});
            EXPECT_EQ(Dirty(), 0);
        } else {
            EXPECT_EQ(Sequence(), (Lines{"SetPrefs", "SetDigitalIO"}));
            EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
        }
    }
}

// No channel counts are set here, so the double reports none of the four cards as fitted.
TEST_F(DigitalIOPages, TheInputPageRefusesACardThatIsNotFittedAndStays)
{
    const struct {
        int choice;
        const char *message;
    } cases[] = {
        {DigitalInputDialog::kMADI, "NO MADI CARD/INSTALLED"},
        {DigitalInputDialog::kTDIF, "NO TDIF CARD/INSTALLED"},
        {DigitalInputDialog::kADAT, "NO ADAT CARD/INSTALLED"},
        {DigitalInputDialog::kAESMulti, "NO AES MULTI-CH/CARD INSTALLED"},
    };
    // S/PDIF is none of the refused choices, so a refusal that stored something would show as a
    // value other than 3.
    P()->DigitalFormat(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        auto *page = new DigitalInputDialog(0);
        Open(page);
        Fresh();
        for (int i = 0; i < 7; ++i)
            Tap(kDown);
        for (int i = 0; i < c.choice; ++i)
            Tap(kUp);
        Tap(kEnter);
        EXPECT_EQ(ShownMessage(), c.message);
        EXPECT_EQ(manager->CurDialog(), page) << "the page stays for another choice";
        EXPECT_EQ(P()->DigitalFormat(), 3);
        EXPECT_TRUE(Sequence().empty());
        // The DIG IN key closes the page again, storing nothing.
        Tap(kDigIn);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->DigitalFormat(), 3);
    }
}

// TDIF first runs the bank page ("FRAME TO TDIF") modally; the format is
// stored when it closes, accepted or cancelled.
TEST_F(DigitalIOPages, ChoosingTdifRunsTheBankPageFirst)
{
    audio.tdif = 24;
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        P()->DigitalFormat(1);
        P()->TdifTrackGroup(1);
        Open(new DigitalInputDialog(0));
        for (int i = 0; i < 7; ++i)
            Tap(kDown);
        Tap(kUp);
        ASSERT_EQ(Line(1), "TDIF");
        Fresh();
        // The bank page's keys wait in the queue for its nested loop, after
        // the release of the ENTER that opens it.
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
        QueueTap(kUp);
        QueueTap(accept ? kEnter : kCancel);
        // A press without its release, because this call returns only after the bank page has
        // closed. A Tap would send the release too late for the nested loop, which is why it
        // already stands first in the queue.
        Press(kEnter);
        // The key that closed the bank page is released after its loop.
        RunQueued();
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->TdifTrackGroup(), accept ? 2 : 1);
        // TDIF is 8, and the low bit of the stored 1 is kept, giving 9. Cancelling the bank page
        // leaves the track group at 1 but does not call off the choice of TDIF itself.
        EXPECT_EQ(P()->DigitalFormat(), 9);
        EXPECT_EQ(Sequence(), (Lines{"SetPrefs", "SetDigitalIO"}));
    }
}

// Banks count from 1 (1-8, 9-16, 17-24), so two steps up from the first show 17-24. A stored 0 is
// shown as the first bank, but it is replaced by 1 only when the page is accepted.
TEST_F(DigitalIOPages, TheBankPageNamesItsUseAndItsBanks)
{
    audio.tdif = 24;
    for (int frame : {1, 0}) {
        P()->TdifTrackGroup(0);  // a mode no page offers: the first bank
        Open(new TdifTrackGroupDialog(frame, 0, 0, 0));
        EXPECT_EQ(Line(0), frame ? "FRAME TO TDIF" : "SYNC TO TDIF");
        EXPECT_EQ(Line(1), "BNK:L/R IN 1-8");
        Tap(kUp);
        Tap(kUp);
        EXPECT_EQ(Line(1), "BNK:L/R IN 17-24");
        // The page closes on the key that belongs to its use, DIG IN for framing and SYNC for
        // syncing, and both count as cancelling.
        Tap(frame ? kDigIn : kSyncKey);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(P()->TdifTrackGroup(), 0) << "cancelled: nothing stored";
    }
    Open(new TdifTrackGroupDialog(0, 0, 0, 0));
    Tap(kEnter);
    EXPECT_EQ(P()->TdifTrackGroup(), 1) << "the shown first bank replaces 0";
}

// ---- the output and wire-mode pages -----------------------------------------------------

TEST_F(DigitalIOPages, TheOutputFormSwitchesSlavingOffOnlyForTheTwoChannelInputInUse)
{
    // The form is the low bit of the stored format, so S/PDIF turns 2 into 3 and 4 into 5. Slaving
    // goes off only when three things hold: the unit is slaved, the input is the two-channel one
    // (2 or 3), and the bit really changes. The 4 to 5 row changes the bit, but its input is ADAT.
    const struct {
        const char *what;
        int stored;
        int slaved;
        int choice;  // 0 AES/EBU, 1 S/PDIF
        int format;
        bool slavingOff;
    } cases[] = {
        {"2-ch input, slaved, form changed", 2, 1, 1, 3, true},
        {"2-ch input, slaved, form changed back", 3, 1, 0, 2, true},
        {"2-ch input, slaved, form unchanged", 3, 1, 1, 3, false},
        {"ADAT input, slaved, form changed", 4, 1, 1, 5, false},
        {"2-ch input, not slaved", 2, 0, 1, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        P()->DigitalFormat(c.stored);
        controller->SlaveSyncState(c.slaved);
        Open(new DigitalOutputDialog(0));
        EXPECT_EQ(Line(0), "DIG 2-CH OUTPUT:");
        // LEFT gives AES/EBU and RIGHT gives S/PDIF from either position; a tap towards the choice
        // already held leaves it there, which the unchanged row depends on.
        Tap(c.choice ? kRight : kLeft);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(P()->DigitalFormat(), c.format);
        if (c.slavingOff)
            EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "SetDigitalIO"}));
        else
            EXPECT_EQ(Sequence(), Lines{"SetDigitalIO"});
        // Unlike the input page, this page marks the preferences dirty and calls SetDigitalIO even
        // when the form stays the same, as in the row from 3 to 3.
        EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
        controller->SlaveSyncState(0);
    }
}

TEST_F(DigitalIOPages, TheWireModePageOffersTheChoicesOfTheProjectRate)
{
    // Both factors are sent, the 96K one first, but the page edits only the one for the project's
    // rate class. At 96000 one step left turns 2 4 into 1 4; at 192000 one step right turns 2 2
    // into 2 4. At 48000 SINGLE is the sole choice, so RIGHT has no effect and the stored pair
    // goes out as it was.
    const struct {
        long rate;
        int stored96, stored192;
        const char *line0, *line1;
        int keysRight;
        const char *sent;
    } cases[] = {
        {48000, 2, 4, "DIG I/O SDQ 48K:", "SINGLE", 1, "SetSDQFactor 2 4"},
        {96000, 2, 4, "DIG I/O SDQ 96K:", "SINGLE DUAL", -1, "SetSDQFactor 1 4"},
        {88200, 1, 4, "DIG I/O SDQ 96K:", "SINGLE DUAL", 1, "SetSDQFactor 2 4"},
        {192000, 2, 2, "DIG I/O SDQ 192:", "SINGLE DUAL QUAD", 1, "SetSDQFactor 2 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        controller->Song()->SampleRate(c.rate);
        P()->SDQFactor96k(c.stored96);
        P()->SDQFactor192k(c.stored192);
        Open(new DigitalSDQDialog(0));
        EXPECT_EQ(Line(0), c.line0);
        EXPECT_EQ(Line(1), c.line1);
        // The sign of keysRight gives the direction and its size the number of taps, so -1 is one
        // tap on LEFT.
        for (int i = 0; i < (c.keysRight < 0 ? -c.keysRight : c.keysRight); ++i)
            Tap(c.keysRight < 0 ? kLeft : kRight);
        Fresh();
        Tap(kEnter);
        // (A changed factor of the project's rate class makes the controller
        // re-apply the rate, which has calls of its own.)
        EXPECT_EQ(Sequence().at(0), c.sent);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// ---- card pages -------------------------------------------------------------------------

TEST_F(DigitalIOPages, TheCardTypePagesNameTheFittedCard)
{
    // The AES page shows 16 channels as a card of its own, while the TDIF page knows 8, 24 and 48
    // and reads a count of 16 as NONE, just like 0.
    const struct {
        int aes, tdif;
        const char *aesLine, *tdifLine;
    } cases[] = {
        {8, 8, "   8 CHANNELS", "   8 TRACK"},   {16, 24, "  16 CHANNELS", "  24 TRACK"},
        {24, 48, "  24 CHANNELS", "  48 TRACK"}, {48, 16, "  48 CHANNELS", "  NONE"},
        {0, 0, " NOT INSTALLED", "  NONE"},
    };
    for (const auto &c : cases) {
        audio.aes = c.aes;
        audio.tdif = c.tdif;
        Open(new AESMultiCardTypeDialog(0));
        EXPECT_EQ(Line(0), "AES CARD TYPE:");
        EXPECT_EQ(Line(1), c.aesLine);
        Tap(kEnter);
        Open(new TdifCardTypeDialog(0));
        EXPECT_EQ(Line(0), "TDIF CARD TYPE:");
        EXPECT_EQ(Line(1), c.tdifLine);
        Tap(kLetterA);
        // Being back at the root shows that both pages of the row closed, the AES one on ENTER and
        // the TDIF one on a letter key.
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

TEST_F(DigitalIOPages, TheTdifInputPagesWithoutASignalSayNoConnectAndNoEmphasis)
{
    Open(new TdifInputSampleRateDialog(0));
    EXPECT_EQ(Line(0), "TDIF SAMPLE RATE");
    EXPECT_EQ(Line(1), "IN: NO CONNECT");
    Tap(kEnter);
    Open(new TdifInputEmphasisDialog(0));
    EXPECT_EQ(Line(0), "TDIF EMPHASIS");
    EXPECT_EQ(Line(1), "IN:    OFF");
    Tap(kEnter);
}

TEST_F(DigitalIOPages, TheOutputEmphasisPagesReadAndStoreTheSharedSetting)
{
    // TDIF: 0 and 1 read ON, anything else OFF; ON stores 0, OFF 2.
    const struct {
        int stored;
        const char *choiceKey;
        int after;
    } tdif[] = {{1, "", 0}, {0, "", 0}, {3, "", 2}, {2, "right", 0}, {1, "left", 2}};
    for (const auto &c : tdif) {
        SCOPED_TRACE(c.stored);
        P()->DigitalOutEmphasis(c.stored);
        Open(new TdifOutputEmphasisDialog(0));
        EXPECT_EQ(Line(0), "TDIF EMPHASIS");
        if (std::string(c.choiceKey) == "right")
            Tap(kRight);
        if (std::string(c.choiceKey) == "left")
            Tap(kLeft);
        Fresh();
        Tap(kEnter);
        // ENTER alone already rewrites the setting to the value the page uses: a stored 1 reads ON
        // and comes back as 0, a stored 3 reads OFF and comes back as 2.
        EXPECT_EQ(P()->DigitalOutEmphasis(), c.after);
        EXPECT_EQ(Sequence(), Lines{"SetPrefs"});
        // The dirty mark is set even when the value ends up as it was, as in the row from 0 to 0.
        EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
    }
    // AES and MADI: 0, 1 and 3 read as themselves, anything else NONE (2);
    // the row of choices holding the choice shows under the title.
    const struct {
        int stored;
        const char *line1;
    } multi[] = {{0, " J.17  50/15us"}, {1, " J.17  50/15us"}, {3, "NONE NOT-INDICTD"}, {9, "NONE NOT-INDICTD"}};
    for (const auto &c : multi) {
        SCOPED_TRACE(c.stored);
        for (bool aes : {true, false}) {
            P()->DigitalOutEmphasis(c.stored);
            // The cast gives both arms of the conditional a common type, which two pointers to
            // different page classes do not have.
            Open(aes ? static_cast<Dialog *>(new AESOutputEmphasisDialog(0)) : new MADIOutputEmphasisDialog(0));
            EXPECT_EQ(Line(0).rfind(aes ? "AES EMPH OUT:" : "MADI EMPH OUT:", 0), 0u) << Line(0);
            EXPECT_EQ(Line(1), c.line1);
            Fresh();
            Tap(kEnter);
            // The display looks the same for 0 and 1, and for 3 and 9, so the value stored by
            // ENTER has to tell which choice the page held.
            EXPECT_EQ(P()->DigitalOutEmphasis(), c.stored == 9 ? 2 : c.stored);
            EXPECT_EQ(Sequence(), Lines{"SetPrefs"});
        }
    }
}

TEST_F(DigitalIOPages, MadiLegacyModeRestartsSlavingOnlyWhenSlavedToMadiAndChanged)
{
    // By the row labels, source 12 is MADI and 4 is word clock. A restart needs slaving to be on,
    // the source to be 12 and the flag to change; each of the last three rows breaks one of these
    // conditions.
    const struct {
        const char *what;
        int slaved, source, stored;
        unsigned key;
        bool restart;
    } cases[] = {
        {"slaved to MADI, turned on", 1, 12, 0, kRight, true},
        {"slaved to MADI, turned off", 1, 12, 1, kLeft, true},
        {"slaved to MADI, unchanged", 1, 12, 1, kRight, false},
        {"slaved to word clock", 1, 4, 0, kRight, false},
        {"not slaved", 0, 12, 0, kRight, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controller->SlaveSyncState(c.slaved);
        P()->SlaveSync(c.source);
        P()->MADILegacy96kHzFlag(c.stored);
        Open(new MADILegacy96kHzDialog(0));
        EXPECT_EQ(Line(0), "MADI LEGACY 96K:");
        Tap(c.key);
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(P()->MADILegacy96kHzFlag(), c.key == kRight ? 1 : 0);
        // The preferences go first, so the new flag is already stored when slaving is switched off
        // and on again.
        if (c.restart)
            EXPECT_EQ(Sequence(), (Lines{"SetPrefs", "SlaveSyncFlag 0", "SlaveSyncFlag 1"}));
        else
            EXPECT_EQ(Sequence(), Lines{"SetPrefs"});
        controller->SlaveSyncState(0);
    }
}

// The status channel ends at 24 above 48 kHz and at 48 otherwise; every
// change is stored at once, also when the page is then cancelled.
TEST_F(DigitalIOPages, TheMadiStatusChannelFollowsTheRateAndIsStoredAtOnce)
{
    for (long rate : {48000L, 96000L}) {
        SCOPED_TRACE(rate);
        controller->Song()->SampleRate(rate);
        // The channel is stored from 0 and shown from 1: 4 reads 05, and one step up reads 06 and
        // stores 5.
        P()->MADIInputStatusChannel(4);
        auto *page = new MADIInputSampleRateDialog(0);
        Open(page);
        EXPECT_EQ(Line(0), "STATUS CHANL: 05");
        EXPECT_EQ(Line(1), "SRATE: xxxxxxxxx") << "no rate read: the placeholder";
        // The limit belongs to the numeric field, so the page's field has to be cast to it. The
        // ASSERT ends the test before a failed cast could be dereferenced.
        auto *selector = dynamic_cast<NumericField *>(page->Field(1));
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->Maximum(), rate > 48000 ? 24 : 48);
        Fresh();
        Tap(kUp);
        EXPECT_EQ(Line(0), "STATUS CHANL: 06");
        Tap(kCancel);
        EXPECT_EQ(P()->MADIInputStatusChannel(), 5);
        EXPECT_EQ(Dirty(), 0) << "not a setting: no dirty mark";
    }
}

// The AES pages start on the stored sync pair, or pair 0 when it lies
// beyond the installed channels; a track key picks its pair and lights it;
// the lights go back to the controller when the page closes.
TEST_F(DigitalIOPages, TheAesPairSelectorsStartInsideTheCardAndLightThePair)
{
    // Pair p covers channels 2p + 1 and 2p + 2, so 3 is 7/8. A card with 8 channels ends at pair 3
    // and one with 16 at pair 7, so a stored 4 on the first and 11 on the second both start at
    // 1/2.
    const struct {
        int channels, stored;
        const char *start;
    } cases[] = {{24, 3, " 7/ 8"}, {8, 3, " 7/ 8"}, {8, 4, " 1/ 2"}, {16, 11, " 1/ 2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.stored));
        audio.aes = c.channels;
        P()->AesMultiSyncChannelPair(c.stored);
        Open(new AESInputSampleRateDialog(0));
        EXPECT_EQ(Line(0), std::string("CHNL PAIR: ") + c.start);
        Tap(kCancel);
    }
    audio.aes = 24;
    P()->AesMultiSyncChannelPair(0);
    Open(new AESInputEmphasisDialog(0));
    // The key number is the channel number: 5 lies in pair 2, channels 5 and 6, so either key of a
    // pair selects the whole pair.
    Tap(5);
    EXPECT_EQ(Line(0), "CHNL PAIR:  5/ 6");
    for (int t = 1; t <= 8; ++t)
        EXPECT_EQ(theDisplay->Led()->ButtonLight(unsigned(t)) != 0, t == 5 || t == 6) << t;
    Tap(kEnter);
    EXPECT_EQ(P()->AesMultiSyncChannelPair(), 0) << "viewing only";

    // The sync pair page offers pairs of the first 24 channels.
    audio.aes = 48;
    // Pair 15 is channels 31/32, which a 48-channel card has but this page does not offer, so it
    // starts on 1/2. Key 23 gives pair 11, the last one offered, and key 30 leaves that choice
    // alone.
    P()->AesMultiSyncChannelPair(15);
    Open(new AesMultiSyncChannelPairDialog(0));
    EXPECT_EQ(Line(0), "SYNC TO AES CHNL");
    EXPECT_EQ(Line(1), " PAIR:  1/ 2");
    Tap(23);
    EXPECT_EQ(Line(1), " PAIR: 23/24");
    Tap(30);
    EXPECT_EQ(Line(1), " PAIR: 23/24") << "beyond 24 channels";
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(P()->AesMultiSyncChannelPair(), 11);
    EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
}

// ---- paging over 1-24 and 25-48 ------------------------------------------------------------

TEST_F(DigitalIOPages, A48ChannelCardAddsThe25To48PageAndCancellingStoresNothing)
{
    audio.tdif = 48;
    audio.adat = 48;
    struct Case {
        const char *what;
        // Lambdas without captures convert to plain function pointers, so each page is built when
        // its row is reached and not when the table is.
        Dialog *(*make)();
        const char *secondTitle;
    };
    const Case cases[] = {
        {"bank", [] { return static_cast<Dialog *>(new TdifTrackGroupDialog(0, 0, 0, 0)); }, "SYNC TO TDIF"},
        {"sample point", [] { return static_cast<Dialog *>(new TdifInputSamplePointDialog(0, 0)); }, "25-48 IN SAMPLE"},
        {"adat width", [] { return static_cast<Dialog *>(new ADATInPulseWidthDialog(0, 0)); }, "25-48 IN WIDTH:"},
        {"adat out width", [] { return static_cast<Dialog *>(new ADATOutPulseWidthDialog(0, 0)); }, "25-48 Out WIDTH:"},
        {"adat sample point", [] { return static_cast<Dialog *>(new ADATInSamplingDialog(0, 0)); }, "25-48 IN SMPL PT"},
        {"adat clock", [] { return static_cast<Dialog *>(new ADATInRefSourceDialog(0, 0)); }, "SYNC TO ADAT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.make());
        Tap(kEnter);
        EXPECT_EQ(Line(0), c.secondTitle);
        // The bank page carries the same title on both of its pages, so the title cannot show that
        // ENTER moved on; the numbers in the description can.
        EXPECT_EQ(DescribeDialog(manager->CurDialog()).find("(1, 1)") != std::string::npos, true)
            << DescribeDialog(manager->CurDialog());
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root) << "cancelling closes the chain";
    }
    // The bank's second page lists the upper banks; cancelling it stores
    // nothing for either group, accepting both stores both.
    P()->TdifTrackGroup(1);
    P()->TdifTrackGroup48(1);
    Open(new TdifTrackGroupDialog(0, 0, 0, 0));
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(Line(1), "BNK:L/R IN 25-32");
    Tap(kUp);
    Tap(kUp);
    Tap(kCancel);
    // The first page had moved to bank 2 and the second to bank 3, but neither choice reaches the
    // preferences until the last page of the chain is accepted.
    EXPECT_EQ(P()->TdifTrackGroup(), 1);
    EXPECT_EQ(P()->TdifTrackGroup48(), 1);
    Open(new TdifTrackGroupDialog(0, 0, 0, 0));
    Tap(kUp);
    Tap(kEnter);
    Tap(kUp);
    Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->TdifTrackGroup(), 2);
    // The same keys ending in ENTER store both: one step up from 1 gives 2, and two steps up from
    // 1 give 3, which is channels 41-48.
    EXPECT_EQ(P()->TdifTrackGroup48(), 3);
}

// On a 24-channel card one page stores both groups, the 25-48 value as
// stored.
TEST_F(DigitalIOPages, A24ChannelCardKeepsTheStored25To48Values)
{
    audio.tdif = 24;
    M_DigIO.tdifSamplePoint[1] = 1;  // left over from another unit's run
    P()->TdifSamplePoint(0);
    // The stored -1 differs from the stale 1 in the working record, so the check after ENTER tells
    // whether opening the page reloaded the 25-48 value or the leftover was written out.
    P()->TdifSamplePoint48(-1);
    controller->SlaveSyncState(1);
    Open(new TdifInputSamplePointDialog(0, 0));
    EXPECT_EQ(Line(0), "1-24 IN SAMPLE");
    EXPECT_EQ(Line(1), "POINT:  1/2 BIT");
    Tap(kUp);
    Fresh();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->TdifSamplePoint(), 1);
    EXPECT_EQ(P()->TdifSamplePoint48(), -1);
    // Slaving is stopped before the store and started after it, while the MADI legacy page stores
    // first and then restarts.
    EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "SetPrefs", "SlaveSyncFlag 1"}));
    controller->SlaveSyncState(0);
}

// ---- ADAT -----------------------------------------------------------------------------------

TEST_F(DigitalIOPages, TheWidthKeysStepAFibreThroughZeroAndStoreAtOnce)
{
    audio.adat = 24;
    P()->AdatParams()->InExtendPulseA = 0;
    P()->AdatParams()->InExtendDelayA = 0;
    Open(new ADATInPulseWidthDialog(0, 0));
    EXPECT_EQ(Line(0), "1-24 IN WIDTH:");
    EXPECT_EQ(Line(1), " A=00 B=00 C=00");
    // A width is a direction (0 none, 32 minus, 48 plus) with a size, so -0, 00 and +0 are three
    // separate steps. From 00, MINUS gives 32 with size 0, and three taps on PLUS then pass
    // through 00 and +0 to +1.
    const struct {
        unsigned key;
        const char *line1;
        int direction, size;
    } steps[] = {
        {kMinus, " A=-0 B=00 C=00", 32, 0}, {kPlus, " A=00 B=00 C=00", 0, 0},   {kPlus, " A=+0 B=00 C=00", 48, 0},
        {kPlus, " A=+1 B=00 C=00", 48, 1},  {kMinus, " A=+0 B=00 C=00", 48, 0},
    };
    for (const auto &s : steps) {
        // Cleared for each step, so the dirty mark checked below comes from this one key.
        Fresh();
        Tap(s.key);
        EXPECT_EQ(Line(1), s.line1);
        EXPECT_EQ(P()->AdatParams()->InExtendPulseA, s.direction) << s.line1;
        EXPECT_EQ(P()->AdatParams()->InExtendDelayA, s.size) << s.line1;
        EXPECT_EQ(Dirty(), Controller::kDirtyPrefs);
    }
    // CANCEL keeps what was applied.
    Tap(kCancel);
    EXPECT_EQ(P()->AdatParams()->InExtendPulseA, 48);

    // A stored pair outside the table opens on "00" and keeps its size.
    P()->AdatParams()->OutExtendPulseB = 7;
    P()->AdatParams()->OutExtendDelayB = 9;
    Open(new ADATOutPulseWidthDialog(0, 0));
    EXPECT_EQ(Line(0), "1-24 OUT WIDTH:");
    EXPECT_EQ(Line(1), " A=00 B=00 C=00");
    Tap(kEnter);
}

TEST_F(DigitalIOPages, TheSamplePointsAreHexadecimal)
{
    audio.adat = 24;
    P()->AdatParams()->InAlignC = 14;
    Open(new ADATInSamplingDialog(0, 0));
    EXPECT_EQ(Line(0), "1-24 IN SMPL PT:");
    EXPECT_EQ(Line(1), " A=0  B=0  C=e");
    // Each tap moves the selection one fibre to the right, so two taps go from A to C.
    Tap(kFastFwdFP);
    Tap(kFastFwdFP);
    Tap(kUp);
    EXPECT_EQ(Line(1), " A=0  B=0  C=f");
    EXPECT_EQ(P()->AdatParams()->InAlignC, 15);
    Tap(kUp);
    EXPECT_EQ(P()->AdatParams()->InAlignC, 15) << "F is the last";
    // A digit key replaces the value outright, so f becomes 3, and it is stored before ENTER is
    // pressed.
    Tap(kDigit0 + 3);
    EXPECT_EQ(Line(1), " A=0  B=0  C=3");
    EXPECT_EQ(P()->AdatParams()->InAlignC, 3);
    Tap(kEnter);
}

TEST_F(DigitalIOPages, TheClockPageStopsAndRestartsSlavingAroundItsStore)
{
    for (int slaved : {1, 0}) {
        SCOPED_TRACE(slaved);
        audio.adat = 48;
        P()->AdatParams()->RefplsSource = 3;
        P()->AdatParams48()->RefplsSource = 7;  // stray: the first fibre
        controller->SlaveSyncState(slaved);
        Open(new ADATInRefSourceDialog(0, 0));
        EXPECT_EQ(Line(1), "1-24: AUTOMATIC");
        Tap(kDown);
        // Cleared before the first ENTER, so the log covers both pages of the chain.
        Fresh();
        Tap(kEnter);
        EXPECT_EQ(Line(1), "24-48: FIBER D");
        Tap(kUp);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        // One step down from 3 (AUTOMATIC) gives 2. On the second page the stray 7 opened as the
        // first fibre, so one step up stores 1 and not 8.
        EXPECT_EQ(P()->AdatParams()->RefplsSource, 2);
        EXPECT_EQ(P()->AdatParams48()->RefplsSource, 1);
        // Slaving is switched off for the store even when the unit was not slaved, but it is
        // switched on again only when it was.
        if (slaved)
            EXPECT_EQ(Sequence(), (Lines{"SlaveSyncFlag 0", "SlaveSyncFlag 1"}));
        else
            EXPECT_EQ(Sequence(), Lines{"SlaveSyncFlag 0"});
        controller->SlaveSyncState(0);
    }
    // Cancelling the second page stores nothing.
    Open(new ADATInRefSourceDialog(0, 0));
    Tap(kUp);
    Tap(kEnter);
    Tap(kCancel);
    // The first page had moved from 2 to 3, and cancelling the second one drops that choice.
    EXPECT_EQ(P()->AdatParams()->RefplsSource, 2);
}

TEST_F(DigitalIOPages, TheUserBitAndFactoryPagesWriteBothSets)
{
    audio.adat = 24;
    P()->AdatParams()->UserBitDisable = 0;
    P()->AdatParams48()->UserBitDisable = 0;
    Open(new ADATOutUserBitDialog(0));
    EXPECT_EQ(Line(0), "SET USER BIT U2:");
    Tap(kLeft);
    Tap(kEnter);
    // LEFT picks the choice stored as 16. The 25-48 set gets it too, although the fitted card has
    // just 24 channels.
    EXPECT_EQ(P()->AdatParams()->UserBitDisable, 16);
    EXPECT_EQ(P()->AdatParams48()->UserBitDisable, 16);

    // One changed value in each set, in different fields, so a reset that missed either set would
    // be noticed.
    P()->AdatParams()->InAlignA = 5;
    P()->AdatParams48()->OutExtendPulseC = 32;
    Open(new ADATFactoryDefaultDialog(0));
    EXPECT_EQ(Line(0), "RESET TO FACTORY");
    Fresh();
    Tap(kEnter);  // NO, always first
    EXPECT_EQ(P()->AdatParams()->InAlignA, 5);
    EXPECT_TRUE(Sequence().empty());
    EXPECT_EQ(Dirty(), 0);
    Open(new ADATFactoryDefaultDialog(0));
    Tap(kRight);
    Tap(kEnter);
    // A default-constructed set supplies the expected clock source, so this check follows the
    // type's own default, while the other fields checked must come back as 0.
    const AdatParameters factory;
    for (const AdatParameters *set : {P()->AdatParams(), P()->AdatParams48()}) {
        EXPECT_EQ(set->InAlignA, 0);
        EXPECT_EQ(set->OutExtendPulseC, 0);
        EXPECT_EQ(set->UserBitDisable, 0);
        EXPECT_EQ(set->RefplsSource, factory.RefplsSource);
    }
}

}  // namespace
}  // namespace dialogtest
