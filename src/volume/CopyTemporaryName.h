// The temporary name a copy is written under until it is whole.
#pragma once

#include <functional>
#include <string>

// A free "~CPYnnnn.TMP" path in the folder of `path` (the part up to its last
// "/" or "\"), asking `taken` whether a candidate is in use; empty when every
// name is.
std::string CopyTemporaryPath(const std::string &path, const std::function<bool(const std::string &)> &taken);
