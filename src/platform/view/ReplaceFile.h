// Writing a file so that a failure leaves the old one as it was: the bytes
// go to `path`.tmp, which is renamed over `path` only when every write,
// the flush and the close succeeded; otherwise it is removed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/Status.h"

namespace platform::view {

// B_OK, or B_ERROR when `fill` answers false or the file cannot be made,
// flushed, closed or renamed.
status_t WriteReplacing(const std::string &path, const std::function<bool(FILE *file)> &fill);

}  // namespace platform::view
