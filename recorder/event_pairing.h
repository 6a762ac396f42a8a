// Pairs the begin and end moments of the recorder's events into listed events, and holds the four
// event vectors of the last event search: the time play reads the begins and ends of the listed events.
#pragma once

#include "recorder/event_file.h"

#include <cstdint>
#include <string>
#include <vector>

// An event without an end record of its type lasts this long.
constexpr uint32_t kEventDefaultSeconds = 60;

extern std::vector<EventRecord> g_vEventRange;  // records with start <= time <= end, by time
extern std::vector<EventRecord> g_vEventSince;  // records with time >= start, by time
extern std::vector<EventRecord> g_vEventBegin;  // per listed event: the record in which it began
extern std::vector<EventRecord> g_vEventEnd;    // per listed event: its end record (or begin + 60 s)

struct ListedEvent {
    uint32_t begin = 0;
    uint32_t end = 0;
    int type = 0;  // 1..15
    std::string name;
};

// Fills g_vEventSince from the records of the file (time >= start) and g_vEventRange with the part of it
// up to `end`: one stable sort by time, so the range is always exactly the front of the since vector.
void SetEventVectors(std::vector<EventRecord> since, uint32_t end);

// Pairs the begins of g_vEventRange, latest first and type 1..15 within a record, with their ends found
// in g_vEventSince; with a selected name only types of that name. Fills g_vEventBegin and g_vEventEnd
// (entry r for listed event r) and returns the listed events in the same order.
std::vector<ListedEvent> PairEvents(const EventNameTable& names, const std::string& selectedName, bool allTypes);

void ClearEventVectors();
