// A record of the engine's start-up and shut-down steps, for tests that
// judge their order. Off (nothing kept) unless a test turns it on.
#pragma once

#include <string>
#include <vector>

namespace EngineCalls {

void Record(bool on);
void Note(const char *step);
// The steps noted since the record was turned on or last taken.
std::vector<std::string> Take();

}  // namespace EngineCalls
