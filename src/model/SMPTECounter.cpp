/*
 * Converts between sample positions and five timecode fields by passing each conversion through a
 * temporary SMPTE object at the context's current timecode rate. SetSample and SetTotalCount split
 * a position or a frame count into fields; GetSample and GetTotalCount go back through Timecode.
 * The rate is read again on each call, but the span fields are filled only by Initialize, so
 * Recalc has to follow a rate change. Text and field layout share one plan of columns, which mode
 * 6 shortens by leaving out the hours.
 */
#include "model/SMPTECounter.h"

#include "audio/SMPTE.h"
#include "model/CounterContext.h"

#include <cstdio>

namespace {

// Keeps the low eight bits only: 256 becomes 0 and -1 becomes 255.
unsigned char Byte(int v) { return static_cast<unsigned char>(v); }

}  // namespace

SMPTECounter::SMPTECounter() = default;

SMPTECounter::~SMPTECounter() = default;

SMPTE SMPTECounter::Timecode(const int *value) const
{
    int rate = Context().SyncTimecodeRate();
    SMPTE t(rate, static_cast<unsigned long>(sampleRate), 0, 0);
    // The value array runs from the smallest unit up while the constructor takes hours first,
    // hence the reversed indexes.
    t = SMPTE(Byte(value[4]), Byte(value[3]), Byte(value[2]), Byte(value[1]), Byte(value[0]), rate);
    return t;
}

void SMPTECounter::Initialize()
{
    topUnits = 24;
    // Widened before multiplying: at 48000 the product is 4,147,200,000, too large for an int.
    span = static_cast<long long>(sampleRate) * 24 * 3600;
    // Frame 255 lies past the end of a second and relies on SMPTE to bring it down to the rate's
    // last frame. Counts start at 0, so the span holds one more than that frame's count.
    SMPTE last(23, 59, 59, 255, 0, Context().SyncTimecodeRate());
    unitsPerSpan = static_cast<int>(last.GetTotalFrames() + 1);
}

// "HH:MM:SS:FF.ss" takes 14 characters; mode 6 drops "HH:" and takes 11.
int SMPTECounter::TextWidth(int mode) const { return mode == 6 ? 11 : 14; }

int SMPTECounter::FieldCount(int mode) const { return mode == 6 ? 4 : 5; }

void SMPTECounter::SetField(int field, int *column, int *width, int *min, int *max, int mode, const char **label) const
{
    static const int columns[5] = {13, 10, 7, 4, 1};
    static const char *const labels[5] = {"Subs", "Frms", "Secs", "Mins", "Hrs"};
    FieldLayout f;
    if (field >= 0 && field < 5) {
        // Without the hours each later field moves three columns left, so the subframes end at
        // column 10 instead of 13.
        f.column = columns[field] - (mode == 6 ? 3 : 0);
        f.width = 2;
        f.max = field == 0   ? 99
                : field == 1 ? GetMaxSMPTEFrames(Context().SyncTimecodeRate()) - 1
                : field == 4 ? 23
                             : 59;
        f.label = labels[field];
    }
    PutField(f, column, width, min, max, label);
}

void SMPTECounter::SetSample(long long s, int *value, int) const
{
    SMPTE t(Context().SyncTimecodeRate(), static_cast<unsigned long>(sampleRate), s, 0);
    value[0] = t.GetSubFrames();
    value[1] = t.GetFrames();
    value[2] = t.GetSeconds();
    value[3] = t.GetMinutes();
    value[4] = t.GetHours();
}

long long SMPTECounter::GetSample(int *value, int length) const
{
    // Small values such as 0 and 1 are the position or length flag and leave the counter's own
    // rate in force.
    unsigned long rate = static_cast<unsigned long>(length > 31999 ? length : sampleRate);
    return Timecode(value).GetSample(rate);
}

int SMPTECounter::GetTotalCount(int *value, int) const { return static_cast<int>(Timecode(value).GetTotalFrames()); }

int SMPTECounter::SetTotalCount(int count, int *value, int) const
{
    SMPTE t(0, 0, 0, 0, 0, Context().SyncTimecodeRate());
    t.SetTotalFrames(count);
    // A count is in whole frames, so the subframes restart at 0.
    value[0] = 0;
    value[1] = t.GetFrames();
    value[2] = t.GetSeconds();
    value[3] = t.GetMinutes();
    value[4] = t.GetHours();
    return value[4];
}

void SMPTECounter::ValueToText(char *buf, int *value, int mode, int) const
{
    char c = Separator(Context().SyncTimecodeRate());
    bool show = SubframesShown();
    int h = value[4], m = value[3], s = value[2], f = value[1], sub = value[0];
    const int n = kTextSize;
    switch (mode) {
    case 1:
    case 7:
        if (show)
            snprintf(buf, n, "%02d%c%02d%c%02d%c%02d.%02d", h, c, m, c, s, c, f, sub);
        else
            snprintf(buf, n, "%02d%c%02d%c%02d%c%02d", h, c, m, c, s, c, f);
        break;
    case 2: snprintf(buf, n, "%02d%c%02d%c%02d%c%02d", h, c, m, c, s, c, f); break;
    case 3: snprintf(buf, n, "%02d:%02d", s, f); break;
    case 4: snprintf(buf, n, "%02d:%02d", m, s); break;
    case 5: snprintf(buf, n, "%02d:%02d", h, m); break;
    case 6: snprintf(buf, n, "%02d%c%02d%c%02d.%02d", m, c, s, c, f, sub); break;
    case 8: snprintf(buf, n, "%02d%c%02d%c%02d%c%02d.%02d", h, c, m, c, s, c, f, sub); break;
    default:
        if (show)
            snprintf(buf, n, "%02d%c%02d%c%02d%c%02d.%02d", h, c, m, c, s, c, f, sub);
        else
            snprintf(buf, n, "%02d%c%02d%c%02d%c%02d   ", h, c, m, c, s, c, f);
        break;
    }
}

int SMPTECounter::Samples2Units(unsigned long units, char *buf) const { return RemainingTimecode(units, buf); }

int SMPTECounter::ValueToInt(int *value) const
{
    // Subframes are not packed: 01:02:03:04 becomes 0x01020304. Shifting unsigned values keeps
    // large hours from overflowing a signed int.
    unsigned packed = (static_cast<unsigned>(value[4] & 0xFF) << 24) | (static_cast<unsigned>(value[3] & 0xFF) << 16) |
                      (static_cast<unsigned>(value[2] & 0xFF) << 8) | static_cast<unsigned>(value[1] & 0xFF);
    return static_cast<int>(packed);
}

void SMPTECounter::IntToValue(int packed, int *value) const
{
    // Unsigned, so that the shift by 24 brings in zeros and not copies of the sign bit.
    unsigned p = static_cast<unsigned>(packed);
    value[0] = 0;
    value[1] = static_cast<int>(p & 0xFF);
    value[2] = static_cast<int>((p >> 8) & 0xFF);
    value[3] = static_cast<int>((p >> 16) & 0xFF);
    value[4] = static_cast<int>(p >> 24);
}
