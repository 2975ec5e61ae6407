// Controller: feeding the timecode generator. The synchroniser's interface
// chip calls UpdateSmpteOut from its interrupt handling at every second
// quarter frame; it works out where the transport will be when the next
// frame leaves and hands that position, as timecode, to the synchroniser.
// Both functions only read controller and engine state and take no lock.
#include <cstdint>

#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "sync/Synchronize.h"

namespace {

constexpr long long kMicrosPerSecond = 1000000;
// One and a half frame periods, in µs at one frame per second, doubled so
// the division stays exact: next = last + R * 3000000 / (2 * V * N).
constexpr unsigned long long kFrameAndAHalfMicros = 3000000;
constexpr unsigned long kCounterMask = 0xffffff;  // the card counter's 24 bits

}  // namespace

err::Code Controller::NextSmpteOut(unsigned long count, long long sysTime, unsigned long *outCount)
{
    if (!theSynchronizer)
        return err::UnknownError;
    long long last = 0;
    const int status = theSynchronizer->GetLastFrameOutSysTime(&last);
    if (status != 0)
        return err::ToCode(status);
    const unsigned long rate = SampleRate();
    const long long frames = GetMaxSMPTEFrames(SmpteRate());
    unsigned long speed = theRI8 ? theRI8->PlaySpeed() : 0;
    if (speed == 0)
        speed = rate;
    const long long divisor = 2 * (long long)speed * frames;
    if (divisor <= 0)
        return err::UnknownError;
    const long long next = last + (long long)((unsigned long long)rate * kFrameAndAHalfMicros) / divisor;
    long long ahead = next - sysTime;
    if (ahead < 0)
        ahead = 0;
    if (outCount)
        *outCount = (unsigned long)((unsigned long long)count +
                                    (unsigned long long)(ahead * (long long)speed / kMicrosPerSecond)) &
                    kCounterMask;
    return err::NoError;
}

int Controller::UpdateSmpteOut()
{
    Controller *c = theController;
    if (!c) {
        RTXDebug::Printf("UpdateSmpteOut: NO CONTROLLER!\n");
        return 1;
    }
    SampleNumber position = c->CurSample();
    unsigned long count = 0;
    long long sysTime = 0;
    PrintError(c->GetCurSample(&position, &count, &sysTime), "GetCurSample");
    unsigned long outCount = 0;
    if (c->NextSmpteOut(count, sysTime, &outCount) != err::NoError)
        return 1;
    const long velocity = theRI8 ? theRI8->CurrentVelocity() : 0;
    long ahead = RI8::SubtractCounters(outCount, count);
    if (ahead < 0)
        ahead = 0;
    const long long rate = (long long)c->SampleRate();
    // Samples ahead times the velocity, in 64 bits so a fast shuttle
    // cannot overflow it.
    const long long moved = rate > 0 ? (long long)ahead * velocity / rate : 0;
    const SampleNumber next(position.Sample() + moved);
    const SMPTE timecode(c->SmpteRate(), (unsigned long)rate, next.Unbias().Sample(), 0);
    // A unit without a timecode output refuses the time: nothing is sent.
    if (theSynchronizer)
        (void)theSynchronizer->SetSMPTEOutTime(timecode, velocity >= 0, 0);
    return 0;
}

void Controller::InstallSmpteOutUpdate()
{
    if (theSynchronizer && theSynchronizer->UpdateFunction() != &Controller::UpdateSmpteOut)
        theSynchronizer->InstallCallbackFunctionsUpdate(&Controller::UpdateSmpteOut);
}
