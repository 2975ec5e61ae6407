// RealRI8B: moving the position at speeds other than play. Winding and
// scrubbing are the seek state: the cards run in jog mode at a rate derived
// from the seek speed (2^24 = play speed). A sync jog lets the synchroniser
// pull the transport onto a moving reference by switching between that seek
// state (compensation off) and play (compensation on). The direction
// operations turn the cards, the streaming engine and every play stream.
// Everything here runs on the controller task.
#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/EngineSleep.h"
#include "engine/RealRI8B.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "util/UtilHooks.h"

namespace {

// Audio::Go's counter word that starts the cards in jog mode, and the jog
// word that ends a jog (the cards play on at play speed).
constexpr unsigned long kGoJog = 0xFFFFFFFEul;
constexpr unsigned long kStopJog = 0xFFFFFFFFul;
constexpr unsigned long kNow = 0xFFFFFFFFul;
constexpr unsigned long long kPlayRate = 1ull << 24;
// The jog rate stays this far below the cards' largest jog factor.
constexpr unsigned long long kJogFactorGuard = 16;
// The stop a winding start arms lies this far inside the timeline.
constexpr long long kWindMargin = 320;
// Runtime ticks a second, and the sync jog's headroom scale (counter
// samples to ticks).
constexpr long long kTicksPerSecond = 291;
constexpr long long kHeadroomScale = 18000;

const char *DirectionName(int direction) { return direction ? "FOR" : "REV"; }

void Check(bool ok, const char *text)
{
    if (!ok)
        AssertFailedLine(text, __FILE__, __LINE__, 0);
}

}  // namespace

int RealRI8B::GetDirection() { return curDirection; }

err::Code RealRI8B::ForceDirection(int direction)
{
    curDirection = direction ? 1 : 0;
    err::Code rc = err::NoError;
    if (theAudio && (rc = theAudio->Direction(curDirection)) != 0)
        PrintError(rc, "Audio Direction");
    rc = theStorage ? theStorage->Direction(curDirection) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Audio Direction");
    return rc;
}

err::Code RealRI8B::RestartPlayStreams()
{
    err::Code rc = err::NoError;
    int playback = PlaybackTracks();
    if (playback > kTracks)
        playback = kTracks;
    const SampleNumber cur = CurSample();
    for (int t = 0; t < playback && rc == 0; ++t)
        if (IsValidAudioTrack(t))
            rc = playStreams[t].ChangeDir(cur, curDirection);
    return rc;
}

err::Code RealRI8B::MarkScrubbing(PhysicalChannelMask tracks, const char *what)
{
    err::Code rc = theStorage ? theStorage->ScrubbingUpdate(tracks) : err::NoError;
    if (rc != 0)
        PrintError(rc, what);
    // The cards' answer is the one that counts.
    rc = theAudio ? theAudio->ScrubbingUpdate(tracks) : err::NoError;
    if (rc != 0)
        PrintError(rc, what);
    return rc;
}

// The play streams restart in the new direction and the rings take the
// turn's jump at once: the loads it asks for, and the play lists the rings
// ask for as they cross into the restarted batch, are in place before the
// cards roll again (answered here, not after the first period).
err::Code RealRI8B::SetDirection(int direction)
{
    err::Code rc = ForceDirection(direction);
    if (rc == 0)
        rc = RestartPlayStreams();
    if (rc == 0)
        rc = MarkScrubbing(PhysicalChannelMask::AllTracks(), "Storage ScrubbingUpdate for ChangeDir");
    if (rc == 0 && theStorage) {
        if (int taken = theStorage->TakeDirectionChange(); taken != 0)
            PrintError(taken, "Storage TakeDirectionChange");
        PrintError(ProcessAudioMessages(), "ChangeDir: card messages");
        if (theAudio && (rc = theAudio->PrimeAfterTurn()) != 0)
            PrintError(rc, "Audio PrimeAfterTurn");
    }
    return rc;
}

err::Code RealRI8B::SetJogDirection(int direction)
{
    err::Code rc = ForceDirection(direction);
    if (rc == 0)
        rc = MarkScrubbing(PhysicalChannelMask(), "Storage ScrubbingUpdate for JogChangeDir");
    if (rc == 0)
        rc = RestartPlayStreams();
    return rc;
}

err::Code RealRI8B::Seek()
{
    err::Code rc = RI8::Seek();
    seekSpeed = 0;
    PrintError(SetVCO(kNow), "Seek: SetVCO");
    if (rc == 0 && theAudio && (rc = theAudio->Go(kGoJog)) != 0)
        PrintError(rc, "Audio Go");
    return rc;
}

err::Code RealRI8B::SeekSpeed(long speed, unsigned long changeCount)
{
    Check(State() == Seeking, "state == SEEK");
    const long oldSpeed = seekSpeed.Load();
    const unsigned long oldRate = oldSpeed < 0 ? 0ul - (unsigned long)oldSpeed : (unsigned long)oldSpeed;
    err::Code rc = RI8::SeekSpeed(speed, changeCount);
    const long newSpeed = seekSpeed.Load();
    const unsigned long newRate = newSpeed < 0 ? 0ul - (unsigned long)newSpeed : (unsigned long)newSpeed;
    const int newDirection = newSpeed >= 0 ? 1 : 0;

    const bool turned = oldRate && newRate && newDirection != curDirection;
    Check(!turned, "!( oldRate && newRate && ( newDirection != curDirection ) )");
    if ((turned || (!oldRate != !newRate)) && SYNC_quorvaneDebugFlag)
        Printf("SeekSpeed: oldRate=%08xH[%s] newRate=%08xH[%s]\n", unsigned(oldSpeed), DirectionName(curDirection),
               unsigned(newSpeed), DirectionName(newDirection));

    if (rc == 0 && oldRate && !newRate) {
        StopSMPTEOut(SampleNumber::Invalid());
    } else if ((rc == 0 && !oldRate && newRate) || calledFromStop.load()) {
        if (newDirection != curDirection)
            PrintError(SetJogDirection(newDirection), "SeekSpeed: SetJogDirection");
        const long long margin =
            theAudio ? (long long)theAudio->EditBoundary(SampleNumber(kWindMargin), 0) : kWindMargin;
        const long long inside = margin * 5 / 4;
        const long long cur = (long long)CurSample();
        const long long first = (long long)FirstValidSample(), last = (long long)LastValidSample();
        // Too close to the end to wind at all: stand still, arm nothing.
        if (newDirection == 1 ? cur > last - inside : cur < first + inside) {
            seekSpeed = 0;
        } else if (theAudio) {
            SampleNumber limit(newDirection == 1 ? last - margin : first + margin);
            if (int pc = theAudio->Pause(limit))
                PrintError(pc, "Audio Pause( limit )");
        }
    }
    PrintError(SetVCO(changeCount), "SeekSpeed: SetVCO");
    return rc;
}

err::Code RealRI8B::SetVCO(unsigned long changeCount)
{
    if (State() != Seeking)
        return RI8::SetVCO(changeCount);
    const long speed = seekSpeed.Load();
    if (speed != 0) {
        unsigned long long rate = speed < 0 ? 0ull - (unsigned long long)speed : (unsigned long long)speed;
        const unsigned long long least = (unsigned long long)(long long)MinScrubRate();
        const unsigned long long most = (unsigned long long)(long long)MaxScrubRate();
        if (rate > most)
            rate = most;
        if (rate < least)
            rate = least;
        const int factor = theAudio ? theAudio->MaxJogFactor() : 1;
        const unsigned long long ceiling = (unsigned long long)(factor > 0 ? factor : 1) * kPlayRate - kJogFactorGuard;
        const unsigned long long play = PlaySpeed();
        unsigned long long wanted = play ? rate * kPlayRate / play : ceiling;
        jogRate = (unsigned long)(wanted > ceiling ? ceiling : wanted);
    } else {
        jogRate = 0;
    }
    (void)CheckCounterHeadroom(&changeCount, "SCRUB", nullptr);  // logs a failed read
    if (theAudio)
        if (err::Code rc = theAudio->Jog(jogRate, changeCount))
            PrintError(rc, "Audio Jog");
    return err::NoError;
}

err::Code RealRI8B::SyncJog(int flag, int velocity, unsigned long changeCount)
{
    Printf("SyncJog: flag=%d velocity=%08xH changeCount=%08lxH\n", flag, unsigned(velocity), changeCount);
    long headroom = 0;
    (void)CheckCounterHeadroom(&changeCount, "SYNCJOG", &headroom);  // logs a failed read
    err::Code rc;
    if (flag == 0) {
        if (theAudio && (rc = theAudio->EnableCompensation(1)) != 0)
            PrintError(rc, "Audio EnableCompensation for SyncJog");
        if (theAudio && (rc = theAudio->Jog(kStopJog, changeCount)) != 0)
            PrintError(rc, "Audio StopJog for SyncJog");
        if (SYNC_quorvaneDebugFlag)
            Printf("RealRI8B::SyncJog: Disabling with last rate of %08xH\n", unsigned(seekSpeed.Load()));
        State(Going);
        delayedGo = 1;
    } else {
        if (cardStatus.Load() == 4) {
            if (theAudio && (rc = theAudio->EnableCompensation(0)) != 0)
                PrintError(rc, "Audio DisableCompensation for SyncJog");
            State(Seeking);
            const long speed = seekSpeed.Load();
            if ((speed < 0 && velocity > 0) || (speed > 0 && velocity < 0))
                seekSpeed = 0;
            PrintError(SeekSpeed(velocity, changeCount), "SyncJog: SeekSpeed");
        } else {
            PrintError(Seek(), "SyncJog: Seek");
        }
        delayedGo = 0;
    }
    if (headroom != 0)
        EngineSleep(int((long long)headroom * kTicksPerSecond / kHeadroomScale + 1));
    return err::NoError;
}

err::Code RealRI8B::AbortSyncJog(unsigned long)
{
    State(Stopped);
    return err::NoError;
}
