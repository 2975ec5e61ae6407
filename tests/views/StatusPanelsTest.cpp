// The five status panels on an off-screen bitmap, on a running controller:
// what each update shows, judged by the strings the text recorder saw
// drawn and their colours, and what repeats draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/TransportFixture.h"
#include "platform/view/Bitmap.h"
#include "views/NamedColors.h"
#include "views/StatusPanels.h"

namespace views {
namespace {

using platform::view::WordOf;

// A sync panel that reads the incoming timecode rate from the test.
class SyncPanel : public SyncStatusView {
public:
    // The frame is only provisional; the fixture's Add sets the real one.
    SyncPanel() : SyncStatusView(nullptr, {0, 0, 99, 99}, "SyncStatusView", false) {}
    // The panel asks for this value while it animates, so a test changes it and then calls
    // Animate. A value of -1 means that no timecode comes in, and the row shows dashes.
    int incoming = -1;

protected:
    int IncomingTimecodeRate() override { return incoming; }
};

class StatusPanels : public controltest::TransportKeysTest {
protected:
    // The base class is set up first, since the panels work on its controller. The row height is
    // fixed before the panels are built, and the recorder is attached before they are added, so
    // their captions are recorded too.
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        heightBefore = LabelStatusControlsView::ControlHeight();
        LabelStatusControlsView::SetControlSize(15);
        bitmap = std::make_unique<platform::view::Bitmap>(240, 520);
        bitmap->SetTextRecorder(&recorder);
        bitmap->Lock();
        digital = Add(new DigitalStatusView(nullptr, {0, 0, 99, 99}, "DigitalStatusView"), {0, 0, 96, 19});
        sync = Add(new SyncPanel, {0, 20, 235, 138});
        transport =
            Add(new TransportStatusView(nullptr, {0, 0, 99, 99}, "TransportStatusView", true), {0, 139, 235, 224});
        edit = Add(new EditStatusView(nullptr, {0, 0, 99, 99}, "EditStatusView", true), {0, 225, 235, 386});
        caption = Add(new DigitalTextView(nullptr, {0, 0, 99, 99}, "DigitalTextView"), {0, 390, 43, 409});
    }
    // Runs in the reverse order of SetUp: the bitmap goes while the recorder and the controller
    // are still there, and the shared row height is restored for other tests.
    void TearDown() override
    {
        bitmap->Unlock();
        bitmap.reset();
        LabelStatusControlsView::SetControlSize(heightBefore);
        controltest::TransportKeysTest::TearDown();
    }
    template <class P>
    P *Add(P *panel, Rect frame)
    {
        // The panel joins the bitmap before it gets its real frame, which replaces the provisional
        // one from its constructor.
        bitmap->AddChild(panel);
        panel->SetFrame(frame);
        return panel;
    }
    // The colour the last drawing of `text` had, or "none".
    std::string Drawn(const std::string &text) const
    {
        // Later matches overwrite earlier ones, so after a repaint in another colour the newer
        // colour is reported.
        std::string colour = "none";
        for (const auto &t : recorder.Texts())
            if (t.text == text)
                colour = Name(t.high);
        return colour;
    }
    // Colours are compared as pixel words, and the first match in the table gives the name; a
    // colour outside the table is "other".
    static std::string Name(rgb_color c)
    {
        struct {
            rgb_color c;
            const char *name;
        } names[] = {{NBlack, "black"}, {NYellow, "yellow"},  {NRed, "red"},        {NGreen, "green"},
                     {MedGrey, "grey"}, {LocGrey, "locgrey"}, {LocPurple, "purple"}};
        for (const auto &n : names)
            if (WordOf(n.c) == WordOf(c))
                return n.name;
        return "other";
    }
    // This is the background behind the read-out, as opposed to the text colour that Drawn
    // reports.
    static std::string Field(const LabelStatusControl *row) { return Name(row->Control()->ViewColor()); }

    int heightBefore = 15;
    std::unique_ptr<platform::view::Bitmap> bitmap;
    platform::view::TextRecorder recorder;
    DigitalStatusView *digital = nullptr;
    SyncPanel *sync = nullptr;
    TransportStatusView *transport = nullptr;
    EditStatusView *edit = nullptr;
    DigitalTextView *caption = nullptr;
};

TEST_F(StatusPanels, TheDigitalFormatShowsItsNameSpeedAndColoursOnce)
{
    // The recorder has not been cleared since SetUp, so the caption's first drawing is still in
    // it.
    EXPECT_EQ(Drawn("Digital"), "black") << "the caption panel's caption";
    EXPECT_TRUE(caption->Row(0)->Control()->IsHidden());
    struct Row {
        // The factor adds a suffix: 2 gives ":D", 4 gives ":Q" and 1 none. Formats 0 and 64 both
        // show "None", but only 0 does so in yellow on black.
        int format, factor;
        const char *shown, *text, *field;
    } rows[] = {
        {3, 2, "S/PDIF:D", "black", "yellow"}, {0, 1, "None", "yellow", "black"},   {2, 1, "AES 2", "black", "yellow"},
        {4, 4, "ADAT:Q", "black", "yellow"},   {9, 2, "TDIF:D", "black", "yellow"}, {64, 1, "None", "black", "yellow"},
        {32, 1, "MADI", "black", "yellow"},    {17, 1, "AES M", "black", "yellow"},
    };
    for (const Row &r : rows) {
        // Clearing before each update ties the colour to this row, and clearing again before the
        // repeat makes any redraw visible.
        recorder.Clear();
        digital->UpdateStatus(r.format, r.factor);
        EXPECT_EQ(Drawn(r.shown), r.text) << r.format << "," << r.factor;
        EXPECT_EQ(Field(digital->Row(0)), r.field) << r.shown;
        recorder.Clear();
        digital->UpdateStatus(r.format, r.factor);
        EXPECT_TRUE(recorder.Texts().empty()) << "a repeat draws nothing: " << r.shown;
    }
}

TEST_F(StatusPanels, TheSyncPanelShowsRatesSourcesDriftAndTheLink)
{
    struct Rate {
        // A rate that is not recognised shows as 48: 12345 follows the row with 44.1, so the text
        // cannot be a leftover. Format 2 shows 24 bits, format 1 shows 16.
        long hz;
        int format;
        const char *rate, *bits;
    } rates[] = {{48000, 2, "48", "24"}, {44100, 1, "44.1", "16"}, {12345, 2, "48", "24"}, {176400, 1, "176.4", "16"}};
    for (const Rate &r : rates) {
        sync->UpdateSampleStatus(r.hz, r.format);
        EXPECT_STREQ(sync->Row(0)->Text(), r.rate);
        EXPECT_EQ(Drawn(r.rate), "yellow");
        EXPECT_STREQ(sync->Row(1)->Text(), r.bits);
    }

    // Incoming 25-frame code on a 30-frame project blinks, red only while
    // the clock is locked; the matching rate does not blink.
    controller->SyncTimecodeRate(5);
    // Incoming rate 1 is shown as 25, and project rate 5 as 30.
    sync->incoming = 1;
    controller->SyncLockFlag(0);
    recorder.Clear();
    sync->Animate(1);
    EXPECT_EQ(Drawn("25"), "yellow");
    // The argument is the blink phase: 1 shows the rate, 0 blanks it with spaces.
    sync->Animate(0);
    EXPECT_STREQ(sync->Row(3)->Text(), "      ");
    // Flag 8 counts as locked, so the same mismatch now turns red.
    controller->SyncLockFlag(8);
    recorder.Clear();
    sync->Animate(1);
    EXPECT_EQ(Drawn("25"), "red");
    controller->SyncTimecodeRate(1);
    // Phase 0 would blank a mismatch. With both rates at 1 the text stays, and it is yellow
    // although the lock flag is still set.
    sync->Animate(0);
    EXPECT_STREQ(sync->Row(3)->Text(), "25");
    EXPECT_EQ(Name(sync->Row(3)->Color()), "yellow");
    sync->incoming = -1;
    sync->Animate(0);
    EXPECT_STREQ(sync->Row(3)->Text(), " ---- ");
    controller->SyncLockFlag(0);

    // The offset, then the drift display from the next tick on.
    controller->SyncTimecodeRate(5);
    // The sign argument 1 puts the minus in front of the offset, so nine characters are compared
    // instead of eight.
    sync->UpdateSyncStatus(1, 0, 0, SampleNumber(48000).Bias(), 1, 0);
    EXPECT_EQ(std::string(sync->Row(8)->Text()).substr(0, 9), "-00:00:01");
    EXPECT_EQ(Name(sync->Row(4)->Control()->Color()), "green");
    EXPECT_EQ(sync->Row(4)->Control()->Value(), 1);
    EXPECT_STREQ(sync->Row(2)->Text(), "30");
    EXPECT_STREQ(sync->Row(5)->Text(), "Internal");
    EXPECT_STREQ(sync->Row(7)->Text(), "Internal");
    // The last argument switches the drift display on. The new position of two seconds is not
    // written to the row, which keeps the old offset until Animate replaces it.
    sync->UpdateSyncStatus(1, 0, 0, SampleNumber(96000).Bias(), 1, 1);
    EXPECT_EQ(std::string(sync->Row(8)->Text()).substr(0, 9), "-00:00:01") << "left to the tick";
    sync->Animate(1);
    EXPECT_STREQ(sync->Row(8)->Text(), "DRIFT: 0 Smpls");
    EXPECT_EQ(Drawn("DRIFT: 0 Smpls"), "yellow");

    // A slave 3 with a solo by unit 2 alternates the two states.
    sync->UpdateLinkStatus(1, 3, 1, 2);
    EXPECT_STREQ(sync->Row(9)->Text(), "Slave ID3");
    sync->Animate(1);
    EXPECT_STREQ(sync->Row(9)->Text(), "Soloing ID2");
    sync->Animate(0);
    EXPECT_STREQ(sync->Row(9)->Text(), "Slave ID3");
    EXPECT_EQ(Drawn("Soloing ID2"), "yellow");
    // With -1 as the soloing unit there is no second state, so phase 1 leaves the text alone.
    sync->UpdateLinkStatus(0, 0, 0, -1);
    sync->Animate(1);
    EXPECT_STREQ(sync->Row(9)->Text(), "MstrDisabled") << "no solo: no alternation";
    EXPECT_EQ(Drawn("ROVAZUriz"), "black");
}

TEST_F(StatusPanels, TheTransportPanelShowsVarispeedInPercentOrCents)
{
    // Varispeed comes in hundredths of a percent when the unit argument is 0: -150 shows -1.50.
    // When it is 1, as in the second update, the number is shown whole, in cents.
    transport->UpdateTransportStatus(1, 0, 1, 1, 3, 2, 0, 1, -150, 0, 0);
    EXPECT_STREQ(transport->Row(1)->Text(), "-1.50");
    // The percent sign is padded to five characters, the length of "cents".
    EXPECT_STREQ(transport->Row(1)->RearLabel(), "%    ");
    EXPECT_EQ(Drawn("-1.50"), "red");
    EXPECT_EQ(transport->Row(0)->Control()->Value(), 1);
    EXPECT_EQ(transport->Row(2)->Control()->Value(), 0);
    EXPECT_EQ(transport->Row(5)->Control()->Value(), 1);
    EXPECT_EQ(Drawn("3"), "green") << "pre-roll while it is on";
    // Only the pre-roll switch, the varispeed and its unit change here. The pre-roll length stays
    // 3 but is drawn again in grey, and Drawn reports that later drawing.
    transport->UpdateTransportStatus(1, 0, 1, 0, 3, 2, 0, 1, 12, 1, 0);
    EXPECT_STREQ(transport->Row(1)->Text(), "12");
    EXPECT_STREQ(transport->Row(1)->RearLabel(), "cents");
    EXPECT_EQ(Drawn("cents"), "black");
    EXPECT_EQ(Drawn("3"), "grey") << "pre-roll switched off";
    EXPECT_EQ(Drawn("AutoPunch"), "black");
}

TEST_F(StatusPanels, TheEditPanelShowsTheLastEditUndoMarksAndTheWaitingSyncMark)
{
    // Edit code 3 shows as "Copy". The undo text puts the fourth argument before the third, so 5
    // and 2 give "2/5".
    edit->UpdateEditStatus(12, 30, 5, 2, 3);
    EXPECT_EQ(Drawn("Copy"), "yellow");
    EXPECT_EQ(Drawn("2/5"), "yellow");
    EXPECT_EQ(Drawn("12"), "yellow");
    // An edit code without a name falls back to "None".
    edit->UpdateEditStatus(12, 30, 5, 2, 99);
    EXPECT_STREQ(edit->Row(2)->Text(), "None");

    controller->SyncTimecodeRate(5);
    const SampleNumber in = SampleNumber(48000).Bias();
    // Row 4 shows the first mark, row 6 the second, row 7 the length between them and row 5 the
    // sync point. The invalid second mark leaves dashes in its own row and in the length.
    edit->UpdateMarkStatus(0, in, SampleNumber::Invalid(), SampleNumber(96000).Bias(), 0);
    EXPECT_EQ(std::string(edit->Row(4)->Text()).substr(0, 8), "00:00:01");
    EXPECT_STREQ(edit->Row(6)->Text(), " - : - : - : - ");
    EXPECT_STREQ(edit->Row(7)->Text(), " - : - : - : - ") << "a range with one end shows dashes";
    EXPECT_EQ(std::string(edit->Row(5)->Text()).substr(0, 8), "00:00:02");
    EXPECT_EQ(Name(edit->Row(5)->Color()), "purple");
    // Both marks are valid and equal, so the length is a real zero; eleven characters are compared
    // to include the frames.
    edit->UpdateMarkStatus(0, in, in, SampleNumber(96000).Bias(), 0);
    EXPECT_EQ(std::string(edit->Row(7)->Text()).substr(0, 11), "00:00:00:00") << "a zero length, not dashes";
    EXPECT_EQ(Drawn(edit->Row(7)->Text()), "locgrey");

    // The last argument 1 means the sync mark is waiting. The new position, three seconds, does
    // not appear; the row blinks the waiting text instead.
    edit->UpdateMarkStatus(0, in, in, SampleNumber(144000).Bias(), 1);
    edit->Animate(1);
    EXPECT_STREQ(edit->Row(5)->Text(), " -- WAITING -- ");
    edit->Animate(0);
    // Fifteen spaces, as many as the waiting text has characters.
    EXPECT_STREQ(edit->Row(5)->Text(), "               ");
    edit->Animate(1);
    EXPECT_EQ(Drawn(" -- WAITING -- "), "purple");
    // A further update while waiting must not bring the position back, so the next tick still
    // shows the waiting text.
    edit->UpdateMarkStatus(0, in, in, SampleNumber(144000).Bias(), 1);
    edit->Animate(1);
    EXPECT_STREQ(edit->Row(5)->Text(), " -- WAITING -- ") << "the sync point is ignored while waiting";
}

}  // namespace
}  // namespace views
