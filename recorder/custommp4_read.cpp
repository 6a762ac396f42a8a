#include "recorder/custommp4_read.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <new>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kDefaultVideoDuration = 40;
constexpr uint32_t kDefaultAudioDuration = 30;
constexpr uint32_t kSeekAllowance = 1600;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    diagnostics::PrintV(format, args);
    va_end(args);
}

uint32_t SegmentCount(const custommp4_handle* h) { return h->sect_table.segment_count; }

bool ReadFilePropertiesObject(custommp4_handle* h)
{
    custommp4_set_pos(h, h->base + kFilePropertiesObjectPos);
    if (!custommp4_read_object(h, h->file_props)) {
        Say("ReadFilePropertiesObject failed 1\n");
        return false;
    }
    if (!custommp4_guid_equal(h->file_props.object_id, kFilePropertiesObjectId)) {
        Say("ReadFilePropertiesObject failed 2\n");
        return false;
    }
    if (h->file_props.object_size != kFilePropertiesObjectSize) {
        Say("ReadFilePropertiesObject failed 3\n");
        return false;
    }
    return true;
}

bool ReadVideoStreamPropertiesObject(custommp4_handle* h)
{
    custommp4_set_pos(h, h->base + kVideoStreamPropertiesObjectPos);
    VideoStreamPropertiesObject& o = h->video_props;
    if (!custommp4_read_object(h, o) || !custommp4_guid_equal(o.object_id, kVideoStreamPropertiesObjectId) ||
        o.object_size != kVideoStreamPropertiesObjectSize) {
        Say("ReadVideoStreamPropertiesObject failed\n");
        return false;
    }
    return true;
}

// Also reads the section table, whose failure is reported with the same line.
bool ReadAudioStreamPropertiesObject(custommp4_handle* h)
{
    custommp4_set_pos(h, h->base + kAudioStreamPropertiesObjectPos);
    AudioStreamPropertiesObject& o = h->audio_props;
    if (!custommp4_read_object(h, o) || !custommp4_guid_equal(o.object_id, kAudioStreamPropertiesObjectId) ||
        o.object_size != kAudioStreamPropertiesObjectSize) {
        Say("ReadAudioStreamPropertiesObject failed\n");
        return false;
    }
    custommp4_set_pos(h, h->base + kSectTableObjectPos);
    if (!custommp4_read_object(h, h->sect_table) || !custommp4_guid_equal(h->sect_table.object_id, kSectTableObjectId)) {
        Say("ReadAudioStreamPropertiesObject failed\n");
        return false;
    }
    return true;
}

// Reads segment i's header at the current position into a new entry of the segment table. The stored
// counts and capacities are checked against each other and against segment_size, so that later table
// reads stay inside the segment and inside the readable part of the file.
bool ReadmdatSegmentObject(custommp4_handle* h, uint32_t i, SectEntry& entry)
{
    const int64_t start = custommp4_get_pos(h);
    mdatSegmentObject o;
    // The first segment's header lies among the record's headers; the others far ahead of the frames.
    std::optional<custommp4_aside_read> aside;
    if (i > 0) aside.emplace(h, start, kmdatSegmentObjectSize);
    if (!custommp4_read_object(h, o)) {
        Say("ReadmdatSegmentObject%d (offset:%d) failed 1\n", int(i + 1), int(start));
        return false;
    }
    if (!custommp4_guid_equal(o.object_id, kmdatSegmentObjectId)) {
        Say("ReadmdatSegmentObject%d (offset:%d) failed 2\n", int(i + 1), int(start));
        return false;
    }
    if (o.segment_size < kmdatSegmentObjectSize) {
        Say("ReadmdatSegmentObject%d (offset:%d) failed 3\n", int(i + 1), int(start));
        return false;
    }
    const uint64_t used_tables = kmdatSegmentObjectSize + uint64_t(o.video_capacity) * kVideoIndexEntrySize +
                                 uint64_t(o.audio_count) * kAudioIndexEntrySize;
    if (o.video_count > o.video_capacity || o.audio_count > o.audio_capacity ||
        custommp4_segment_tables_size(o.video_capacity, o.audio_capacity) > o.segment_size ||
        start + int64_t(used_tables) > kMaxFilePos) {
        Say("ReadmdatSegmentObject%d (offset:%d) failed 4\n", int(i + 1), int(start));
        return false;
    }
    entry.start = start;
    entry.first_timestamp = o.first_timestamp;
    entry.last_timestamp = o.last_timestamp;
    entry.video_count = o.video_count;
    entry.audio_count = o.audio_count;
    entry.video_capacity = int32_t(o.video_capacity);  // fits: the table fits in a u32 segment_size
    entry.audio_capacity = int32_t(o.audio_capacity);
    custommp4_set_pos(h, start + o.segment_size);
    return true;
}

// True when `length` bytes at `pos` lie inside the file as it is now.
bool InFile(custommp4_handle* h, int64_t pos, uint64_t length)
{
    struct stat st {};
    if (::fstat(::fileno(h->file), &st) != 0 || pos < 0) return false;
    return uint64_t(pos) <= uint64_t(st.st_size) && length <= uint64_t(st.st_size) - uint64_t(pos);
}

// Grows `table` to `count` entries and reads them from `table_pos`, making their offsets absolute.
template <class Entry, uint32_t EntrySize>
bool LoadTable(custommp4_handle* h, std::vector<Entry>& table, uint32_t& capacity, uint32_t count,
               int64_t table_pos, const char* grow_failed, const char* read_failed)
{
    // A count the file cannot hold is refused before its memory is taken: a damaged segment header may
    // claim tables of many megabytes in a file of a few kilobytes.
    if (count > 0 && !InFile(h, table_pos, uint64_t(count) * EntrySize)) {
        Say("%s", read_failed);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        if (count > table.size()) {
            table.resize(count);
            capacity = count;
        }
        bytes.resize(size_t(count) * EntrySize);
    } catch (const std::bad_alloc&) {
        Say("%s", grow_failed);
        return false;
    }
    if (count == 0) return true;
    custommp4_set_pos(h, table_pos);
    if (!custommp4_read_data_direct(h, bytes.data(), uint32_t(bytes.size()))) {
        Say("%s", read_failed);
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        custommp4_decode(bytes.data() + size_t(k) * EntrySize, table[k]);
        table[k].offset += h->base;
    }
    return true;
}

int64_t VideoTablePos(const SectEntry& s) { return s.start + kmdatSegmentObjectSize; }
int64_t AudioTablePos(const SectEntry& s)
{
    return s.start + kmdatSegmentObjectSize + int64_t(s.video_capacity) * kVideoIndexEntrySize;
}

bool LoadVideoTable(custommp4_handle* h, uint32_t s, const char* grow_failed, const char* read_failed)
{
    const SectEntry& e = h->sects[s];
    return LoadTable<VideoIndexEntry, kVideoIndexEntrySize>(h, h->video_index, h->video_index_capacity, e.video_count,
                                                            VideoTablePos(e), grow_failed, read_failed);
}

bool LoadAudioTable(custommp4_handle* h, uint32_t s, const char* grow_failed, const char* read_failed)
{
    const SectEntry& e = h->sects[s];
    return LoadTable<AudioIndexEntry, kAudioIndexEntrySize>(h, h->audio_index, h->audio_index_capacity, e.audio_count,
                                                            AudioTablePos(e), grow_failed, read_failed);
}

// Loads both tables of segment s and puts the sequential cursor at its start.
bool ReadmdatIndexTable(custommp4_handle* h, uint32_t s)
{
    // A load that fails half way leaves the buffers holding nothing known.
    h->video_index_sect = -1;
    h->audio_index_sect = -1;
    if (!LoadVideoTable(h, s, "read video index table failed:realloc\n", "read video index table failed:read\n"))
        return false;
    if (!LoadAudioTable(h, s, "read audio index table failed:realloc\n", "read audio index table failed:read\n"))
        return false;
    h->cur_sect = s;
    h->video_index_sect = int32_t(s);
    h->audio_index_sect = int32_t(s);
    h->cur_video = 0;
    h->cur_audio = 0;
    return true;
}

bool custommp4_load_video_index(custommp4_handle* h, uint32_t s)
{
    h->video_index_sect = -1;
    if (!LoadVideoTable(h, s, "read video index table failed 1\n", "read video index table failed 2\n")) return false;
    h->video_index_sect = int32_t(s);
    return true;
}

bool custommp4_load_audio_index(custommp4_handle* h, uint32_t s)
{
    h->audio_index_sect = -1;
    if (!LoadAudioTable(h, s, "read audio index table failed 1\n", "read audio index table failed 2\n")) return false;
    h->audio_index_sect = int32_t(s);
    return true;
}

// Running number n -> segment and entry in it.
template <uint32_t SectEntry::*Count>
bool LocateFrame(const custommp4_handle* h, uint32_t n, uint32_t& segment, uint32_t& entry)
{
    uint64_t before = 0;
    for (uint32_t s = 0; s < SegmentCount(h); ++s) {
        const uint32_t count = h->sects[s].*Count;
        if (before + count > n) {
            segment = s;
            entry = uint32_t(n - before);
            return true;
        }
        before += count;
    }
    return false;
}

bool custommp4_locate_video_frame(const custommp4_handle* h, uint32_t n, uint32_t& segment, uint32_t& entry)
{
    return LocateFrame<&SectEntry::video_count>(h, n, segment, entry);
}

bool custommp4_locate_audio_frame(const custommp4_handle* h, uint32_t n, uint32_t& segment, uint32_t& entry)
{
    return LocateFrame<&SectEntry::audio_count>(h, n, segment, entry);
}

// Time stamps of segments are taken as stored; a last one below the first counts as no time at all.
uint32_t RecordSpan(const custommp4_handle* h)
{
    if (SegmentCount(h) == 0) return 0;
    const uint32_t first = h->sects.front().first_timestamp;
    const uint32_t last = h->sects[SegmentCount(h) - 1].last_timestamp;
    return last >= first ? last - first : 0;
}

// True when the file ends before the record's stored data length. A length of the bare header objects
// says nothing (a writer leaves it so when its last segment closed by itself).
bool FileEndsEarly(custommp4_handle* h)
{
    const uint32_t length = h->file_props.data_length;
    if (length <= kFirstSegmentPos) return false;
    struct stat st {};
    if (::fstat(::fileno(h->file), &st) != 0) return false;
    return int64_t(st.st_size) < h->base + int64_t(length);
}

bool OpenForReading(custommp4_handle* h)
{
    if (!ReadFilePropertiesObject(h) || !ReadVideoStreamPropertiesObject(h) || !ReadAudioStreamPropertiesObject(h))
        return false;
    if (SegmentCount(h) == 0) return true;

    // The stored count is not trusted for one allocation: the table grows as segments are really read.
    const uint32_t stored_count = SegmentCount(h);
    custommp4_set_pos(h, h->base + kFirstSegmentPos);
    uint32_t good = 0;
    for (uint32_t i = 0; i < stored_count; ++i) {
        SectEntry entry;
        if (!ReadmdatSegmentObject(h, i, entry)) break;
        try {
            h->sects.push_back(entry);
        } catch (const std::bad_alloc&) {
            Say("alloc memory for sect table failed\n");
            return false;
        }
        h->total_video += entry.video_count;
        h->total_audio += entry.audio_count;
        ++good;
    }
    if (good == 0) return false;
    h->sect_table.segment_count = good;  // a bad later segment cuts the record before it
    h->cut_short = good < stored_count || FileEndsEarly(h);

    try {
        const uint32_t video = std::min(h->total_video, kSegmentVideoCapacity);
        h->video_index.resize(video);
        h->video_index_capacity = video;
    } catch (const std::bad_alloc&) {
        Say("alloc memory for video table failed\n");
        return false;
    }
    try {
        const uint32_t audio = std::min(h->total_audio, kSegmentAudioCapacity);
        h->audio_index.resize(audio);
        h->audio_index_capacity = audio;
    } catch (const std::bad_alloc&) {
        Say("alloc memory for audio table failed\n");
        return false;
    }
    if (!ReadmdatIndexTable(h, 0)) return false;
    h->file_props.end_time = h->file_props.start_time + RecordSpan(h) / 1000;
    return true;
}

// Where the read-ahead of the sequential read should stop: at the next video frame when that one is
// large enough to be read straight into the caller's buffer (-1: no such frame in this segment).
int64_t NextDirectRead(const custommp4_handle* h, uint32_t video)
{
    if (video >= h->sects[h->cur_sect].video_count) return -1;
    const VideoIndexEntry& e = h->video_index[video];
    return e.length >= kDirectReadMin && e.offset <= kMaxFilePos ? int64_t(e.offset) : -1;
}

bool InBuffer(uint64_t length, int buffer_length) { return buffer_length >= 0 && length <= uint64_t(buffer_length); }

// The sequential cursor's segment may have lost its tables to a random-access read in between.
bool EnsureSequentialTables(custommp4_handle* h)
{
    if (h->video_index_sect != int32_t(h->cur_sect) && !custommp4_load_video_index(h, h->cur_sect)) return false;
    if (h->audio_index_sect != int32_t(h->cur_sect) && !custommp4_load_audio_index(h, h->cur_sect)) return false;
    return true;
}

int SeekToTimeStamp(custommp4_handle* h, uint32_t target, bool allowance)
{
    std::lock_guard<std::recursive_mutex> lock(h->mutex);
    bool first = true;
    for (uint32_t s = 0; s < SegmentCount(h); ++s) {
        if (first && h->sects[s].last_timestamp < target) continue;
        first = false;
        h->video_index_sect = -1;
        h->audio_index_sect = -1;
        if (!ReadmdatIndexTable(h, s)) {
            Say("custommp4_seek_to_time_stamp:ReadmdatIndexTable error\n");
            return -1;
        }
        const SectEntry& e = h->sects[s];
        for (uint32_t v = 0; v < e.video_count; ++v) {
            const VideoIndexEntry& ve = h->video_index[v];
            // 64-bit so that a stamp near the top of the range does not wrap past the target.
            const uint64_t reach = uint64_t(ve.timestamp) + (allowance ? kSeekAllowance : 0);
            if (!custommp4_is_key_frame(ve.frame_type) || reach < target) continue;
            // Sound from the key frame's own instant on is kept, so reading on after the seek gives the
            // same frames as reading through from the start (equal stamps: video first, then audio).
            uint32_t audio = 0;
            while (audio < e.audio_count && h->audio_index[audio].timestamp < ve.timestamp) ++audio;
            h->cur_video = v;
            h->cur_audio = audio;
            uint32_t video_before = 0, audio_before = 0;
            for (uint32_t k = 0; k < s; ++k) {
                video_before += h->sects[k].video_count;
                audio_before += h->sects[k].audio_count;
            }
            h->next_video_frame = video_before + v;
            h->next_audio_frame = audio_before + audio;
            return 1;
        }
    }
    return 0;
}

template <class T>
void Put(T* out, T value)
{
    if (out != nullptr) *out = value;
}

}  // namespace

custommp4_handle* custommp4_open(const char* path, uint8_t mode, int32_t base)
{
    if (mode > kOpenUpdateOrCreate) {
        Say("open mode error\n");
        return nullptr;
    }
    if (mode != kOpenRead) {
        if (custommp4_open_for_writing == nullptr) {
            Say("open mode error\n");
            return nullptr;
        }
        return custommp4_open_for_writing(path, mode, base);
    }
    auto* h = new (std::nothrow) custommp4_handle;
    if (h == nullptr) return nullptr;
    // A record file is never a link, on a recorder's medium or in a copy of one: one that leads elsewhere
    // (a stranger's medium naming a file of this computer) is not read.
    const int fd = fdio::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
    h->file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (h->file == nullptr && fd >= 0) ::close(fd);
    if (h->file == nullptr) {
        Say("open file failed\n");
        custommp4_destroy(h);
        return nullptr;
    }
    // Frames are read with positioned reads through the context's read-ahead (custommp4_read_data);
    // headers and index tables bypass it (custommp4_read_data_direct).
    ::posix_fadvise(fileno(h->file), 0, 0, POSIX_FADV_SEQUENTIAL);
    h->mode = mode;
    h->base = base;
    h->pos = base;
    if (!OpenForReading(h)) {
        custommp4_destroy(h);
        return nullptr;
    }
    h->read_failed = false;  // what open passed over is not a failure of the frames that follow
    return h;
}

int custommp4_read_failed(custommp4_handle* h) { return h != nullptr && h->read_failed ? 1 : 0; }

int custommp4_has_audio(custommp4_handle* h) { return h != nullptr && h->total_audio != 0 ? 1 : 0; }

int32_t custommp4_get_duration(custommp4_handle* h)
{
    if (h == nullptr) return 0;
    return int32_t(std::min<uint32_t>(RecordSpan(h), INT32_MAX));
}

uint32_t custommp4_get_end_time(custommp4_handle* h)
{
    if (h == nullptr) return 0;
    return h->file_props.start_time + uint32_t(custommp4_get_duration(h) / 1000);
}

bool custommp4_is_cut_short(custommp4_handle* h) { return h && h->cut_short; }

int32_t custommp4_get_present_duration(custommp4_handle* h)
{
    if (h == nullptr || SegmentCount(h) == 0) return 0;
    if (!h->cut_short) return custommp4_get_duration(h);
    std::lock_guard<std::recursive_mutex> lock(h->mutex);  // it loads index tables, as the locked reads do
    struct stat st {};
    if (::fstat(::fileno(h->file), &st) != 0) return custommp4_get_duration(h);
    const int64_t file_end = int64_t(st.st_size);
    const uint32_t first = h->sects.front().first_timestamp;
    // From the last segment back: the first one with a frame inside the file holds the last such frame.
    for (uint32_t s = SegmentCount(h); s-- > 0;) {
        bool found = false;
        uint32_t last = 0;
        if (custommp4_load_video_index(h, s))
            for (uint32_t k = 0; k < h->sects[s].video_count; ++k) {
                const VideoIndexEntry& e = h->video_index[k];
                if (e.offset + int64_t(e.length) > file_end) continue;
                last = found ? std::max(last, e.timestamp) : e.timestamp;
                found = true;
            }
        if (custommp4_load_audio_index(h, s))
            for (uint32_t k = 0; k < h->sects[s].audio_count; ++k) {
                const AudioIndexEntry& e = h->audio_index[k];
                const uint32_t length = e.length ? e.length : h->audio_props.block_size;
                if (e.offset + int64_t(length) > file_end) continue;
                last = found ? std::max(last, e.timestamp) : e.timestamp;
                found = true;
            }
        if (found) return last > first ? int32_t(std::min<uint32_t>(last - first, INT32_MAX)) : 0;
    }
    return 0;
}

int32_t custommp4_get_video_span(custommp4_handle* h)
{
    if (h == nullptr) return 0;
    // The first entry of the first segment with pictures and the last of the last one, read where they
    // lie: the buffered tables belong to the read cursors and stay as they are.
    auto entryTime = [h](uint32_t s, uint32_t i, uint32_t& timestamp) {
        uint8_t bytes[kVideoIndexEntrySize];
        const int64_t pos = VideoTablePos(h->sects[s]) + int64_t(i) * int64_t(sizeof bytes);
        const custommp4_aside_read aside(h, pos, sizeof bytes);
        if (!fdio::ReadAt(::fileno(h->file), bytes, sizeof bytes, uint64_t(pos)))
            return false;
        VideoIndexEntry e;
        custommp4_decode(bytes, e);
        timestamp = e.timestamp;
        return true;
    };
    uint32_t first = 0, last = 0;
    bool haveFirst = false, haveLast = false;
    for (uint32_t s = 0; s < SegmentCount(h) && !haveFirst; ++s)
        if (h->sects[s].video_count > 0) haveFirst = entryTime(s, 0, first);
    for (uint32_t s = SegmentCount(h); s > 0 && !haveLast; --s)
        if (h->sects[s - 1].video_count > 0) haveLast = entryTime(s - 1, h->sects[s - 1].video_count - 1, last);
    if (!haveFirst || !haveLast || last < first) return 0;
    return int32_t(std::min<uint32_t>(last - first, INT32_MAX));
}
uint32_t custommp4_get_video_frame_count(custommp4_handle* h) { return h ? h->total_video : 0; }
uint32_t custommp4_get_audio_frame_count(custommp4_handle* h) { return h ? h->total_audio : 0; }
uint16_t custommp4_get_width(custommp4_handle* h) { return h ? h->video_props.width : 0; }
uint16_t custommp4_get_height(custommp4_handle* h) { return h ? h->video_props.height : 0; }
uint16_t custommp4_get_channel(custommp4_handle* h) { return h ? h->file_props.channel : 0; }
uint16_t custommp4_get_audio_bits(custommp4_handle* h) { return h ? h->audio_props.bits_per_sample : 0; }
uint32_t custommp4_get_sample_rate(custommp4_handle* h) { return h ? h->audio_props.sample_rate : 0; }
uint32_t custommp4_get_audio_fourcc(custommp4_handle* h) { return h ? h->audio_props.fourcc : 0; }

int custommp4_read_one_media_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                                   uint8_t* frame_type, uint8_t* is_audio)
{
    if (h == nullptr || h->cur_sect >= SegmentCount(h)) return 0;
    if (h->cur_video >= h->sects[h->cur_sect].video_count && h->cur_audio >= h->sects[h->cur_sect].audio_count) {
        if (h->cur_sect + 1 >= SegmentCount(h)) return 0;
        if (!ReadmdatIndexTable(h, h->cur_sect + 1)) {
            Say("custommp4_read_one_media_frame:ReadmdatIndexTable error\n");
            return -1;
        }
    }
    if (!EnsureSequentialTables(h)) return -1;
    const SectEntry& seg = h->sects[h->cur_sect];
    const bool video_left = h->cur_video < seg.video_count;
    const bool audio_left = h->cur_audio < seg.audio_count;
    if (!video_left && !audio_left) return 0;  // an empty segment ends the record
    const int variant = video_left && audio_left ? 2 : 1;
    const bool take_audio =
        !video_left ||
        (audio_left && h->audio_index[h->cur_audio].timestamp < h->video_index[h->cur_video].timestamp);

    if (!take_audio) {
        const VideoIndexEntry e = h->video_index[h->cur_video];
        if (e.offset > kMaxFilePos) {
            Say("warning:offset error %d,frame offset:%d,frame length:%d,buffer length:%d\n", variant, int(e.offset),
                int(e.length), buffer_length);
            return -1;
        }
        if (!InBuffer(e.length, buffer_length)) {
            Say("warning:size error %d,frame offset:%d,frame length:%d,buffer length:%d\n", variant, int(e.offset),
                int(e.length), buffer_length);
            return -1;
        }
        // A frame that fails to read leaves no stale start code behind.
        std::fill_n(buffer, std::min(buffer_length, 4), 0xFF);
        custommp4_set_pos(h, e.offset);
        const int ok = custommp4_read_data(h, buffer, e.length, NextDirectRead(h, h->cur_video + 1));
        Put<uint8_t>(is_audio, 0);
        Put(frame_type, e.frame_type);
        Put(timestamp, e.timestamp);
        ++h->cur_video;
        return ok ? int(e.length) : 0;
    }

    const AudioIndexEntry e = h->audio_index[h->cur_audio];
    const uint32_t block_size = h->audio_props.block_size;
    const uint32_t length = e.length != 0 ? e.length : block_size;
    if (e.offset > kMaxFilePos) {
        Say("warning:offset error %d,sample offset:%d,sample length:%d,buffer length:%d\n", variant, int(e.offset),
            int(block_size), buffer_length);
        return -1;
    }
    if (!InBuffer(block_size, buffer_length) || !InBuffer(length, buffer_length)) {
        const uint32_t shown = InBuffer(block_size, buffer_length) ? length : block_size;
        Say("warning:size error %d,sample offset:%d,sample length:%d,buffer length:%d\n", variant, int(e.offset),
            int(shown), buffer_length);
        return -1;
    }
    custommp4_set_pos(h, e.offset);
    const int ok = custommp4_read_data(h, buffer, length, NextDirectRead(h, h->cur_video));
    Put<uint8_t>(is_audio, 1);
    Put<uint8_t>(frame_type, 0);
    Put(timestamp, e.timestamp);
    ++h->cur_audio;
    return ok ? int(length) : 0;
}

int custommp4_read_video_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                               uint32_t* duration, uint8_t* frame_type)
{
    if (h == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(h->mutex);
    const uint32_t n = h->next_video_frame;
    uint32_t s = 0, i = 0;
    if (n >= h->total_video || !custommp4_locate_video_frame(h, n, s, i)) return 0;
    if (h->video_index_sect != int32_t(s) && !custommp4_load_video_index(h, s)) return -1;
    const VideoIndexEntry e = h->video_index[i];
    if (!InBuffer(e.length, buffer_length)) {
        Say("custommp4_read_video_frame:size error,frame offset:%d,frame length:%d,buffer length:%d\n", int(e.offset),
            int(e.length), buffer_length);
        return -1;
    }
    custommp4_set_pos(h, e.offset);
    const int ok = custommp4_read_data(h, buffer, e.length);
    Put(timestamp, e.timestamp);
    Put(frame_type, e.frame_type);

    uint32_t gap = kDefaultVideoDuration;
    uint32_t next_s = 0, next_i = 0;
    if (i + 1 < h->sects[s].video_count) {
        gap = h->video_index[i + 1].timestamp - e.timestamp;
    } else if (n + 1 < h->total_video && custommp4_locate_video_frame(h, n + 1, next_s, next_i) &&
               custommp4_load_video_index(h, next_s)) {
        gap = h->video_index[next_i].timestamp - e.timestamp;
    }
    Put(duration, gap);
    h->next_video_frame = n + 1;
    return ok ? int(e.length) : 0;
}

int custommp4_read_audio_frame(custommp4_handle* h, uint8_t* buffer, int buffer_length, uint32_t* timestamp,
                               uint32_t* duration)
{
    if (h == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(h->mutex);
    const uint32_t n = h->next_audio_frame;
    uint32_t s = 0, i = 0;
    if (n >= h->total_audio || !custommp4_locate_audio_frame(h, n, s, i)) return 0;
    if (h->audio_index_sect != int32_t(s) && !custommp4_load_audio_index(h, s)) return -1;
    const AudioIndexEntry e = h->audio_index[i];
    const uint32_t length = h->audio_props.block_size;
    if (!InBuffer(length, buffer_length)) {
        Say("custommp4_read_audio_frame:size error,sample offset:%d,sample length:%d,buffer length:%d\n",
            int(e.offset), int(length), buffer_length);
        return -1;
    }
    custommp4_set_pos(h, e.offset);
    const int ok = custommp4_read_data(h, buffer, length);
    Put(timestamp, e.timestamp);

    uint32_t gap = kDefaultAudioDuration;
    uint32_t next_s = 0, next_i = 0;
    if (i + 1 < h->sects[s].audio_count) {
        gap = h->audio_index[i + 1].timestamp - e.timestamp;
    } else if (n + 1 < h->total_audio && custommp4_locate_audio_frame(h, n + 1, next_s, next_i) &&
               custommp4_load_audio_index(h, next_s)) {
        gap = h->audio_index[next_i].timestamp - e.timestamp;
    }
    Put(duration, gap);
    h->next_audio_frame = n + 1;
    return ok ? int(length) : 0;
}

int custommp4_seek_to_time_stamp(custommp4_handle* h, uint32_t target)
{
    return h == nullptr ? 0 : SeekToTimeStamp(h, target, true);
}

int custommp4_seek_to_time_stamp_exact(custommp4_handle* h, uint32_t target)
{
    return h == nullptr ? 0 : SeekToTimeStamp(h, target, false);
}

int custommp4_seek_to_time(custommp4_handle* h, uint32_t t)
{
    if (h == nullptr || t > h->file_props.end_time) return 0;
    const uint32_t start = h->file_props.start_time;
    if (t < start) return custommp4_seek_to_time_stamp(h, 0);
    const uint64_t target = uint64_t(t - start) * 1000;
    return custommp4_seek_to_time_stamp(h, uint32_t(std::min<uint64_t>(target, UINT32_MAX)));
}
