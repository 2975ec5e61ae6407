#include "dialog/TimecodeRateDialog.h"

#include "control/Controller.h"
#include "panel/BlinkOpBlock.h"

namespace {

// The root page's CHASE and TC PREF keys, which cancel this page.
constexpr unsigned kChaseKey = 94, kTcPrefKey = 520;

// Choice index to rate code, in the order the lines show them.
constexpr int kRateOfChoice[] = {6, 0, 1, 2, 3, 5, 4};
constexpr int kChoices = int(sizeof kRateOfChoice / sizeof kRateOfChoice[0]);

// Sync sources: time code read from the line (SMPTE, MTC), or video.
constexpr int kSourceSmpte = 1, kSourceMtc = 2, kSourceVideo = 3;
// Video references no video runs at.
constexpr int kVideoInvalid = 1, kVideoInvalidSlow = 3;
// The flag bit kept above the time code source's code.
constexpr int kTimecodeSourceFlag = 0x80;

}  // namespace

TimecodeRateDialog::TimecodeRateDialog(int formatChanged, int level)
    : MultiSelectionDialog(level, kChaseKey, kTcPrefKey), formatChanged(formatChanged)
{}

const char *TimecodeRateDialog::FormatString()
{
    return "TC RATE:\n&23.976          \n   &24      &25   \n&29.97ND &29.97DF \n  &30ND    &30DF  ";
}

int TimecodeRateDialog::RateOfChoice(int i) { return i >= 0 && i < kChoices ? kRateOfChoice[i] : kRateOfChoice[0]; }

int TimecodeRateDialog::ChoiceOfRate(int code)
{
    // 23.976 drop frame (7) has no choice of its own: it opens on 23.976.
    for (int i = 1; i < kChoices; ++i)
        if (kRateOfChoice[i] == code)
            return i;
    return 0;
}

int TimecodeRateDialog::InitialValue()
{
    const Controller *c = theController;
    return ChoiceOfRate(c ? c->SyncTimecodeRate() : 5);
}

int TimecodeRateDialog::Accept()
{
    Controller *c = theController;
    if (!c)
        return Dialog::Accept();
    const int rate = RateOfChoice(Choice());
    bool rateChanged = false, videoChanged = false;
    if (rate != c->SyncTimecodeRate()) {
        (void)c->SmpteRate(rate);
        const int video = Controller::VideoRefOfTimecodeRate(rate);
        if (video != c->SyncVideoRef()) {
            (void)c->VideoRate(video);
            videoChanged = true;
        }
        (void)c->DirtyState(Controller::kDirtyPrefs | Controller::kDirtyProject);
        rateChanged = true;
    }
    if (c->SlaveSyncFlag() && (rateChanged || formatChanged)) {
        const int source = c->SyncSource();
        const int video = c->SyncVideoRef();
        if (source == kSourceVideo && (video == kVideoInvalid || video == kVideoInvalidSlow)) {
            {
                BlinkOpBlock blink(this);
                (void)c->SlaveSyncFlag(0);
            }
            // Sync stays off and this page stays open under the message.
            return Message("INVALID VID RATE", "CHECK TC RATE", 0);
        }
        RestartSync(videoChanged);
    }
    return Dialog::Accept();
}

// Sync follows the new rate: a time code source restarts on the format now
// set; a video source whose reference changed restarts on it, chase kept;
// otherwise a running chase is restarted.
void TimecodeRateDialog::RestartSync(bool videoChanged)
{
    Controller *c = theController;
    const int source = c->SyncSource();
    if (source == kSourceSmpte || source == kSourceMtc) {
        BlinkOpBlock blink(this);
        (void)c->SlaveSyncFlag(0);
        const int format = (c->SyncTimecodeSource() & ~kTimecodeSourceFlag) == kSourceMtc ? kSourceMtc : kSourceSmpte;
        c->SyncSource(format);
        c->TimecodeReference(format);
        (void)c->SlaveSyncFlag(1);
        return;
    }
    if (source == kSourceVideo && videoChanged) {
        BlinkOpBlock blink(this);
        const int chase = c->SlaveChaseFlag();
        (void)c->SlaveSyncFlag(0);
        c->TimecodeReference(c->SyncTimecodeSource());
        (void)c->SlaveSyncFlag(1);
        if (chase)
            (void)c->SlaveChaseFlag(1);
        return;
    }
    if (c->SlaveChaseFlag()) {
        BlinkOpBlock blink(this);
        (void)c->SlaveChaseFlag(0);
        c->TimecodeReference(c->SyncTimecodeSource());
        (void)c->SlaveChaseFlag(1);
    }
}
