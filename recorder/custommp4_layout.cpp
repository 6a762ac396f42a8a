/*
 * Translates the record's header objects and index entries between their structs and their packed
 * little-endian bytes. Each encode function writes the fields one after another, and its decode
 * partner must take them from the same places, since the stored form carries no field names. The
 * blank functions give a new object its id and size before a caller fills in the rest. Decoding
 * checks neither id nor size; custommp4_guid_equal is there for comparing ids.
 */
#include "recorder/custommp4_layout.h"

#include "platform/little_endian.h"

#include <bit>
#include <cstring>

// The fields add up to 68 bytes without padding: the times start at 52, the two flags sit at 64
// and 65, and the channel at 66. Inserting a field would move all that follow it in existing
// records.
void custommp4_encode(const FilePropertiesObject& o, uint8_t* out)
{
    le::Writer w(out, kFilePropertiesObjectSize);
    w.bytes(o.object_id, 16);
    w.w32(o.object_size);
    w.bytes(o.description, 32);
    w.w32(o.start_time);
    w.w32(o.end_time);
    w.w32(o.data_length);
    w.w8(o.has_video);
    w.w8(o.has_audio);
    w.w16(o.channel);
}

void custommp4_encode(const VideoStreamPropertiesObject& o, uint8_t* out)
{
    le::Writer w(out, kVideoStreamPropertiesObjectSize);
    w.bytes(o.object_id, 16);
    w.w32(o.object_size);
    w.w32(o.time_scale);
    w.w16(o.width);
    w.w16(o.height);
    // The float is stored by its bit pattern, not converted to a whole number: 25.0 becomes
    // 0x41C80000, and the decoder's bit_cast gives back exactly the same value.
    w.w32(std::bit_cast<uint32_t>(o.frame_rate));
    w.w32(o.rate_hint);
    w.w32(o.fourcc);
    w.w32(o.x_resolution);
    w.w32(o.y_resolution);
    w.w16(o.bit_count);
    w.w16(o.reserved1);
    // The reserved fields are written as held and read back likewise, so decoding and encoding an
    // object again keeps them.
    w.w32(o.reserved2);
}

void custommp4_encode(const AudioStreamPropertiesObject& o, uint8_t* out)
{
    le::Writer w(out, kAudioStreamPropertiesObjectSize);
    w.bytes(o.object_id, 16);
    w.w32(o.object_size);
    w.w32(o.time_scale);
    w.w16(o.channels);
    w.w16(o.bits_per_sample);
    w.w32(o.sample_rate);
    w.w32(o.fourcc);
    w.w32(o.block_size);
    w.w32(o.block_duration);
    w.w32(o.reserved);
}

void custommp4_encode(const SectTableObject& o, uint8_t* out)
{
    le::Writer w(out, kSectTableObjectSize);
    w.bytes(o.object_id, 16);
    w.w32(o.object_size);
    w.w32(o.segment_count);
    w.w32(o.reserved);
}

void custommp4_encode(const mdatSegmentObject& o, uint8_t* out)
{
    le::Writer w(out, kmdatSegmentObjectSize);
    w.bytes(o.object_id, 16);
    // The size comes right after the id, where the other objects keep object_size.
    w.w32(o.segment_size);
    w.w32(o.first_timestamp);
    w.w32(o.last_timestamp);
    w.w32(o.video_count);
    w.w32(o.audio_count);
    w.w32(o.video_capacity);
    w.w32(o.audio_capacity);
    w.w32(o.reserved);
}

void custommp4_encode(const VideoIndexEntry& e, uint8_t* out)
{
    le::Writer w(out, kVideoIndexEntrySize);
    // Only the low 32 bits are stored. The offset goes out as it stands, so a base added by a
    // reader would be stored with it.
    w.w32(uint32_t(e.offset));
    w.w32(e.length);
    // The gaps are written out as zeros because WriteObject's buffer starts uninitialised;
    // skipping them would put stray memory into the file.
    w.zeros(8);
    w.w32(e.timestamp);
    w.w8(e.frame_type);
    w.zeros(7);
}

void custommp4_encode(const AudioIndexEntry& e, uint8_t* out)
{
    le::Writer w(out, kAudioIndexEntrySize);
    w.w32(uint32_t(e.offset));
    w.w32(e.length);
    w.zeros(8);
    w.w32(e.timestamp);
    w.zeros(4);
}

void custommp4_decode(const uint8_t* in, FilePropertiesObject& o)
{
    le::Reader r(in, kFilePropertiesObjectSize);
    r.bytes(o.object_id, 16);
    o.object_size = r.r32();
    r.bytes(o.description, 32);
    o.start_time = r.r32();
    o.end_time = r.r32();
    o.data_length = r.r32();
    o.has_video = r.r8();
    o.has_audio = r.r8();
    o.channel = r.r16();
}

void custommp4_decode(const uint8_t* in, VideoStreamPropertiesObject& o)
{
    le::Reader r(in, kVideoStreamPropertiesObjectSize);
    r.bytes(o.object_id, 16);
    o.object_size = r.r32();
    o.time_scale = r.r32();
    o.width = r.r16();
    o.height = r.r16();
    o.frame_rate = std::bit_cast<float>(r.r32());
    o.rate_hint = r.r32();
    o.fourcc = r.r32();
    o.x_resolution = r.r32();
    o.y_resolution = r.r32();
    o.bit_count = r.r16();
    o.reserved1 = r.r16();
    o.reserved2 = r.r32();
}

void custommp4_decode(const uint8_t* in, AudioStreamPropertiesObject& o)
{
    le::Reader r(in, kAudioStreamPropertiesObjectSize);
    r.bytes(o.object_id, 16);
    o.object_size = r.r32();
    o.time_scale = r.r32();
    o.channels = r.r16();
    o.bits_per_sample = r.r16();
    o.sample_rate = r.r32();
    o.fourcc = r.r32();
    o.block_size = r.r32();
    o.block_duration = r.r32();
    o.reserved = r.r32();
}

void custommp4_decode(const uint8_t* in, SectTableObject& o)
{
    le::Reader r(in, kSectTableObjectSize);
    r.bytes(o.object_id, 16);
    o.object_size = r.r32();
    o.segment_count = r.r32();
    o.reserved = r.r32();
}

void custommp4_decode(const uint8_t* in, mdatSegmentObject& o)
{
    le::Reader r(in, kmdatSegmentObjectSize);
    r.bytes(o.object_id, 16);
    o.segment_size = r.r32();
    o.first_timestamp = r.r32();
    o.last_timestamp = r.r32();
    o.video_count = r.r32();
    o.audio_count = r.r32();
    o.video_capacity = r.r32();
    o.audio_capacity = r.r32();
    o.reserved = r.r32();
}

// Reads by fixed position instead of in sequence: the timestamp is at 16, after two 4-byte fields
// and the 8-byte gap, and the frame type at 20. The gaps are ignored. The offset is left as
// stored; adding the base is up to the caller.
void custommp4_decode(const uint8_t* in, VideoIndexEntry& e)
{
    e.offset = le::u32(in);
    e.length = le::u32(in + 4);
    e.timestamp = le::u32(in + 16);
    e.frame_type = in[20];
}

void custommp4_decode(const uint8_t* in, AudioIndexEntry& e)
{
    e.offset = le::u32(in);
    e.length = le::u32(in + 4);
    e.timestamp = le::u32(in + 16);
}

// Fields other than the id and size keep what the type's default initialisation gives them.
FilePropertiesObject custommp4_blank_file_properties()
{
    FilePropertiesObject o;
    std::memcpy(o.object_id, kFilePropertiesObjectId, 16);
    o.object_size = kFilePropertiesObjectSize;
    return o;
}

VideoStreamPropertiesObject custommp4_blank_video_properties()
{
    VideoStreamPropertiesObject o;
    std::memcpy(o.object_id, kVideoStreamPropertiesObjectId, 16);
    o.object_size = kVideoStreamPropertiesObjectSize;
    return o;
}

AudioStreamPropertiesObject custommp4_blank_audio_properties()
{
    AudioStreamPropertiesObject o;
    std::memcpy(o.object_id, kAudioStreamPropertiesObjectId, 16);
    o.object_size = kAudioStreamPropertiesObjectSize;
    return o;
}

SectTableObject custommp4_blank_sect_table()
{
    SectTableObject o;
    std::memcpy(o.object_id, kSectTableObjectId, 16);
    o.object_size = kSectTableObjectSize;
    return o;
}

mdatSegmentObject custommp4_blank_segment()
{
    mdatSegmentObject o;
    std::memcpy(o.object_id, kmdatSegmentObjectId, 16);
    // Counts the header alone at this point, with no index tables or frames.
    o.segment_size = kmdatSegmentObjectSize;
    return o;
}

// The first character becomes the lowest byte, so "abcd" gives 0x64636261. Exactly four characters
// are needed, and no terminator.
uint32_t custommp4_get_u32(const char* four)
{
    return le::u32(reinterpret_cast<const uint8_t*>(four));
}

// The inverse of custommp4_get_u32; it adds no terminating zero.
void custommp4_put_u32(uint32_t value, char* four)
{
    le::put32(reinterpret_cast<uint8_t*>(four), value);
}

bool custommp4_guid_equal(const uint8_t* stored, const uint8_t* expected)
{
    // Compares four words and stops at the first difference. Both sides are loaded the same way,
    // so equal words mean equal bytes; both pointers need 16 readable bytes.
    for (int i = 0; i < 16; i += 4)
        if (le::u32(stored + i) != le::u32(expected + i)) return false;
    return true;
}
