// SampleCounter: turns sample positions and lengths on the project timeline
// into the units the user reads and types (timecode, bars and beats, film
// footage) and back, formats them as text in nine display modes, describes
// the editable fields of that text, measures ranges in their largest unit and
// snaps positions to whole units.
//
// A counter value is five ints, index 0 the smallest unit; field 1 is the
// unit of counting and snapping; a span is the full range of the top field.
// Every conversion takes a length argument: 0 for a position, non-zero for a
// length. Positions are unbiased sample positions; lengths count from 0.
//
// Text buffers handed to a counter hold at least kTextSize characters.
#pragma once

class CounterContext;
class SMPTE;

class SampleCounter {
public:
    static constexpr int kTextSize = 32;

    SampleCounter();
    virtual ~SampleCounter();
    SampleCounter(const SampleCounter &) = delete;
    SampleCounter &operator=(const SampleCounter &) = delete;

    // The song, preferences and audio interface the counter reads; null
    // restores the defaults. The context must outlive the counter's use.
    void Context(const CounterContext *context);
    const CounterContext &Context() const { return *context; }

    // Stores the sample rate (a rate below 1 is ignored), then Recalc.
    void SampleRate(int rate);
    int SampleRate() const { return sampleRate; }
    // Derives the span and per-span fields, the field-0 minimum and the
    // samples of one unit. Needed after any change of sample rate, tempo,
    // meter or timecode rate.
    void Recalc();

    long long Span() const { return span; }
    int UnitSamples() const { return unitSamples; }
    int Field0Minimum() const { return field0Minimum; }
    int TopUnits() const { return topUnits; }
    int UnitsPerSpan() const { return unitsPerSpan; }

    void Format(char *buf, long long s, int mode, int length) const;
    // a receives a + b.
    void Add(int *a, int *b, int lengthA, int lengthB) const;
    // The size of a range as a count of its largest unit ("2 Mins").
    void FormatWidth(long long width, char *buf) const;

    long long SnapNearest(long long s) const;
    long long SnapBackward(long long s) const;
    long long SnapForward(long long s) const;
    // s moved up to a whole number of units after ref.
    long long SnapFrom(long long s, long long ref) const;

    virtual int TextWidth(int mode) const = 0;
    virtual int FieldCount(int mode) const = 0;
    // Layout and limits of one field for the LCD edit fields: column of its
    // last digit, width, minimum, maximum, label. Null outputs are skipped.
    virtual void SetField(int field, int *column, int *width, int *min, int *max, int mode,
                          const char **label) const = 0;
    virtual void SetSample(long long s, int *value, int length) const = 0;
    virtual void ValueToText(char *buf, int *value, int mode, int length) const = 0;
    virtual long long GetSample(int *value, int length) const = 0;
    virtual int GetTotalCount(int *value, int length) const = 0;
    virtual int SetTotalCount(int count, int *value, int length) const = 0;
    // Remaining record time given in units of 1024 samples: its text and
    // its count in the counter's unit.
    virtual int Samples2Units(unsigned long units, char *buf) const = 0;
    // A value packed into one word, as the preferences store counter values.
    virtual int ValueToInt(int *value) const = 0;
    virtual void IntToValue(int packed, int *value) const = 0;
    virtual void Initialize();

protected:
    // Whether the text shows subframes: the preference, or jog mode.
    bool SubframesShown() const;
    // A remaining time in units of 1024 samples as a timecode at a rate
    // code, with the whole hours beyond one day counted apart.
    SMPTE RemainingTime(unsigned long units, int rateCode, long long *extraHours) const;
    // Writes a remaining time as hours (beyond 24 when it is that long),
    // minutes and seconds at the current timecode rate; returns its minutes.
    int RemainingTimecode(unsigned long units, char *buf) const;
    // The field separator of timecode text at a rate code.
    static char Separator(int rateCode);
    // A sample count computed in floating point, truncated toward zero and
    // kept within +-2^62 so that values typed into fields far out of range
    // cannot overflow.
    static long long ClampSamples(long double v);
    // One field's layout and limits, as SetField hands them out (a field
    // the counter does not have is all 0 with an empty label).
    struct FieldLayout {
        int column = 0, width = 0, min = 0, max = 0;
        const char *label = "";
    };
    // SetField's outputs filled from a layout; null outputs are skipped.
    static void PutField(const FieldLayout &f, int *column, int *width, int *min, int *max, const char **label);

    int sampleRate = 48000;
    long long span = 0;
    int unitSamples = 1600;
    int field0Minimum = 0;
    int topUnits = 0;
    int unitsPerSpan = 0;

private:
    const CounterContext *context;
};
