/*
 * Converts a clock time to a frame count since midnight and back, and moves that count by a signed
 * step. A recalculation runs from input time to total to output time, while a step starts from the
 * total and leaves the input as it was. Both pass the same day-end adjustment before the output is
 * worked out.
 */
#include "remote/midi/Timecode.h"

Timecode::Timecode() { ForceRecalc(); }

int32_t Timecode::FramesPerDay(int rate, int dropFrame)
{
    switch (rate) {
    case 24: return 2073600;
    case 25: return 2160000;
    case 30: return dropFrame ? 2589408 : 2592000;
    default: return 0;
    }
}

int Timecode::SetTimecode(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames,
                          unsigned char newFps, unsigned short newDrop, long newOffset, long newStep,
                          unsigned short newRollover)
{
    inHours = hours, inMinutes = minutes, inSeconds = seconds, inFrames = frames;
    fps = newFps;
    drop = newDrop;
    offset = int32_t(newOffset);
    step = int32_t(newStep);
    rollover = newRollover;
    return ForceRecalc();
}

int Timecode::ForceRecalc()
{
    // Bad input sets status bits but does not stop the work: 00:01:00:00 at 30 drop gives total
    // 1798, output 00:00:59:28.
    int status = IsTimecodeValid();
    CalcFramesPer();
    status |= CalcTotalFramesFromInputTimecode();
    CalcTimecodeFromTotalFrames();
    return status;
}

// With recalc 0 the frames per hour, ten minutes and minute stay those of the old rate, so
// recalculate before the next AddStep.
int Timecode::SetFPS(unsigned char newFps, unsigned short recalc)
{
    fps = newFps;
    return recalc ? ForceRecalc() : 0;
}

int Timecode::SetDrop(unsigned short newDrop, unsigned short recalc)
{
    drop = newDrop;
    return recalc ? ForceRecalc() : 0;
}

int Timecode::AddStep()
{
    total += step;
    const int status = RolloverAdjust();
    CalcTimecodeFromTotalFrames();
    return status;
}

int Timecode::IsTimecodeValid() const
{
    int status = 0;
    if (fps != 24 && fps != 25 && fps != 30)
        status |= kOutOfRange;
    if (inHours > 23 || inMinutes > 59 || inSeconds > 59 || inFrames >= EffectiveFPS())
        status |= kOutOfRange;
    if (EffectiveDrop() && inMinutes % 10 != 0 && inSeconds == 0 && inFrames < 2)
        status |= kDroppedNumber;
    return status;
}

void Timecode::CalcFramesPer()
{
    const uint32_t f = uint32_t(EffectiveFPS()), d = uint32_t(EffectiveDrop());
    framesPerHour = f * 3600 - d * 108;
    framesPerTenMinutes = uint16_t(f * 600 - d * 18);
    framesPerMinute = uint16_t(f * 60 - d * 2);
}

int Timecode::CalcTotalFramesFromInputTimecode()
{
    const int32_t f = EffectiveFPS(), d = EffectiveDrop();
    const int32_t m = inHours * 60 + inMinutes;
    // Two numbers come off per minute begun, tenths excepted: 00:01:00:02 drop is 2 + 1800 - 2 =
    // 1800.
    total = inFrames + inSeconds * f + inMinutes * f * 60 + inHours * f * 3600 + offset - d * 2 * (m - m / 10);
    return RolloverAdjust();
}

int Timecode::RolloverAdjust()
{
    const int32_t day = FramesPerDay(EffectiveFPS(), EffectiveDrop());
    if (total < 0) {
        // Corrects by one day only: with rollover, -1 becomes the day's last frame.
        total = rollover ? total + day : 0;
        return kBeforeDayStart;
    }
    if (total >= day) {
        total = rollover ? total - day : day - 1;
        return kPastDayEnd;
    }
    return 0;
}

void Timecode::CalcTimecodeFromTotalFrames()
{
    const uint32_t f = uint32_t(EffectiveFPS()), d = uint32_t(EffectiveDrop());
    const uint32_t t = uint32_t(total);
    const uint32_t hours = t / framesPerHour;
    const uint32_t r1 = t - hours * framesPerHour;
    const uint32_t tens = r1 / framesPerTenMinutes;
    const uint32_t r2 = r1 - tens * framesPerTenMinutes;
    // In drop frame a block's first minute holds 1800 frames and the others 1798, so it is split
    // off before dividing.
    const uint32_t later = r2 / (f * 60) != 0 ? 1 : 0;
    const uint32_t r3 = r2 - later * f * 60;
    const uint32_t inBlock = later ? r3 / framesPerMinute : 0;
    const uint32_t minutes = tens * 10 + later + inBlock;
    // Puts the skipped numbers back: total 1800 gives minute 1 and 1800 - 1800 + 2 = 2, so
    // 00:01:00:02.
    const uint32_t frames = r1 - minutes * f * 60 + d * (2 * minutes - 2 * (minutes / 10));
    const uint32_t seconds = frames / f;
    outHours = (unsigned char)hours;
    outMinutes = (unsigned char)minutes;
    outSeconds = (unsigned char)seconds;
    outFrames = (unsigned char)(frames - seconds * f);
}
