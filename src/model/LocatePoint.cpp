/*
 * Builds a locate point and stores its name at fixed width.
 */
#include "model/LocatePoint.h"

#include <cstring>

LocatePoint::LocatePoint(SampleNumber s, int n, const char *text, int t) : songOffset(s), id(n), type(t) { Name(text); }

void LocatePoint::Name(const char *text)
{
    // Blanking first clears the tail of a longer earlier name.
    std::memset(name, ' ', sizeof name);
    size_t len = text ? strnlen(text, kNameSize - 1) : 0;
    std::memcpy(name, text ? text : "", len);
    name[len] = 0;
}
