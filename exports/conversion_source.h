// The record a whole-record conversion (AVI, MP4) reads: opened, its frame count announced, and
// refused when there is nothing to convert, the same way for every writer.
#pragma once

#include "exports/conversion_hooks.h"
#include "recorder/qk_file_handle.h"

#include <cstdint>
#include <string>

struct ConversionSource {
    RecordHandle record;
    int64_t totalFrames = 0;  // video and sound frames together, as the record's index counts them
};

// Opens the record at byte offset `base` of `path` and tells `hooks.started` its frame count. The record
// is empty when it cannot be opened (`started` is not called) or counts no frame: both a problem of the
// source.
ConversionSource OpenRecordToConvert(const std::string& path, int32_t base, const ConversionHooks& hooks);
