/*
 * Converts a count of seconds to calendar fields and back through a day number. One direction
 * splits the seconds into days and a rest; the other checks the fields, then adds the time of day
 * to the days. The two text functions share one formatter, which builds on the first direction.
 */
#include "recorder/calendar_time.h"

#include <cstdio>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (era-based civil calendar arithmetic).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so that the leap day comes last: 1970-01-01 is day 306 of year
    // 1969, which works out to 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing. On an era's last day, 146096, this is 145999 / 365
    // = 399; without the last term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

void SecondsToSystemTime(int32_t seconds, SYSTEMTIME* out)
{
    if (out == nullptr) return;
    const int64_t t = seconds;
    int64_t days = t / kSecondsPerDay;
    int64_t rest = t % kSecondsPerDay;
    // Division rounds toward zero, so a time before 1970 borrows a day: -1 becomes day -1 with
    // 86399 left, 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    out->wYear = uint16_t(y);
    out->wMonth = uint16_t(m);
    out->wDay = uint16_t(d);
    // The added 7 keeps the remainder positive before 1970: day -1 gives 10 % 7 = 3, a Wednesday.
    out->wDayOfWeek = uint16_t(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    out->wHour = uint16_t(rest / 3600);
    out->wMinute = uint16_t(rest / 60 % 60);
    out->wSecond = uint16_t(rest % 60);
    out->wMilliseconds = 0;
}

int32_t SystemTimeToSeconds(SYSTEMTIME f, int32_t* out)
{
    int32_t result = 0;
    // The month test must stay ahead of DaysInMonth, whose table covers only months 1 to 12.
    const bool valid = f.wYear >= 1601 && f.wYear <= 30827 && f.wMonth >= 1 && f.wMonth <= 12 && f.wDay >= 1 &&
                       f.wDay <= DaysInMonth(f.wYear, f.wMonth) && f.wHour < 24 && f.wMinute < 60 && f.wSecond < 60 &&
                       f.wMilliseconds < 1000;
    if (valid) {
        const int64_t whole = DaysFromCivil(f.wYear, f.wMonth, f.wDay) * kSecondsPerDay + f.wHour * 3600 +
                              f.wMinute * 60 + f.wSecond;
        // Milliseconds count toward zero, as a truncating division of the finer count would.
        const int64_t t = (whole * 1000 + f.wMilliseconds) / 1000;
        result = int32_t(uint32_t(uint64_t(t)));  // the low 32 bits
    }
    if (out != nullptr) *out = result;
    return result;
}

namespace {

// The six calendar fields of a time value through `format` (six int fields: year first, second last).
std::string FormatFields(uint32_t seconds, const char* format)
{
    SYSTEMTIME t{};
    // Counts from 0x80000000 up turn negative here and print as dates before 1970.
    SecondsToSystemTime(int32_t(seconds), &t);
    char text[48];
    std::snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

}  // namespace

std::string FormatDisplayTime(uint32_t seconds) { return FormatFields(seconds, "%04d-%02d-%02d %02d:%02d:%02d"); }

std::string FormatBeginTime(uint32_t seconds) { return FormatFields(seconds, "%04d%02d%02d%02d%02d%02d"); }
