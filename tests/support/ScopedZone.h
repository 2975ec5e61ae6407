// Pins the local time zone (TZ) for one scope, so that local-time results
// are known; the zone from before comes back at the end.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace morva::test {

class ScopedZone {
public:
    explicit ScopedZone(const char *zone)
    {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone &) = delete;
    ScopedZone &operator=(const ScopedZone &) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

}  // namespace morva::test
