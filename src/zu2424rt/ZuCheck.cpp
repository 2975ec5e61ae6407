#include "zu2424rt/ZuCheck.h"

#include <cstdio>
#include <cstdlib>

#include "rtx/RTXDebug.h"

void ZuCheckFailed(const char *expression, const char *file, int line, const char *function)
{
    // The log first (the unit's record), then the terminal, which is all a
    // developer may see when the log is not being read.
    RTXDebug::Printf("%s:%d: %s: check `%s' failed\n", file, line, function, expression);
    std::fprintf(stderr, "%s:%d: %s: check `%s' failed\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}
