// One running unit per home: the first start holds an exclusive lock on
// "unit.lock" in the unit's home for as long as it runs (the descriptor stays
// open; the kernel drops the lock when the process ends, however it ends).
// A second start on the same home learns the holder's process id from the
// file and stops before it touches anything else.
#pragma once

#include <string>

namespace platform {

class UnitLock {
public:
    // Takes the lock on `root`'s lock file. False when another process holds
    // it (`holder` gets its process id, or 0 when unknown) or the file
    // cannot be made (`error` says why).
    bool Acquire(const std::string &root, long *holder, std::string *error);
    ~UnitLock();

private:
    int fd = -1;
};

}  // namespace platform
