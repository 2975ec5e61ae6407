// Least forms of the main page's panels, which their own panels replace as
// they land (the counters, locate panels, timeline and the project, disk,
// system and clock panels; the tool pages).
// What each does today:
// - a least panel is a BitmapView (or, for the bevelled ones, a
//   BevelBitmapView) that shows its piece of the skin, with its rings, and
//   keeps one line "Name(arg,arg)" per operation the page calls on it (the
//   latest few thousand), so the page's forwarding is visible to tests;
//
// Threads: a panel's log has its own lock (pushes without the window lock,
// like the meters' peak levels, reach it too).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "rtx/ThreadSafety.h"
#include "views/BitmapView.h"
#include "views/ZoomModels.h"

namespace views {

// The operations a least panel received, one line each, in order.
class PanelLog {
public:
    template <class... Args>
    void Note(const char *operation, const Args &...args)
    {
        std::ostringstream line;
        line << operation << '(';
        const char *sep = "";
        ((line << sep << args, sep = ","), ...);
        (void)sep;
        line << ')';
        Add(line.str());
        if (echo)
            echo->Add(echoPrefix + line.str());
    }
    // Every later line is also added to `to` as "prefix:line", so one log
    // shows the order of calls across panels. Set before any Note.
    void EchoTo(PanelLog *to, const std::string &prefix)
    {
        echo = to;
        echoPrefix = prefix + ":";
    }
    // The running program ticks the page about 32 times a second: a log
    // keeps its latest kMaxLines lines, dropping the older half when full,
    // so it never grows without bound.
    static constexpr size_t kMaxLines = 4096;
    void Add(const std::string &line)
    {
        CheckedLock<> g(mutex);
        if (calls.size() >= kMaxLines)
            calls.erase(calls.begin(), calls.begin() + long(kMaxLines / 2));
        calls.push_back(line);
    }
    std::vector<std::string> Calls() const
    {
        CheckedLock<> g(mutex);
        return calls;
    }
    void Clear()
    {
        CheckedLock<> g(mutex);
        calls.clear();
    }

private:
    mutable CheckedMutex mutex;
    std::vector<std::string> calls GUARDED_BY(mutex);
    PanelLog *echo = nullptr;
    std::string echoPrefix;
};

class LeastPanel : public BitmapView {
public:
    explicit LeastPanel(const std::string &name);
    PanelLog log;
};

class LeastBevelPanel : public BevelBitmapView {
public:
    LeastBevelPanel(const std::string &name, int bevel);
    PanelLog log;
};

}  // namespace views
