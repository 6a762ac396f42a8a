// A record opened through the record-file interface that closes itself when its owner goes away, so
// that every early return of a reader closes it.
#pragma once

#include "recorder/qk_file.h"

#include <cstdint>
#include <memory>
#include <string>

struct QK_FileCloser {
    void operator()(QK_FileHandle* h) const { QK_FileClose(h); }
};
using RecordHandle = std::unique_ptr<QK_FileHandle, QK_FileCloser>;

// Opens the record at byte offset `base` of `path` for reading; empty when it cannot be opened.
inline RecordHandle OpenRecordForReading(const std::string& path, int32_t base)
{
    return RecordHandle(QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ));
}
