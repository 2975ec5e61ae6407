// A moving average over a fixed window of integer samples (wheel and shuttle
// speeds, frame timing, meter levels). An object belongs to one thread at a
// time.
#pragma once

class RunningAverage {
public:
    // A window of `window` samples, all 0 (a window below 1 counts as 1).
    explicit RunningAverage(int window);
    ~RunningAverage();
    RunningAverage(const RunningAverage &) = delete;
    RunningAverage &operator=(const RunningAverage &) = delete;

    void Reset();
    // Replaces the oldest sample; 1 when the window has just been filled
    // once more (the index wrapped to 0), else 0.
    int NewSample(int value);
    // Fills the whole window with `value`.
    void Average(int value);
    // The mean rounded to the nearest integer, halves away from zero.
    int Average() const;
    int Total() const { return total; }
    int WindowSize() const { return window; }

private:
    int window;
    int *samples;
    int index = 0;
    int total = 0;
    int half;
};
