/*
 * Checks how begin and end bits in time-stamped records become listed events. PairEvents takes the
 * records from the start of a range on, the end of the range, the name table and either one
 * selected name or a flag for all. Later begins are listed first. The helpers build the table and
 * reduce the results to begin, end and type so that whole lists can be compared.
 */
#include "recorder/event_pairing.h"
#include "tests/support/recorder_logs_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::EventBegin;
using testsupport::EventEnd;

namespace {

constexpr uint32_t kT0 = 1700000000;

// Each name fills a 32-byte entry of a zeroed table, so shorter names end in zeros. The copy
// checks nothing: names may have at most 32 bytes and must not outnumber the entries.
EventNameTable Names(const std::vector<std::string>& names)
{
    EventNameTable table{};
    for (size_t k = 0; k < names.size(); ++k) std::memcpy(table.data() + k * 32, names[k].data(), names[k].size());
    return table;
}

struct Row {
    uint32_t begin, end;
    int type;
    bool operator==(const Row&) const = default;
};

// Drops the records before the start, as a read from that time on would, but keeps those after the
// end, because an event begun in the range may end later. An empty selected name asks for all
// events.
std::vector<Row> Pair(std::vector<EventRecord> records, uint32_t start, uint32_t end,
                      const std::string& selected = "", const std::vector<std::string>& names = {"Door", "Brake", "Door"})
{
    std::vector<EventRecord> since;
    for (const EventRecord& r : records)
        if (r.time >= start) since.push_back(r);
    std::vector<Row> out;
    for (const ListedEvent& e : PairEvents(since, end, Names(names), selected, selected.empty()))
        out.push_back({e.begin, e.end, e.type});
    return out;
}

TEST(EventPairing, BeginsPairWithTheirEnds)
{
    struct Case {
        const char* name;
        std::vector<EventRecord> records;
        uint32_t start, end;
        std::vector<Row> rows;
    };
    // A begin looks for the next record of its type. An end bit there closes it, even beside a new
    // begin; a new begin without one leaves it 60 s, as when nothing follows. So the begin at kT0
    // in "begun again" does not take the end at +20. Near the top of the clock, UINT32_MAX - 30 +
    // 60 would wrap to 29. The range limits begins only: an end at +500 still counts with the
    // range closing at +100, and the begin at +5 outside a range of one second is not listed.
    const Case cases[] = {
        {"no end: 60 s", {{kT0, EventBegin(1), 0}}, kT0, kT0 + 100, {{kT0, kT0 + 60, 1}}},
        {"no end near the top of the clock: the last second, never a wrap",
         {{UINT32_MAX - 30, EventBegin(1), 0}, {UINT32_MAX - 60, EventBegin(2), 0}},
         UINT32_MAX - 100, UINT32_MAX,
         {{UINT32_MAX - 30, UINT32_MAX, 1}, {UINT32_MAX - 60, UINT32_MAX, 2}}},
        {"begun again before the end",
         {{kT0, EventBegin(1), 0}, {kT0 + 10, EventBegin(1), 0}, {kT0 + 20, EventEnd(1), 0}},
         kT0, kT0 + 100,
         {{kT0 + 10, kT0 + 20, 1}, {kT0, kT0 + 60, 1}}},
        {"both bits end it",
         {{kT0, EventBegin(1), 0}, {kT0 + 5, EventBegin(1) | EventEnd(1), 0}},
         kT0, kT0,
         {{kT0, kT0 + 5, 1}}},
        {"end after the range",
         {{kT0, EventBegin(2), 0}, {kT0 + 500, EventEnd(2), 0}},
         kT0, kT0 + 100,
         {{kT0, kT0 + 500, 2}}},
        {"two types in one record, later begins first",
         {{kT0, EventBegin(1) | EventBegin(2), 0}, {kT0 + 30, EventBegin(3), 0}, {kT0 + 40, EventEnd(2) | EventEnd(1), 0}},
         kT0, kT0 + 100,
         {{kT0 + 30, kT0 + 90, 3}, {kT0, kT0 + 40, 1}, {kT0, kT0 + 40, 2}}},
        {"bits 0 and 1 carry nothing",
         {{kT0, (1u << 0) | (1u << 1), 0}},
         kT0, kT0 + 100,
         {}},
        {"records before the start are not read",
         {{kT0 - 10, EventBegin(1), 0}, {kT0 + 10, EventEnd(1), 0}},
         kT0, kT0 + 100,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pair(c.records, c.start, c.end), c.rows);
    }
}

TEST(EventPairing, SelectedNameTakesEveryTypeOfThatName)
{
    const std::vector<EventRecord> records = {{kT0, EventBegin(1), 0}, {kT0 + 1, EventBegin(2), 0}, {kT0 + 2, EventBegin(3), 0}};
    // Types 1 and 3 share the name "Door", so both are listed, the later first. The comparison
    // heeds case, so "door" finds nothing.
    EXPECT_EQ(Pair(records, kT0, kT0 + 10, "Door"), (std::vector<Row>{{kT0 + 2, kT0 + 62, 3}, {kT0, kT0 + 60, 1}}));
    EXPECT_EQ(Pair(records, kT0, kT0 + 10, "Brake"), (std::vector<Row>{{kT0 + 1, kT0 + 61, 2}}));
    EXPECT_TRUE(Pair(records, kT0, kT0 + 10, "door").empty());
}

TEST(EventPairing, RecordsOfOneSecondKeepTheirFileOrder)
{
    // Records sharing a second keep their file order, so the end search that starts right after the
    // begin's place never skips or repeats a record.
    std::vector<EventRecord> records = {{kT0 + 50, EventEnd(1), 1}, {kT0, EventBegin(1), 2}, {kT0, EventEnd(1), 3},
                                        {kT0, EventBegin(1), 4}};
    // The input is out of time order; sorted it runs 2, 3, 4, 1. Were records 3 and 4 swapped, the
    // begin in record 4 would end at kT0 and the one in record 2 would get 60 s.
    const auto rows = PairEvents(records, kT0 + 10, Names({"Door"}), "", true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].end, kT0 + 50);  // the begin in record 4 ends at the later end record
    EXPECT_EQ(rows[1].end, kT0);       // the begin in record 2 ends in record 3 of the same second
}

}  // namespace
