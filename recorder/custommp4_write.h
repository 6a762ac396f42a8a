// Writing side of the custommp4 container: a new stand-alone record (custommp4_open mode 1), its
// properties, frames appended into segments of at most 3000 video / 4000 audio frames, and the
// finishing rewrite at close. Diagnostic lines go to standard output.
#pragma once

#include "recorder/custommp4_context.h"

#include <cstdint>

// Called by custommp4_open for modes 1-3. Mode 1 creates the file with B = 0 and writes the default
// header objects and the first segment header: custommp4_create(path, Replace::Agreed), so that a file
// of that name is replaced when the record is closed; modes 2 and 3 are not supported.
custommp4_handle* custommp4_open_for_writing(const char* path, uint8_t mode, int32_t base);
// The same, with the choice whether the finished record may replace what has its name. The record is
// written under a hidden temporary name in the same folder and gets its own at close. Null ("open file
// failed") when the temporary cannot be made, or the name is taken and `replace` is Never.
custommp4_handle* custommp4_create(const char* path, targetfile::Replace replace);

// start_time := end_time := t (stored at close); 1.
int custommp4_set_start_time(custommp4_handle* h, uint32_t t);
// channel := value & 0xFF, rewritten in the file at once. 1, or 0 when the write failed.
int custommp4_set_channel(custommp4_handle* h, int channel);
// Fill and rewrite the stream's properties object and the file-properties object; an empty current
// segment reserves that stream's index table. A frame rate that is infinite or not a number is stored
// as 25. 1, or 0 when the values are unusable or the write failed.
int custommp4_set_video_properties(custommp4_handle* h, uint32_t time_scale, int width, int height, float frame_rate,
                                   uint32_t rate_hint, uint32_t fourcc, uint16_t bit_count);
int custommp4_set_audio_properties(custommp4_handle* h, uint32_t time_scale, int channels, int bits,
                                   int sample_rate, uint32_t fourcc, int block_size, int block_duration);

// Appends a video frame: its length, or -1 when the segment reserves no video table (properties not
// set), the frame is longer than a reader's buffer, it would start at or beyond 0x8000000, or the file
// write failed. After a failed write the file is cut back to the last whole frame and every further
// frame gives -1. `segment_closed` (may be null) becomes 1 when this frame
// filled the segment.
int custommp4_write_video_frame(custommp4_handle* h, const uint8_t* data, int length, uint32_t timestamp,
                                uint8_t frame_type, uint8_t* segment_closed);
// Appends an audio frame of exactly block_size bytes: `length` bytes of `data` (at most block_size),
// zeros after them. block_size, or -1 as for video.
int custommp4_write_audio_frame(custommp4_handle* h, const uint8_t* data, int length, uint32_t timestamp,
                                uint8_t* segment_closed);

// Where the next frame's data would start (after the reserved tables when the segment is still empty),
// counted from B: the length the record reaches with its next frame. 0 for a reader.
int64_t custommp4_written_length(const custommp4_handle* h);

// Finalises a written record (last segment header, segment count, end time and data length), flushes
// it to the medium, gives it its name (it was written under a hidden temporary one), then destroys the
// context (any mode). 1, or 0 when a frame write had failed, a finishing write or the flush failed, or
// the name was taken meanwhile: nothing is then left under either name.
int custommp4_close(custommp4_handle* h);
// Flushes the stream and syncs its file to the medium. 1, or 0 with one line when that failed.
int custommp4_flush(FILE* stream);
