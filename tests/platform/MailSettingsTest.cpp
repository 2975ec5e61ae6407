// The mail settings file: what each set leaves in it, what a reader makes
// of a file it did not write, and that a file it cannot read is never
// overwritten.
#include "platform/MailSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Status.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a unit home of its own, since googletest builds a new fixture object per test,
// so no settings file exists until a test writes one. Put and FileText go around the mail
// functions to the raw bytes, which lets a test check the reader and the writer apart from each
// other.
class MailSettingsTest : public ::testing::Test {
protected:
    std::string Path() const { return platform::MailSettingsPath(); }
    std::string FileText() const
    {
        std::stringstream text;
        text << std::ifstream(Path()).rdbuf();
        return text.str();
    }
    void Put(const std::string &bytes) const
    {
        // The folder may not exist yet, as no set call has run to make it. Binary mode keeps the
        // carriage return and zero bytes of a test as they are.
        fs::create_directories(fs::path(Path()).parent_path());
        std::ofstream(Path(), std::ios::binary) << bytes;
    }

    morva::test::ScopedUnitHome home;
};

TEST_F(MailSettingsTest, EachSetWritesTheWholeFileAndAMissingFileReadsEmpty)
{
    char host[kMailTextSize];
    // Filled without a terminator, so the empty strings expected below show that the getters
    // really write to the buffers.
    std::memset(host, 'x', sizeof host);
    mail_pop_account account;
    std::memset(&account, 'x', sizeof account);
    // A missing file is not an error: the call succeeds and the text is empty.
    EXPECT_EQ(get_smtp_host(host), B_OK);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(get_pop_account(&account, 0), B_OK);
    EXPECT_STREQ(account.real_name, "");
    EXPECT_STREQ(account.reply_to, "");

    EXPECT_EQ(set_smtp_host("mail.example.com", true), B_OK);
    std::snprintf(account.real_name, sizeof account.real_name, "Acme;Berlin");
    std::snprintf(account.reply_to, sizeof account.reply_to, "a@b.c");
    EXPECT_EQ(set_pop_account(&account, 0, true), B_OK);
    // The semicolon goes into the file as it is, and the host set earlier is still there, so
    // setting the account rewrites the file without losing other values.
    EXPECT_EQ(FileText(), "smtp_host=mail.example.com\npop0_real_name=Acme;Berlin\npop0_reply_to=a@b.c\n");
    // The host set again keeps the account.
    EXPECT_EQ(set_smtp_host("127.0.0.1:2525", true), B_OK);
    EXPECT_EQ(FileText(), "smtp_host=127.0.0.1:2525\npop0_real_name=Acme;Berlin\npop0_reply_to=a@b.c\n");
    // No "<path>.new" is left beside the file once a set has finished.
    EXPECT_FALSE(fs::exists(Path() + ".new"));

    mail_pop_account back{};
    EXPECT_EQ(get_pop_account(&back, 0), B_OK);
    EXPECT_STREQ(back.real_name, "Acme;Berlin");
    EXPECT_STREQ(back.reply_to, "a@b.c");
    EXPECT_EQ(get_smtp_host(host), B_OK);
    EXPECT_STREQ(host, "127.0.0.1:2525");
}

TEST_F(MailSettingsTest, OnlyAccountZeroAndSingleLineTextsAreTaken)
{
    mail_pop_account account{};
    std::snprintf(account.reply_to, sizeof account.reply_to, "a@b.c");
    EXPECT_EQ(set_pop_account(&account, 1, true), B_BAD_INDEX);
    EXPECT_EQ(get_pop_account(&account, 1), B_BAD_INDEX);
    // Written out as it stands, the line break would start a second line in the file and be read
    // back as another setting.
    std::snprintf(account.reply_to, sizeof account.reply_to, "a@b.c\nsmtp_host=evil");
    EXPECT_EQ(set_pop_account(&account, 0, true), B_BAD_VALUE);
    EXPECT_EQ(set_smtp_host("host\r\nsmtp_host=evil", true), B_BAD_VALUE);
    // The refused calls leave no trace: not even an empty file is made.
    EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(MailSettingsTest, AForeignFileIsReadWithinTheTextSizes)
{
    const std::string longValue(300, 'h');
    // The zero byte is added as a separate string, because inside the literal it would end the
    // text there. The other lines try a comment, a line without "=", an empty key, a carriage
    // return before the line end and an unknown key.
    Put("# comment\nnonsense\nsmtp_host=" + longValue + "\npop0_real_name=Co" + std::string(1, '\0') +
        "hidden\n=\npop0_reply_to=r@x\r\nunknown=1\n");
    char host[kMailTextSize];
    EXPECT_EQ(get_smtp_host(host), B_OK);
    // One place of the buffer is kept for the terminator, so at most kMailTextSize - 1 characters
    // arrive.
    EXPECT_EQ(std::string(host), longValue.substr(0, kMailTextSize - 1));
    mail_pop_account account{};
    EXPECT_EQ(get_pop_account(&account, 0), B_OK);
    EXPECT_STREQ(account.real_name, "Co");
    EXPECT_STREQ(account.reply_to, "r@x");

    // A set writes back what was read, cut, as single lines.
    EXPECT_EQ(set_smtp_host("h", true), B_OK);
    // Only the known keys are written back; the comment, the nonsense line and "unknown=1" are
    // gone.
    EXPECT_EQ(FileText(), "smtp_host=h\npop0_real_name=Co\npop0_reply_to=r@x\n");
}

TEST_F(MailSettingsTest, AFileThatCannotBeReadIsNotOverwritten)
{
    // The path exists but cannot be read as a file, which must be told apart from a missing file,
    // where the getters answer B_OK.
    fs::create_directories(Path());  // a folder in its place
    char host[kMailTextSize];
    EXPECT_NE(get_smtp_host(host), B_OK);
    // The text is emptied even when the call fails, so a caller that ignores the status does not
    // use uninitialised bytes.
    EXPECT_STREQ(host, "");
    mail_pop_account account{};
    EXPECT_NE(get_pop_account(&account, 0), B_OK);
    // A set must first read the values it is to keep; when that fails it gives up rather than
    // write a file without them.
    EXPECT_NE(set_smtp_host("h", true), B_OK);
    EXPECT_NE(set_pop_account(&account, 0, true), B_OK);
    EXPECT_TRUE(fs::is_directory(Path()));
}

}  // namespace
