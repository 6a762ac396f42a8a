/*
 * Checks the conversion of text between UTF-16 and the bytes of the system code page, and the
 * operation log that adds a time to each line. The code page tests choose one through
 * KALVO_CODEPAGE and unset it at their end, because the environment outlives the test. The log
 * tests point KALVO_HOME at a temporary folder before a log is made, then read log.txt back as
 * plain bytes.
 */
#include "settings/CodePageString.h"
#include "settings/OperationLog.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(CodePageString, HoldsBothFormsOrNone)
{
    // KALVO_CODEPAGE is not set here and the expected bytes are UTF-8: E7 B2 A4 is the one
    // character 粤.
    CCodePageString s;
    EXPECT_EQ(s.GetMultiByte(), nullptr);

    s.SetWide(u"");
    ASSERT_NE(s.GetMultiByte(), nullptr);
    EXPECT_STREQ(s.GetMultiByte(), "");

    // Null drops both forms, while the empty text above still gives a pointer to "". The cast
    // picks the pointer overload, as SetWide takes a QString too.
    s.SetWide(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(s.GetMultiByte(), nullptr);
    EXPECT_EQ(s.GetWide(), nullptr);

    s.SetMultiByte("\xE7\xB2\xA4" "A12345");
    EXPECT_EQ(s.GetQString(), QString::fromUtf8("粤A12345"));
    char16_t copy[16];
    s.CopyWideTo(copy);
    EXPECT_EQ(std::u16string(copy), u"粤A12345");

    s.SetWide(QString::fromUtf8("/媒体/x"));
    EXPECT_STREQ(s.GetMultiByte(), "/\xE5\xAA\x92\xE4\xBD\x93/x");
}

TEST(CodePageString, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    ::setenv("KALVO_CODEPAGE", "CP1251", 1);
    CCodePageString s;
    s.SetWide(u"Путь中");
    EXPECT_STREQ(s.GetMultiByte(), "\xCF\xF3\xF2\xFC?");
    ::unsetenv("KALVO_CODEPAGE");
}

TEST(CodePageString, PathsAndSettingsConvertBothWays)
{
    ::setenv("KALVO_CODEPAGE", "CP1251", 1);
    EXPECT_EQ(ToCodePage(QString::fromUtf8("/Путь")), "/\xCF\xF3\xF2\xFC");
    EXPECT_EQ(FromCodePage("/\xCF\xF3\xF2\xFC"), QString::fromUtf8("/Путь"));
    EXPECT_EQ(ToCodePage(QString()), "");
    ::unsetenv("KALVO_CODEPAGE");
}

namespace {

class OperationLogFile : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("KALVO_HOME", dir.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("KALVO_HOME"); }
    std::string Contents() { return fixture::ReadFile(dir / "log.txt"); }
    fixture::TempFolder dir{"kalvo_oplog_"};
};

}  // namespace

TEST_F(OperationLogFile, LineFormat)
{
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is printed as 03.
    std::tm when{};
    when.tm_year = 2013 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 2;
    when.tm_hour = 14;
    when.tm_min = 5;
    when.tm_sec = 9;
    EXPECT_EQ(OperationLog::FormatLine("abc", when), "abc 2013-03-02 14:05:09\r\n");
}

TEST_F(OperationLogFile, AppendsInOrderAndExistsFromConstruction)
{
    {
        OperationLog log;
        EXPECT_TRUE(fs::exists(dir / "log.txt"));
        log.Write("first");
        log.Write("second");
        log.Write(nullptr);
        // Flushed per line: readable before the log is closed.
        const std::string text = Contents();
        // Each line adds 22 bytes to its text: a space, 19 of date and time, and CR LF. With
        // "first" and "second" that is 44 + 11 = 55, so the null write left no line.
        ASSERT_EQ(text.size(), 2 * std::string(" 2013-03-02 14:05:09\r\n").size() + 11);
        EXPECT_EQ(text.rfind("first ", 0), 0u);
        EXPECT_NE(text.find("\r\nsecond "), std::string::npos);
        log.Close();
        log.Write("ignored");
    }
    // A second log on the same file must append: "third" is looked for after the line end of an
    // earlier line.
    OperationLog again;
    again.Write("third");
    const std::string text = Contents();
    EXPECT_EQ(text.find("ignored"), std::string::npos);
    EXPECT_NE(text.find("\r\nthird "), std::string::npos);
}

TEST_F(OperationLogFile, UnwritableLogLeavesTheLogClosed)
{
    // A folder where log.txt should be: no one can open it for appending, root included.
    fs::create_directory(dir / "log.txt");
    OperationLog log;
    EXPECT_FALSE(log.IsOpen());
    log.Write("lost");
    EXPECT_TRUE(fs::is_empty(dir / "log.txt"));
}
