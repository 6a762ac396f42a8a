#include "recorder/custommp4_write.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"
#include "recorder/custommp4_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr float kDefaultFrameRate = 25.0f;
// Frame data is written in pieces of about this size, into room asked of the file system ahead of the
// frames: as much again as the file holds, from kFirstReserveStep up to kReserveStep. A short cut is not
// given 4 MiB that close must hand back.
constexpr size_t kWriteBufferSize = size_t(1) << 20;
constexpr int64_t kFirstReserveStep = int64_t(256) << 10;
constexpr int64_t kReserveStep = int64_t(4) << 20;

void Say(const char* text) { diagnostics::Print("%s", text); }

bool IsWriter(const custommp4_handle* h) { return h && h->mode != kOpenRead && h->file && !h->sects.empty(); }

// A writer that still takes frames.
bool TakesFrames(const custommp4_handle* h) { return IsWriter(h) && !h->write_failed; }

template <class T>
bool WriteObjectAt(custommp4_handle* h, int64_t pos, const T& object)
{
    h->pos = pos;
    return custommp4_write_object(h, object) == 1;
}

bool WriteDataAt(custommp4_handle* h, int64_t pos, const void* data, uint32_t length)
{
    h->pos = pos;
    return length == 0 || custommp4_write_data(h, data, length) == 1;
}

// Writes the held-back frame data. False when the write failed: the room was there, so only a failing
// medium does that; the record is then damaged and close reports it.
bool FlushFrameData(custommp4_handle* h)
{
    if (h->write_buffer.empty()) return true;
    const int64_t keep = h->pos;
    h->pos = h->write_buffer_pos;
    const bool ok = custommp4_write_data(h, h->write_buffer.data(), uint32_t(h->write_buffer.size())) == 1;
    h->pos = keep;
    h->write_buffer.clear();
    if (!ok) h->write_failed = true;
    return ok;
}

// Asks the file system for room for [start, end), and for the gap before `start` when it is no more than
// a segment's index tables (the file grows; close cuts it back to the data). After a refusal (a full
// medium, a size limit, a file system without it) frames and their index entries are written through.
bool HaveRoomFor(custommp4_handle* h, int64_t start, int64_t end)
{
    if (end <= h->reserved_end) return true;
    if (h->reserve_refused) return false;
    const int64_t from = start - h->reserved_end <= int64_t(kWriteBufferSize) ? h->reserved_end : start;
    const int64_t to = end + std::clamp(end, kFirstReserveStep, kReserveStep);
    if (::fallocate(fileno(h->file), 0, off_t(from), off_t(to - from)) != 0) {
        h->reserve_refused = true;
        return false;
    }
    h->reserved_end = to;
    return true;
}

// Frame data at `start`: held back while it lies in room already given and follows what is held,
// otherwise written through, so that a frame that does not fit fails itself. The position ends after it.
bool WriteFrameData(custommp4_handle* h, int64_t start, const uint8_t* data, uint32_t length, uint32_t zeros = 0)
{
    const int64_t end = start + length + zeros;
    const bool follows = h->write_buffer.empty() || start == h->write_buffer_pos + int64_t(h->write_buffer.size());
    if (!follows && !FlushFrameData(h)) return false;
    if (!HaveRoomFor(h, start, end)) {
        if (!FlushFrameData(h)) return false;
        bool ok = WriteDataAt(h, start, data, length);
        if (ok && zeros > 0) {
            const std::vector<uint8_t> fill(zeros, 0);
            ok = WriteDataAt(h, start + length, fill.data(), zeros);
        }
        return ok;
    }
    if (h->write_buffer.empty()) h->write_buffer_pos = start;
    h->write_buffer.insert(h->write_buffer.end(), data, data + length);
    h->write_buffer.insert(h->write_buffer.end(), zeros, 0);
    h->pos = end;
    return h->write_buffer.size() < kWriteBufferSize || FlushFrameData(h);
}

// The index tables of the current segment, kept by the writer until the segment closes: one write each.
bool WriteSegmentTables(custommp4_handle* h, const SectEntry& s)
{
    std::vector<uint8_t> bytes(size_t(s.video_count) * kVideoIndexEntrySize);
    for (uint32_t i = 0; i < s.video_count; ++i) custommp4_encode(h->video_index[i], &bytes[i * kVideoIndexEntrySize]);
    if (!WriteDataAt(h, s.start + kmdatSegmentObjectSize, bytes.data(), uint32_t(bytes.size()))) return false;
    bytes.assign(size_t(s.audio_count) * kAudioIndexEntrySize, 0);
    for (uint32_t i = 0; i < s.audio_count; ++i) custommp4_encode(h->audio_index[i], &bytes[i * kAudioIndexEntrySize]);
    const int64_t audioTable = s.start + kmdatSegmentObjectSize + int64_t(s.video_capacity) * kVideoIndexEntrySize;
    return WriteDataAt(h, audioTable, bytes.data(), uint32_t(bytes.size()));
}

// Rewrites a header object at its place and returns to where the frames continue.
template <class T>
bool RewriteObject(custommp4_handle* h, uint32_t offset, const T& object)
{
    const int64_t keep = h->pos;
    const bool ok = WriteObjectAt(h, h->base + offset, object);
    h->pos = keep;
    return ok;
}

// The segment being written starts at the current position.
void custommp4_new_segment(custommp4_handle* h)
{
    SectEntry s;
    s.start = h->pos;
    s.first_timestamp = s.last_timestamp = uint32_t(std::time(nullptr));
    s.video_capacity = h->file_props.has_video ? int32_t(kSegmentVideoCapacity) : 0;
    s.audio_capacity = h->file_props.has_audio ? int32_t(kSegmentAudioCapacity) : 0;
    h->sects.assign(1, s);
}

mdatSegmentObject SegmentHeader(const SectEntry& s, int64_t end)
{
    mdatSegmentObject o = custommp4_blank_segment();
    o.segment_size = uint32_t(end - s.start);
    o.first_timestamp = s.first_timestamp;
    o.last_timestamp = s.last_timestamp;
    o.video_count = s.video_count;
    o.audio_count = s.audio_count;
    o.video_capacity = uint32_t(s.video_capacity);
    o.audio_capacity = uint32_t(s.audio_capacity);
    return o;
}

// Writes the finished segment's header and the new segment count; end time and data length follow
// the frames written so far.
bool CloseSegment(custommp4_handle* h, int64_t end)
{
    const SectEntry& s = h->sects[0];
    if (!WriteSegmentTables(h, s) || !WriteObjectAt(h, s.start, SegmentHeader(s, end))) return false;
    h->sect_table.segment_count += 1;
    if (!WriteObjectAt(h, h->base + kSectTableObjectPos, h->sect_table)) return false;
    h->file_props.end_time = h->file_props.start_time + (s.last_timestamp - h->first_timestamp) / 1000;
    h->file_props.data_length = uint32_t(end - h->base);
    h->pos = end;
    return true;
}

// Where the next frame of the current segment starts: right after the reserved tables for its first
// frame, else after the previous frame.
int64_t NextFramePos(const custommp4_handle* h)
{
    const SectEntry& s = h->sects[0];
    if (s.video_count == 0 && s.audio_count == 0)
        return s.start + int64_t(custommp4_segment_tables_size(uint32_t(s.video_capacity), uint32_t(s.audio_capacity)));
    return h->pos;
}

bool FrameStartReadable(int64_t start, const char* who)
{
    if (start < kMaxFilePos) return true;
    diagnostics::Print("%s:frame_pos=%ld beyond the readable range\n", who, long(start));
    return false;
}

// Counts the frame into the segment; closes the segment when its table is full.
int CommitFrame(custommp4_handle* h, uint32_t timestamp, int64_t end, bool video, uint8_t* segment_closed)
{
    SectEntry& s = h->sects[0];
    const bool first_in_segment = s.video_count == 0 && s.audio_count == 0;
    if (video) {
        s.video_count += 1;
        h->total_video += 1;
    } else {
        s.audio_count += 1;
        h->total_audio += 1;
    }
    if (first_in_segment) {
        s.first_timestamp = timestamp;
        if (h->sect_table.segment_count == 0) h->first_timestamp = timestamp;
    }
    s.last_timestamp = timestamp;
    h->pos = end;
    const bool full = video ? s.video_count >= uint32_t(s.video_capacity) : s.audio_count >= uint32_t(s.audio_capacity);
    if (!full) return 1;
    if (!CloseSegment(h, end)) return -1;
    custommp4_new_segment(h);
    if (segment_closed) *segment_closed = 1;
    return 1;
}

// A frame that did not land whole (a full medium, a size limit, a pulled card): the file is cut back to
// the end of the last whole frame, which `start` is, and the writer takes no more frames. Close then
// finishes what landed as a readable record and reports the failure.
void FrameFailed(custommp4_handle* h, int64_t start)
{
    h->write_failed = true;
    h->pos = start;
    h->write_buffer.clear();
    h->reserve_refused = true;
    h->reserved_end = start;
    struct stat st;
    const int fd = fileno(h->file);
    if (::fstat(fd, &st) == 0 && st.st_size > start && ::ftruncate(fd, off_t(start)) != 0)
        Say("custommp4_write:truncate failed\n");
}

// Counts a frame stored at [start, end); its index entry waits in the segment's table.
bool FinishFrame(custommp4_handle* h, int64_t end, uint32_t timestamp, bool video, uint8_t* segment_closed)
{
    if (CommitFrame(h, timestamp, end, video, segment_closed) >= 0) return true;
    // The frame is counted but its full segment could not be closed: close tries again.
    h->write_failed = true;
    return false;
}

}  // namespace

custommp4_handle* custommp4_open_for_writing(const char* path, uint8_t mode, int32_t)
{
    if (mode != kOpenCreate) {
        Say("open mode error\n");
        return nullptr;
    }
    return custommp4_create(path, targetfile::Replace::Agreed);
}

custommp4_handle* custommp4_create(const char* path, targetfile::Replace replace)
{
    auto* h = new (std::nothrow) custommp4_handle;
    if (!h) return nullptr;
    // The record is written under a hidden temporary name and gets its own at close, complete.
    h->file = path && h->target.Create(path, replace) ? h->target.Stream("wb") : nullptr;
    if (!h->file) {
        Say("open file failed\n");
        custommp4_destroy(h);
        return nullptr;
    }
    h->mode = kOpenCreate;
    h->base = 0;
    h->pos = 0;

    const uint32_t now = uint32_t(std::time(nullptr));
    h->file_props = custommp4_blank_file_properties();
    std::memcpy(h->file_props.description, kRecordDescription, sizeof kRecordDescription);
    h->file_props.start_time = h->file_props.end_time = now;
    h->file_props.data_length = kFirstSegmentPos;

    h->video_props = custommp4_blank_video_properties();
    h->video_props.time_scale = 1000;
    h->video_props.width = 352;
    h->video_props.height = 288;
    h->video_props.frame_rate = kDefaultFrameRate;
    h->video_props.rate_hint = 0x80000;
    h->video_props.fourcc = custommp4_get_u32("XVID");
    h->video_props.x_resolution = h->video_props.y_resolution = 72;
    h->video_props.bit_count = 24;

    h->audio_props = custommp4_blank_audio_properties();
    h->audio_props.time_scale = 1000;
    h->audio_props.channels = 1;
    h->audio_props.bits_per_sample = 8;
    h->audio_props.sample_rate = 8000;
    h->audio_props.fourcc = custommp4_get_u32("PCMU");
    h->audio_props.block_size = 240;
    h->audio_props.block_duration = 30;

    h->sect_table = custommp4_blank_sect_table();

    bool landed = custommp4_write_object(h, h->file_props) && custommp4_write_object(h, h->video_props) &&
                  custommp4_write_object(h, h->audio_props) && custommp4_write_object(h, h->sect_table);
    custommp4_new_segment(h);
    landed = landed && custommp4_write_object(h, SegmentHeader(h->sects[0], h->pos + kmdatSegmentObjectSize));

    // The current segment's index tables, written when it closes.
    h->video_index.assign(kSegmentVideoCapacity, VideoIndexEntry{});
    h->video_index_capacity = kSegmentVideoCapacity;
    h->audio_index.assign(kSegmentAudioCapacity, AudioIndexEntry{});
    h->audio_index_capacity = kSegmentAudioCapacity;
    if (!landed) {
        Say("open file failed\n");
        custommp4_destroy(h);
        return nullptr;
    }
    return h;
}

int custommp4_set_start_time(custommp4_handle* h, uint32_t t)
{
    if (!h) return 0;
    h->file_props.start_time = h->file_props.end_time = t;
    return 1;
}

int custommp4_set_channel(custommp4_handle* h, int channel)
{
    if (!IsWriter(h)) return 0;
    h->file_props.channel = uint16_t(channel & 0xFF);
    return RewriteObject(h, kFilePropertiesObjectPos, h->file_props) ? 1 : 0;
}

int custommp4_set_video_properties(custommp4_handle* h, uint32_t time_scale, int width, int height, float frame_rate,
                                   uint32_t rate_hint, uint32_t fourcc, uint16_t bit_count)
{
    if (!IsWriter(h)) return 0;
    VideoStreamPropertiesObject& v = h->video_props;
    v.time_scale = time_scale;
    v.width = uint16_t(width);
    v.height = uint16_t(height);
    // A cut of no measurable length gives an infinite rate; readers would divide by what is stored.
    v.frame_rate = std::isfinite(frame_rate) ? frame_rate : kDefaultFrameRate;
    v.rate_hint = rate_hint;
    v.fourcc = fourcc;
    v.bit_count = bit_count;
    h->file_props.has_video = 1;
    if (!RewriteObject(h, kFilePropertiesObjectPos, h->file_props) ||
        !RewriteObject(h, kVideoStreamPropertiesObjectPos, v))
        return 0;
    SectEntry& s = h->sects[0];
    if (s.video_count == 0 && s.audio_count == 0) s.video_capacity = int32_t(kSegmentVideoCapacity);
    return 1;
}

int custommp4_set_audio_properties(custommp4_handle* h, uint32_t time_scale, int channels, int bits,
                                   int sample_rate, uint32_t fourcc, int block_size, int block_duration)
{
    if (!IsWriter(h)) return 0;
    // Every stored audio frame is block_size long and must fit a reader's frame buffer.
    if (block_size <= 0 || uint32_t(block_size) > kMaxFrameLength) return 0;
    AudioStreamPropertiesObject& a = h->audio_props;
    a.time_scale = time_scale;
    a.channels = uint16_t(channels);
    a.bits_per_sample = uint16_t(bits);
    a.sample_rate = uint32_t(sample_rate);
    a.fourcc = fourcc;
    a.block_size = uint32_t(block_size);
    a.block_duration = uint32_t(block_duration);
    h->file_props.has_audio = 1;
    if (!RewriteObject(h, kFilePropertiesObjectPos, h->file_props) ||
        !RewriteObject(h, kAudioStreamPropertiesObjectPos, a))
        return 0;
    SectEntry& s = h->sects[0];
    if (s.video_count == 0 && s.audio_count == 0) s.audio_capacity = int32_t(kSegmentAudioCapacity);
    return 1;
}

int custommp4_write_video_frame(custommp4_handle* h, const uint8_t* data, int length, uint32_t timestamp,
                                uint8_t frame_type, uint8_t* segment_closed)
{
    if (segment_closed) *segment_closed = 0;
    if (!TakesFrames(h) || h->sects[0].video_capacity <= 0) return -1;
    if (!data || length < 0 || uint32_t(length) > kMaxFrameLength) return -1;
    const SectEntry& s = h->sects[0];
    const int64_t start = NextFramePos(h);
    if (!FrameStartReadable(start, "custommp4_write_video_frame")) return -1;

    if (!WriteFrameData(h, start, data, uint32_t(length))) {
        FrameFailed(h, start);
        return -1;
    }
    const int64_t end = h->pos;
    VideoIndexEntry& e = h->video_index[s.video_count];
    e = VideoIndexEntry{};
    e.offset = start - h->base;
    e.length = uint32_t(length);
    e.timestamp = timestamp;
    e.frame_type = frame_type;
    // Without room given ahead, the entry goes into the file now, so that a full medium fails this frame.
    const int64_t entryPos = s.start + kmdatSegmentObjectSize + int64_t(s.video_count) * kVideoIndexEntrySize;
    if (h->reserve_refused && !WriteObjectAt(h, entryPos, e)) {
        FrameFailed(h, start);
        return -1;
    }
    return FinishFrame(h, end, timestamp, true, segment_closed) ? length : -1;
}

int custommp4_write_audio_frame(custommp4_handle* h, const uint8_t* data, int length, uint32_t timestamp,
                                uint8_t* segment_closed)
{
    if (segment_closed) *segment_closed = 0;
    if (!TakesFrames(h) || h->sects[0].audio_capacity <= 0) return -1;
    if (!data || length < 0) return -1;
    const SectEntry& s = h->sects[0];
    const uint32_t block = h->audio_props.block_size;
    const int64_t start = NextFramePos(h);
    if (!FrameStartReadable(start, "custommp4_write_audio_frame")) return -1;

    // The stored frame is always block_size long: the given bytes, then zeros.
    const uint32_t given = uint32_t(length) < block ? uint32_t(length) : block;
    if (!WriteFrameData(h, start, data, given, block - given)) {
        FrameFailed(h, start);
        return -1;
    }
    const int64_t end = h->pos;
    AudioIndexEntry& e = h->audio_index[s.audio_count];
    e = AudioIndexEntry{};
    e.offset = start - h->base;
    e.length = 0;  // readers take block_size
    e.timestamp = timestamp;
    const int64_t entryPos = s.start + kmdatSegmentObjectSize + int64_t(s.video_capacity) * kVideoIndexEntrySize +
                             int64_t(s.audio_count) * kAudioIndexEntrySize;
    if (h->reserve_refused && !WriteObjectAt(h, entryPos, e)) {
        FrameFailed(h, start);
        return -1;
    }
    return FinishFrame(h, end, timestamp, false, segment_closed) ? int(block) : -1;
}

int64_t custommp4_written_length(const custommp4_handle* h)
{
    return IsWriter(h) ? NextFramePos(h) - h->base : 0;
}

int custommp4_flush(FILE* stream)
{
    if (!stream) return 0;
    // The stream's buffer, then the file system's: a record on a card must be there when it is pulled.
    // An earlier failed write of the stream counts too. A file that cannot be synced (a device, a
    // pipe) has nothing more to flush.
    int err = 0;
    if (std::fflush(stream) != 0) err = errno;
    else if (std::ferror(stream)) err = EIO;
    else if (::fsync(fileno(stream)) != 0 && errno != EINVAL) err = errno;
    if (err == 0) return 1;
    diagnostics::Print("custommp4_flush:errno=%d,errstr=%s\n", err, std::strerror(err));
    return 0;
}

int custommp4_close(custommp4_handle* h)
{
    if (!h) return 1;
    int ok = h->write_failed ? 0 : 1;
    if (IsWriter(h)) {
        if (!FlushFrameData(h)) ok = 0;
        const SectEntry& s = h->sects[0];
        const int64_t dataEnd = h->pos;
        if ((s.video_count || s.audio_count) && !CloseSegment(h, h->pos)) ok = 0;
        // The room asked for ahead of the frames goes back.
        if (h->reserved_end > dataEnd && ::ftruncate(fileno(h->file), off_t(dataEnd)) != 0) ok = 0;
        // Always rewritten: a record whose last segment closed itself also needs its end time and length.
        if (!RewriteObject(h, kFilePropertiesObjectPos, h->file_props)) ok = 0;
        if (!custommp4_flush(h->file)) ok = 0;
        // Only a complete record takes its name; anything else goes (custommp4_destroy).
        if (ok && h->target.IsOpen()) {
            h->file = nullptr;
            if (!h->target.Commit()) {
                const int error = errno;
                diagnostics::Print("custommp4_close:rename errno=%d,errstr=%s\n", error, std::strerror(error));
                errno = error;
                ok = 0;
            }
        }
    }
    custommp4_destroy(h);
    return ok;
}
