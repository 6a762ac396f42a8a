// Writes record files byte by byte from the container layout, with a writer of its own (not the product's
// encoders or writer; the layout's structs only carry the values), so that tests can make any record:
// any header values, any base offset, segments of any capacity, frames, and deliberate damage (wrong
// identifiers or sizes, impossible counts, offsets out of reach, ...). Reserved bytes are always zero.
#pragma once

#include "recorder/custommp4_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Deterministic frame payload of n bytes (differs by seed).
std::vector<uint8_t> Payload(size_t n, uint32_t seed);

struct FrameSpec {
    bool audio = false;
    uint32_t timestamp = 0;
    uint8_t frame_type = 0;  // video only
    std::vector<uint8_t> data;
    // Damage: stored in the index entry instead of the real offset (counted from B) / the data's length.
    std::optional<uint32_t> stored_offset;
    std::optional<uint32_t> stored_length;
};

struct SegmentSpec {
    uint32_t video_capacity = kSegmentVideoCapacity;
    uint32_t audio_capacity = kSegmentAudioCapacity;
    std::vector<FrameSpec> frames;  // in file order; the index entries follow the same order per stream

    // Stored instead of the computed header values (damage or odd records).
    bool wrong_id = false;
    std::optional<uint32_t> segment_size;
    std::optional<uint32_t> first_timestamp;
    std::optional<uint32_t> last_timestamp;
    std::optional<uint32_t> video_count;
    std::optional<uint32_t> audio_count;
    // Capacities stored in the header while the tables are laid out with the real ones (no huge files).
    std::optional<uint32_t> stored_video_capacity;
    std::optional<uint32_t> stored_audio_capacity;

    SegmentSpec& Video(uint32_t timestamp, uint8_t frame_type, std::vector<uint8_t> data);
    SegmentSpec& Audio(uint32_t timestamp, std::vector<uint8_t> data);
    // The last frame added, for damaging it.
    FrameSpec& Last() { return frames.back(); }
};

class RecordBuilder {
public:
    // A record with video (H264 352x288, 25 fps) and audio (GRAW, 1 channel, 8 bits, 8000 Hz, block_size
    // 240, 30 ms), start time 1700000000, channel 0, no segments.
    RecordBuilder();

    // Header objects as stored; change any field. end_time is written as it stands here.
    FilePropertiesObject file_props;
    VideoStreamPropertiesObject video_props;
    AudioStreamPropertiesObject audio_props;
    SectTableObject sect_table;
    // Stored as segment_count instead of the number of segments (e.g. 0, or more than there are).
    std::optional<uint32_t> segment_count;

    std::vector<SegmentSpec> segments;
    SegmentSpec& AddSegment(uint32_t video_capacity = kSegmentVideoCapacity,
                            uint32_t audio_capacity = kSegmentAudioCapacity);

    // The record's bytes, from its base offset on.
    std::vector<uint8_t> Build() const;
    // Writes `base` filler bytes, the record, then `trailing` filler bytes. Returns false on an I/O error.
    bool WriteFile(const std::string& path, uint32_t base = 0, size_t trailing = 0, uint8_t filler = 0xA5) const;
};

// Damage: flips a byte of a stored identifier.
void BreakId(uint8_t* object_id);

}  // namespace fixture
