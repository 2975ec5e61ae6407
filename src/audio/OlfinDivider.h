// The interface chip's PLL divider: the stage values that make 256 x the
// sample rate from a reference. Ratio = B x D x S1 x S2 with B 16 (128 with
// divide-by-16), S1 = n/(n-1), n/(n+1) or 1, S2 = m/(m-1) or 1. Values come
// from fixed tables for the known pairs and varispeed ranges, else by
// calculation.
#pragma once

#include <cstdint>

struct OlfinVarispeedEntry;

class OlfinDivider {
public:
    OlfinDivider() { Clear(); }

    // Fills the divider for a reference and a target (256 x rate); 1 when
    // settings were found, else 0.
    int CreateSettings(double reference, double target, unsigned short allowDiv16);
    int LookUpSettings(double reference, double target, unsigned short allowDiv16);
    int LookUpVarispeed(double rate);
    int LookUpVideoVarispeed(double reference, double rate);
    int LookUpWdclkVarispeed(double reference, double rate);
    int CalculateSettings(double reference, double target, unsigned short allowDiv16);
    int CalcMainDividerValue(double c);
    long double CalculateRatio() const;
    double CalculatePercentError(double reference, double target) const;

    void Clear();
    bool IsValid() const;

    // Register values.
    int Ignorance1Enable() const { return ignorance1; }
    int Stage1Enable() const { return ignorance1 || stage1Plus; }
    int Ignorance1Value() const { return n - 1; }
    int Ignorance2Enable() const { return ignorance2; }
    int Ignorance2Value() const { return m - 1; }
    int DividerValue() const { return divider - 1; }
    int Div16Enable() const { return div16; }

    uint16_t n = 8;
    int16_t ignorance1 = 0;
    int16_t stage1Plus = 0;
    uint16_t m = 2;
    int16_t ignorance2 = 0;
    uint16_t divider = 8;
    int16_t div16 = 0;

private:
    void SetFromEntry(const OlfinVarispeedEntry &entry);
    int LookUpTable(const OlfinVarispeedEntry *entries, const double *rates, int count, double rate);
};
