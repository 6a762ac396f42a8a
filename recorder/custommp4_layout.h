// Byte layout of a record in the custommp4 container, shared by everything that reads or writes records:
// the reader, the writer, the disk clearing, the key-frame index and the backup.
//
// A record starts at its base offset B inside a file (0 for a stand-alone file):
//   B + 0    FilePropertiesObject          (68 bytes)
//   B + 68   VideoStreamPropertiesObject   (56 bytes)
//   B + 124  AudioStreamPropertiesObject   (48 bytes)
//   B + 172  SectTableObject               (28 bytes; segment_count at B + 192)
//   B + 200  segment_count mdat segments, each right after the previous one.
// One segment, from its first byte S:
//   S + 0                     mdatSegmentObject (48 bytes)
//   S + 48                    video_capacity x VideoIndexEntry (28 bytes each; the first video_count in use)
//   S + 48 + video_capacity*28  audio_capacity x AudioIndexEntry (24 bytes each; the first audio_count in use)
//   after both tables         frame data; the next segment starts at S + segment_size.
// All numbers are little-endian. Entry offsets are counted from B.
//
// The structs below are the decoded, in-memory form; Encode/Decode convert to and from the stored bytes
// (never cast a struct onto the bytes).
#pragma once

#include <cstdint>

// Object sizes on disk.
inline constexpr uint32_t kFilePropertiesObjectSize = 68;
inline constexpr uint32_t kVideoStreamPropertiesObjectSize = 56;
inline constexpr uint32_t kAudioStreamPropertiesObjectSize = 48;
inline constexpr uint32_t kSectTableObjectSize = 28;
inline constexpr uint32_t kmdatSegmentObjectSize = 48;
inline constexpr uint32_t kVideoIndexEntrySize = 28;
inline constexpr uint32_t kAudioIndexEntrySize = 24;

// Positions of the header objects, counted from B.
inline constexpr uint32_t kFilePropertiesObjectPos = 0;
inline constexpr uint32_t kVideoStreamPropertiesObjectPos = 68;
inline constexpr uint32_t kAudioStreamPropertiesObjectPos = 124;
inline constexpr uint32_t kSectTableObjectPos = 172;
inline constexpr uint32_t kSegmentCountPos = 192;
inline constexpr uint32_t kFirstSegmentPos = 200;

// Index entries a writer reserves per segment when the stream is present.
inline constexpr uint32_t kSegmentVideoCapacity = 3000;
inline constexpr uint32_t kSegmentAudioCapacity = 4000;

// Only absolute file positions below this are ever read (the first 128 MiB of a file).
inline constexpr int64_t kMaxFilePos = 0x8000000;
// The frame buffer of the record-file interface; no frame may be longer.
inline constexpr uint32_t kMaxFrameLength = 0x40000;

// Video frame types of VideoIndexEntry::frame_type.
inline constexpr uint8_t kFrameTypeKey = 3;       // decodable alone, begins with a sequence parameter set
inline constexpr uint8_t kFrameTypeKeyOther = 5;  // also taken as a key frame by the seek
inline constexpr uint8_t kFrameTypeDelta = 0;     // needs its predecessors (what our writer stores)

// Object identifiers as stored (GUID in the usual mixed-endian byte order).
using ObjectId = uint8_t[16];
inline constexpr ObjectId kFilePropertiesObjectId = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr ObjectId kVideoStreamPropertiesObjectId = {0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                                            0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
inline constexpr ObjectId kAudioStreamPropertiesObjectId = {0xE3, 0xCB, 0x1A, 0x4B, 0x0B, 0x10, 0xD0, 0x11,
                                                            0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
inline constexpr ObjectId kSectTableObjectId = {0x20, 0xDB, 0xFE, 0x4C, 0xF6, 0x75, 0xCF, 0x11,
                                                0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
inline constexpr ObjectId kmdatSegmentObjectId = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                                  0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

inline constexpr char kRecordDescription[] = "This is DVR record file ver 2";

struct FilePropertiesObject {
    uint8_t object_id[16] = {};
    uint32_t object_size = 0;
    char description[32] = {};
    uint32_t start_time = 0;   // seconds since 1970, local wall clock
    uint32_t end_time = 0;
    uint32_t data_length = 0;  // bytes from B
    uint8_t has_video = 0;
    uint8_t has_audio = 0;
    uint16_t channel = 0;      // 0-based
};

struct VideoStreamPropertiesObject {
    uint8_t object_id[16] = {};
    uint32_t object_size = 0;
    uint32_t time_scale = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    float frame_rate = 0;
    uint32_t rate_hint = 0;
    uint32_t fourcc = 0;       // four characters in file order, see custommp4_get_u32
    uint32_t x_resolution = 0;
    uint32_t y_resolution = 0;
    uint16_t bit_count = 0;
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
};

struct AudioStreamPropertiesObject {
    uint8_t object_id[16] = {};
    uint32_t object_size = 0;
    uint32_t time_scale = 0;
    uint16_t channels = 0;
    uint16_t bits_per_sample = 0;
    uint32_t sample_rate = 0;
    uint32_t fourcc = 0;
    uint32_t block_size = 0;       // bytes of one audio frame
    uint32_t block_duration = 0;   // ms of one audio frame
    uint32_t reserved = 0;
};

struct SectTableObject {
    uint8_t object_id[16] = {};
    uint32_t object_size = 0;
    uint32_t segment_count = 0;
    uint32_t reserved = 0;
};

struct mdatSegmentObject {
    uint8_t object_id[16] = {};
    uint32_t segment_size = 0;     // header + both tables + frame data
    uint32_t first_timestamp = 0;
    uint32_t last_timestamp = 0;
    uint32_t video_count = 0;
    uint32_t audio_count = 0;
    uint32_t video_capacity = 0;
    uint32_t audio_capacity = 0;
    uint32_t reserved = 0;
};

// In memory `offset` is 64-bit so that an absolute position (B added, as in a reader's index buffer)
// cannot wrap; Encode stores the low 32 bits, which must then be counted from B again.
struct VideoIndexEntry {
    int64_t offset = 0;
    uint32_t length = 0;
    uint32_t timestamp = 0;
    uint8_t frame_type = 0;
};

struct AudioIndexEntry {
    int64_t offset = 0;
    uint32_t length = 0;   // 0 = the audio block_size
    uint32_t timestamp = 0;
};

// Stored form <-> decoded form. `out` must hold the object's size; reserved bytes are written as stored
// in the struct (or zero where the struct has no field for them).
void custommp4_encode(const FilePropertiesObject& o, uint8_t* out);
void custommp4_encode(const VideoStreamPropertiesObject& o, uint8_t* out);
void custommp4_encode(const AudioStreamPropertiesObject& o, uint8_t* out);
void custommp4_encode(const SectTableObject& o, uint8_t* out);
void custommp4_encode(const mdatSegmentObject& o, uint8_t* out);
void custommp4_encode(const VideoIndexEntry& e, uint8_t* out);
void custommp4_encode(const AudioIndexEntry& e, uint8_t* out);

void custommp4_decode(const uint8_t* in, FilePropertiesObject& o);
void custommp4_decode(const uint8_t* in, VideoStreamPropertiesObject& o);
void custommp4_decode(const uint8_t* in, AudioStreamPropertiesObject& o);
void custommp4_decode(const uint8_t* in, SectTableObject& o);
void custommp4_decode(const uint8_t* in, mdatSegmentObject& o);
void custommp4_decode(const uint8_t* in, VideoIndexEntry& e);
void custommp4_decode(const uint8_t* in, AudioIndexEntry& e);

// Header objects as a new record starts them: identifier and size set, everything else zero.
FilePropertiesObject custommp4_blank_file_properties();
VideoStreamPropertiesObject custommp4_blank_video_properties();
AudioStreamPropertiesObject custommp4_blank_audio_properties();
SectTableObject custommp4_blank_sect_table();
mdatSegmentObject custommp4_blank_segment();

// Four characters in file order <-> the little-endian u32 stored in a fourcc field ("H264", "GRAW", ...).
uint32_t custommp4_get_u32(const char* four);
void custommp4_put_u32(uint32_t value, char* four);

// Compares a stored identifier with an expected one (16 bytes each).
bool custommp4_guid_equal(const uint8_t* stored, const uint8_t* expected);

// Video frame type 3 or 5.
inline bool custommp4_is_key_frame(uint8_t frame_type)
{
    return frame_type == kFrameTypeKey || frame_type == kFrameTypeKeyOther;
}

// Bytes of a segment's header and both index tables, in 64 bits (capacities are untrusted u32).
inline uint64_t custommp4_segment_tables_size(uint32_t video_capacity, uint32_t audio_capacity)
{
    return uint64_t(kmdatSegmentObjectSize) + uint64_t(video_capacity) * kVideoIndexEntrySize +
           uint64_t(audio_capacity) * kAudioIndexEntrySize;
}
