#include "zu2424rt/EngineConsole.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "rtx/RTXDebug.h"
#include "rtx/ThreadSafety.h"

namespace {

struct SinkState {
    CheckedMutex mutex;                          // held while a text is written: texts never interleave
    EngineConsole::Sink sink GUARDED_BY(mutex);  // empty: the debug log
};

SinkState &TheSink()
{
    // Never destroyed: engine threads may still report while the program's
    // statics are torn down.
    static SinkState *s = new SinkState;
    return *s;
}

}  // namespace

void EngineConsole::Write(const std::string &text)
{
    SinkState &s = TheSink();
    CheckedLock<> g(s.mutex);
    if (s.sink)
        s.sink(text);
    else
        RTXDebug::Printf("%s", text.c_str());
}

void EngineConsole::Printf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, args);
        text.assign(buf.data(), size_t(n));
    }
    va_end(args);
    Write(text);
}

EngineConsole::Sink EngineConsole::SetSink(Sink sink)
{
    SinkState &s = TheSink();
    CheckedLock<> g(s.mutex);
    Sink old = std::move(s.sink);
    s.sink = std::move(sink);
    return old;
}
