// The mail settings file as any bytes: the SMTP host and account 0 read
// from it must be terminated within their 128 bytes, and a set of the host
// must keep the account exactly as it was read.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "platform/MailSettings.h"
#include "platform/Status.h"

namespace {
void CheckTerminated(const char *text)
{
    if (!std::memchr(text, '\0', kMailTextSize))
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    const std::string path = platform::MailSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), long(size));

    char host[kMailTextSize];
    std::memset(host, 0x55, sizeof host);
    (void)get_smtp_host(host);
    CheckTerminated(host);
    mail_pop_account account;
    std::memset(&account, 0x55, sizeof account);
    if (get_pop_account(&account, 0) != B_OK)
        return 0;
    CheckTerminated(account.real_name);
    CheckTerminated(account.reply_to);

    if (set_smtp_host("mail.example.com", true) != B_OK)
        return 0;
    mail_pop_account again{};
    if (get_pop_account(&again, 0) != B_OK || std::strcmp(again.real_name, account.real_name) != 0 ||
        std::strcmp(again.reply_to, account.reply_to) != 0)
        __builtin_trap();
    return 0;
}
