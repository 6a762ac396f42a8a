// The byte copy of one record out of a recorder's record file into a stand-alone record file: the
// record's bytes unchanged, except byte 66 (the low byte of the channel) set to the copy's channel.
// Streamed in 1 MiB chunks, every read and write checked; a failed or stopped copy leaves no file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class CopyResult {
    Done,
    Partial,       // the source ended before the record's size: what was there is copied
    SourceFailed,  // the source could not be opened or read (no target file)
    TargetFailed,  // the target could not be created or written (no target file)
    DiskFull,      // the target's disk ran full, or the file reached its size limit (no target file)
    Stopped,       // asked to stop between two chunks (no target file)
};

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

// Paths are bytes in the system code page. An existing target is replaced.
CopyResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks = {});
