// The engine's console: every line the engine writes for a person to read
// (error reports, questions, trace tables, event dumps) goes through this
// one sink. By default the lines land in the debug log; tests capture them.
//
// Each call writes one formatted text as a whole; texts from several
// threads never interleave inside one another.
#pragma once

#include <functional>
#include <string>

class EngineConsole {
public:
    using Sink = std::function<void(const std::string &text)>;

    // Writes the formatted text (lines end in "\n") to the sink.
    static void Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Write(const std::string &text);

    // Replaces the sink (an empty function restores the debug log) and
    // returns the one it replaced.
    static Sink SetSink(Sink sink);
};
