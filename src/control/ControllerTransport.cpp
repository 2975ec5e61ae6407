// Controller: transport state, position and counters. The state and the
// stored position are single atomics, read by any task without a lock; the
// engine's pause path and the link receiver store positions from their own
// threads. This slice also writes the LCD's time, external-timecode and
// locate-point lines and answers the two tests made before punching in.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SMPTECounter.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/link/RovazUriz.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"

namespace {

// The source path the LCD writers' assertions name.
constexpr const char *kAssertPath = "control/control";
// LCD lines: the time line on top, the locate-point (or external
// timecode) line below.
constexpr int kTimeLine = 0;
constexpr int kLocateLine = 1;
// The lead a punch point behind the hardware position counts as.
constexpr unsigned long long kBehindLeadMs = 200;

LCD *PanelLcd() { return theDisplay ? theDisplay->Lcd() : nullptr; }

void WriteLcd(int column, int line, const char *text)
{
    if (LCD *lcd = PanelLcd())
        lcd->WriteString(column, line, text, 1);
}

}  // namespace

// ---- state ------------------------------------------------------------------

void Controller::State(StateType newState, int sendArm)
{
    LogCall("State", {uintptr_t(newState), uintptr_t(sendArm)});
    prevState.store(state.exchange(newState, std::memory_order_relaxed), std::memory_order_relaxed);
    UpdateArmLights();
    UpdateTransport();
    if (sendArm)
        PrintError(SendArmCommand(0), "SendArmCommand");
    if (theGrafix)
        theGrafix->ChangeTransportViewState(int(newState));
}

bool Controller::IsRolling() const
{
    // In an asynchronous project whose synchronous tracks stopped, only
    // clips play: the transport does not count as rolling.
    if (song && song->AsynchronousPlayback() && !SyncStopSample().IsInvalid())
        return false;
    return theRI8 && theRI8->IsRolling();
}

// ---- position -----------------------------------------------------------------

void Controller::CurSample(SampleNumber sample)
{
    LogCall("CurSample", {uintptr_t(sample.Sample())});
    const bool before = sample.Sample() < SampleNumber::ZeroBias();
    if (before && !curBeforeOrigin.exchange(true, std::memory_order_relaxed))
        Printf("CUR = %09llx\n", (unsigned long long)sample.Sample());
    else if (!before)
        curBeforeOrigin.store(false, std::memory_order_relaxed);
    // While winding the wind routine keeps the position; only an unsoloed
    // link slave follows the master's positions then.
    if (State() == Winding && !(theRovazUriz && theRovazUriz->IsSlave() && !theRovazUriz->IsSoloed()))
        return;
    long long value = sample.Sample();
    if (song && song->AsynchronousPlayback()) {
        SampleNumber stop = SyncStopSample();
        value = (stop.IsInvalid() ? value : stop.Sample()) + SyncSlipSamples().Sample();
    }
    curSample.store(value, std::memory_order_relaxed);
}

SampleNumber Controller::CurSample() const { return SampleNumber(curSample.load(std::memory_order_relaxed)); }

namespace {

// The timecode the 9-pin output shows while the engine cues: the sample
// moves from the cue's start to its target over the fixed cue time.
long long FakeCueSample(long long sample)
{
    long long start = theRI8->CueStartSample().Sample();
    long long target = theRI8->CueSample().Sample();
    if (target == start)
        return sample;
    long long elapsedMs = (RTXSystem::Time() - theRI8->CueStartSysTime()) / 1000;
    long long cueMs = theRI8->FixedCueMicroSecs() / 1000;
    // Past the fixed cue time (or with none) the target is reached; a clock
    // behind the cue's start has not moved yet.
    if (cueMs <= 0 || elapsedMs >= cueMs)
        return target;
    if (elapsedMs < 0)
        elapsedMs = 0;
    // The distance is a 32-bit value, as the engine's cue carries it.
    if (target > start)
        return start + elapsedMs * (long long)(uint32_t)(target - start) / cueMs;
    return start - elapsedMs * (long long)(uint32_t)(start - target) / cueMs;
}

// A cue-and-go parks the engine on the cue sample: the position the
// transport will have when the go fires, ahead of where it is. Until that go
// the position reported is the one the play passes at this counter (the cue
// sample less the counts left), held at the point the play was asked from
// while that lies between the two: the time stands at the cue point, then
// runs on at play speed into the go, never jumping ahead or going back.
// After the go (or with none pending) the stored position stands.
long long PendingGoSample(long long sample, unsigned long counter)
{
    if (!theRI8->CueAndGoFlag() || !theRI8->DelayedGoFlag())
        return sample;
    const long left = RI8::SubtractCounters((unsigned long)(uint32_t)theRI8->DelayedGoCount(), counter);
    if (left <= 0)
        return sample;
    const long long cue = theRI8->CueSample().Sample();
    const long long from = theRI8->CueStartSample().Sample();
    if (theRI8->DelayedGoDirection() == 1) {
        const long long passed = cue - left;
        return from <= cue && passed < from ? from : passed;
    }
    const long long passed = cue + left;
    return from >= cue && passed > from ? from : passed;
}

}  // namespace

err::Code Controller::GetCurSample(SampleNumber *sample, unsigned long *counter, long long *sysTime)
{
    SampleNumber s = CurSample();
    unsigned long c = 0;
    long long t = 0;
    StateType now = State();
    auto stored = [&] {
        s = CurSample();
        c = 0;
        if (theRI8)
            PrintError(theRI8->ReadLastCounter(&c), "Engine ReadLastCounter");
        t = RTXSystem::Time();
    };
    if (now == Stopped || now == Winding || !theRI8) {
        stored();
    } else {
        SampleNumber hw = s;
        PrintError(theRI8->GetHardwareSample(&hw, &c, &t, 0), "Engine GetHardwareSample");
        if (song && song->AsynchronousPlayback()) {
            SampleNumber stop = SyncStopSample();
            hw = SampleNumber((stop.IsInvalid() ? hw.Sample() : stop.Sample()) + SyncSlipSamples().Sample());
        }
        // The low 32 bits are compared, as the hardware counts them.
        long long diff = (int32_t)(uint32_t)((unsigned long long)hw.Sample() - (unsigned long long)s.Sample());
        if (std::llabs(diff) > (long long)(SampleRate() / 20)) {
            Printf("GetCurSample inaccurate: cur = %09llx, hw = %09llx\n", (unsigned long long)s.Sample(),
                   (unsigned long long)hw.Sample());
            stored();
        } else {
            s = hw;
        }
    }
    // The 9-pin timecode output's view of a cue, outside play and record.
    if (theRI8 && now != Playing && now != Recording) {
        if (theRI8->CueAndGoFlag() && Prefs()->SonyFakeSmpteOutCueAndGo()) {
            long d = RI8::SubtractCounters((unsigned long)(uint32_t)theRI8->DelayedGoCount(), c);
            long long cue = theRI8->CueSample().Sample();
            s = SampleNumber(theRI8->DelayedGoDirection() == 1 ? cue - d : cue + d);
        } else if (theRI8->CueFlag() && Prefs()->SonyFakeSmpteOutCue()) {
            s = SampleNumber(FakeCueSample(s.Sample()));
        } else {
            s = SampleNumber(PendingGoSample(s.Sample(), c));
        }
    }
    if (sample)
        *sample = s;
    if (counter)
        *counter = c;
    if (sysTime)
        *sysTime = t;
    return err::NoError;
}

// ---- counters -----------------------------------------------------------------

void Controller::DisplayMode(int mode) { displayMode.store(mode, std::memory_order_relaxed); }

SampleCounter *Controller::Counter(int mode) const
{
    return mode >= 0 && mode < DISPLAY_MAX ? counters[mode].get() : nullptr;
}

// Counter 0 is made as the timecode counter by the full constructor.
SMPTECounter *Controller::SmpteCounter() const { return static_cast<SMPTECounter *>(counters[0].get()); }

bool Controller::FormatRecordTime(int disk, PhysicalChannelMask tracks, char *text, int *minutes)
{
    bool fromTracks = true;
    unsigned long k = theRI8 ? theRI8->RecKsamples(disk, tracks) : RI8::kNoLimit;
    if (k == RI8::kNoLimit) {
        // The tracks say nothing (none armed): the time of track 1 alone.
        LogicalChannelMask first;
        first.SetTrack(0);
        k = theRI8 ? theRI8->RecKsamples(disk, Logical2PhysicalMask(first)) : RI8::kNoLimit;
        if (k == RI8::kNoLimit)
            k = 0;
        fromTracks = false;
    }
    SampleCounter *c = Counter();
    int m = 0;
    if (c && text)
        m = c->Samples2Units(k, text);
    else if (text)
        text[0] = 0;
    if (minutes)
        *minutes = m;
    return fromTracks;
}

// ---- LCD lines ----------------------------------------------------------------

namespace {

// The LCD writers' assertions; false when the line cannot be formatted.
bool CounterReady(const Controller &c)
{
    int mode = c.DisplayMode();
    if (!(mode >= 0 && mode < Controller::DISPLAY_MAX)) {
        AssertFailedLine("( displayMode >= 0 ) && ( displayMode < DISPLAY_MAX )", kAssertPath, __LINE__, 0);
        return false;
    }
    if (!c.Counter()) {
        AssertFailedLine("Counter()", kAssertPath, __LINE__, 0);
        return false;
    }
    return true;
}

}  // namespace

void Controller::ShowSMPTE(SampleNumber sample)
{
    if (!CounterReady(*this))
        return;
    char text[SampleCounter::kTextSize] = "";
    Counter()->Format(text, sample.Unbias().Sample(), 0, 0);
    // The mark field: the link role, then "S" for the 9-pin port. A soloed
    // unit's marks blink with FlashFlag.
    char marks[3] = "  ";
    int sonyColumn = 1;
    bool flash = FlashFlag() != 0;
    if (theRovazUriz) {
        bool shown = !theRovazUriz->IsSoloed() || flash;
        if (theRovazUriz->IsMaster() && shown) {
            marks[1] = 'M';
            sonyColumn = 0;
        } else if (theRovazUriz->IsSlave() && shown) {
            char id[16];
            std::snprintf(id, sizeof id, "%2d", Prefs()->RovazUrizID());
            marks[0] = id[0];
            marks[1] = id[1] ? id[1] : ' ';
            sonyColumn = 0;
        }
    }
    if (theSonyTransceiver && theSonyTransceiver->IsEnabled() && (!theSonyTransceiver->LocalOverride() || flash))
        marks[sonyColumn] = 'S';
    char line[SampleCounter::kTextSize + 8];
    std::snprintf(line, sizeof line, "%-14s%s", text, marks);
    WriteLcd(0, kTimeLine, line);
}

void Controller::ShowExtSMPTE()
{
    if (!CounterReady(*this))
        return;
    SampleNumber s = CurSample();
    const char *sign = "+";
    if (theRI8) {
        sign = theRI8->SyncSignFlag() ? "-" : "+";
        s = theRI8->SubtractSyncOffset(s);
    }
    char text[SampleCounter::kTextSize] = "";
    Counter()->Format(text, s.Unbias().Sample(), 0, 0);
    char line[SampleCounter::kTextSize + 8];
    std::snprintf(line, sizeof line, "%-14s %s", text, sign);
    WriteLcd(0, kLocateLine, line);
}

void Controller::ShowDisplay(LocatePoint *point, const char *label)
{
    if (point)
        ShowDisplay(point->ID(), point->Type(), point->Name(), label);
    else
        ShowDisplay(0, 0, "", label);
}

void Controller::ShowDisplay(int id, int type, const char *name, const char *label)
{
    if (!label)
        label = "LOC";
    char head[48];
    if (type == -1)
        std::snprintf(head, sizeof head, "%.8s:IN %02d ", label, Song::MultiMarkInID(id));
    else if (type == -2)
        std::snprintf(head, sizeof head, "%.8s:OUT %02d ", label, Song::MultiMarkOutID(id));
    else if (id > 0)
        std::snprintf(head, sizeof head, "%.8s:%03d ", label, id);
    else if (Song::IsReservedName(id, type))
        std::snprintf(head, sizeof head, "%.8s:%.8s  ", label, Song::ReservedName(id));
    else
        std::snprintf(head, sizeof head, "%.8s:    ", label);
    WriteLcd(0, kLocateLine, head);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%-8.8s", Song::IsNameablePoint(id, type) && name ? name : "");
    WriteLcd(int(std::strlen(head)), kLocateLine, tail);
}

// ---- punch tests ----------------------------------------------------------------

SampleNumber Controller::MarkIn() const
{
    LocatePoint *p = song ? song->Point(-1, 0) : nullptr;
    return p ? p->SongOffset() : SampleNumber::Invalid();
}

SampleNumber Controller::MarkOut() const
{
    LocatePoint *p = song ? song->Point(-2, 0) : nullptr;
    return p ? p->SongOffset() : SampleNumber::Invalid();
}

bool Controller::IsPunchingAllowed(int which, unsigned int minimumMs) const
{
    SampleNumber point = which == -2 ? MarkOut() : which == -1 ? MarkIn() : SampleNumber::Invalid();
    if (point.IsInvalid())
        return false;
    SampleNumber hw = CurSample();
    unsigned long counter = 0;
    long long sysTime = 0;
    if (theRI8)
        PrintError(theRI8->GetHardwareSample(&hw, &counter, &sysTime, 0), "Engine GetHardwareSample");
    long long d = point.Sample() - hw.Sample();
    unsigned long long rate = song && song->SampleRate() > 0 ? (unsigned long long)song->SampleRate() : 48000;
    unsigned long long leadMs = d > 0 ? (unsigned long long)d * 1000 / rate : kBehindLeadMs;
    return leadMs >= minimumMs;
}

bool Controller::IsInstantRecordMode() const
{
    StateType now = State();
    if (now != Playing && now != Recording)
        return false;
    return theRI8 && theRI8->GetDirection() == 1 && Prefs()->ArmMode() == 1;
}
