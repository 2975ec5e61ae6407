// A table of 48 (track, clip) slots naming, for each slot, a clip to start
// asynchronously on a track; -1 marks an empty entry. Filled and read by the
// controller's asynchronous clip start and the MIDI sound-set command.
#pragma once

class AsyncClipArray {
public:
    static constexpr int kSlots = 48;

    // Every track and clip entry -1.
    AsyncClipArray();

    // An entry of a slot; -1 outside 0 to 47, where writes are ignored.
    int Track(int slot) const { return Valid(slot) ? tracks[slot] : -1; }
    int Clip(int slot) const { return Valid(slot) ? clips[slot] : -1; }
    void Track(int slot, int track)
    {
        if (Valid(slot))
            tracks[slot] = track;
    }
    void Clip(int slot, int clip)
    {
        if (Valid(slot))
            clips[slot] = clip;
    }
    // True while the slot's track or clip is negative.
    bool IsInvalid(int slot) const { return Track(slot) < 0 || Clip(slot) < 0; }

private:
    static bool Valid(int slot) { return slot >= 0 && slot < kSlots; }
    int tracks[kSlots];
    int clips[kSlots];
};
