// The unit configuration: a small "key = value" text file in the unit's home
// ("unit.conf") that says which simulated cards, disks and serial devices the
// unit has. Lines starting with '#' are comments.
#pragma once

#include <string>

namespace platform {

std::string UnitConfigPath();
// The value of a key, or `fallback` when the file or the key is missing.
std::string UnitConfigValue(const std::string &key, const std::string &fallback = "");

}  // namespace platform
