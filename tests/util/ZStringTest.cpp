/*
 * Exercises ZString, whose copies share one text until one of them is changed. Comparing
 * StringData pointers shows whether two strings share, and comparing texts and lengths shows that
 * a change stayed in one copy. GetLength counts characters and GetByteLength counts bytes, while
 * the positions taken by Left, Mid and Find are byte offsets. The resource test registers tables,
 * loads and formats by table number and key, and removes the tables again. The last two tests give
 * copies to threads and judge the outcome after joining them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "support/LogCapture.h"
#include "util/ZString.h"

namespace {
// The literal is split because b is a hex digit: written together, \xA1b would be read as one
// escape.
const char kAccented[] = "\xC3\xA1"
                         "b";  // a with acute accent (2 bytes), then b
}

TEST(ZString, EmptyStringsShareTheOneEmptyText)
{
    ZString none;
    ZString fromNull(nullptr);
    ZString fromEmpty("");
    ZString copy(fromEmpty);
    for (const ZString *s : {&fromNull, &fromEmpty, &copy}) {
        // Equal pointers prove that the text itself is shared; equal contents alone would not.
        EXPECT_EQ(s->StringData(), none.StringData());
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_STREQ(*s, "");
    }
    ZString assigned("abc");
    char *buffer = assigned.StringData();
    assigned = none;  // an empty text into a private buffer keeps the buffer
    EXPECT_EQ(assigned.StringData(), buffer);
    EXPECT_TRUE(assigned.IsEmpty());
    // Null acts differently from the empty string assigned above: it gives up the private buffer
    // and returns to the shared empty text.
    assigned = static_cast<const char *>(nullptr);
    EXPECT_EQ(assigned.StringData(), none.StringData());
}

// Characters versus bytes on a text with a two-byte letter.
TEST(ZString, CharactersAndBytes)
{
    ZString s(kAccented);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(s.GetByteLength(), 3);
    // The 2 counts bytes, so it takes both bytes of the accented letter, and the result is one
    // character long.
    ZString left = s.Left(2);
    EXPECT_STREQ(left, "\xC3\xA1");
    EXPECT_EQ(left.GetLength(), 1);
    EXPECT_STREQ(s.Mid(2), "b");
    EXPECT_EQ(s.Find('b'), 2);
    EXPECT_EQ(s.ReverseFind('b'), 2);
    s.MakeUpper();  // only single-byte letters change
    EXPECT_STREQ(s, "\xC3\xA1"
                    "B");
    EXPECT_EQ(s.GetLength(), 2);
}

TEST(ZString, SubstringsClampToTheText)
{
    ZString s("abc");
    struct Case {
        ZString got;
        const char *expected;
    };
    // A negative start counts as 0 without shortening the count: Mid(-1, 2) gives "ab", not "a".
    // Negative counts give an empty text, and counts past the end stop at it.
    const Case cases[] = {
        {s.Left(-3), ""},  {s.Left(2), "ab"},     {s.Left(10), "abc"}, {s.Mid(10, 5), ""},
        {s.Mid(3, 1), ""}, {s.Mid(-1, 2), "ab"},  {s.Mid(1, -4), ""},  {s.Mid(1, 100), "bc"},
        {s.Mid(1), "bc"},  {s.Right(100), "abc"}, {s.Right(-1), ""},   {s.Right(1), "c"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(cases[i].got, cases[i].expected);
        // The length is kept apart from the text, so a correct text could still carry a wrong
        // length.
        EXPECT_EQ(cases[i].got.GetLength(), long(std::strlen(cases[i].expected)));
    }
}

TEST(ZString, FindAndReverseFind)
{
    ZString s("axbx");
    // The search begins behind the given position: -1 includes the first byte, while 1 skips the x
    // at 1 and finds the one at 3. Passing the last match therefore finds the next.
    EXPECT_EQ(s.Find('x', -1), 1);
    EXPECT_EQ(s.Find('x', 1), 3);
    EXPECT_EQ(s.Find('x', 3), -1);
    EXPECT_EQ(s.Find('q'), -1);
    EXPECT_EQ(s.ReverseFind('x'), 3);
    EXPECT_EQ(s.ReverseFind('q'), -1);
    EXPECT_EQ(s.Find("bx"), 2);
    EXPECT_EQ(s.Find("x", 1), 3);
    // An empty search text counts as not found, unlike strstr, which would return the start.
    EXPECT_EQ(s.Find(""), -1);
    // The first three bytes match from position 1 and then the text ends, so the compare must stop
    // at the terminator.
    EXPECT_EQ(s.Find("xbxx"), -1);
    // A three-byte character before the match is stepped over whole.
    ZString e("\xE2\x82\xAC:x");
    // The position is in bytes: the first character fills 0 to 2, which puts the colon at 3
    // although it is the second character.
    EXPECT_EQ(e.Find(':'), 3);
    EXPECT_EQ(e.ReverseFind(':'), 3);
}

// Every modifying operation on a copy leaves the original alone, and the
// copy shared the original's text until it changed.
TEST(ZString, CopyOnWriteIsolation)
{
    struct Case {
        const char *name;
        std::function<void(ZString &)> change;
        const char *expected;
    };
    // The changes cover growing, shrinking and replacing the text. FreeExtra leaves the text as it
    // was, and ReleaseBuffer(3) shortens it with no GetBuffer before it, so it must separate the
    // copy from the original by itself.
    const Case cases[] = {
        {"+=", [](ZString &s) { s += "!"; }, " Hi there !"},
        {"+= ZString", [](ZString &s) { s += ZString("?"); }, " Hi there ?"},
        {"MakeUpper", [](ZString &s) { s.MakeUpper(); }, " HI THERE "},
        {"MakeLower", [](ZString &s) { s.MakeLower(); }, " hi there "},
        {"TrimLeft", [](ZString &s) { s.TrimLeft(); }, "Hi there "},
        {"TrimRight", [](ZString &s) { s.TrimRight(); }, " Hi there"},
        {"FreeExtra", [](ZString &s) { s.FreeExtra(); }, " Hi there "},
        {"GetBuffer",
         [](ZString &s) {
             // The write goes through a bare pointer that the string cannot observe, so GetBuffer
             // must already have made the text private. Index 1 is the H behind the leading blank.
             s.GetBuffer(20)[1] = 'h';
             s.ReleaseBuffer();
         },
         " hi there "},
        {"ReleaseBuffer(n)", [](ZString &s) { s.ReleaseBuffer(3); }, " Hi"},
        {"Format", [](ZString &s) { s.Format("%d", 42); }, "42"},
        {"assign", [](ZString &s) { s = "other"; }, "other"},
        {"SetString", [](ZString &s) { s.SetString("set"); }, "set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZString original(" Hi there ");
        ZString copy(original);
        // This has to come before the change. Without it, a class that copied the text at once
        // would pass the remaining checks.
        EXPECT_EQ(copy.StringData(), original.StringData());
        c.change(copy);
        EXPECT_STREQ(original, " Hi there ");
        EXPECT_EQ(original.GetLength(), 10);
        EXPECT_STREQ(copy, c.expected);
        EXPECT_EQ(copy.GetLength(), long(std::strlen(c.expected)));
    }
}

TEST(ZString, ConcatenationAndComparison)
{
    ZString a("ab");
    a += a;  // appending a string to itself doubles it
    EXPECT_STREQ(a, "abab");
    a += static_cast<const char *>(nullptr);
    EXPECT_STREQ(a, "abab");
    ZString b = a + "c";
    ZString c = "x" + b;
    ZString d = c + ZString(kAccented);
    EXPECT_STREQ(d, "xababc\xC3\xA1"
                    "b");
    // Six letters, the accented letter and b make 8 characters, though the text has 9 bytes.
    EXPECT_EQ(d.GetLength(), 8);
    EXPECT_TRUE(ZString() + ZString() == "");
    EXPECT_TRUE(b == "ababc");
    EXPECT_TRUE("ababc" == b);
    EXPECT_TRUE(b != "ababC");
    EXPECT_TRUE(b == ZString("ababc"));
    EXPECT_EQ(b.CompareNoCase("ABABC"), 0);
    EXPECT_LT(b.CompareNoCase("ABABD"), 0);
    // With a limit of 3 only "aba" and "ABA" are compared; the differing fourth letters are not
    // reached.
    EXPECT_EQ(b.CompareNoCase("ABAXX", 3), 0);

    // Appends write in place while the buffer is private and has room.
    ZString grow;
    // Ten appends of 5 bytes need 50, which fits the 64 reserved here, so the text must not move.
    grow.GetBuffer(64);
    grow.ReleaseBuffer();
    char *where = grow.StringData();
    for (int i = 0; i < 10; ++i)
        grow += "12345";
    EXPECT_EQ(grow.StringData(), where);
    EXPECT_EQ(grow.GetLength(), 50);
}

TEST(ZString, ReplaceAndNumberTexts)
{
    struct Replace {
        const char *text, *find, *by, *expected;
    };
    // The search continues behind each match, so "aaaa" holds two matches of "aa" and not three.
    // An empty search text changes nothing.
    const Replace replaces[] = {
        {"abcab", "ab", "X", "XcX"},
        {"abcab", "", "X", "abcab"},
        {"abcab", "zz", "X", "abcab"},
        {"aaaa", "aa", "b", "bb"},
        {"path/to/x", "/", "\\\\", "path\\\\to\\\\x"},
        {"xx", "x", "", ""},
    };
    for (const Replace &r : replaces)
        EXPECT_STREQ(ZString(r.text).StringReplace(r.find, r.by), r.expected) << r.text << " " << r.find;

    struct Number {
        const char *digits, *expected;
    };
    // Groups of three are counted from the right, so the first group has one to three digits and
    // "123456" gets no leading comma.
    const Number numbers[] = {
        {"", ""}, {"7", "7"}, {"123", "123"}, {"1234", "1,234"}, {"123456", "123,456"}, {"1234567", "1,234,567"}};
    for (const Number &n : numbers)
        EXPECT_STREQ(ZString(n.digits).MakeNumber(), n.expected) << n.digits;
}

TEST(ZString, DirectBufferAccess)
{
    ZString s;
    char *p = s.GetBufferSetLength(3);
    // memcpy brings no terminator along, so the length has to be given on release.
    std::memcpy(p, "\xC3\xA1x", 3);
    s.ReleaseBuffer(3);  // a length given: stored as is (bytes)
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetByteLength(), 3);
    s.ReleaseBuffer(-1);  // counted: characters
    EXPECT_EQ(s.GetLength(), 2);

    // GetBuffer keeps the text and the length when it grows.
    char *q = s.GetBuffer(100);
    EXPECT_STREQ(q, "\xC3\xA1x");
    EXPECT_EQ(s.GetLength(), 2);
    // No zero byte is left among the 100, so the count that follows must be stopped by the end of
    // the buffer.
    std::memset(q, 'y', 100);  // fills the buffer up to its very end
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetByteLength(), 100);

    // A writer that overstates the length is cut at the buffer's end.
    morva::test::LogCapture log;
    ZString t("abc");
    t.GetBuffer(3);
    t.ReleaseBuffer(5000);
    EXPECT_LE(t.GetByteLength(), 3);
    EXPECT_EQ(log.Count("ASSERT!"), 1);

    long n = 0;
    // The temporary string is gone after this statement. The text returned is therefore a separate
    // heap copy, which the caller hands back through FreeBuffer.
    char *heap = ZString("copy").GetString(&n);
    EXPECT_STREQ(heap, "copy");
    EXPECT_EQ(n, 4);
    ZString::FreeBuffer(heap);
}

// Format is bounded whatever the arguments produce; the result matches the
// C library's own formatting.
TEST(ZString, FormatAlwaysFits)
{
    std::string longText(10000, 'q');
    char expected[400];
    // As %f, 1e300 has 301 digits, a point and 6 decimals: 308 characters, which fit the 400 here.
    std::snprintf(expected, sizeof expected, "%f", 1e300);
    struct Case {
        std::function<void(ZString &)> format;
        std::string expected;
    };
    const Case cases[] = {
        {[](ZString &s) { s.Format("%s-%d-%x", "a", -5, 255u); }, "a--5-ff"},
        {[](ZString &s) { s.Format("%f", 1e300); }, expected},
        {[&](ZString &s) { s.Format("[%s]", longText.c_str()); }, "[" + longText + "]"},
        {[](ZString &s) { s.Format("%lld|%20s|%.2s|%c", 1234567890123LL, "r", "cut", 'z'); },
         "1234567890123|" + std::string(19, ' ') + "r|cu|z"},
        {[](ZString &s) { s.Format("%s", ""); }, ""},
        {[](ZString &s) { s.Format("100%%"); }, "100%"},
    };
    for (const Case &c : cases) {
        // Starting from a text shows that Format replaces and does not append; the row formatting
        // an empty argument must end up empty.
        ZString s("old text");
        c.format(s);
        EXPECT_EQ(std::string(s), c.expected);
        EXPECT_EQ(s.GetLength(), long(c.expected.size()));
    }
    // The string's own text as an argument.
    ZString self("me");
    // The arguments point into the text being replaced, so the result must be complete before the
    // old text is overwritten or released.
    self.Format("%s and %s, %s", (const char *)self, (const char *)self, (const char *)self);
    EXPECT_STREQ(self, "me and me, me");
}

TEST(ZString, MalformedSequencesStayInsideTheText)
{
    // Lead bytes that promise more bytes than the text holds.
    for (const char *text : {"ab\xF0", "\xE2\x82", " \xC3", "\xF0 "}) {
        // In UTF-8, 0xF0 announces four bytes, 0xE2 three and 0xC3 two. A step of the announced
        // length would pass the terminator in these texts.
        ZString s(text);
        s.MakeUpper();
        s.MakeLower();
        EXPECT_EQ(s.Find('z'), -1);
        EXPECT_EQ(s.Find("zz"), -1);
        s.TrimRight();
        s.TrimLeft();
        ZString n = ZString(text).MakeNumber();
        // The bound is loose: the longest input has 3 bytes, so only runaway growth exceeds 8.
        EXPECT_LE(n.GetByteLength(), 8);
    }
}

TEST(ZString, MisuseIsReportedNotFollowed)
{
    morva::test::LogCapture log;
    long before = AssertFailureCount();
    ZString s("abc");
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(s[100000], 0);
    EXPECT_EQ(s.GetAt(2), 'c');
    EXPECT_EQ(s.Find('a', 3), -1);
    EXPECT_EQ(s.Find("a", -2), -1);
    // The four are the two indexes out of range and the two bad search starts; GetAt(2) is valid
    // and adds none.
    EXPECT_EQ(AssertFailureCount() - before, 4);
    EXPECT_STREQ(s, "abc");
}

namespace {
// The keys rise with gaps, so a missing key can be tried before, between and behind the entries.
// The row with key -1 and a null text closes the table and cannot be loaded.
ZStringResource kTexts[] = {
    {1, "one"}, {5, "five %d"}, {9, "nine"}, {20, "twenty %s"}, {-1, nullptr},
};
}

TEST(ZString, StringResources)
{
    // Registering the same array twice gives two separate numbers, so removing one later must
    // leave the other usable.
    unsigned long table = ZString::AddStringResource(kTexts);
    unsigned long other = ZString::AddStringResource(kTexts);
    EXPECT_EQ(other, table + 1);

    ZString s("unchanged");
    for (long key : {1L, 9L}) {
        EXPECT_EQ(s.LoadString(table, key), 0);
    }
    EXPECT_STREQ(s, "nine");
    // 5L is the key and 55 the first argument for the stored "five %d".
    s.Format(table, 5L, 55);
    EXPECT_STREQ(s, "five 55");
    s.Format(table, 20L, "x");
    EXPECT_STREQ(s, "twenty x");

    ZString keep("unchanged");
    for (long key : {0L, 4L, 6L, 21L, -1L}) {
        try {
            keep.LoadString(table, key);
            ADD_FAILURE() << "key " << key << " loaded";
        } catch (const RTXResourceException &e) {
            EXPECT_EQ(e.Code(), exc::OutOfResources);
        }
    }
    EXPECT_STREQ(keep, "unchanged");
    EXPECT_THROW(keep.LoadString(table + 100, 1), RTXResourceException);

    // The lock is free again after the exceptions: another thread gets it.
    std::thread([&] {
        // Only a second thread can tell: a recursive lock still held by the first would let that
        // one in again.
        ZString t;
        EXPECT_EQ(t.LoadString(other, 1), 0);
        EXPECT_STREQ(t, "one");
    }).join();

    EXPECT_EQ(ZString::RemoveStringResource(table), 0);
    EXPECT_THROW(s.LoadString(table, 1), RTXResourceException);
    EXPECT_EQ(s.LoadString(other, 1), 0);
    EXPECT_EQ(ZString::RemoveStringResource(other), 0);
}

// Copies of one text handed to several threads: each thread copies, changes
// and drops its own strings while the others do the same with theirs.
TEST(ZString, ThreadsShareCopiesSafely)
{
    const ZString master("shared text \xC3\xA1 of all threads");
    constexpr int kThreads = 4;
    // The threads only count mismatches here, and the one expectation on the count runs after they
    // have been joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        ZString mine(master);  // copied here, used only by the thread
        // master is captured by reference and only read, so the threads copy from one object at
        // the same time. mine is captured by value, and mutable lets each thread change its own.
        threads.emplace_back([mine, t, &bad, &master]() mutable {
            for (int round = 0; round < 2000; ++round) {
                ZString a(mine);
                ZString b = master;
                a += "!";
                if (round % 2)
                    b.MakeUpper();
                else
                    b = b.Mid(7);
                ZString c(mine);
                c.Format("%d:%s", t, (const char *)mine);
                // Left(2) covers the number and the colon only while t has one digit, so this
                // check limits kThreads to 10.
                if (mine != master || a.GetLength() != master.GetLength() + 1 ||
                    c.Left(2) != ZString(std::to_string(t).c_str()) + ":")
                    ++bad;
            }
            mine.MakeLower();
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_STREQ(master, "shared text \xC3\xA1 of all threads");
}

// One string handed from thread to thread: each receiver changes its copy
// while the sender is already changing its own.
TEST(ZString, HandOffBetweenThreadsCopiesBeforeWriting)
{
    ZString text("start");
    std::vector<std::thread> chain;
    // Sized in advance, because each thread writes its own element and growing the vector would
    // move the elements under them.
    std::vector<ZString> results(6);
    for (int i = 0; i < 6; ++i) {
        // Copied before the dash is added below, so thread i starts with i dashes: thread 2 must
        // end with "start--2" however late it runs.
        ZString handed(text);
        chain.emplace_back([handed, i, &results]() mutable {
            handed += std::to_string(i).c_str();
            results[size_t(i)] = handed;
        });
        // This append may run while the thread is appending to its copy of the same shared text,
        // so each side must copy before writing.
        text += "-";
    }
    for (auto &th : chain)
        th.join();
    EXPECT_STREQ(text, "start------");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(results[size_t(i)]), "start" + std::string(size_t(i), '-') + std::to_string(i));
}
