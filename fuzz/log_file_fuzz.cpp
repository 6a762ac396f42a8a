// The recorder's log, log.bin: loading keeps the newest 512 records of each kind (alarms, the rest) of
// the whole records in the file, and a search gives exactly the kept records its filter takes, newest
// first. The first 10 input bytes are the filter (mode, type, start, end); the rest is the file.
#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"
#include "recorder/log_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

using fuzzsupport::Check;

namespace {

auto Key(const LogRecord& r) { return std::make_tuple(r.time, r.type, std::string_view(r.text, kLogTextSize)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10) return 0;
    LogFilter filter;
    filter.mode = data[0];
    filter.type = data[1];
    filter.start_time = le::u32(data + 2);
    filter.end_time = le::u32(data + 6);
    const uint8_t* file = data + 10;
    const size_t fileSize = size - 10;
    const std::string path = fuzzsupport::WriteScratchFile("log.bin", file, fileSize);

    // The model: the whole records in file order, the newest 512 of each kind.
    std::vector<LogRecord> alarm, normal;
    for (size_t at = 0; at + kLogRecordSize <= fileSize; at += kLogRecordSize) {
        LogRecord r = ParseLogRecord(file + at);
        if (r.type == kLogEmptyType) continue;
        r.text[kLogTextSize - 1] = 0;
        (r.type < 0x10 ? alarm : normal).push_back(r);
    }
    std::vector<LogRecord> kept;
    for (auto* kind : {&alarm, &normal}) {
        const size_t first = kind->size() > kLogRingSize ? kind->size() - kLogRingSize : 0;
        kept.insert(kept.end(), kind->begin() + long(first), kind->end());
    }
    std::vector<LogRecord> want;
    for (const LogRecord& r : kept) {
        const bool typeMatches = (r.type >> 4) == (filter.type >> 4) || (filter.type >> 4) == 4;
        const bool timeMatches = filter.start_time <= r.time && r.time <= filter.end_time;
        if (filter.mode == 0 ? typeMatches && timeMatches : filter.mode == 1 ? typeMatches : timeMatches) want.push_back(r);
    }

    Check(load_log_file(path.c_str()) == 0, "a file that exists loads");
    LogSearchResult result;
    const uint16_t n = search_logs(&filter, &result);
    Check(n == result.count && result.records.size() == n, "the count is the records given");
    for (size_t i = 1; i < result.records.size(); ++i)
        Check(result.records[i - 1].time >= result.records[i].time, "newest first");
    std::vector<LogRecord> got = result.records;
    auto less = [](const LogRecord& a, const LogRecord& b) { return Key(a) < Key(b); };
    std::sort(got.begin(), got.end(), less);
    std::sort(want.begin(), want.end(), less);
    Check(got.size() == want.size(), "exactly the kept records the filter takes");
    for (size_t i = 0; i < got.size(); ++i) Check(Key(got[i]) == Key(want[i]), "the records as stored");
    free_logs();
    return 0;
}
