// The byte copy of one record out of a recorder's record file into a stand-alone record file: the
// record's bytes unchanged, except byte 66 (the low byte of the channel) set to the copy's channel.
// Streamed in 1 MiB chunks, every read and write checked, into a temporary that becomes the target
// only when complete and synced; a failed or stopped copy leaves no file.
#pragma once

#include "exports/export_result.h"
#include "platform/target_file.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

struct CopyHooks {
    // Bytes just read, and bytes just written (Save-as counts both).
    std::function<void(int64_t bytes)> progress;
    // Looked at before each chunk; true stops the copy. It may wait (a paused operation).
    std::function<bool()> stopRequested;
    // The copy must hold a frame a reader can play, also when the source gave every byte asked for
    // (a size already cut to what the file holds); else it fails as SourceFailed. A copy that the
    // source cuts short is always held to this.
    bool requireReadableFrame = false;
};

// Position of the channel byte in a record's header, and the size a record must exceed to have it.
constexpr uint64_t kChannelBytePos = 66;
constexpr uint64_t kRecordHeaderSize = 68;
// The chunk of the copy.
constexpr size_t kCopyChunkSize = size_t(1) << 20;

// Paths are bytes in the system code page. An existing target is replaced only when `replace` says the
// user agreed (else TargetFailed, nothing written). Partial: the source ended before the record's size,
// and what was there is copied; when that leaves no frame a reader can play, SourceFailed.
ExportResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks = {},
                           targetfile::Replace replace = targetfile::Replace::Never);

// The in-kernel copy call (::copy_file_range). A test puts in one that fails as a broken disk would; it
// returns the one it replaces. Not for programs.
using CopyRangeFunction = ssize_t (*)(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t n, unsigned flags);
CopyRangeFunction SetCopyRangeFunction(CopyRangeFunction copy);
