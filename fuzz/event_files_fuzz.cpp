// The event files: a read succeeds exactly when the header's checksum is right and the file holds every
// record the header counts; it then gives the name table as the file holds it and exactly the records
// inside the range, in file order. The first 8 input bytes are the range; the rest is the file.
#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"
#include "recorder/event_file.h"

#include <algorithm>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    const uint32_t from = le::u32(data), to = le::u32(data + 4);
    const uint8_t* file = data + 8;
    const size_t fileSize = size - 8;
    const std::string path = fuzzsupport::WriteScratchFile("event01.bin", file, fileSize);

    // The model, straight from the bytes.
    uint8_t header[kEventHeaderSize] = {};
    std::copy(file, file + std::min(fileSize, kEventHeaderSize), header);
    uint32_t sum = 0;
    for (size_t i = 0; i < 28; ++i) sum += header[i];
    const uint32_t count = le::u32(header + 12);
    const bool complete = count == 0 || (fileSize >= kEventRecordsAt &&
                                         uint64_t(fileSize - kEventRecordsAt) >= uint64_t(count) * kEventRecordSize);
    const bool readable = sum == le::u32(header + 28) && complete;

    EventNameTable names{};
    const std::optional<EventReadResult> r = read_events_in_range(path.c_str(), names, from, to);
    Check(r.has_value() == readable, "a read succeeds exactly for a right checksum and every record present");
    if (!r) return 0;
    Check(r->header_word == le::u32(header + 8), "the header word as stored");
    for (size_t i = 0; i < names.size(); ++i) {
        const uint8_t want = kEventHeaderSize + i < fileSize ? file[kEventHeaderSize + i] : 0;
        Check(names[i] == want, "the name table as the file holds it");
    }
    size_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = file + kEventRecordsAt + size_t(i) * kEventRecordSize;
        const uint32_t time = le::u32(p);
        if (time < from || time > to) continue;
        Check(kept < r->records.size(), "every record in the range is kept");
        const EventRecord& e = r->records[kept++];
        Check(e.time == time && e.flags == le::u32(p + 4) && e.value == le::u16(p + 8), "records in file order");
    }
    Check(kept == r->records.size(), "only the records in the range are kept");

    const std::optional<EventReadResult> since = read_events_since(path.c_str(), from);
    Check(since.has_value(), "the same file reads again");
    return 0;
}
