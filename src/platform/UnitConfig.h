// The unit configuration: a small "key = value" text file in the unit's home
// ("unit.conf") that says which simulated cards, disks and serial devices the
// unit has. Lines starting with '#' are comments.
//
// The file is read once into a table and read again only when it changes
// (another size, time or file), so every key of a start costs one read. It
// is opened without blocking, and only a regular file is read: a FIFO, a
// device or a folder in its place is refused (a problem line says so) and
// every key takes its default. When a key is given twice, the last
// occurrence wins and the repetition is noted once. The first few malformed
// lines are noted one by one, the rest with one line that counts them; a
// noted line shows only printable characters.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct UnitConfigTable {
    std::map<std::string, std::string> keys;
    // Lines about the file worth a log line: refused file, malformed or
    // repeated keys. Each is reported once per reading of the file.
    std::vector<std::string> problems;
};

std::string UnitConfigPath();
// The table of the file as it is now (empty when it is missing or refused).
std::shared_ptr<const UnitConfigTable> UnitConfigSnapshot();
// The value of a key, or `fallback` when the file or the key is missing.
std::string UnitConfigValue(const std::string &key, const std::string &fallback = "");
// How many times the file has been read and parsed in this process.
unsigned UnitConfigReads();
// The text with every byte that is not printable ASCII (a control byte, a
// byte of a binary file) shown as '?': what a log line may echo of the file.
std::string UnitConfigPrintable(const std::string &text);

}  // namespace platform
