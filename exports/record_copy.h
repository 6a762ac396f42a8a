// The byte copy of one record out of a recorder's record file into a stand-alone record file: the
// record's bytes unchanged, except byte 66 (the low byte of the channel) set to the copy's channel.
// Streamed in 1 MiB chunks, every read and write checked; a failed or stopped copy leaves no file.
#pragma once

#include "exports/export_result.h"

#include <cstdint>
#include <functional>
#include <string>

struct CopyHooks {
    // Bytes just read, and bytes just written (Save-as counts both).
    std::function<void(int64_t bytes)> progress;
    // Looked at before each chunk; true stops the copy. It may wait (a paused operation).
    std::function<bool()> stopRequested;
};

// Position of the channel byte in a record's header, and the size a record must exceed to have it.
constexpr uint64_t kChannelBytePos = 66;
constexpr uint64_t kRecordHeaderSize = 68;
// The chunk of the copy.
constexpr size_t kCopyChunkSize = size_t(1) << 20;

// Paths are bytes in the system code page. An existing target is replaced. Partial: the source ended
// before the record's size, and what was there is copied.
ExportResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks = {});
