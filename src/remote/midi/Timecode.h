// A time of day in frames for the MIDI time code output: hours, minutes,
// seconds and frames at 24, 25 or 30 frames a second (30 with or without
// drop-frame numbering), its frame count since midnight, and a signed step
// added per call that wraps or clamps at the ends of the day. Integer work
// only, no allocation, no locks: it runs on the interrupt path at every
// quarter frame. It knows nothing of samples (SMPTE does that).
//
// Drop-frame numbering skips frame numbers 00 and 01 at the start of every
// minute but each tenth, so a day holds 2,589,408 frames at 30 drop frame.
// Drop counts only at 30 frames a second; a rate other than 24, 25 or 30 is
// refused (status 1) and counted as 30.
#pragma once

#include <cstdint>

class Timecode {
public:
    // Status bits of a recalculation or a step.
    enum Status : int {
        kOutOfRange = 1,      // input hours > 23, minutes or seconds > 59, frames >= fps
        kDroppedNumber = 2,   // input names a frame number drop-frame skips
        kBeforeDayStart = 4,  // total went below 0: wrapped or clamped
        kPastDayEnd = 8,      // total went past the day's last frame
    };

    // 00:00:00:00 at 30 frames a second, no drop, offset 0, step 0,
    // rollover off.
    Timecode();

    // Sets every member given and recalculates; the status.
    int SetTimecode(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames,
                    unsigned char fps, unsigned short drop, long offset, long step, unsigned short rollover);
    // Validity of the input time, the frame rates, the total from the input
    // time (the rollover rule applied), then the output time; the status.
    int ForceRecalc();
    // Set the value; with recalc non-zero recalculate from the input time
    // (steps since the last SetTimecode are dropped) and return the
    // status, else return 0.
    int SetFPS(unsigned char fps, unsigned short recalc);
    int SetDrop(unsigned short drop, unsigned short recalc);
    void SetStep(long step) { this->step = int32_t(step); }
    // Adds the step to the total, wraps or clamps, and computes the output
    // time; the rollover status (0, 4 or 8).
    int AddStep();
    // The frame rates of the present rate: per hour, ten minutes, minute.
    void CalcFramesPer();

    // The output time.
    unsigned char Hours() const { return outHours; }
    unsigned char Minutes() const { return outMinutes; }
    unsigned char Seconds() const { return outSeconds; }
    unsigned char Frames() const { return outFrames; }
    int32_t TotalFrames() const { return total; }
    unsigned char FPS() const { return fps; }
    unsigned short Drop() const { return drop; }
    int32_t Step() const { return step; }

    // Frames in a day at a rate (0 for a rate not supported).
    static int32_t FramesPerDay(int fps, int drop);

private:
    int IsTimecodeValid() const;
    int CalcTotalFramesFromInputTimecode();
    void CalcTimecodeFromTotalFrames();
    int RolloverAdjust();
    // The drop value that counts: drop frame exists only at 30.
    int EffectiveDrop() const { return fps == 30 && drop ? 1 : 0; }
    int EffectiveFPS() const { return fps == 24 || fps == 25 ? fps : 30; }

    unsigned char inHours = 0, inMinutes = 0, inSeconds = 0, inFrames = 0;
    int32_t total = 0;
    unsigned char outHours = 0, outMinutes = 0, outSeconds = 0, outFrames = 0;
    unsigned char fps = 30;
    unsigned short drop = 0;
    int32_t offset = 0;
    int32_t step = 0;
    unsigned short rollover = 0;
    uint32_t framesPerHour = 0;
    uint16_t framesPerTenMinutes = 0;
    uint16_t framesPerMinute = 0;
};
