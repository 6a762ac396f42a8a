/*
 * Builds a disk index image in memory from records grouped by block, and writes, reads or damages
 * such images. AddRecord and SetSlot only collect: each block in use is described either by the
 * file ring or by a channel slot, and ringOrder_ and slotBlock_ keep the two apart. Build then
 * lays out header, ring, slots and records through the offset functions and the byte pokes, and
 * sums the header last. The pokes check their offsets and throw when one lies outside the image.
 */
#include "tests/support/index_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

constexpr uint64_t kHeader = 512;
constexpr uint64_t kEntry = 16;
constexpr uint64_t kRecord = 32;
constexpr uint64_t kBlock = 8192;
constexpr int kSlots = 33;

}  // namespace

void PutU8(std::vector<uint8_t>& b, uint64_t at, uint8_t v) { b.at(size_t(at)) = v; }
// Low byte first: 0x1234 is stored as 34 12. PutU32 builds on this, and GetU32 reads the same
// order.
void PutU16(std::vector<uint8_t>& b, uint64_t at, uint16_t v)
{
    PutU8(b, at, uint8_t(v));
    PutU8(b, at + 1, uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint64_t at, uint32_t v)
{
    PutU16(b, at, uint16_t(v));
    PutU16(b, at + 2, uint16_t(v >> 16));
}
uint32_t GetU32(const std::vector<uint8_t>& b, uint64_t at)
{
    size_t i = size_t(at);
    return uint32_t(b.at(i)) | uint32_t(b.at(i + 1)) << 8 | uint32_t(b.at(i + 2)) << 16 | uint32_t(b.at(i + 3)) << 24;
}

void FixIndexChecksum(std::vector<uint8_t>& b)
{
    uint32_t sum = 0;
    // Sums the bytes before the checksum field, so the field does not count itself; later header
    // changes need a new call.
    for (size_t i = 0; i < 508; ++i) sum += b.at(i);
    PutU32(b, kIndexChecksumAt, sum);
}

// For 8 record files this gives 8 * 8208 + 512 = 66176 bytes.
uint64_t IndexBuilder::FileLength(uint32_t n) { return uint64_t(n) * (kEntry + kBlock) + kHeader; }
uint64_t IndexBuilder::FileEntryOffset(uint32_t position) { return kHeader + kEntry * position; }
// Slot 32, the last one, starts at 32 + 384 = 416 and ends at 428, where the variant byte lies.
uint64_t IndexBuilder::SlotOffset(int channel) { return 32 + 12 * uint64_t(channel); }
uint64_t IndexBuilder::RecordOffset(uint32_t n, uint32_t block, uint32_t entry)
{
    // With n = 8, block 2 and entry 3 the offset is 512 + 128 + 16384 + 96 = 17120.
    return kHeader + kEntry * n + kBlock * uint64_t(block) + kRecord * entry;
}

IndexBuilder::IndexBuilder(uint32_t nrFiles, uint8_t variant)
    : nrFiles_(nrFiles), variant_(variant), blocks_(nrFiles), slotBlock_(kSlots, -1)
{
}

void IndexBuilder::AddRecord(const IndexRecord& r)
{
    std::vector<IndexRecord>& block = blocks_.at(r.fileNo);
    bool isSlot = std::find(slotBlock_.begin(), slotBlock_.end(), int64_t(r.fileNo)) != slotBlock_.end();
    // Only the first record of a block adds it, so a block enters the ring once. The ring's age
    // order is the order of these first records.
    if (block.empty() && !isSlot) ringOrder_.push_back(r.fileNo);
    block.push_back(r);
}

void IndexBuilder::SetSlot(int channel, uint32_t block)
{
    slotBlock_.at(size_t(channel)) = block;
    // Takes the block out of the ring if records came before this call; with AddRecord's own
    // check, the two calls work in either order.
    ringOrder_.erase(std::remove(ringOrder_.begin(), ringOrder_.end(), block), ringOrder_.end());
}

std::vector<uint8_t> IndexBuilder::Build() const
{
    std::vector<uint8_t> b(size_t(FileLength(nrFiles_)), 0);
    PutU32(b, 0, 1);
    PutU32(b, 8, 1);
    PutU32(b, kIndexNrFilesAt, nrFiles_);
    PutU32(b, kIndexNrUsedAt, uint32_t(ringOrder_.size()));
    PutU32(b, kIndexFirstUsedAt, firstUsed_);
    PutU8(b, kIndexVariantAt, variant_);

    // Records of every block that has any.
    for (uint32_t blockNo = 0; blockNo < nrFiles_; ++blockNo) {
        const std::vector<IndexRecord>& records = blocks_[blockNo];
        // A block of 8192 bytes has room for 256 records of 32 bytes; further ones are not
        // written.
        for (size_t j = 0; j < records.size() && j < 256; ++j) {
            const IndexRecord& r = records[j];
            uint64_t at = RecordOffset(nrFiles_, blockNo, uint32_t(j));
            // A locked record of type 1 gets 0x81.
            PutU8(b, at + 0, uint8_t((r.locked ? 0x80 : 0) | (r.type & 0x0F)));
            PutU8(b, at + 1, r.attr1);
            PutU8(b, at + 2, r.attr2);
            PutU8(b, at + 3, uint8_t((r.channel & 0x0F) << 4));
            // The name fills bytes 5 to 15 at most, so it cannot run into the start time at 16; a
            // shorter one is followed by zeros.
            for (size_t k = 0; k < r.car.size() && k < 11; ++k) PutU8(b, at + 5 + k, uint8_t(r.car[k]));
            PutU32(b, at + 16, r.startTime);
            PutU32(b, at + 20, r.endTime);
            PutU32(b, at + 24, r.startOffset);
            PutU32(b, at + 28, r.endOffset);
        }
    }

    // The ring: free entries first, then the entries in use from first_used on.
    for (uint32_t pos = 0; pos < nrFiles_; ++pos) {
        PutU8(b, FileEntryOffset(pos) + 4, 0xFF);
        PutU8(b, FileEntryOffset(pos) + 5, 0xFF);
    }
    for (size_t i = 0; i < ringOrder_.size(); ++i) {
        const std::vector<IndexRecord>& records = blocks_[ringOrder_[i]];
        // Wraps at the end of the ring: with 8 files and first used 6, the fourth entry lands at
        // (6 + 3) % 8 = 1. The sum is made in 64 bits so that it cannot overflow before the
        // remainder.
        uint64_t at = FileEntryOffset(uint32_t((uint64_t(firstUsed_) + i) % nrFiles_));
        PutU32(b, at + 0, ringOrder_[i]);
        // A block gets into the ring only together with a record, so front() and back() are valid
        // here.
        PutU8(b, at + 4, records.front().channel);
        PutU8(b, at + 5, 0);
        // Holds the number of the last record, not the count: 3 records give 2, and 256 or more
        // give 255.
        PutU16(b, at + 6, uint16_t(std::min<size_t>(records.size(), 256) - 1));
        PutU32(b, at + 8, records.front().startTime);
        PutU32(b, at + 12, records.back().endTime);
    }

    // Channel slots: 0xFFFF where a channel records into no block.
    for (int c = 0; c < kSlots; ++c) {
        uint64_t at = SlotOffset(c);
        if (slotBlock_[size_t(c)] < 0) {
            PutU16(b, at, 0xFFFF);
            continue;
        }
        uint32_t blockNo = uint32_t(slotBlock_[size_t(c)]);
        const std::vector<IndexRecord>& records = blocks_.at(blockNo);
        PutU16(b, at, uint16_t(blockNo));
        // An empty block gives 0, as a block with one record does; its two times are then 0 as
        // well.
        PutU16(b, at + 2, uint16_t(records.empty() ? 0 : std::min<size_t>(records.size(), 256) - 1));
        PutU32(b, at + 4, records.empty() ? 0 : records.front().startTime);
        PutU32(b, at + 8, records.empty() ? 0 : records.back().endTime);
    }
    FixIndexChecksum(b);
    return b;
}

void DamageIndex(std::vector<uint8_t>& b, IndexDamage damage)
{
    switch (damage) {
    case IndexDamage::Checksum:
        // XOR with a nonzero value always changes the byte, so the stored sum no longer fits.
        b.at(100) ^= 0x5A;
        break;
    case IndexDamage::Counts:
        PutU32(b, kIndexNrUsedAt, GetU32(b, kIndexNrFilesAt) + 1);
        FixIndexChecksum(b);
        break;
    case IndexDamage::FirstUsed:
        PutU32(b, kIndexFirstUsedAt, GetU32(b, kIndexNrFilesAt));
        FixIndexChecksum(b);
        break;
    case IndexDamage::Length:
        b.pop_back();
        break;
    case IndexDamage::ShortHeader:
        b.resize(100);
        break;
    }
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteIndexPair(const std::string& root, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                    const std::string& firstName, const std::string& secondName)
{
    return WriteBytes(root + "/" + firstName, first) &&
           WriteBytes(root + "/" + secondName, second.empty() ? first : second);
}

bool WriteFileBin(const std::string& root, const std::string& firstName, const std::string& secondName)
{
    std::vector<uint8_t> bytes(64, 0);
    // At most 31 bytes per name, so the last byte of each 32-byte half stays zero and ends the
    // name.
    std::copy_n(firstName.begin(), std::min<size_t>(firstName.size(), 31), bytes.begin());
    std::copy_n(secondName.begin(), std::min<size_t>(secondName.size(), 31), bytes.begin() + 32);
    return WriteBytes(root + "/file.bin", bytes);
}

}  // namespace testsupport
