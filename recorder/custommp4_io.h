// Positioned file access and lifetime of a custommp4 context, shared by the reader and the writer.
#pragma once

#include "recorder/custommp4_context.h"

#include <cstdint>

// Size of the read-ahead, and the frame length from which the read-ahead stops short of a frame, so that
// the frame is read straight into the caller's buffer rather than copied out of the read-ahead.
inline constexpr uint32_t kReadAheadSize = 256 * 1024;
inline constexpr uint32_t kDirectReadMin = 64 * 1024;

// Reads `length` bytes at the context's current position, then advances the position by `length`
// (also when the read fails). Positions below 0 or at/after 0x8000000 are refused.
// 1 when the whole length was read, else 0.
// What the read-ahead holds is copied from it; the rest is read straight into `buffer`, filling the
// read-ahead with what follows in the same call. `ahead_end` is where the bytes worth reading ahead end
// (the start of the next large read), or -1 when that is not known (a full read-ahead).
int custommp4_read_data(custommp4_handle* h, void* buffer, uint32_t length, int64_t ahead_end = -1);

// The same checks and effect, but one positioned read straight from the file that leaves the
// read-ahead alone: for the header objects and index tables, which are read once each at scattered places.
int custommp4_read_data_direct(custommp4_handle* h, void* buffer, uint32_t length);

// While it lives, reads of the `length` bytes at `pos` do no read-ahead around them, and the pages they
// bring into the page cache are noted, to be dropped again when frames are first read through the
// read-ahead. For the reader's reads far ahead of its frames (a later segment's header, the last index
// entry): a few pages cached ahead of a sequential reader make the kernel read everything after them in
// small pieces, at much more CPU per byte. An open that reads no frames leaves them cached for the next.
// The reader's file is in sequential mode before and after.
class custommp4_aside_read {
public:
    custommp4_aside_read(custommp4_handle* h, int64_t pos, uint32_t length);
    ~custommp4_aside_read();
    custommp4_aside_read(const custommp4_aside_read&) = delete;
    custommp4_aside_read& operator=(const custommp4_aside_read&) = delete;

private:
    static constexpr uint32_t kMaxPages = 4;  // longer reads are not tracked
    custommp4_handle* h_ = nullptr;
    int64_t first_page_ = 0;
    uint32_t pages_ = 0;  // 0: nothing tracked
    unsigned char resident_[kMaxPages] = {};
};

// Writes at the current position and advances it (also when the write fails). A position outside the
// readable range is only reported; the data is written anyway. 1 when every byte was written, else 0.
int custommp4_write_data(custommp4_handle* h, const void* data, uint32_t length);

int64_t custommp4_get_pos(custommp4_handle* h);
int custommp4_set_pos(custommp4_handle* h, int64_t absolute_pos);

// Header objects through the positioned access (stored form <-> decoded form). Results as
// custommp4_read_data and custommp4_write_data; reading uses custommp4_read_data_direct.
int custommp4_read_object(custommp4_handle* h, FilePropertiesObject& o);
int custommp4_read_object(custommp4_handle* h, VideoStreamPropertiesObject& o);
int custommp4_read_object(custommp4_handle* h, AudioStreamPropertiesObject& o);
int custommp4_read_object(custommp4_handle* h, SectTableObject& o);
int custommp4_read_object(custommp4_handle* h, mdatSegmentObject& o);
int custommp4_write_object(custommp4_handle* h, const FilePropertiesObject& o);
int custommp4_write_object(custommp4_handle* h, const VideoStreamPropertiesObject& o);
int custommp4_write_object(custommp4_handle* h, const AudioStreamPropertiesObject& o);
int custommp4_write_object(custommp4_handle* h, const SectTableObject& o);
int custommp4_write_object(custommp4_handle* h, const mdatSegmentObject& o);
int custommp4_write_object(custommp4_handle* h, const VideoIndexEntry& e);
int custommp4_write_object(custommp4_handle* h, const AudioIndexEntry& e);

// Wait for / release the context's mutex; both return 1.
int custommp4_lock(custommp4_handle* h);
int custommp4_unlock(custommp4_handle* h);

// Closes the file and frees the context (null is ignored); 1. A writer's unfinished file is removed.
int custommp4_destroy(custommp4_handle* h);
