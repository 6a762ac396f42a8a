/*
 * Checks the conversion between UTF-16 text and bytes in a named code page, and how the default
 * page is taken from an environment variable. Text that the target page cannot hold and bytes that
 * do not decode both turn into question marks instead of failing the call. The last test runs a
 * conversion inside an exit handler of a forked child and reads the result back through a pipe.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class CodePage : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a page set by one test would otherwise
    // become the default of the next.
    void TearDown() override { ::unsetenv("KALVO_CODEPAGE"); }
};

}  // namespace

TEST_F(CodePage, SystemCodePageFollowsTheEnvironment)
{
    ::unsetenv("KALVO_CODEPAGE");
    EXPECT_EQ(codepage::SystemCodePage(), "UTF-8");
    ::setenv("KALVO_CODEPAGE", "GBK", 1);
    EXPECT_EQ(codepage::SystemCodePage(), "GBK");
    // Without a page argument the conversion uses the system code page, here the two GBK bytes.
    EXPECT_EQ(codepage::FromWide(u"中"), "\xD6\xD0");
    ::setenv("KALVO_CODEPAGE", "NO-SUCH-CODEPAGE", 1);
    EXPECT_EQ(codepage::SystemCodePage(), "UTF-8");
    // The fallback holds for the conversion too: an unknown page name yields the three UTF-8
    // bytes.
    EXPECT_EQ(codepage::FromWide(u"中"), "\xE4\xB8\xAD");
}

TEST_F(CodePage, ConvertsBothWaysAndMarksWhatCannotBeHeld)
{
    // roundTrip is false where a character was replaced, since the question mark decodes to itself
    // and the original is lost. The emoji takes two UTF-16 units but leaves a single mark in GBK,
    // so marks count characters, not units.
    struct Case { const char* page; std::u16string wide; std::string bytes; bool roundTrip; };
    const Case cases[] = {
        {"UTF-8", u"", "", true},
        {"UTF-8", u"D:\\BackUpFile\\中文 Ж", "D:\\BackUpFile\\\xE4\xB8\xAD\xE6\x96\x87 \xD0\x96", true},
        {"UTF-8", u"\U0001F600", "\xF0\x9F\x98\x80", true},
        {"GBK", u"中文", "\xD6\xD0\xCE\xC4", true},
        {"BIG5", u"中文", "\xA4\xA4\xA4\xE5", true},
        {"CP1251", u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", true},
        {"CP1251", u"a中b", "a?b", false},
        {"GBK", u"x\U0001F600y", "x?y", false},
        {"UTF-8", u"\xD800z", "?z", false},  // a lone surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codepage::FromWide(c.wide, c.page), c.bytes) << c.page;
        if (c.roundTrip) {
            EXPECT_EQ(codepage::ToWide(c.bytes, c.page), c.wide) << c.page;
        }
    }
}

TEST_F(CodePage, MalformedBytesBecomeQuestionMarks)
{
    // The literal is split because a hex escape would otherwise take the b as one more digit.
    EXPECT_EQ(codepage::ToWide("a\xFF" "b", "UTF-8"), u"a?b");
    // The two bytes left of a three-byte sequence give one mark together, not one each.
    EXPECT_EQ(codepage::ToWide("ab\xE4\xB8", "UTF-8"), u"ab?");  // cut short at the end
    EXPECT_EQ(codepage::ToWide("\xD6", "GBK"), u"?");
}

TEST_F(CodePage, LongTextsPassThroughWhole)
{
    std::u16string wide;
    // Every seventh character is wide, 715 of 5000, so the text takes 6430 bytes in UTF-8 and 5715
    // in GBK, and unit and byte counts differ.
    for (int i = 0; i < 5000; ++i) wide += (i % 7 == 0) ? u'中' : char16_t(u'a' + i % 26);
    std::string bytes = codepage::FromWide(wide, "UTF-8");
    EXPECT_EQ(codepage::ToWide(bytes, "UTF-8"), wide);
    EXPECT_EQ(codepage::ToWide(codepage::FromWide(wide, "GBK"), "GBK"), wide);
}

// The exit routines of a program (a settings save when the display goes away) run after the exiting
// thread's converters are gone: a conversion there still converts, in a child process that exits.
TEST_F(CodePage, ConvertsInTheExitRoutinesAfterTheThreadsConvertersAreGone)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Static because an atexit handler takes no arguments and its lambda can capture nothing.
    static int s_out = -1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        s_out = fds[1];
        // Thread-local objects of the exiting thread are destroyed before atexit handlers run, so
        // this conversion happens after they are gone.
        std::atexit([] {
            const std::string bytes = codepage::FromWide(u"\u4e2d/BackUpFile", "GBK");
            [[maybe_unused]] ssize_t n = ::write(s_out, bytes.data(), bytes.size());
        });
        (void)codepage::FromWide(u"x", "GBK");  // the thread's converters exist from here on
        // Must be exit and not _exit, which would skip the handler and leave the pipe empty.
        std::exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now; while that stayed open, the read loop would
    // never see the end of the data.
    std::string got;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash in the handler shows up here as a signal, apart from the check of the converted
    // bytes.
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(got, "\xD6\xD0/BackUpFile");
}
