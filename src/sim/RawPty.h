// A pseudo-terminal for a simulated serial peer: the master side for the
// peer (non-blocking), the slave side opened too and set raw (no echo, no
// line editing, every byte passed as it is) and kept open, so the master
// never reads a hang-up while the recorder has its side closed.
#pragma once

#include <string>

namespace sim {

// Fills master, slave and path. False with the failing call and its reason
// in `error`; whatever was opened is closed again.
bool OpenRawPty(int *master, int *slave, std::string *path, std::string *error);

}  // namespace sim
