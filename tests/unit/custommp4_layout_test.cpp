/*
 * Pins the stored byte layout of the record objects: identifiers, field offsets, little-endian
 * values and reserved bytes written as zero. The objects are encoded into raw buffers and read
 * there with the little-endian helpers, or laid out by hand, decoded and encoded again. The last
 * test applies the same layout to a whole record made by the fixture builder and follows segment
 * sizes and frame offsets through it. Changing an offset here means that existing records no
 * longer read correctly.
 */
#include "recorder/custommp4_layout.h"
#include "platform/little_endian.h"
#include "tests/support/record_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The stored form of a GUID written as text: first group and the next two little-endian, the rest as is.
std::vector<uint8_t> GuidBytes(uint32_t a, uint16_t b, uint16_t c, std::array<uint8_t, 8> d)
{
    std::vector<uint8_t> out(16);
    le::put32(out.data(), a);
    le::put16(out.data() + 4, b);
    le::put16(out.data() + 6, c);
    std::memcpy(out.data() + 8, d.data(), 8);
    return out;
}

// Copies the 16 raw bytes into a vector, so that comparing compares contents and not array
// addresses.
std::vector<uint8_t> Id(const uint8_t* id) { return {id, id + 16}; }

}  // namespace

TEST(CustomMp4Layout, IdentifiersAreTheGuidsInStoredByteOrder)
{
    EXPECT_EQ(Id(kFilePropertiesObjectId), GuidBytes(0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}));
    EXPECT_EQ(Id(kVideoStreamPropertiesObjectId), GuidBytes(0x86D15241, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}));
    EXPECT_EQ(Id(kAudioStreamPropertiesObjectId), GuidBytes(0x4B1ACBE3, 0x100B, 0x11D0, {0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}));
    EXPECT_EQ(Id(kSectTableObjectId), GuidBytes(0x4CFEDB20, 0x75F6, 0x11CF, {0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}));
    EXPECT_EQ(Id(kmdatSegmentObjectId), GuidBytes(0x1806D474, 0xCADF, 0x4509, {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8}));

    uint8_t other[16];
    std::memcpy(other, kSectTableObjectId, 16);
    EXPECT_TRUE(custommp4_guid_equal(other, kSectTableObjectId));
    // One changed bit in the last byte must be enough, which shows that the comparison reaches all
    // 16 bytes.
    other[15] ^= 1;
    EXPECT_FALSE(custommp4_guid_equal(other, kSectTableObjectId));
}

TEST(CustomMp4Layout, FieldsLandAtTheirOffsetsAndDecodeBack)
{
    FilePropertiesObject f = custommp4_blank_file_properties();
    f.start_time = 0x11223344;
    f.end_time = 0x55667788;
    f.data_length = 200;
    f.has_video = 1;
    f.has_audio = 1;
    f.channel = 0x0102;
    uint8_t fb[kFilePropertiesObjectSize];
    custommp4_encode(f, fb);
    // The object's own size follows the 16-byte identifier; the blank object already carries it.
    EXPECT_EQ(le::u32(fb + 16), 68u);
    EXPECT_EQ(le::u32(fb + 52), 0x11223344u);
    EXPECT_EQ(le::u32(fb + 56), 0x55667788u);
    EXPECT_EQ(le::u32(fb + 60), 200u);
    EXPECT_EQ(fb[64], 1);
    EXPECT_EQ(fb[65], 1);
    EXPECT_EQ(le::u16(fb + 66), 0x0102);
    FilePropertiesObject f2;
    custommp4_decode(fb, f2);
    EXPECT_EQ(f2.end_time, f.end_time);
    EXPECT_EQ(f2.channel, f.channel);

    VideoStreamPropertiesObject v = custommp4_blank_video_properties();
    v.width = 704;
    v.height = 576;
    v.frame_rate = 12.5f;
    // The code is built so that its four letters stand in reading order in the file, as the memcmp
    // below confirms.
    v.fourcc = custommp4_get_u32("H264");
    v.bit_count = 24;
    uint8_t vb[kVideoStreamPropertiesObjectSize];
    custommp4_encode(v, vb);
    EXPECT_EQ(le::u16(vb + 24), 704);
    EXPECT_EQ(le::u16(vb + 26), 576);
    // 12.5 is 1.5625 times 2 to the 3rd: the exponent field is 127 + 3 = 130 and the fraction
    // 0.5625, which gives 0x41480000.
    EXPECT_EQ(le::u32(vb + 28), 0x41480000u);  // 12.5 as IEEE single
    EXPECT_EQ(std::memcmp(vb + 36, "H264", 4), 0);
    EXPECT_EQ(le::u16(vb + 48), 24);
    VideoStreamPropertiesObject v2;
    custommp4_decode(vb, v2);
    EXPECT_EQ(v2.frame_rate, 12.5f);

    AudioStreamPropertiesObject a = custommp4_blank_audio_properties();
    a.bits_per_sample = 16;
    a.sample_rate = 8000;
    a.fourcc = custommp4_get_u32("ADPB");
    a.block_size = 168;
    a.block_duration = 40;
    uint8_t ab[kAudioStreamPropertiesObjectSize];
    custommp4_encode(a, ab);
    EXPECT_EQ(le::u16(ab + 26), 16);
    EXPECT_EQ(le::u32(ab + 28), 8000u);
    EXPECT_EQ(std::memcmp(ab + 32, "ADPB", 4), 0);
    EXPECT_EQ(le::u32(ab + 36), 168u);
    EXPECT_EQ(le::u32(ab + 40), 40u);

    // Entries: offset stored in 32 bits, reserved bytes zero.
    VideoIndexEntry e{0x1'0000'0010, 999, 40, kFrameTypeKey};
    uint8_t eb[kVideoIndexEntrySize];
    // Filled with other bytes first, so a reserved byte that the encoder skips shows as 0xEE and
    // not by luck as zero.
    std::memset(eb, 0xEE, sizeof eb);
    custommp4_encode(e, eb);
    // The offset 0x100000010 needs 33 bits; its top bit is dropped and 0x10 remains.
    EXPECT_EQ(le::u32(eb), 0x10u);
    EXPECT_EQ(le::u32(eb + 4), 999u);
    EXPECT_EQ(le::u64(eb + 8), 0u);
    EXPECT_EQ(le::u32(eb + 16), 40u);
    EXPECT_EQ(eb[20], 3);
    for (int i = 21; i < 28; ++i) EXPECT_EQ(eb[i], 0) << i;
    // Both kinds of entry keep the time stamp at byte 16, so the bytes of a video entry decode to
    // the same time as an audio entry.
    AudioIndexEntry ae{};
    custommp4_decode(eb, ae);
    EXPECT_EQ(ae.timestamp, 40u);
}

namespace {

// One stored field: its name, its offset in the object, a value that no other field of the object holds
// (high bits set, so a sign-extending read shows too), and the field in the decoded form.
template <class T>
struct StoredField {
    const char* name;
    size_t offset;
    uint32_t value;
    // Widening to 64 bits exposes a sign error: 0x81000010 read as signed would become
    // 0xFFFFFFFF81000010 and differ from value.
    uint64_t (*decoded)(const T&);
};
// Ties the printed name to the member that is read, so a failure names the right field. The lambda
// captures nothing and therefore converts to the function pointer.
#define STORED_FIELD(T, field, offset, value) \
    StoredField<T> { #field, offset, value, [](const T& o) { return uint64_t(o.field); } }

// Lays the fields out at their offsets (everything else zero), decodes that, and encodes the result back
// over a buffer of other bytes: each field must come out of its own offset and go back to it, and the
// reserved bytes must be written as zero.
template <class T, size_t Size>
void ExpectFieldsAtTheirOffsets(const ObjectId* id, const std::vector<StoredField<T>>& fields)
{
    std::array<uint8_t, Size> laid{};
    // The identifier is part of the final byte comparison, so it has to survive decoding and
    // encoding as well.
    if (id != nullptr) std::memcpy(laid.data(), *id, 16);
    // Each value is written as four bytes, so only 32-bit stored fields can be listed; a narrower
    // one would spill into its neighbour.
    for (const StoredField<T>& f : fields) le::put32(laid.data() + f.offset, f.value);

    T decoded;
    custommp4_decode(laid.data(), decoded);
    for (const StoredField<T>& f : fields) EXPECT_EQ(f.decoded(decoded), f.value) << f.name << " decoded";

    std::array<uint8_t, Size> encoded;
    encoded.fill(0xEE);
    custommp4_encode(decoded, encoded.data());
    // Compares every byte and not just the listed fields, which also catches a value written to a
    // second place.
    for (size_t i = 0; i < Size; ++i) EXPECT_EQ(encoded[i], laid[i]) << "encoded byte " << i;
}

}  // namespace

TEST(CustomMp4Layout, SegmentHeaderSectTableAndAudioEntryFieldsSitAtTheirOffsets)
{
    using Segment = mdatSegmentObject;
    // The listed fields end at byte 44; the bytes from there to the end of the object are reserved
    // and must come out as zero.
    ExpectFieldsAtTheirOffsets<Segment, kmdatSegmentObjectSize>(&kmdatSegmentObjectId, {
        STORED_FIELD(Segment, segment_size, 16, 0x81000010),
        STORED_FIELD(Segment, first_timestamp, 20, 0x82000020),
        STORED_FIELD(Segment, last_timestamp, 24, 0x83000030),
        STORED_FIELD(Segment, video_count, 28, 0x84000040),
        STORED_FIELD(Segment, audio_count, 32, 0x85000050),
        STORED_FIELD(Segment, video_capacity, 36, 0x86000060),
        STORED_FIELD(Segment, audio_capacity, 40, 0x87000070),
    });
    ExpectFieldsAtTheirOffsets<SectTableObject, kSectTableObjectSize>(&kSectTableObjectId, {
        STORED_FIELD(SectTableObject, object_size, 16, 0x8100001C),
        STORED_FIELD(SectTableObject, segment_count, 20, 0x82000002),
    });
    // The entry has no identifier; its offset is stored in 32 bits and read back without sign.
    ExpectFieldsAtTheirOffsets<AudioIndexEntry, kAudioIndexEntrySize>(nullptr, {
        STORED_FIELD(AudioIndexEntry, offset, 0, 0x81000100),
        STORED_FIELD(AudioIndexEntry, length, 4, 0x820000F0),
        STORED_FIELD(AudioIndexEntry, timestamp, 16, 0x83000030),
    });
}

TEST(CustomMp4Layout, BuilderPlacesSegmentsTablesAndFrames)
{
    fixture::RecordBuilder b;
    // The arguments are the table capacities. Room for three audio entries is laid out although
    // only one is added.
    auto& s = b.AddSegment(2, 3);
    s.Video(0, kFrameTypeKey, fixture::Payload(100, 1)).Audio(10, fixture::Payload(240, 2)).Video(40, 0, fixture::Payload(50, 3));
    b.AddSegment(1, 0).Video(80, kFrameTypeKey, fixture::Payload(7, 4));
    const std::vector<uint8_t> r = b.Build();

    EXPECT_EQ(le::u32(r.data() + kSegmentCountPos), 2u);
    const uint8_t* s0 = r.data() + kFirstSegmentPos;
    mdatSegmentObject h;
    custommp4_decode(s0, h);
    EXPECT_TRUE(custommp4_guid_equal(h.object_id, kmdatSegmentObjectId));
    // Header and both tables at full capacity: 48 + 56 + 72 = 176 bytes. The frame data starts
    // behind them.
    const uint32_t tables = 48 + 2 * 28 + 3 * 24;
    EXPECT_EQ(h.segment_size, tables + 100 + 240 + 50);
    EXPECT_EQ(h.first_timestamp, 0u);
    EXPECT_EQ(h.last_timestamp, 40u);
    EXPECT_EQ(h.video_count, 2u);
    EXPECT_EQ(h.audio_count, 1u);

    VideoIndexEntry v1;
    custommp4_decode(s0 + 48 + 28, v1);
    // Frame data follows the order of the calls across both kinds, so the second video frame lies
    // behind the audio frame: 200 + 176 + 100 + 240 = 716.
    EXPECT_EQ(v1.offset, 200 + tables + 100 + 240);
    EXPECT_EQ(v1.length, 50u);
    EXPECT_EQ(v1.timestamp, 40u);
    AudioIndexEntry a0;
    // The audio table starts behind the whole video table, used or not, at 48 + 56 = 104 bytes
    // into the segment.
    custommp4_decode(s0 + 48 + 2 * 28, a0);
    EXPECT_EQ(a0.offset, 200 + tables + 100);
    EXPECT_EQ(0, std::memcmp(r.data() + a0.offset, fixture::Payload(240, 2).data(), 240));

    // Segments are chained by size alone: 200 + 566 = 766. This has to come before h is decoded
    // again, since it needs the first segment's size.
    const uint8_t* s1 = s0 + h.segment_size;
    custommp4_decode(s1, h);
    EXPECT_EQ(h.segment_size, 48u + 28 + 7);
    EXPECT_EQ(h.first_timestamp, 80u);
    // The second segment ends exactly at the end of the record, 766 + 83 = 849, with no padding
    // behind it.
    EXPECT_EQ(size_t(s1 - r.data()) + h.segment_size, r.size());
}
