/*
 * Answers every query with a fixed value, which a derived context can override one by one.
 * Defaults() builds its single object on the first call and returns the same one afterwards.
 */
#include "model/CounterContext.h"

CounterContext::~CounterContext() = default;

int CounterContext::SyncTimecodeRate() const { return 5; }
int CounterContext::ShowSubframes() const { return 1; }
int CounterContext::JogFlag() const { return 0; }
int CounterContext::FrameCalcMode() const { return 0; }
int CounterContext::StartCount() const { return 0; }
long long CounterContext::StartTime() const { return 0; }
long long CounterContext::CueBoundary(long long samples, int) const { return samples; }

const CounterContext &CounterContext::Defaults()
{
    static const CounterContext defaults;
    return defaults;
}
