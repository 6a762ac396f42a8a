#include "recorder/event_pairing.h"

#include <algorithm>
#include <cstdint>

std::vector<ListedEvent> PairEvents(std::vector<EventRecord> since, uint32_t end, const EventNameTable& names,
                                    const std::string& selectedName, bool allTypes)
{
    // One stable sort by time, so the range is always exactly the front of the since records.
    std::stable_sort(since.begin(), since.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time < b.time; });
    const size_t rangeSize = size_t(
        std::upper_bound(since.begin(), since.end(), end, [](uint32_t t, const EventRecord& r) { return t < r.time; }) -
        since.begin());

    std::vector<ListedEvent> rows;
    for (size_t i = rangeSize; i-- > 0;) {
        const EventRecord& begin = since[i];
        for (int k = 1; k <= kEventTypeCount; ++k) {
            const uint32_t beginBit = 1u << (2 * k), endBit = 1u << (2 * k + 1);
            if (!(begin.flags & beginBit)) continue;
            const std::string name = EventName(names, k);
            if (!allTypes && name != selectedName) continue;

            // The end bit is looked at first: a record carrying both ends the event.
            // Near the top of the clock the default end stops at the last second instead of wrapping.
            uint32_t endTime = begin.time > UINT32_MAX - kEventDefaultSeconds ? UINT32_MAX
                                                                              : begin.time + kEventDefaultSeconds;
            for (size_t j = i + 1; j < since.size(); ++j) {
                if (since[j].flags & endBit) {
                    endTime = since[j].time;
                    break;
                }
                if (since[j].flags & beginBit) break;  // begun again before it ended
            }
            rows.push_back({begin.time, endTime, k, name});
        }
    }
    return rows;
}
