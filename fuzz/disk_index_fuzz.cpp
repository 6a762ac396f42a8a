// The disk index on a medium folder: opening the pair (with the repair of a damaged first copy), the
// search and the lock toggle. The first input byte says how the copies are made from the rest:
//   bit 0   the rest is one copy written twice, else its two halves are the two copies
//   bit 1   each copy is given a small N (from its header) and exactly the length N says
//   bit 2   each copy's header checksum is made right
//   bits 3-4 the lock filter of the search
// Properties: a search changes the second copy only into a copy of the first; a toggle that says 1
// changed exactly one bit of the first copy and at most that bit of the second; toggling again puts the
// bit back.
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

// Makes `copy` from the bytes as `how` says; its memory is kept from one input to the next.
void Shape(const uint8_t* bytes, size_t size, uint8_t how, std::vector<uint8_t>& copy)
{
    copy.assign(bytes, bytes + size);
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
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return d;
    // Eight bytes at a time: index files are 100 KB and more, and most of them is alike.
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y) continue;
        if (d.bits == 0) {
            const size_t byte = size_t(__builtin_ctzll(x ^ y)) / 8;
            d.at = i + byte;
            d.changed = uint8_t((x ^ y) >> (8 * byte));
        }
        d.bits += __builtin_popcountll(x ^ y);
    }
    for (; i < a.size(); ++i) {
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
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const size_t half = (how & 1) ? restSize : restSize / 2;
    // The copies and the files as read back, kept between inputs.
    static std::vector<uint8_t> first, second, firstBefore, secondBefore, firstAfter, secondAfter;
    Shape(rest, half, how, first);
    if (how & 1) second = first;
    else Shape(rest + half, restSize - half, how, second);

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
    // A spoiled second copy is made a copy of the sound first one; a search writes nothing else there.
    fuzzsupport::ReadWholeFileInto(secondPath, secondBefore);
    Check(secondBefore == second || secondBefore == first, "a search changes the second copy only into the first");
    if (found <= 0) return 0;

    // The first copy as the search left it (a repair may have replaced it).
    fuzzsupport::ReadWholeFileInto(firstPath, firstBefore);
    const record_search_row row = rows[size_t(data[size - 1]) % size_t(found)];
    record_search_query toggleQuery = query;
    toggleQuery.lock_filter = 2;
    if (ToggleRecordLockOnDisks(roots, 1, toggleQuery, row, kSearchCapacity) != 1) {
        Check(fuzzsupport::FileHolds(firstPath, firstBefore), "a toggle that says 0 writes nothing");
        return 0;
    }
    fuzzsupport::ReadWholeFileInto(firstPath, firstAfter);
    fuzzsupport::ReadWholeFileInto(secondPath, secondAfter);
    const Difference inFirst = Compare(firstBefore, firstAfter);
    Check(inFirst.bits == 1 && inFirst.changed == 0x80, "a toggle that says 1 changed exactly the lock bit");
    const Difference inSecond = Compare(secondBefore, secondAfter);
    Check(inSecond.bits == 0 || (inSecond.bits == 1 && inSecond.at == inFirst.at && inSecond.changed == 0x80),
          "the second copy changes at most in the toggled bit");
    Check(ToggleRecordLockOnDisks(roots, 1, toggleQuery, row, kSearchCapacity) == 1 &&
              fuzzsupport::FileHolds(firstPath, firstBefore),
          "toggling again puts the bit back");
    return 0;
}
