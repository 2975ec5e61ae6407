/*
 * Turns a reference frequency and a target into PLL divider fields. CreateSettings tries an exact
 * match in the common table, then, for a reference that belongs to a varispeed family, the nearest
 * entry in that family's table, and calculates only for the remaining references. Whichever route
 * succeeds leaves its answer in the same public fields, which CalculateRatio, IsValid and the
 * register getters then read. A caller therefore checks the return value before using the fields,
 * since a failed attempt may already have reset or changed them.
 */
#include "audio/OlfinDivider.h"

#include <cmath>

#include "audio/OlfinDividerTables.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr double kVarispeedReference = 3255.2;
constexpr double kVarispeedBase = 24000.0;
constexpr int kWordClockReferences = 6;

// The tolerance is absolute, so 44055.9 and 44056 count as different references and both have to
// be listed in kWordClock.
bool Same(double a, double b) { return std::fabs(a - b) < 1e-6; }

const double kVideoReferences[] = {olfinVideoRefNTSC, olfinVideoRefNTSC60, olfinVideoRefPAL, olfinVideoRefSlowPAL,
                                   olfinVideoRefSlowPALpd};
const double kWordClock[kWordClockReferences] = {32000, 44055.9, 44056, 44100, 47952, 48000};

}  // namespace

// With both stages and divide-by-16 off, these values give a ratio of 16 x 8 = 128. The n and m
// values have no effect until their enable flags are set.
void OlfinDivider::Clear()
{
    n = 8;
    m = 2;
    divider = 8;
    ignorance1 = stage1Plus = ignorance2 = div16 = 0;
}

bool OlfinDivider::IsValid() const
{
    // A stage's value is checked only while that stage is on, so leftover n or m values do not
    // make a divider invalid. The two forms of stage 1 exclude each other.
    bool stage1 = ignorance1 || stage1Plus;
    return (!stage1 || (n >= 3 && n <= 1023)) && (!ignorance2 || (m >= 1 && m <= 15)) && divider >= 3 &&
           divider <= 4095 && !(ignorance1 && stage1Plus);
}

long double OlfinDivider::CalculateRatio() const
{
    long double r = (div16 ? 128.0L : 16.0L) * divider;
    if (ignorance1)
        r *= (long double)n / (n - 1);
    else if (stage1Plus)
        r *= (long double)n / (n + 1);
    // The m > 1 test keeps m - 1 from becoming a zero divisor; CalculateSettings does leave m at 1
    // when it gives up on this stage.
    if (ignorance2 && m > 1)
        r *= (long double)m / (m - 1);
    return r;
}

double OlfinDivider::CalculatePercentError(double reference, double target) const
{
    // A zero on either side has no meaningful ratio and is reported as 100 percent off. Otherwise
    // a wanted ratio of 100 against an actual 128 gives 28.
    if (reference == 0 || target == 0)
        return 100.0;
    long double want = (long double)target / reference;
    return double(std::fabs(CalculateRatio() - want) / want * 100.0L);
}

int OlfinDivider::CreateSettings(double reference, double target, unsigned short allowDiv16)
{
    // Exact pairs go first because they can carry any combination of stages. Once a varispeed
    // family below matches the reference, its result is final: a miss there returns 0 and does not
    // fall through to the calculation.
    if (LookUpSettings(reference, target, allowDiv16))
        return 1;
    double rate = target / 256.0;
    if (Same(reference, kVarispeedReference))
        return LookUpVarispeed(rate);
    for (double video : kVideoReferences)
        if (Same(reference, video))
            return LookUpVideoVarispeed(reference, rate);
    for (double wordClock : kWordClock)
        if (Same(reference, wordClock))
            return LookUpWdclkVarispeed(reference, rate);
    return CalculateSettings(reference, target, allowDiv16);
}

int OlfinDivider::LookUpSettings(double reference, double target, unsigned short allowDiv16)
{
    for (int i = 0; i < olfinCommonSettingCount && olfinCommonSettings[i].reference != 0.0; ++i) {
        const OlfinCommonSetting &s = olfinCommonSettings[i];
        // The match is exact, without the tolerance of Same, so a slightly different frequency
        // moves on to the later routes.
        if (s.reference != reference || s.target != target)
            continue;
        if (s.div16 && !allowDiv16) {
            Printf("OLFIN: Divider LookUpSettings() found but not allowed\n");
            // The search goes on, since a later entry for the same pair may do without
            // divide-by-16. When nothing matches, the fields keep their old values.
            continue;
        }
        n = s.n;
        ignorance1 = s.ignorance1;
        stage1Plus = s.stage1Plus;
        m = s.m;
        ignorance2 = s.ignorance2;
        divider = s.divider;
        div16 = s.div16;
        return 1;
    }
    return 0;
}

void OlfinDivider::SetFromEntry(const OlfinVarispeedEntry &entry)
{
    Clear();
    // Bits 0 to 9 hold n, bits 10 to 13 hold m, and bit 14 picks n/(n+1) over n/(n-1). For example
    // 0x4C05 gives n = 5, m = 3 and stage1Plus, so S1 is 5/6 and S2 is 3/2. A zero field leaves
    // its stage off.
    unsigned stageN = entry.stages & 0x3FF;
    unsigned stageM = (entry.stages >> 10) & 0xF;
    if (stageN) {
        n = uint16_t(stageN);
        if (entry.stages & 0x4000)
            stage1Plus = 1;
        else
            ignorance1 = 1;
    }
    if (stageM) {
        m = uint16_t(stageM);
        ignorance2 = 1;
    }
    divider = entry.divider;
}

int OlfinDivider::LookUpVarispeed(double rate)
{
    // The index is the nearest 5 Hz step; a rate below the range's first
    // half step gives a negative index, which fails rather than wrapping.
    double k = (rate - kVarispeedBase) / olfinVarispeedStep + 0.5;
    // The comparisons are negated so that a rate that is not a number fails here too, before the
    // conversion to long.
    if (!(k > -1.0) || !(k < double(olfinVarispeedEntries)))
        return 0;
    // The added half makes the cut round to the nearest step: 24012 gives k = 2.9 and so entry 2,
    // which is 24010.
    long index = long(k);  // the whole part, toward zero
    if (index < 0 || index > olfinVarispeedEntries - 1)
        return 0;
    SetFromEntry(olfin_varispeed_table[index]);
    return 1;
}

// Needs ascending rates and a count of at least 1. It picks the nearest entry and clamps at both
// ends, so it succeeds even for rates far outside the table.
int OlfinDivider::LookUpTable(const OlfinVarispeedEntry *entries, const double *rates, int count, double rate)
{
    int i = 0;
    while (i < count && !(rates[i] > rate))
        ++i;
    // Here i is the first rate above the wanted one. Between 100 and 110, a rate of 104 steps back
    // to 100, while 105 is a tie and stays at 110.
    if (i == count || (i > 0 && rate - rates[i - 1] < rates[i] - rate))
        --i;
    SetFromEntry(entries[i]);
    return 1;
}

int OlfinDivider::LookUpVideoVarispeed(double reference, double rate)
{
    struct Table {
        double reference;
        const OlfinVarispeedEntry *entries;
        const double *rates;
        int count;
    } tables[] = {
        {olfinVideoRefNTSC, olfinVideoVarispeedNTSC, olfinVideoVarispeedNTSCRates, olfinVideoMaxEntry},
        {olfinVideoRefNTSC60, olfinVideoVarispeedNTSC60, olfinVideoVarispeedNTSC60Rates, olfinVideoMaxEntry},
        {olfinVideoRefPAL, olfinVideoVarispeedPAL, olfinVideoVarispeedPALRates, olfinVideoMaxEntry},
        {olfinVideoRefSlowPAL, olfinVideoVarispeedSlowPAL, olfinVideoVarispeedSlowPALRates, olfinVideoSlowPALMaxEntry},
        {olfinVideoRefSlowPALpd, olfinVideoVarispeedSlowPALpd, olfinVideoVarispeedSlowPALpdRates,
         olfinVideoSlowPALMaxEntry},
    };
    for (const Table &t : tables)
        if (Same(reference, t.reference))
            return LookUpTable(t.entries, t.rates, t.count, rate);
    Printf("OLFIN: LookUpVideoVarispeed() failed! Invalid frame rate\n");
    return 0;
}

int OlfinDivider::LookUpWdclkVarispeed(double reference, double rate)
{
    const OlfinVarispeedEntry *entries = nullptr;
    if (Same(reference, 32000))
        entries = olfinWdclkVarispeed32000;
    else if (Same(reference, 44055.9) || Same(reference, 44056))
        entries = olfinWdclkVarispeed44056;
    else if (Same(reference, 44100))
        entries = olfinWdclkVarispeed44100;
    else if (Same(reference, 47952))
        entries = olfinWdclkVarispeed47952;
    else if (Same(reference, 48000))
        entries = olfinWdclkVarispeed48000;
    if (!entries) {
        Printf("OLFIN: LookUpWdclkVarispeed() failed! Invalid frequency\n");
        return 0;
    }
    return LookUpTable(entries, olfinWdclkRates, olfinWdclkMaxEntry, rate);
}

int OlfinDivider::CalcMainDividerValue(double c)
{
    // Needs m above 1. The quotient is cut down, not rounded: c = 70000 with m = 15 gives 70000 /
    // 17.142... = 4083.3, so 4083.
    double d = std::floor(c / (16.0 * m / (m - 1)));
    if (d < 8 || d > 4095)
        return 0;
    divider = uint16_t(d);
    return 1;
}

int OlfinDivider::CalculateSettings(double reference, double target, unsigned short allowDiv16)
{
    Clear();
    // A reference of 0 (or a value that is not a number) has no ratio.
    if (!(reference > 0) || !std::isfinite(target) || !(target > 0))
        return 0;
    // The 8 is half of the base factor 16, so cutting c / 16 rounds to the nearest divider: a
    // ratio of 200 gives 208 / 16 = 13.
    double c = target / reference + 8;
    double e = c / 16;
    if (e < 8 || e > 4095) {
        ignorance2 = 1;
        bool found = false;
        // Takes the first m that brings the divider into range, starting from 16, whose factor
        // 16/15 is the smallest. A ratio of 69992 fails with m = 16 (4101) and settles on m = 15.
        for (m = 16; m >= 2 && !found; --m)
            if (CalcMainDividerValue(c)) {
                found = true;
                e = divider;
                // Leaving by break skips the loop's decrement, so m still belongs to the divider
                // just stored.
                break;
            }
        if (!found) {
            ignorance2 = 0;
            m = 1;
        }
    }
    // Reached with a large e only when no m fitted. A ratio of 200000 gives e = 200008 / 128 =
    // 1562.6, stored as 1562.
    if (e > 4095 && allowDiv16) {
        div16 = 1;
        e = c / 128;
    }
    if (e < 3 || e > 4095)
        return 0;
    divider = uint16_t(e);
    return 1;
}
