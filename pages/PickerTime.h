// Date and time pickers show recorder times: wall-clock fields counted as if they were UTC, so neither
// direction shifts by a time zone.
#pragma once

#include <QDateTime>

#include <cstdint>

// The recorder time of a picker's date and time.
uint32_t RecorderSecondsOf(const QDateTime& t);
// The calendar date and time a picker shows for a recorder time.
QDateTime CalendarOfRecorderSeconds(uint32_t seconds);
