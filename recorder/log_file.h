// The recorder's operation and alarm log, log.bin: a plain run of 37-byte records with no header.
// Loading keeps the newest 512 records of each of two kinds (alarms, everything else) in one
// process-wide store; a search filters them by main type and time, newest first. The texts of the
// types and parameter keys come in four languages (log_texts.h).
#pragma once

struct WorkProgress;

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr size_t kLogRecordSize = 37;
constexpr size_t kLogTextSize = 32;
constexpr uint16_t kLogRingSize = 512;
constexpr uint8_t kLogEmptyType = 0xFF;

// One record of log.bin: type (high nibble main type, low nibble sub type; 0xFF an empty slot),
// time (recorder wall-clock seconds), text (parameter key, NUL-terminated within its 32 bytes).
struct LogRecord {
    uint8_t type = kLogEmptyType;
    uint32_t time = 0;
    char text[kLogTextSize] = {};
};

// The record at `bytes` (37 bytes, little-endian).
LogRecord ParseLogRecord(const uint8_t* bytes);

struct LogStore {
    uint16_t index_normal = 0;   // next write slot of the normal ring
    uint16_t saved_normal = 0;   // index_normal at the end of loading
    uint16_t length_normal = 0;  // records in the normal ring
    uint16_t index_alarm = 0;
    uint16_t saved_alarm = 0;
    uint16_t length_alarm = 0;
    std::array<LogRecord, kLogRingSize> normal;  // main types 1..15
    std::array<LogRecord, kLogRingSize> alarm;   // main type 0
};

// The store of the last load; null before the first load and after free_logs.
extern std::unique_ptr<LogStore> logs;

// mode 0: type and time must match; 1: type only; any other value: time only.
// type: the main type in its high nibble; 0x40 matches every record. Times are inclusive.
struct LogFilter {
    uint8_t mode = 0;
    uint8_t type = 0x40;
    uint32_t start_time = 0;
    uint32_t end_time = 0;
};

struct LogSearchResult {
    uint16_t count = 0;
    std::vector<LogRecord> records;  // `count` records
};

// Replaces the store by a fresh, cleared one and loads `path` into it; 0, or -1 when the file could
// not be read (the store then stays, empty). `progress`, when given, counts the bytes read against the
// file's size and is asked between two chunks whether to stop (-1 then).
int load_log_file(const char* path, WorkProgress* progress = nullptr);
void clear_logs();
// Appends every record of the file, then puts a ring that is out of order in time order.
int read_log_file(const char* path, WorkProgress* progress = nullptr);
// Stores one record (its last text byte forced to 0); -1 without a store or for an empty record.
int insert_log_item(LogRecord* record);
uint16_t search_logs(const LogFilter* filter, LogSearchResult* result);
uint16_t search_log_ring(const LogFilter* filter, LogSearchResult* result, const LogRecord* ring, uint16_t length);
// Stable sorts by time, compared unsigned; -1 for a null array or fewer than two records.
int sort_log_items_desc(LogRecord* items, uint16_t count);
int sort_log_items_asc(LogRecord* items, uint16_t count);
void free_logs();

// The first root (in order, none skipped) whose folder holds log.bin; empty when none does.
std::string FindLogFile(const std::vector<std::string>& roots);
