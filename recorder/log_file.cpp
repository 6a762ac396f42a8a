/*
 * Loads a file of fixed-size log records into two rings in memory, alarm and normal, and answers
 * filtered searches over them. Reading parses each record, inserts it in file order and, after the
 * last chunk, puts each ring in ascending time order. A search collects matches from both rings
 * and sorts them newest first. Everything works on the one global store, which load_log_file()
 * creates and free_logs() drops; without it, reading, inserting and searching return early. No
 * lock guards the store here.
 */
#include "recorder/log_file.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/work_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

std::unique_ptr<LogStore> logs;

LogRecord ParseLogRecord(const uint8_t* bytes)
{
    // Layout: the type in byte 0, the time as little-endian in bytes 1 to 4, the text from byte 5.
    // The caller must provide 5 + kLogTextSize bytes. The text may lack a final zero at this
    // point; insert_log_item() sets it.
    LogRecord r;
    r.type = le::u8(bytes);
    r.time = le::u32(bytes + 1);
    std::memcpy(r.text, bytes + 5, kLogTextSize);
    return r;
}

// The store stays in place when reading fails, so later searches run on whatever was inserted
// until then.
int load_log_file(const char* path, WorkProgress* progress)
{
    // A second load replaces the store of the first one.
    logs = std::make_unique<LogStore>();
    clear_logs();
    const int rc = read_log_file(path, progress);
    if (rc != 0) diagnostics::Print("read log error\n");
    return rc;
}

void clear_logs()
{
    // Empties the store but keeps it allocated, unlike free_logs().
    if (!logs) return;
    *logs = LogStore{};
}

namespace {

// At the first slot older than the one before it, the whole ring is put in time order.
void OrderRing(LogRecord* ring, uint16_t length)
{
    // Starting from 0, the first slot can never trigger the sort. Times 50, 60, 10, 20 trigger it
    // at the third slot, as happens when a full ring has wrapped. Equal times do not trigger it,
    // and a ring already in order costs just one pass.
    uint32_t previous = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (ring[i].time < previous) {
            sort_log_items_asc(ring, length);
            return;
        }
        previous = ring[i].time;
    }
}

}  // namespace

int read_log_file(const char* path, WorkProgress* progress)
{
    // Records are added to what the rings already hold; load_log_file() provides an empty store
    // first.
    if (!logs || !path) return -1;
    diagnostics::Print("the file name is %s\n", path);
    // The log is only read: a medium mounted read-only must load too.
    const int fd = fdio::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);  // the medium's own file, never a link
    if (fd < 0) {
        diagnostics::PrintError("fopen");
        return -1;
    }
    // Whole records only; a trailing piece shorter than a record is ignored. The chunk is no larger
    // than the file (a log holds a few hundred records), and at most 4096 records.
    constexpr size_t kChunkRecords = 4096;
    struct stat st;
    const uint64_t fileSize = ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    // A size of 0, also used when fstat fails, still gives a chunk of one record. A file of 10000
    // records is read as 4096, 4096 and 1808.
    const size_t chunkRecords = size_t(std::clamp<uint64_t>(fileSize / kLogRecordSize, 1, kChunkRecords));
    std::vector<uint8_t> chunk(kLogRecordSize * chunkRecords);
    uint64_t offset = 0;
    // The file's size is the medium's word, and a sparse file may claim any: each chunk is a point where a
    // cancel is seen.
    if (progress) progress->AddTotal(int64_t(fileSize));
    for (;;) {
        if (progress && progress->Cancelled()) {
            ::close(fd);
            // A cancelled read leaves here before the rings are ordered, with the records so far
            // still in them.
            return -1;
        }
        const size_t got = fdio::ReadUpTo(fd, chunk.data(), chunk.size(), offset);
        if (progress) progress->Add(int64_t(got));
        // The chunk is a whole number of records long, so no record is split between two reads;
        // only the last read can leave a partial one.
        const size_t whole = got / kLogRecordSize;
        for (size_t i = 0; i < whole; ++i) {
            LogRecord r = ParseLogRecord(chunk.data() + i * kLogRecordSize);
            insert_log_item(&r);
        }
        // A file that exactly fills its last chunk takes one more read, which returns 0 bytes and
        // ends the loop.
        if (got < chunk.size()) break;
        offset += got;
    }
    ::close(fd);
    diagnostics::Print("read_log_file index_alarm=%d saved_alarm=%d length_alarm=%d\n", logs->index_alarm,
                logs->saved_alarm, logs->length_alarm);
    diagnostics::Print("read_log_file index_normal=%d saved_normal=%d length_normal=%d\n", logs->index_normal,
                logs->saved_normal, logs->length_normal);
    OrderRing(logs->normal.data(), logs->length_normal);
    OrderRing(logs->alarm.data(), logs->length_alarm);
    logs->saved_alarm = logs->index_alarm;
    logs->saved_normal = logs->index_normal;
    return 0;
}

int insert_log_item(LogRecord* record)
{
    if (!logs) {
        diagnostics::Print("logs is nul\n");
        return -1;
    }
    if (!record || record->type == kLogEmptyType) return -1;
    // Ends the text in the caller's record too, so even a text that fills its field can be read as
    // a string.
    record->text[kLogTextSize - 1] = 0;
    // Types 0x00 to 0x0F go to the alarm ring, apart from the empty type refused above; 0x12, for
    // example, goes to the normal ring.
    const bool alarm = record->type < 0x10;
    std::array<LogRecord, kLogRingSize>& ring = alarm ? logs->alarm : logs->normal;
    uint16_t& index = alarm ? logs->index_alarm : logs->index_normal;
    uint16_t& length = alarm ? logs->length_alarm : logs->length_normal;
    ring[index] = *record;
    if (length < kLogRingSize) ++length;
    // The index wraps to 0 and stays below kLogRingSize. Once the length has reached that size,
    // each insert overwrites an earlier record.
    if (++index == kLogRingSize) index = 0;
    return 0;
}

uint16_t search_log_ring(const LogFilter* filter, LogSearchResult* result, const LogRecord* ring, uint16_t length)
{
    if (length > kLogRingSize) {
        diagnostics::Print("warning:log num err:%d\n", length);
        length = kLogRingSize;
    }
    // Only the high four bits of the type are compared: a filter type of 0x25 takes 0x20 to 0x2F.
    // A high half of 4 takes every type.
    const uint8_t wantedMain = filter->type >> 4;
    for (uint16_t i = 0; i < length; ++i) {
        const LogRecord& r = ring[i];
        if (r.type == kLogEmptyType) continue;
        const bool typeMatches = (r.type >> 4) == wantedMain || wantedMain == 4;
        const bool timeMatches = filter->start_time <= r.time && r.time <= filter->end_time;
        // Mode 0 needs both type and time, mode 1 looks at the type alone, and any other value at
        // the time alone. Both time bounds are inclusive.
        const bool take = filter->mode == 0 ? typeMatches && timeMatches : filter->mode == 1 ? typeMatches : timeMatches;
        if (!take) continue;
        // Matches are appended and the count runs on, which lets search_logs() gather both rings
        // in one result; clearing it is the caller's task.
        result->records.push_back(r);
        ++result->count;
    }
    return result->count;
}

uint16_t search_logs(const LogFilter* filter, LogSearchResult* result)
{
    if (!logs) {
        diagnostics::Print("logs is null\n");
        return 0;
    }
    result->count = 0;
    result->records.clear();
    result->records.reserve(size_t(logs->length_alarm) + logs->length_normal);
    // Alarm records go in first and the sort is stable, so at equal times they come before normal
    // ones.
    search_log_ring(filter, result, logs->alarm.data(), logs->length_alarm);
    search_log_ring(filter, result, logs->normal.data(), logs->length_normal);
    if (result->count >= 2) {
        diagnostics::Print("before resort!\n");
        sort_log_items_desc(result->records.data(), result->count);
    }
    return result->count;
}

int sort_log_items_desc(LogRecord* items, uint16_t count)
{
    // With fewer than two items -1 means there was nothing to sort; the callers here pass two or
    // more.
    if (!items || count < 2) return -1;
    std::stable_sort(items, items + count, [](const LogRecord& a, const LogRecord& b) { return a.time > b.time; });
    return 0;
}

int sort_log_items_asc(LogRecord* items, uint16_t count)
{
    if (!items || count < 2) return -1;
    std::stable_sort(items, items + count, [](const LogRecord& a, const LogRecord& b) { return a.time < b.time; });
    return 0;
}

void free_logs() { logs.reset(); }

std::string FindLogFile(const std::vector<std::string>& roots)
{
    for (const std::string& root : roots) {
        std::string found = paths::FindNoCase(root, "log.bin");
        // The roots are tried in order and the first hit wins. A match that is not a file is
        // passed over, and an empty string means that no root had one.
        if (!found.empty() && paths::FileExists(found)) return found;
    }
    return {};
}
