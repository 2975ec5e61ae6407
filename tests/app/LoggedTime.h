// The song time of a biased position the program's log prints in hex
// after a name, for the tests that read the log of a panel session.
#pragma once

#include <cstdlib>
#include <string>

#include "sim/CardSignals.h"

namespace morva::test {

// The song time after `name` in `text`; -1 when it is not there.
inline long long LoggedTime(const std::string &text, const std::string &name)
{
    const size_t at = text.find(name);
    return at == std::string::npos ? -1
                                   : std::strtoll(text.c_str() + at + name.size(), nullptr, 16) - sim::kTransportZero;
}

}  // namespace morva::test
