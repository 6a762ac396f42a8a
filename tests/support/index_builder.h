// Builds recorder disk index files byte by byte from the documented layout, without the product's index
// code, so the reader and the fixture cannot share a mistake. Also writes whole index pairs, file.bin
// and damaged copies onto a folder that stands for a medium.
//
//   IndexBuilder b(8);                        // N = 8 record files, variant 0
//   b.AddRecord({.channel = 2, .fileNo = 3, .startOffset = 0, .endOffset = 4096,
//                .startTime = t0, .endTime = t0 + 60, .type = kIndexTypeSch, .car = "BUS-7"});
//   b.SetSlot(2, 5);                          // block 5 is channel 2's current block, not in the ring
//   WriteIndexPair(root, b.Build());          // index00.bin and index01.bin, identical
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Record types: the low four bits of a record's flags.
constexpr uint8_t kIndexTypeSch = 1;
constexpr uint8_t kIndexTypeMtd = 2;
constexpr uint8_t kIndexTypeAlarm = 4;
constexpr uint8_t kIndexTypeMan = 8;

struct IndexRecord {
    uint8_t channel = 1;       // 1..15 go into the high nibble of the record's channel byte (16 gives 0)
    uint32_t fileNo = 0;       // the block, and the record file yov%05d.kvz, it belongs to
    uint32_t startOffset = 0;  // the record's base offset in its record file
    uint32_t endOffset = 0;    // the byte after the record
    uint32_t startTime = 0;    // seconds since 1970
    uint32_t endTime = 0;
    uint8_t type = kIndexTypeSch;
    bool locked = false;
    std::string car;           // bus number; at most 11 bytes are stored
    uint8_t attr1 = 0;
    uint8_t attr2 = 0;
};

class IndexBuilder {
public:
    explicit IndexBuilder(uint32_t nrFiles, uint8_t variant = 0);

    // Appends a record to block r.fileNo (records are stored in the order added; the recorder keeps a
    // block in ascending start time). A block's first record puts it into the file ring, unless the
    // block is a channel slot. A ring entry takes the channel of its block's first record, the start of
    // the first and the end of the last.
    void AddRecord(const IndexRecord& r);
    // Makes `block` the block channel `channel` (0..32) records into: it is described by the slot, not
    // by the ring. The slot's times follow the block's records.
    void SetSlot(int channel, uint32_t block);
    // Ring position of the oldest entry in use; the entries follow it, wrapping at N.
    void SetFirstUsed(uint32_t position) { firstUsed_ = position; }

    uint32_t NrFiles() const { return nrFiles_; }
    // The blocks of the file ring, oldest first.
    std::vector<uint32_t> RingBlocks() const { return ringOrder_; }

    // The whole index file: header with checksum, ring, blocks (N * 8208 + 512 bytes).
    std::vector<uint8_t> Build() const;

    // Offsets in an index file of N record files.
    static uint64_t FileLength(uint32_t nrFiles);
    static uint64_t FileEntryOffset(uint32_t position);
    static uint64_t SlotOffset(int channel);
    static uint64_t RecordOffset(uint32_t nrFiles, uint32_t block, uint32_t entry);

private:
    uint32_t nrFiles_;
    uint8_t variant_;
    uint32_t firstUsed_ = 0;
    std::vector<std::vector<IndexRecord>> blocks_;
    std::vector<uint32_t> ringOrder_;
    std::vector<int64_t> slotBlock_;  // per channel 0..32, -1 none
};

// Byte pokes for tests that damage or bend a built file. The header checksum is not updated; call
// FixIndexChecksum when the header should stay valid.
void PutU8(std::vector<uint8_t>& bytes, uint64_t offset, uint8_t v);
void PutU16(std::vector<uint8_t>& bytes, uint64_t offset, uint16_t v);
void PutU32(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t v);
uint32_t GetU32(const std::vector<uint8_t>& bytes, uint64_t offset);
void FixIndexChecksum(std::vector<uint8_t>& bytes);

// Header field offsets, for pokes.
constexpr uint64_t kIndexNrFilesAt = 16;
constexpr uint64_t kIndexAuxCountAt = 20;
constexpr uint64_t kIndexNrUsedAt = 24;
constexpr uint64_t kIndexFirstUsedAt = 28;
constexpr uint64_t kIndexVariantAt = 428;
constexpr uint64_t kIndexChecksumAt = 508;

// Ways a copy can be damaged; each one makes a validating reader refuse it.
enum class IndexDamage {
    Checksum,     // one header byte changed, checksum left
    Counts,       // nr_used above nr_files (checksum fixed)
    FirstUsed,    // first_used equal to nr_files (checksum fixed)
    Length,       // one byte cut off the end
    ShortHeader,  // the file is only 100 bytes long
};
void DamageIndex(std::vector<uint8_t>& bytes, IndexDamage damage);

// Files on a medium folder. Each returns false when a file could not be written.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Both copies; the second defaults to the first. Names as the recorder writes them.
bool WriteIndexPair(const std::string& root, const std::vector<uint8_t>& first,
                    const std::vector<uint8_t>& second = {}, const std::string& firstName = "INDEX00.bin",
                    const std::string& secondName = "INDEX01.bin");
// file.bin naming the two index files: two zero-terminated names at bytes 0 and 32 (64 bytes).
bool WriteFileBin(const std::string& root, const std::string& firstName, const std::string& secondName);

}  // namespace testsupport
