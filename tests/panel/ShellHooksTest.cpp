/*
 * Checks the calls that the panel passes to a surrounding shell through a replaceable set of
 * function hooks. Recorders() builds a set whose hooks write each call as text into the shared
 * list, and PanelInstallShellHooks puts it in force for the shellhook functions. The tests then
 * compare the answers and the list, first with no hooks, then with the full set, then with some
 * members null. The list and the installed set outlive a single test, so the fixture resets both
 * around each one.
 */
#include "panel/ShellHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every call a recording hook saw, as text.
std::vector<std::string> calls;
void Saw(const std::string &call) { calls.push_back(call); }

ShellHooks Recorders()
{
    ShellHooks h;
    // The comma operator records the call first and then yields the hook's answer, which keeps the
    // lambda to one expression.
    h.helpInstalled = [] { return Saw("installed"), true; };
    h.helpActive = [](int check) { return Saw("active " + std::to_string(check)), true; };
    h.helpCommand = [](int command, int value) {
        Saw("command " + std::to_string(command) + " " + std::to_string(value));
    };
    h.helpButtonMessage = [](unsigned key, unsigned long type, unsigned long modifiers) {
        Saw("key " + std::to_string(key) + " " + std::to_string(type) + " " + std::to_string(modifiers));
    };
    h.cdCheckMediaPresent = [] { return Saw("media"), 1; };
    h.cdLastError = [](char *text, int size) {
        Saw("error " + std::to_string(size));
        std::snprintf(text, size_t(size), "%s", "Device not ready");
    };
    h.cdPlayFrom = [](int track) { return Saw("play " + std::to_string(track)), 0; };
    h.cdStop = [] { return Saw("stop"), 0; };
    return h;
}

class ShellHooksTest : public testing::Test {
protected:
    // The list is global, so entries of an earlier test would otherwise show up in the next
    // comparison.
    void SetUp() override { calls.clear(); }
    // An empty set has only null members, which brings the defaults back, so the recorders do not
    // leak into a later test.
    void TearDown() override { PanelInstallShellHooks({}); }
};

TEST_F(ShellHooksTest, WithoutTheShellNothingIsInstalledAndNothingPlays)
{
    EXPECT_FALSE(shellhook::HelpInstalled());
    EXPECT_FALSE(shellhook::HelpActive(1));
    shellhook::HelpCommand(57, -1);
    shellhook::HelpButtonMessage(121, 1, 0);
    EXPECT_EQ(0, shellhook::CDCheckMediaPresent());
    // Filled beforehand so that a default that left the buffer alone would fail; it has to write
    // an empty string.
    char text[8] = "stale";
    shellhook::CDLastError(text, sizeof text);
    EXPECT_STREQ("", text);
    EXPECT_EQ(-1, shellhook::CDPlayFrom(1));
    EXPECT_EQ(-1, shellhook::CDStop());
    // No mail goes out and the report is empty.
    char to[] = "support@example.com", subject[] = "s", from[] = "f", body[] = "b";
    EXPECT_EQ(-1, shellhook::SendEmail(to, subject, from, body, nullptr));
    std::string report = "stale";
    shellhook::SystemConfigText(&report);
    EXPECT_EQ("", report);
}

TEST_F(ShellHooksTest, InstalledHooksTakeEveryCallWithItsArguments)
{
    PanelInstallShellHooks(Recorders());
    EXPECT_TRUE(shellhook::HelpInstalled());
    EXPECT_TRUE(shellhook::HelpActive(0));
    shellhook::HelpCommand(61, 19);
    shellhook::HelpButtonMessage(126, 2, 4);
    EXPECT_EQ(1, shellhook::CDCheckMediaPresent());
    char text[81];
    shellhook::CDLastError(text, sizeof text);
    EXPECT_STREQ("Device not ready", text);
    EXPECT_EQ(0, shellhook::CDPlayFrom(3));
    EXPECT_EQ(0, shellhook::CDStop());
    // The order is that of the calls above, and the numbers prove that arguments arrive unswapped:
    // "error 81" is the sizeof of the text buffer.
    const std::vector<std::string> expected = {"installed", "active 0", "command 61 19", "key 126 2 4",
                                               "media",     "error 81", "play 3",        "stop"};
    EXPECT_EQ(calls, expected);
}

TEST_F(ShellHooksTest, ANullMemberPutsItsDefaultBackAndABadBufferIsNotPassedOn)
{
    // Starts from a full set, so the two members set to null can be told apart from the rest,
    // which must keep working: CDStop still answers the recorder's 0, not the default -1.
    ShellHooks hooks = Recorders();
    hooks.cdPlayFrom = nullptr;
    hooks.helpActive = nullptr;
    PanelInstallShellHooks(hooks);
    EXPECT_EQ(-1, shellhook::CDPlayFrom(1));
    EXPECT_FALSE(shellhook::HelpActive(1));
    EXPECT_EQ(0, shellhook::CDStop());
    char one[1] = {'x'};
    shellhook::CDLastError(nullptr, 80);
    shellhook::CDLastError(one, 0);
    shellhook::CDLastError(one, -5);
    EXPECT_EQ('x', one[0]);
    // Had one of the three bad buffers reached the recorder, an entry such as "error 0" or "error
    // -5" would stand here too.
    EXPECT_EQ(calls, std::vector<std::string>{"stop"});
}

}  // namespace
