// The unit's mail settings: the outgoing (SMTP) mail server and the first
// POP account's sender name and reply-to address, kept in one small text
// file of the unit ("mail_settings" in the settings folder of its home):
//
//     smtp_host=mail.example.com
//     pop0_real_name=Company;Place
//     pop0_reply_to=studio@example.com
//
// Every set writes the whole file again, under a temporary name that then
// replaces it, so a crash leaves the old file or the new one, never half of
// either; the stand-in keeps no state of its own, so `save` only says what
// the callers always want. A missing file reads as empty settings. The
// reader takes at most kMailSettingsFileLimit bytes of a regular file,
// skips lines it does not know and cuts every value to kMailTextSize - 1
// characters, so each text it hands back is terminated within its size.
// Only account 0 exists.
//
// Any task may call these; the file's readers and writers of this process
// take one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kMailTextSize = 128;  // every text, with its terminator
constexpr size_t kMailSettingsFileLimit = 16 * 1024;

struct mail_pop_account {
    char real_name[kMailTextSize];  // the sender name
    char reply_to[kMailTextSize];   // the reply-to address
};

// The SMTP host into `host` (kMailTextSize bytes): B_OK, or the reason the
// file could not be read (then `host` is empty).
int32_t get_smtp_host(char *host);
// Stores the host (cut to kMailTextSize - 1 characters): B_OK, B_BAD_VALUE
// for a text with a line end, else the write's failure.
int32_t set_smtp_host(const char *host, bool save);
// Account `index` (only 0): B_OK when read; B_BAD_INDEX, or the reason the
// file could not be read (then the account is cleared).
int32_t get_pop_account(mail_pop_account *account, long index);
// Stores account `index` (only 0) as get_pop_account's results say.
int32_t set_pop_account(const mail_pop_account *account, long index, bool save);

namespace platform {
// The file's host path.
std::string MailSettingsPath();
}  // namespace platform
