// Layout of the recorder's disk index files (INDEX00.bin / INDEX01.bin). All numbers little-endian.
//   0            512-byte header (counts, 33 channel slots, variant, checksum of bytes 0..507)
//   512          N file_use_info entries of 16 bytes (the file ring)
//   512 + 16N    N blocks of 256 record_info entries of 32 bytes, block b for record file b
// Offsets are computed in 64 bits: N comes from the medium and 8192 * N overflows 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace index_layout {

constexpr size_t kHeaderSize = 512;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kRecordSize = 32;
constexpr size_t kRecordsPerBlock = 256;
constexpr size_t kBlockSize = kRecordSize * kRecordsPerBlock;  // 8192
constexpr size_t kSlotSize = 12;
constexpr int kSlotCount = 33;        // channel numbers 0..32
constexpr int kSearchedChannels = 16;  // channels 1..16 are searched

// Header field offsets.
constexpr size_t kNrFiles = 16;
constexpr size_t kAuxCount = 20;
constexpr size_t kNrUsed = 24;
constexpr size_t kFirstUsed = 28;
constexpr size_t kSlots = 32;
constexpr size_t kVariant = 428;
constexpr size_t kChecksum = 508;

// file_use_info field offsets.
constexpr size_t kFileNo = 0;
constexpr size_t kFileChannel = 4;
constexpr size_t kFileAuxFlag = 5;
constexpr size_t kFileLastRecord = 6;
constexpr size_t kFileStart = 8;
constexpr size_t kFileEnd = 12;

// channel_slot field offsets.
constexpr size_t kSlotBlock = 0;
constexpr size_t kSlotLastRecord = 2;
constexpr size_t kSlotStart = 4;
constexpr size_t kSlotEnd = 8;

// record_info field offsets.
constexpr size_t kRecFlags = 0;
constexpr size_t kRecAttr1 = 1;
constexpr size_t kRecAttr2 = 2;
constexpr size_t kRecChanByte = 3;
constexpr size_t kRecCar = 5;
constexpr size_t kCarSize = 11;
constexpr size_t kRecStart = 16;
constexpr size_t kRecEnd = 20;
constexpr size_t kRecStartOffset = 24;
constexpr size_t kRecEndOffset = 28;

// A recorder numbers its record files, and so the blocks of its index, with 16 bits (a channel slot's
// `block` and a result row's file number; a slot's 0xFFFF names none): an index claiming more record
// files is no recorder's, and searching or clearing it would only read or write gigabytes for nothing.
constexpr uint32_t kMaxRecordFiles = 0xFFFF;

constexpr uint8_t kLockedBit = 0x80;
constexpr uint8_t kTypeBits = 0x0F;
constexpr uint8_t kVariantOwnChannel = 1;  // each record carries its own channel; the lock filter applies

constexpr uint64_t FileLength(uint64_t nrFiles) { return nrFiles * (kFileEntrySize + kBlockSize) + kHeaderSize; }
constexpr uint64_t FileEntryOffset(uint64_t pos) { return kHeaderSize + kFileEntrySize * pos; }
constexpr uint64_t BlockOffset(uint64_t nrFiles, uint64_t block)
{
    return kHeaderSize + kFileEntrySize * nrFiles + kBlockSize * block;
}
constexpr size_t SlotOffset(int channel) { return kSlots + kSlotSize * size_t(channel); }

// The header's checksum: the sum of its bytes 0..507, each unsigned, modulo 2^32.
inline uint32_t HeaderChecksum(const uint8_t* header)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < kChecksum; ++i) sum += header[i];
    return sum;
}

}  // namespace index_layout
