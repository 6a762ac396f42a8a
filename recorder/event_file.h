// The recorder's event files event00.bin / event01.bin: a 32-byte header with a byte-sum checksum, a
// table of 16 event names of 32 bytes each, then 10-byte records whose flag bits mark the begin
// (bit 2k) and the end (bit 2k+1) of event type k = 1..15 at the record's time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t kEventHeaderSize = 32;
constexpr size_t kEventNameSize = 32;
constexpr int kEventNameCount = 16;
constexpr size_t kEventNameTableSize = kEventNameSize * kEventNameCount;  // 512
constexpr size_t kEventRecordsAt = kEventHeaderSize + kEventNameTableSize;  // 544
constexpr size_t kEventRecordSize = 10;
constexpr int kEventTypeCount = 15;  // types 1..15 carry begin and end bits

struct EventRecord {
    uint32_t time = 0;   // recorder wall-clock seconds
    uint32_t flags = 0;  // bit 2k: type k begins; bit 2k+1: type k ends
    uint16_t value = 0;
};

using EventNameTable = std::array<uint8_t, kEventNameTableSize>;

struct EventReadResult {
    uint32_t header_word = 0;
    std::vector<EventRecord> records;  // the kept records, in file order
};

// 1 when the byte sum of header bytes 0..27 equals the checksum at 28, 0 when not, -1 for null.
int verify_event_header(const uint8_t* header);

// The name of type k (1..16) from a name table: its bytes up to the first NUL within its 32 bytes.
std::string EventName(const EventNameTable& names, int type);

// Reads the name table without any test; false (the table unchanged) when the file cannot be opened.
bool read_event_names(const char* path, EventNameTable& names);

// Verifies the header, reads the name table into `names` and keeps the records with from <= time <= to
// (unsigned); nothing on failure.
std::optional<EventReadResult> read_events_in_range(const char* path, EventNameTable& names, uint32_t from,
                                                    uint32_t to);
// The same, keeping the records with time >= from; `names` may be null.
std::optional<EventReadResult> read_events_since(const char* path, uint32_t from, EventNameTable* names = nullptr);

// The event file of the first root (in order, none skipped) that holds both event00.bin and
// event01.bin: the path of event01.bin, or empty.
std::string FindEventFile(const std::vector<std::string>& roots);
