// RealRI8B: the settings that reach the cards and the streaming engine —
// the audio format, the routing of inputs to tracks and tracks to outputs
// with the two-channel digital input and output, the crossfade times and
// write verification. All run on the controller task.
//
// The routing tables the cards take: 48 input entries, one per physical
// track (the input feeding it; 24 to 27 are the four digital input slots),
// and 28 output entries (outputs 0 to 23 from the song, 24 to 27 the
// physical tracks sent to the four digital output slots).
#include <cstdio>
#include <string>

#include "audio/Audio.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "storage/Storage.h"

Shared<long long> RealRI8B::M_CardWaitLimitUs{11000000};
Shared<long long> RealRI8B::M_ClosingTakesWaitUs{2000000};
Shared<long long> RealRI8B::M_HeldWritesWaitUs{5000000};

namespace {

constexpr int kInputEntries = 48;
constexpr int kOutputEntries = 28;
constexpr int kSongOutputs = 24;
constexpr int kFirstDigitalSlot = 24;
constexpr int kRouteTwoChannel = 0x02;  // bit 1 of SetDigitalRouting's mask
constexpr int kRoutingDebugSwitch = 6;
constexpr unsigned long kLeastXfadeSamples = 80;
constexpr int kInputGroup = 0;
constexpr int kOutputGroup = 1;

const Song *CurrentSong()
{
    const EngineContext *view = EngineContext::Current();
    return view ? view->Song() : nullptr;
}

// A song's routing, or a new song's without one: input t % 24, tracks 0 to
// 23 to their own outputs.
int InputOf(const Song *song, int track) { return song ? song->InputRouting(track) : track % 24; }
int OutputOf(const Song *song, int output) { return song ? song->OutputRouting(output) : output; }

// The physical tracks of the four digital slots from the left and right
// logical tracks (-1 for none), at k physical tracks a logical track: with
// 4 the left track's four channels, with 2 two each, else one each.
void DigitalSlots(int left, int right, int k, int *slots)
{
    auto physical = [](int track, int k, int n) { return track < 0 ? -1 : k * track + n; };
    if (k == 4) {
        for (int n = 0; n < 4; ++n)
            slots[n] = physical(left, 4, n);
    } else if (k == 2) {
        slots[0] = physical(left, 2, 0);
        slots[1] = physical(left, 2, 1);
        slots[2] = physical(right, 2, 0);
        slots[3] = physical(right, 2, 1);
    } else {
        slots[0] = left;
        slots[1] = right;
        slots[2] = -1;
        slots[3] = -1;
    }
}

// One log line for each routing the cards are given: the entries off the
// standard routing (1-based, as the routing pages show them), so the log
// says what an applied routing changed.
void LogRoutingChanges(const int *inputs, const int *outputs)
{
    std::string off;
    char entry[40];
    for (int t = 0; t < kInputEntries; ++t)
        if (inputs[t] != t % 24) {
            if (inputs[t] >= kFirstDigitalSlot)
                std::snprintf(entry, sizeof entry, " track %d from digital %d", t + 1,
                              inputs[t] - kFirstDigitalSlot + 1);
            else
                std::snprintf(entry, sizeof entry, " track %d from input %d", t + 1, inputs[t] + 1);
            off += entry;
        }
    for (int o = 0; o < kSongOutputs; ++o)
        if (outputs[o] != o) {
            if (outputs[o] < 0)
                std::snprintf(entry, sizeof entry, " output %d none", o + 1);
            else
                std::snprintf(entry, sizeof entry, " output %d from track %d", o + 1, outputs[o] + 1);
            off += entry;
        }
    RTXDebug::Printf("IORouting:%s\n", off.empty() ? " standard" : off.c_str());
}

}  // namespace

int RealRI8B::LastRouting(int group, int slot) const
{
    if (group < 0 || group > 1 || slot < 0 || slot >= kRoutingSlots)
        return -1;
    return lastRouting[group][slot];
}

err::Code RealRI8B::SetAudioFormat(int format)
{
    if (format == 1) {
        Printf("AC3 only supported on Dolby Drive. Switching to PCM16.\n");
        format = 0;
    }
    (void)RI8::SetAudioFormat(format);  // the base keeps the books: NoError
    SetChannelsPerDisk();
    return UseSampleSize(format == 2 ? 24 : 16);
}

err::Code RealRI8B::UseSampleSize(int bits)
{
    FileSystem::SampleSize(bits);
    // The file system hands the ratio on only through the link the start-up
    // installs; the engine owns the streaming engine and sets it itself.
    if (theStorage)
        theStorage->SetByteRatio(bits / 8);
    return theAudio ? theAudio->SampleSize(bits) : err::NoError;
}

err::Code RealRI8B::SetIORouting()
{
    const Song *song = CurrentSong();
    int inputs[kInputEntries];
    int outputs[kOutputEntries];
    for (int t = 0; t < kInputEntries; ++t)
        inputs[t] = InputOf(song, t);
    for (int k = 0; k < kRoutingSlots; ++k) {
        const int track = lastRouting[kInputGroup][k];
        if (track >= 0 && track < kInputEntries)
            inputs[track] = kFirstDigitalSlot + k;
    }
    for (int o = 0; o < kSongOutputs; ++o)
        outputs[o] = OutputOf(song, o);
    for (int k = 0; k < kRoutingSlots; ++k)
        outputs[kSongOutputs + k] = lastRouting[kOutputGroup][k];
    LogRoutingChanges(inputs, outputs);
    if (MORVA_debugFlag[kRoutingDebugSwitch]) {
        for (int t = 0; t < kInputEntries; ++t)
            Printf("   Track %d from In %d\n", t, inputs[t]);
        for (int o = 0; o < kOutputEntries; ++o)
            Printf("   Output %d from Track %d\n", o, outputs[o]);
    }
    return theAudio ? theAudio->IORouting(inputs, outputs) : err::NoError;
}

err::Code RealRI8B::SetDigitalRouting(int enableMask)
{
    const Song *song = CurrentSong();
    const EngineContext *view = EngineContext::Current();
    const int logical = view ? view->NumLogicalTracks(0) : kTracks;
    auto track = [logical](int t) { return t >= 0 && t < logical ? t : -1; };
    const bool twoChannel = (enableMask & kRouteTwoChannel) != 0;
    DigitalRouting now;
    now.enableMask = enableMask;
    now.tracks = song ? song->DigitalInTracksPref() : LogicalChannelMask();
    now.inLeft = song && twoChannel ? track(song->DigitalInLeft()) : -1;
    now.inRight = song && twoChannel ? track(song->DigitalInRight()) : -1;
    now.outLeft = song ? track(song->DigitalOutLeft()) : -1;
    now.outRight = song ? track(song->DigitalOutRight()) : -1;
    const DigitalRouting &was = lastDigital;
    const bool changed = !(now.enableMask == was.enableMask && now.tracks == was.tracks && now.inLeft == was.inLeft &&
                           now.inRight == was.inRight && now.outLeft == was.outLeft && now.outRight == was.outRight);
    lastDigital = now;

    if (changed)
        PrintError(MonitorMute(0), "SetDigitalRouting: MonitorMute");
    const err::Code rc = RI8::SetDigitalRouting(enableMask);
    const int k = view ? view->PhysicalTracksPerLogicalTrack(0) : 1;
    DigitalSlots(now.inLeft, now.inRight, k, lastRouting[kInputGroup]);
    DigitalSlots(now.outLeft, now.outRight, k, lastRouting[kOutputGroup]);
    Printf("SetDigitalRouting : 2-CH In L%d R%d, Out L%d R%d\n", now.inLeft, now.inRight, now.outLeft, now.outRight);
    if (rc == 0)
        PrintError(SetIORouting(), "Audio IORouting");
    if (changed)
        PrintError(MonitorRestore(), "SetDigitalRouting: MonitorRestore");
    return err::NoError;
}

err::Code RealRI8B::SetXfadeTime(unsigned long t1, unsigned long t2, unsigned long t3)
{
    (void)RI8::SetXfadeTime(t1, t2, t3);  // the base keeps the books: NoError
    const EngineContext *view = EngineContext::Current();
    const unsigned long projectRate = view ? view->SampleRate() : 48000;
    const int factor = view ? view->SDQFactor() : 1;
    const unsigned long rate = projectRate > 48000 && factor > 1 ? projectRate / (unsigned long)factor : projectRate;
    auto boundary = [](unsigned long long samples) {
        long long b =
            theAudio ? (long long)theAudio->EditBoundary(SampleNumber((long long)samples), 0) : (long long)samples;
        return (unsigned long)(uint32_t)b;
    };
    const unsigned long least = boundary(kLeastXfadeSamples);
    const unsigned long times[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) {
        unsigned long x = boundary((unsigned long long)times[i] * rate / 1000);
        xfadeSamples[i] = x < least ? least : x;
    }
    const unsigned long x1 = xfadeSamples[0], x2 = xfadeSamples[1], x3 = xfadeSamples[2];
    const err::Code rc = theAudio ? theAudio->XfadeTime(x1, x1, x2, x2, x3, x3) : err::NoError;
    PrintError(rc, "Audio XfadeTime");
    M_MinArmSysTime = (long long)x1 * 2000000LL / (long long)(projectRate ? projectRate : 48000) + 1;
    Printf("M_MinArmSysTime = %ld ms\n", long(M_MinArmSysTime / 1000));
    return rc;
}

err::Code RealRI8B::SetVerifyFlag(int flag)
{
    (void)RI8::SetVerifyFlag(flag);  // the base keeps the books: NoError
    if (!theStorage)
        return err::NoError;
    const err::Code rc = theStorage->WriteVerify(flag);
    PrintError(rc, "Storage WriteVerify");
    return rc;
}
