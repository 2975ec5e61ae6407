// The classic HFS engine's error convention. A failing routine sets the
// engine's last message `hfs_error` (a constant text, or null where the
// error number alone says enough) and the platform's `errno`, and returns
// -1 (null for a routine that returns a record; searches return 0 when
// nothing is found). `hfs_error` starts as "no error" and success never
// clears it: a caller reads it only after a failure.
//
// The engine has no lock: its tables are process-wide and its callers (the
// file system manager, the Mac disk facade) serialise every call; tests run
// it on one thread.
#pragma once

extern const char *hfs_error;

namespace hfs {

// Sets the message and errno; always -1, so a failing path reads
// `return hfs::Fail("...", EIO);`.
int Fail(const char *message, int code);

}  // namespace hfs
