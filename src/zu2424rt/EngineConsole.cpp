#include "zu2424rt/EngineConsole.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "rtx/RTXDebug.h"

namespace {

std::mutex &SinkMutex()
{
    // Never destroyed: engine threads may still report while the program's
    // statics are torn down.
    static std::mutex *m = new std::mutex;
    return *m;
}

EngineConsole::Sink &TheSink()
{
    static EngineConsole::Sink *sink = new EngineConsole::Sink;
    return *sink;
}

}  // namespace

void EngineConsole::Write(const std::string &text)
{
    std::lock_guard<std::mutex> g(SinkMutex());
    if (TheSink())
        TheSink()(text);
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
    std::lock_guard<std::mutex> g(SinkMutex());
    Sink old = std::move(TheSink());
    TheSink() = std::move(sink);
    return old;
}
