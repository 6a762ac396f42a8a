// Conversion between the recorder's time values and calendar fields. A recorder time value counts the
// seconds since 1970-01-01 00:00:00 of the recorder's own wall clock (local time written as if it were
// UTC), so both directions are plain calendar arithmetic: no time zone, no daylight saving.
#pragma once

#include <cstdint>
#include <string>

// Calendar fields as the date and time pickers exchange them.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;        // 1-31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Fills every field (day of week included, milliseconds 0).
void SecondsToSystemTime(int32_t seconds, SYSTEMTIME* out);

// Fields to a time value (day of week and milliseconds ignored), also stored to *out when not null.
// Fields that are no valid date give 0.
int32_t SystemTimeToSeconds(SYSTEMTIME fields, int32_t* out);

// "%04d%02d%02d%02d%02d%02d" of a time value: the start text of a record item and of export file names.
std::string FormatBeginTime(uint32_t seconds);
// "%04d-%02d-%02d %02d:%02d:%02d" of a time value: how lists and pictures show a recorder time.
std::string FormatDisplayTime(uint32_t seconds);
