// Pairs the begin and end moments of the recorder's events into listed events: the time play plays the
// span from each listed event's begin to its end.
#pragma once

#include "recorder/event_file.h"

#include <cstdint>
#include <string>
#include <vector>

// An event without an end record of its type lasts this long.
constexpr uint32_t kEventDefaultSeconds = 60;

struct ListedEvent {
    uint32_t begin = 0;  // time of the record in which it began
    uint32_t end = 0;    // time of its end record (or begin + 60 s)
    int type = 0;        // 1..15
    std::string name;
};

// The events of the records read from the search start on (`since`, in file order) that begin up to
// `end`: latest first, type 1..15 within a record, each paired with its end found among all of `since`;
// with a selected name only types of that name. Records of one second keep their file order.
std::vector<ListedEvent> PairEvents(std::vector<EventRecord> since, uint32_t end, const EventNameTable& names,
                                    const std::string& selectedName, bool allTypes);
