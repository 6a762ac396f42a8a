#include "recorder/event_pairing.h"

#include <algorithm>
#include <cstdint>

std::vector<EventRecord> g_vEventRange;
std::vector<EventRecord> g_vEventSince;
std::vector<EventRecord> g_vEventBegin;
std::vector<EventRecord> g_vEventEnd;

void ClearEventVectors()
{
    g_vEventRange.clear();
    g_vEventSince.clear();
    g_vEventBegin.clear();
    g_vEventEnd.clear();
}

void SetEventVectors(std::vector<EventRecord> since, uint32_t end)
{
    std::stable_sort(since.begin(), since.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time < b.time; });
    const auto rangeEnd =
        std::upper_bound(since.begin(), since.end(), end, [](uint32_t t, const EventRecord& r) { return t < r.time; });
    g_vEventRange.assign(since.begin(), rangeEnd);
    g_vEventSince = std::move(since);
}

std::vector<ListedEvent> PairEvents(const EventNameTable& names, const std::string& selectedName, bool allTypes)
{
    g_vEventBegin.clear();
    g_vEventEnd.clear();
    std::vector<ListedEvent> rows;
    for (size_t i = g_vEventRange.size(); i-- > 0;) {
        const EventRecord& begin = g_vEventRange[i];
        for (int k = 1; k <= kEventTypeCount; ++k) {
            const uint32_t beginBit = 1u << (2 * k), endBit = 1u << (2 * k + 1);
            if (!(begin.flags & beginBit)) continue;
            const std::string name = EventName(names, k);
            if (!allTypes && name != selectedName) continue;

            // The end bit is looked at first: a record carrying both ends the event.
            // Near the top of the clock the default end stops at the last second instead of wrapping.
            const uint32_t defaultEnd = begin.time > UINT32_MAX - kEventDefaultSeconds ? UINT32_MAX
                                                                                       : begin.time + kEventDefaultSeconds;
            EventRecord end{defaultEnd, 0, 0};
            for (size_t j = i + 1; j < g_vEventSince.size(); ++j) {
                if (g_vEventSince[j].flags & endBit) {
                    end = g_vEventSince[j];
                    break;
                }
                if (g_vEventSince[j].flags & beginBit) break;  // begun again before it ended
            }
            rows.push_back({begin.time, end.time, k, name});
            g_vEventBegin.push_back(begin);
            g_vEventEnd.push_back(end);
        }
    }
    return rows;
}
