// The disk index on a medium folder: opening the pair (with the repair of a damaged first copy), the
// search and the lock toggle. The first input byte says how the copies are made from the rest:
//   bit 0   the rest is one copy written twice, else its two halves are the two copies
//   bit 1   each copy is given a small N (from its header) and exactly the length N says
//   bit 2   each copy's header checksum is made right
//   bits 3-4 the lock filter of the search
// Properties: a search never changes the second copy; a toggle that says 1 changed exactly one bit of
// the first copy and at most that bit of the second; toggling again puts the bit back.
#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"
#include "recorder/disk_index.h"

#include <cstring>
#include <filesystem>
#include <vector>

using fuzzsupport::Check;

namespace {

constexpr size_t kHeaderSize = 512;
constexpr size_t kNrFilesAt = 16;
constexpr size_t kChecksumAt = 508;

std::vector<uint8_t> Shape(std::vector<uint8_t> copy, uint8_t how)
{
    if (how & 2) {
        copy.resize(std::max(copy.size(), kHeaderSize), 0);
        const uint32_t n = le::u32(copy.data() + kNrFilesAt) % 16 + 1;
        le::put32(copy.data() + kNrFilesAt, n);
        copy.resize(size_t(n) * 8208 + kHeaderSize, 0);
    }
    if ((how & 4) && copy.size() >= kHeaderSize) {
        uint32_t sum = 0;
        for (size_t i = 0; i < kChecksumAt; ++i) sum += copy[i];
        le::put32(copy.data() + kChecksumAt, sum);
    }
    return copy;
}

// Where two files of one size differ: the number of differing bits, and the first differing byte with
// its changed bits.
struct Difference {
    int bits = -1;
    size_t at = 0;
    uint8_t changed = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    Difference d;
    if (a.size() != b.size()) return d;
    d.bits = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t x = a[i] ^ b[i];
        if (x && d.bits == 0) {
            d.at = i;
            d.changed = x;
        }
        d.bits += __builtin_popcount(x);
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t how = data[0];
    const std::vector<uint8_t> rest(data + 1, data + size);
    const size_t half = (how & 1) ? rest.size() : rest.size() / 2;
    const std::vector<uint8_t> first = Shape({rest.begin(), rest.begin() + long(half)}, how);
    const std::vector<uint8_t> second = (how & 1) ? first : Shape({rest.begin() + long(half), rest.end()}, how);

    const std::string root = fuzzsupport::ScratchFolder() + "/medium";
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::create_directory(root, ignored);
    const std::string firstPath = fuzzsupport::WriteScratchFile("medium/INDEX00.bin", first.data(), first.size());
    const std::string secondPath = fuzzsupport::WriteScratchFile("medium/INDEX01.bin", second.data(), second.size());

    record_search_query query;
    std::memset(&query, 0, sizeof query);
    query.channel_mask = 0xFFFF;
    query.type_mask = 0x10;
    query.start_time = 0;
    query.end_time = 0xFFFFFFFF;
    query.lock_filter = uint8_t((how >> 3) & 3);
    static record_search_row rows[kSearchCapacity];
    const std::vector<std::string> roots{root};
    const int found = SearchDiskIndexes(roots, 1, query, rows, kSearchCapacity);
    Check(found >= -1 && found <= kSearchCapacity, "the row count is within the capacity");
    Check(fuzzsupport::ReadWholeFile(secondPath) == second, "a search never changes the second copy");
    if (found <= 0) return 0;

    // The first copy as the search left it (a repair may have replaced it).
    const std::vector<uint8_t> firstBefore = fuzzsupport::ReadWholeFile(firstPath);
    const record_search_row row = rows[size_t(data[size - 1]) % size_t(found)];
    record_search_query toggleQuery = query;
    toggleQuery.lock_filter = 2;
    if (ToggleRecordLockOnDisks(roots, 1, toggleQuery, row, kSearchCapacity) != 1) {
        Check(fuzzsupport::ReadWholeFile(firstPath) == firstBefore, "a toggle that says 0 writes nothing");
        return 0;
    }
    const std::vector<uint8_t> firstAfter = fuzzsupport::ReadWholeFile(firstPath);
    const std::vector<uint8_t> secondAfter = fuzzsupport::ReadWholeFile(secondPath);
    const Difference inFirst = Compare(firstBefore, firstAfter);
    Check(inFirst.bits == 1 && inFirst.changed == 0x80, "a toggle that says 1 changed exactly the lock bit");
    const Difference inSecond = Compare(second, secondAfter);
    Check(inSecond.bits == 0 || (inSecond.bits == 1 && inSecond.at == inFirst.at && inSecond.changed == 0x80),
          "the second copy changes at most in the toggled bit");
    Check(ToggleRecordLockOnDisks(roots, 1, toggleQuery, row, kSearchCapacity) == 1 &&
              fuzzsupport::ReadWholeFile(firstPath) == firstBefore,
          "toggling again puts the bit back");
    return 0;
}
