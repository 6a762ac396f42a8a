// The context of one open record, shared by the reader (mode 0) and the writer (modes 1-3).
#pragma once

#include "platform/target_file.h"
#include "recorder/custommp4_layout.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

// Open modes of custommp4_open.
inline constexpr uint8_t kOpenRead = 0;
inline constexpr uint8_t kOpenCreate = 1;
inline constexpr uint8_t kOpenUpdate = 2;
inline constexpr uint8_t kOpenUpdateOrCreate = 3;

// One segment as the context knows it.
struct SectEntry {
    int64_t start = 0;  // absolute position of the segment's first byte
    uint32_t first_timestamp = 0;
    uint32_t last_timestamp = 0;
    uint32_t video_count = 0;
    uint32_t audio_count = 0;
    int32_t video_capacity = 0;
    int32_t audio_capacity = 0;
};

struct custommp4_handle {
    FILE* file = nullptr;
    // A writer's file under its temporary name, which owns `file`; renamed to the record's name when the
    // record is closed complete.
    targetfile::PendingFile target;
    // The reader's own read-ahead (custommp4_read_data): `read_ahead_length` bytes of the file from
    // `read_ahead_pos` are in `read_ahead`, which holds `read_ahead_capacity`. Allocated at the first
    // read that needs it, no larger than the file.
    std::unique_ptr<uint8_t[]> read_ahead;
    uint32_t read_ahead_capacity = 0;
    int64_t read_ahead_pos = 0;
    uint32_t read_ahead_length = 0;
    // Pages that reads far ahead of the frames brought into the page cache (custommp4_aside_read), by
    // position: dropped again when frames are first read through the read-ahead.
    std::vector<int64_t> stray_pages;
    uint8_t mode = kOpenRead;
    int64_t base = 0;  // B, absolute
    int64_t pos = 0;   // absolute position of the next custommp4_read_data / custommp4_write_data

    FilePropertiesObject file_props;
    VideoStreamPropertiesObject video_props;
    AudioStreamPropertiesObject audio_props;
    SectTableObject sect_table;  // its segment_count is the number of usable entries in `sects`

    std::vector<SectEntry> sects;

    // One segment's index tables at a time. A reader keeps the entries' offsets absolute (B added);
    // the capacities are the buffers' sizes in entries.
    std::vector<VideoIndexEntry> video_index;
    uint32_t video_index_capacity = 0;
    std::vector<AudioIndexEntry> audio_index;
    uint32_t audio_index_capacity = 0;

    uint32_t total_video = 0;
    uint32_t total_audio = 0;

    // The reader found less than the header promises: fewer readable segments than stored, or a file
    // that ends before the record's stored data length.
    bool cut_short = false;

    // Sequential cursor (custommp4_read_one_media_frame).
    uint32_t cur_sect = 0;
    uint32_t cur_video = 0;
    uint32_t cur_audio = 0;

    // Segment whose table is in each buffer; -1 = none known.
    int32_t video_index_sect = -1;
    int32_t audio_index_sect = -1;

    // Random-access cursors: running numbers over the whole record (custommp4_read_video_frame / _audio_).
    uint32_t next_video_frame = 0;
    uint32_t next_audio_frame = 0;

    // The writer remembers the first segment's first time stamp for the end time at close.
    uint32_t first_timestamp = 0;

    // Bytes asked of the file by custommp4_read_data (for measurements).
    uint64_t bytes_read = 0;
    // A read of the file failed since open (an unreadable or pulled medium, a record cut short): a read
    // that then gives 0 frames is a failure, not the end of the record.
    bool read_failed = false;
    // A frame write failed: the writer takes no more frames, and close reports the failure after
    // finishing the frames that did land as a readable record.
    bool write_failed = false;

    // The writer's frame data not yet in the file: the bytes from `write_buffer_pos` on (absolute). Only
    // bytes inside room the file system has already given (up to `reserved_end`) are held back, so that
    // writing them cannot run out of space; without such room every frame is written through at once.
    std::vector<uint8_t> write_buffer;
    int64_t write_buffer_pos = 0;
    int64_t reserved_end = 0;
    bool reserve_refused = false;

    // Held by the random-access reads and the seeks. Recursive: a caller holding custommp4_lock may call them.
    std::recursive_mutex mutex;
};

// Modes 1-3 of custommp4_open are handled by the writer (custommp4_write.cpp), which defines this.
// Declared weak so that a program without the writer still links; custommp4_open then refuses those modes.
__attribute__((weak)) custommp4_handle* custommp4_open_for_writing(const char* path, uint8_t mode, int32_t base);
