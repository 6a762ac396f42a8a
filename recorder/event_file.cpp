#include "recorder/event_file.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kChecksumAt = 28;
constexpr size_t kHeaderWordAt = 8;
constexpr size_t kRecordCountAt = 12;

int OpenForReading(const char* path)
{
    const int fd = fdio::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);  // the medium's own file, never a link
    if (fd < 0) diagnostics::PrintError("fopen");
    return fd;
}

template <typename Keep>
std::optional<EventReadResult> ReadEvents(const char* path, EventNameTable* names, Keep keep)
{
    const int fd = OpenForReading(path);
    if (fd < 0) return std::nullopt;
    fdio::UniqueFd closer(fd);

    // A file shorter than the header reads as a header of zeros past its end.
    uint8_t header[kEventHeaderSize] = {};
    fdio::ReadUpTo(fd, header, sizeof header, 0);
    if (verify_event_header(header) != 1) {
        diagnostics::Print("invalid verify\n");
        return std::nullopt;
    }
    EventReadResult result;
    result.header_word = le::u32(header + kHeaderWordAt);
    const uint32_t count = le::u32(header + kRecordCountAt);
    if (names) fdio::ReadUpTo(fd, names->data(), names->size(), kEventHeaderSize);

    // The count is the file's word: no memory is taken for records the file does not hold. A count whose
    // records need more bytes than the whole file (0xFFFFFFFF would ask for 40 GiB) is refused as the
    // allocation; one that runs a little past the end is a file cut inside a record.
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    const uint64_t size = uint64_t(st.st_size);
    const uint64_t needed = uint64_t(count) * kEventRecordSize;
    if (needed > size) {
        diagnostics::Print("malloc for event file\n");
        return std::nullopt;
    }
    if (count > 0 && (size < kEventRecordsAt || size - kEventRecordsAt < needed)) {
        diagnostics::Print("fail to read event file\n");
        return std::nullopt;
    }
    // Read in chunks: a sparse file may hold any number of records at little cost on the medium, and
    // only the kept ones take memory. When even they cannot be had, the read fails as the allocation would.
    constexpr uint32_t kChunkRecords = 4096;
    try {
        std::vector<uint8_t> chunk(size_t(std::min(count, kChunkRecords)) * kEventRecordSize);
        for (uint32_t i = 0; i < count;) {
            const uint32_t n = std::min(count - i, kChunkRecords);
            if (!fdio::ReadAt(fd, chunk.data(), size_t(n) * kEventRecordSize,
                              kEventRecordsAt + uint64_t(i) * kEventRecordSize)) {
                diagnostics::Print("fail to read event file\n");
                return std::nullopt;
            }
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t* p = chunk.data() + size_t(k) * kEventRecordSize;
                EventRecord r{le::u32(p), le::u32(p + 4), le::u16(p + 8)};
                if (keep(r.time)) result.records.push_back(r);
            }
            i += n;
        }
    } catch (const std::bad_alloc&) {
        diagnostics::Print("malloc for event file\n");
        return std::nullopt;
    }
    return result;
}

}  // namespace

int verify_event_header(const uint8_t* header)
{
    if (!header) return -1;
    uint32_t sum = 0;
    for (size_t i = 0; i < kChecksumAt; ++i) sum += header[i];
    return sum == le::u32(header + kChecksumAt) ? 1 : 0;
}

std::string EventName(const EventNameTable& names, int type)
{
    if (type < 1 || type > kEventNameCount) return {};
    const char* entry = reinterpret_cast<const char*>(names.data()) + size_t(type - 1) * kEventNameSize;
    return std::string(entry, strnlen(entry, kEventNameSize));
}

bool read_event_names(const char* path, EventNameTable& names)
{
    const int fd = OpenForReading(path);
    if (fd < 0) return false;
    fdio::UniqueFd closer(fd);
    fdio::ReadUpTo(fd, names.data(), names.size(), kEventHeaderSize);
    return true;
}

std::optional<EventReadResult> read_events_in_range(const char* path, EventNameTable& names, uint32_t from, uint32_t to)
{
    return ReadEvents(path, &names, [from, to](uint32_t t) { return from <= t && t <= to; });
}

std::optional<EventReadResult> read_events_since(const char* path, uint32_t from, EventNameTable* names)
{
    return ReadEvents(path, names, [from](uint32_t t) { return t >= from; });
}

std::string FindEventFile(const std::vector<std::string>& roots)
{
    for (const std::string& root : roots) {
        if (paths::FindNoCase(root, "event00.bin").empty()) continue;
        std::string second = paths::FindNoCase(root, "event01.bin");
        if (!second.empty()) return second;
    }
    return {};
}
