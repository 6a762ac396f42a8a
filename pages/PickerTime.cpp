/*
 * Copies the calendar fields one by one between Qt's types and SYSTEMTIME; milliseconds are
 * dropped on the way in.
 */
#include "pages/PickerTime.h"

#include "recorder/calendar_time.h"

uint32_t RecorderSecondsOf(const QDateTime& t)
{
    SYSTEMTIME st{};
    st.wYear = uint16_t(t.date().year());
    st.wMonth = uint16_t(t.date().month());
    st.wDay = uint16_t(t.date().day());
    // Qt counts Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6: 7 % 7 makes Sunday 0.
    st.wDayOfWeek = uint16_t(t.date().dayOfWeek() % 7);
    st.wHour = uint16_t(t.time().hour());
    st.wMinute = uint16_t(t.time().minute());
    st.wSecond = uint16_t(t.time().second());
    return uint32_t(SystemTimeToSeconds(st, nullptr));
}

QDateTime CalendarOfRecorderSeconds(uint32_t seconds)
{
    SYSTEMTIME st{};
    SecondsToSystemTime(int32_t(seconds), &st);
    return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
}
