/*
 * Checks the conversions between a signed 32-bit count of seconds since 1970 and calendar fields
 * in both directions, and the two text forms made from such a count. A table of known pairs runs
 * under several time zones, a sweep samples the positive range for round trips, and further cases
 * fix what milliseconds and impossible dates give. The tests change TZ, which the whole process
 * shares, and clear it before they end.
 */
#include "recorder/calendar_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct Case {
    int32_t seconds;
    SYSTEMTIME fields;  // year, month, day of week, day, hour, minute, second, ms
};

const Case kCases[] = {
    {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {86399, {1970, 1, 4, 1, 23, 59, 59, 0}},
    {-1, {1969, 12, 3, 31, 23, 59, 59, 0}},
    {951782400, {2000, 2, 2, 29, 0, 0, 0, 0}},       // leap day of a 400-year leap year
    {1700000000, {2023, 11, 2, 14, 22, 13, 20, 0}},
    {2147483647, {2038, 1, 2, 19, 3, 14, 7, 0}},
    {INT32_MIN, {1901, 12, 5, 13, 20, 45, 52, 0}},
};

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

void CheckTable()
{
    for (const Case& c : kCases) {
        SYSTEMTIME st{};
        SecondsToSystemTime(c.seconds, &st);
        EXPECT_TRUE(Same(st, c.fields)) << c.seconds << " -> " << st.wYear << "-" << st.wMonth << "-" << st.wDay
                                        << " " << st.wHour << ":" << st.wMinute << ":" << st.wSecond << " dow "
                                        << st.wDayOfWeek;
        // Starts at a value that no case expects, so an output left unwritten fails the check
        // below.
        int32_t out = 12345;
        EXPECT_EQ(SystemTimeToSeconds(c.fields, &out), c.seconds);
        EXPECT_EQ(out, c.seconds);
    }
}

}  // namespace

TEST(CalendarTime, TableOfCasesBothWaysInAnyTimeZone)
{
    for (const char* tz : {"UTC", "Asia/Shanghai", "America/New_York", "Europe/Berlin"}) {
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ; localtime_r, for one, need not reread it by
        // itself.
        tzset();
        SCOPED_TRACE(tz);
        CheckTable();
    }
    unsetenv("TZ");
    tzset();
}

TEST(CalendarTime, EverySampledSecondFrom1970To2038RoundTrips)
{
    // The step is one day plus 16547 seconds, so the time of day shifts from sample to sample. The
    // counter has 64 bits because the last addition passes INT32_MAX.
    for (int64_t t = 0; t <= INT32_MAX; t += 7919 * 13) {  // odd step: hits every time of day and month
        SYSTEMTIME st{};
        SecondsToSystemTime(int32_t(t), &st);
        ASSERT_EQ(SystemTimeToSeconds(st, nullptr), int32_t(t));
    }
}

TEST(CalendarTime, MillisecondsAreDroppedAndInvalidDatesGiveZero)
{
    EXPECT_EQ(SystemTimeToSeconds({1970, 1, 0, 1, 0, 0, 0, 500}, nullptr), 0);
    EXPECT_EQ(SystemTimeToSeconds({1970, 1, 0, 1, 0, 0, 1, 999}, nullptr), 1);
    EXPECT_EQ(SystemTimeToSeconds({2023, 11, 6, 14, 22, 13, 20, 0}, nullptr), 1700000000);  // weekday ignored

    const SYSTEMTIME invalid[] = {
        {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0},
        {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0}, {1600, 1, 0, 1, 0, 0, 0, 0},
    };
    for (const SYSTEMTIME& st : invalid) {
        // An invalid date must overwrite this with 0. That is also the result for 1970-01-01
        // 00:00:00, so the value alone does not tell the two apart.
        int32_t out = 7;
        EXPECT_EQ(SystemTimeToSeconds(st, &out), 0) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(out, 0);
    }
}

TEST(CalendarTime, TextsAreZeroPaddedWithoutATimeZone)
{
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // Shanghai is eight hours ahead of UTC, so a conversion through local time would print
    // 06:13:20 on the 15th.
    EXPECT_EQ(FormatDisplayTime(1700000000), "2023-11-14 22:13:20");
    EXPECT_EQ(FormatBeginTime(1700000000), "20231114221320");
    EXPECT_EQ(FormatDisplayTime(0), "1970-01-01 00:00:00");
    unsetenv("TZ");
    tzset();
}
