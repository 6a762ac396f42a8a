// Reading side of the custommp4 container: open (mode 0), header values, the next frame in time-stamp
// order, video and audio frames by running number, and the seeks. Diagnostic lines go to standard output.
#pragma once

#include "recorder/custommp4_context.h"
#include "recorder/custommp4_io.h"

#include <cstdint>

// Mode 0 opens the record at base offset `base` for reading; modes 1-3 are the writer's. Null on failure.
custommp4_handle* custommp4_open(const char* path, uint8_t mode, int32_t base);

int custommp4_has_audio(custommp4_handle* h);
// Record duration in ms: last segment's last time stamp - first segment's first one; 0 when that is not
// positive or there are no segments.
int32_t custommp4_get_duration(custommp4_handle* h);
// The pictures' own time span in ms: the last video frame's time stamp - the first one's (sound that runs
// on past the last picture does not count); 0 without two pictures, or when that is not positive.
int32_t custommp4_get_video_span(custommp4_handle* h);
// start_time + duration / 1000.
uint32_t custommp4_get_end_time(custommp4_handle* h);
// True when less of the record could be read than its header promises (see custommp4_handle::cut_short).
bool custommp4_is_cut_short(custommp4_handle* h);
// The duration the frames really in the file span: the duration of a whole record; for one cut short,
// from the first segment's first time stamp to the last frame whose bytes all lie inside the file (0
// when none does). Loads index tables: a reader's cursors stay where they are.
int32_t custommp4_get_present_duration(custommp4_handle* h);
uint32_t custommp4_get_video_frame_count(custommp4_handle* h);
uint32_t custommp4_get_audio_frame_count(custommp4_handle* h);
uint16_t custommp4_get_width(custommp4_handle* h);
uint16_t custommp4_get_height(custommp4_handle* h);
uint16_t custommp4_get_channel(custommp4_handle* h);
uint16_t custommp4_get_audio_bits(custommp4_handle* h);
uint32_t custommp4_get_sample_rate(custommp4_handle* h);
uint32_t custommp4_get_audio_fourcc(custommp4_handle* h);

// Next frame of either stream in time-stamp order (equal stamps: video first). Bytes read; 0 at the end
// (an empty segment ends the record) or on a failed read; -1 on an index error or a refused frame (offset
// out of reach or longer than the buffer), which leaves the cursor where it was. Takes no lock.
int custommp4_read_one_media_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                                   uint8_t* frame_type, uint8_t* is_audio);

// Video frame number n = the random-access video cursor, with the time to the next video frame (40 ms
// after the last). Bytes read and the cursor advances; 0 when no frame is left or the read failed;
// -1 when the frame is longer than the buffer or its index cannot be loaded (cursor unchanged).
int custommp4_read_video_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                               uint32_t* duration, uint8_t* frame_type);
// The same for audio; always reads block_size bytes (30 ms default duration after the last frame).
int custommp4_read_audio_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                               uint32_t* duration);

// 1 when a read of the file failed since open: a frame read that gave 0 then met an unreadable or
// pulled medium or a record cut short, not the end of the record. 0 otherwise.
int custommp4_read_failed(custommp4_handle* h);

// Move both cursors to the first key frame whose time stamp + 1600 >= target (exact: time stamp >= target).
// 1 done, 0 no such key frame, -1 index error.
int custommp4_seek_to_time_stamp(custommp4_handle* h, uint32_t target);
int custommp4_seek_to_time_stamp_exact(custommp4_handle* h, uint32_t target);
// Seek by calendar time (seconds since 1970): 0 without moving after end_time; before start_time to 0.
int custommp4_seek_to_time(custommp4_handle* h, uint32_t t);
