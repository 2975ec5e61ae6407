#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXUtilHooks.h"
#include "support/LogCapture.h"
#include "util/CPlex.h"
#include "util/UtilHooks.h"
#include "util/ZString.h"

namespace {

// Puts the runtime's hooks back after a test that took them away.
struct DefaultHooks {
    DefaultHooks() { UtilInstallHooks(UtilHooks{}); }
    ~DefaultHooks() { RTXUTIL_InstallHooks(); }
};

}  // namespace

// Without the runtime, util still reports: lines and assertions on standard
// error, and exhaustion as the standard exceptions.
TEST(UtilHooksTest, WithoutTheRuntimeLinesAndAssertionsGoToStandardError)
{
    DefaultHooks defaults;
    long before = AssertFailureCount();
    testing::internal::CaptureStderr();
    AfxAssertFailedLine("Utilities/probe", 12);
    RTX_ASSERT(1 + 1 == 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assertion Failed: file Utilities/probe, line 12\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ASSERT! [1 + 1 == 3]"), std::string::npos) << err;
    EXPECT_EQ(AssertFailureCount(), before);  // the runtime did not see them

    EXPECT_THROW(UtilRaise(UtilFailure::OutOfMemory), std::bad_alloc);
    ZString text;
    EXPECT_THROW(text.LoadString(0xFFFF0001UL, 1), std::out_of_range);
}

// Installed, the same calls reach the runtime's log, count and exceptions.
TEST(UtilHooksTest, TheRuntimeHooksLogCountAndThrowItsExceptions)
{
    RTXUTIL_InstallHooks();
    morva::test::LogCapture log;
    long before = AssertFailureCount();
    RTX_ASSERT(2 + 2 == 5);
    EXPECT_EQ(AssertFailureCount() - before, 1);
    EXPECT_EQ(log.Count("ASSERT! [2 + 2 == 5]"), 1);
    try {
        UtilRaise(UtilFailure::OutOfResources);
        FAIL() << "no exception";
    } catch (const RTXResourceException &e) {
        EXPECT_EQ(e.Code(), exc::OutOfResources);
    }
    EXPECT_THROW(UtilRaise(UtilFailure::OutOfMemory), RTXMemoryException);
}
