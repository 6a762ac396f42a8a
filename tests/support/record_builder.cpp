/*
 * Turns a RecordBuilder's header objects and segment list into the bytes of one record. Build
 * appends the four header objects in their fixed order and then lets AppendSegment add each
 * segment; WriteFile puts the result on disk between filler bytes. The Put functions go through
 * ObjectWriter, which grows the buffer with zeros and checks each field against its object's size.
 * Frame offsets are positions in Build's buffer, so they count from the start of the record and
 * not from the start of the file.
 */
#include "tests/support/record_builder.h"

#include "platform/little_endian.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fixture {

namespace {

// The container's stored layout, written out here from the format's tables rather than taken from the
// product's layout code, so that a field the product moves in its encoder and decoder alike still
// breaks the record tests. Numbers are little-endian; reserved bytes stay zero, as a recorder leaves them.
namespace stored {

// The four header objects take 68 + 56 + 48 + 28 = 200 bytes, so the first segment starts at
// offset 200. These sizes fix the bytes laid out; a changed object_size field alters only the
// number stored.
constexpr size_t kFileProperties = 68;
constexpr size_t kVideoProperties = 56;
constexpr size_t kAudioProperties = 48;
constexpr size_t kSectTable = 28;
constexpr size_t kSegmentHeader = 48;
constexpr size_t kVideoEntry = 28;
constexpr size_t kAudioEntry = 24;

// Identifiers as stored: the GUID's first three groups little-endian, the last eight bytes as written.
constexpr uint8_t kFilePropertiesId[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kVideoPropertiesId[16] = {0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                            0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr uint8_t kAudioPropertiesId[16] = {0xE3, 0xCB, 0x1A, 0x4B, 0x0B, 0x10, 0xD0, 0x11,
                                            0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr uint8_t kSectTableId[16] = {0x20, 0xDB, 0xFE, 0x4C, 0xF6, 0x75, 0xCF, 0x11,
                                      0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr uint8_t kSegmentId[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                    0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

constexpr char kDescription[] = "This is DVR record file ver 2";

}  // namespace stored

// Little-endian puts at offsets within one object of a zero-filled buffer.
class ObjectWriter {
public:
    // With at equal to out.size() the object is appended; with a smaller at it is written in place
    // over bytes already reserved. The vector is held by reference and must outlive the writer.
    ObjectWriter(std::vector<uint8_t>& out, size_t at, size_t size) : out_(out), at_(at), size_(size)
    {
        // Only ever grows the buffer, so writing a header or an entry inside a reserved segment
        // cannot cut off what follows it.
        if (out_.size() < at_ + size_) out_.resize(at_ + size_, 0);
    }
    void U8(size_t offset, uint8_t v) { le::put8(Field(offset, 1), v); }
    void U16(size_t offset, uint16_t v) { le::put16(Field(offset, 2), v); }
    void U32(size_t offset, uint32_t v) { le::put32(Field(offset, 4), v); }
    // Stores the float's bit pattern, not a converted integer: 25.0f becomes 0x41C80000.
    void F32(size_t offset, float v) { U32(offset, std::bit_cast<uint32_t>(v)); }
    void Bytes(size_t offset, const void* data, size_t n) { std::memcpy(Field(offset, n), data, n); }

private:
    // The limit is the object's own size, not the buffer's, so a wrong offset stops the test run
    // instead of spilling into the next object. In a 28-byte entry a U32 at 24 ends exactly at 28
    // and passes, while one at 25 aborts.
    uint8_t* Field(size_t offset, size_t n)
    {
        if (offset + n > size_) {
            std::fprintf(stderr, "record builder: field at %zu+%zu outside a %zu-byte object\n", offset, n, size_);
            std::abort();
        }
        // The address is worked out anew on each call, because a resize of the vector may move its
        // storage.
        return out_.data() + at_ + offset;
    }

    std::vector<uint8_t>& out_;
    size_t at_;
    size_t size_;
};

void PutFileProperties(std::vector<uint8_t>& out, const FilePropertiesObject& o)
{
    // The copies below use the fixed lengths 16 and 32, so a struct with smaller arrays would be
    // read past their end.
    static_assert(sizeof o.object_id == 16 && sizeof o.description == 32);
    ObjectWriter w(out, out.size(), stored::kFileProperties);
    w.Bytes(0, o.object_id, 16);
    w.U32(16, o.object_size);
    w.Bytes(20, o.description, 32);
    w.U32(52, o.start_time);
    w.U32(56, o.end_time);
    w.U32(60, o.data_length);
    w.U8(64, o.has_video);
    w.U8(65, o.has_audio);
    w.U16(66, o.channel);
}

void PutVideoProperties(std::vector<uint8_t>& out, const VideoStreamPropertiesObject& o)
{
    ObjectWriter w(out, out.size(), stored::kVideoProperties);
    w.Bytes(0, o.object_id, 16);
    w.U32(16, o.object_size);
    w.U32(20, o.time_scale);
    w.U16(24, o.width);
    w.U16(26, o.height);
    w.F32(28, o.frame_rate);
    w.U32(32, o.rate_hint);
    w.U32(36, o.fourcc);
    w.U32(40, o.x_resolution);
    w.U32(44, o.y_resolution);
    w.U16(48, o.bit_count);
    // 50: u16 reserved, 52: u32 reserved
}

void PutAudioProperties(std::vector<uint8_t>& out, const AudioStreamPropertiesObject& o)
{
    ObjectWriter w(out, out.size(), stored::kAudioProperties);
    w.Bytes(0, o.object_id, 16);
    w.U32(16, o.object_size);
    w.U32(20, o.time_scale);
    w.U16(24, o.channels);
    w.U16(26, o.bits_per_sample);
    w.U32(28, o.sample_rate);
    w.U32(32, o.fourcc);
    w.U32(36, o.block_size);
    w.U32(40, o.block_duration);
    // 44: u32 reserved
}

// The count is a parameter because Build takes it from the segment list unless a test overrides
// it.
void PutSectTable(std::vector<uint8_t>& out, const SectTableObject& o, uint32_t segment_count)
{
    ObjectWriter w(out, out.size(), stored::kSectTable);
    w.Bytes(0, o.object_id, 16);
    w.U32(16, o.object_size);
    w.U32(20, segment_count);
    // 24: u32 reserved
}

// AppendSegment fills this by position. Seven members share one type, so reordering them here
// without changing that call would still compile and store values in the wrong fields.
struct SegmentHeader {
    bool wrong_id;
    uint32_t segment_size, first_timestamp, last_timestamp, video_count, audio_count, video_capacity,
        audio_capacity;
};

// Takes a position because the header is written last, into space AppendSegment has already
// reserved at the segment's start.
void PutSegmentHeader(std::vector<uint8_t>& out, size_t at, const SegmentHeader& h)
{
    ObjectWriter w(out, at, stored::kSegmentHeader);
    // The identifier constant cannot be changed, so the damage is done to a local copy.
    uint8_t id[16];
    std::memcpy(id, stored::kSegmentId, 16);
    if (h.wrong_id) BreakId(id);
    w.Bytes(0, id, 16);
    w.U32(16, h.segment_size);
    w.U32(20, h.first_timestamp);
    w.U32(24, h.last_timestamp);
    w.U32(28, h.video_count);
    w.U32(32, h.audio_count);
    w.U32(36, h.video_capacity);
    w.U32(40, h.audio_capacity);
    // 44: u32 reserved
}

void PutVideoEntry(std::vector<uint8_t>& out, size_t at, uint32_t offset, uint32_t length, uint32_t timestamp,
                   uint8_t frame_type)
{
    ObjectWriter w(out, at, stored::kVideoEntry);
    w.U32(0, offset);
    w.U32(4, length);
    // 8: 8 bytes reserved
    w.U32(16, timestamp);
    w.U8(20, frame_type);
    // 21: 7 bytes reserved
}

void PutAudioEntry(std::vector<uint8_t>& out, size_t at, uint32_t offset, uint32_t length, uint32_t timestamp)
{
    ObjectWriter w(out, at, stored::kAudioEntry);
    w.U32(0, offset);
    w.U32(4, length);
    // 8: 8 bytes reserved
    w.U32(16, timestamp);
    // 20: 4 bytes reserved
}

// The parameter accepts only arrays of five chars, four characters and the terminator, so a
// literal of another length does not compile. Reading little-endian here and writing little-endian
// later puts the characters back in reading order.
uint32_t Fourcc(const char (&four)[5]) { return le::u32(reinterpret_cast<const uint8_t*>(four)); }

// Works in two passes: the first counts frames and bytes so that the whole segment can be reserved
// at once, the second copies payloads and fills the index entries. With start 200, video capacity
// 2 and audio capacity 1, the video table is at 248, the audio table at 304 and the frame data at
// 328.
void AppendSegment(std::vector<uint8_t>& out, const SegmentSpec& s)
{
    const size_t start = out.size();
    uint32_t video_count = 0, audio_count = 0, first = 0, last = 0;
    size_t data_bytes = 0;
    for (const FrameSpec& f : s.frames) {
        // The timestamps come from the first and last frames in list order, whichever stream they
        // belong to, not from the smallest and largest values. A segment without frames keeps 0
        // for both.
        if (video_count + audio_count == 0) first = f.timestamp;
        last = f.timestamp;
        (f.audio ? audio_count : video_count)++;
        data_bytes += f.data.size();
    }
    // Tables are sized by capacity; entries beyond the capacity (damage) are simply not stored.
    const size_t video_table = start + stored::kSegmentHeader;
    // Widened to size_t before multiplying, so that a large capacity does not wrap in 32 bits. The
    // real capacity is used here; the stored_ capacities affect only the header.
    const size_t audio_table = video_table + size_t(s.video_capacity) * stored::kVideoEntry;
    const size_t frame_data = audio_table + size_t(s.audio_capacity) * stored::kAudioEntry;
    // The zero fill is what leaves unused index entries and reserved bytes at zero.
    out.resize(frame_data + data_bytes, 0);

    size_t at = frame_data;
    uint32_t v = 0, a = 0;
    for (const FrameSpec& f : s.frames) {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!f.data.empty()) std::memcpy(out.data() + at, f.data.data(), f.data.size());
        // An override changes only the index entry; the payload stays where it is. Without one,
        // frames of 10 and 20 bytes starting at 328 get offsets 328 and 338.
        const uint32_t offset = f.stored_offset.value_or(uint32_t(at));
        const uint32_t length = f.stored_length.value_or(uint32_t(f.data.size()));
        if (f.audio) {
            if (a < s.audio_capacity)
                PutAudioEntry(out, audio_table + size_t(a) * stored::kAudioEntry, offset, length, f.timestamp);
            ++a;
        } else {
            // Without this check a surplus video entry would land in the audio table. With
            // capacity 1 and two video frames, one entry is stored, but both payloads are written
            // and the header's count is 2.
            if (v < s.video_capacity)
                PutVideoEntry(out, video_table + size_t(v) * stored::kVideoEntry, offset, length, f.timestamp,
                              f.frame_type);
            ++v;
        }
        at += f.data.size();
    }

    // Written last, when the segment's end is known. The computed size covers header, tables and
    // frame data: a segment from 200 to 358 stores 158.
    PutSegmentHeader(out, start,
                     {s.wrong_id, s.segment_size.value_or(uint32_t(out.size() - start)),
                      s.first_timestamp.value_or(first), s.last_timestamp.value_or(last),
                      s.video_count.value_or(video_count), s.audio_count.value_or(audio_count),
                      s.stored_video_capacity.value_or(s.video_capacity),
                      s.stored_audio_capacity.value_or(s.audio_capacity)});
}

}  // namespace

std::vector<uint8_t> Payload(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    // The multiplier is odd, so different seeds give different starting states. Unsigned
    // arithmetic wraps, which keeps the sequence the same on every platform.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of a generator modulo a power of two repeat
        // after very few steps.
        out[i] = uint8_t(x >> 16);
    }
    return out;
}

// Returns the segment so that calls can be chained. Adding a frame may move the earlier ones, so a
// reference from Last() should be used before the next Video or Audio call.
SegmentSpec& SegmentSpec::Video(uint32_t timestamp, uint8_t frame_type, std::vector<uint8_t> data)
{
    FrameSpec f;
    f.timestamp = timestamp;
    f.frame_type = frame_type;
    f.data = std::move(data);
    frames.push_back(std::move(f));
    return *this;
}

SegmentSpec& SegmentSpec::Audio(uint32_t timestamp, std::vector<uint8_t> data)
{
    FrameSpec f;
    f.audio = true;
    f.timestamp = timestamp;
    f.data = std::move(data);
    frames.push_back(std::move(f));
    return *this;
}

RecordBuilder::RecordBuilder()
{
    std::memcpy(file_props.object_id, stored::kFilePropertiesId, 16);
    file_props.object_size = stored::kFileProperties;
    // The copy below includes the terminator, so text and terminator together must fit the field.
    static_assert(sizeof stored::kDescription <= sizeof file_props.description);
    std::memcpy(file_props.description, stored::kDescription, sizeof stored::kDescription);
    file_props.start_time = 1700000000;
    // Build does not derive this from the frames; a test that needs a matching end time or data
    // length sets it itself.
    file_props.end_time = 1700000000;
    file_props.has_video = 1;
    file_props.has_audio = 1;

    std::memcpy(video_props.object_id, stored::kVideoPropertiesId, 16);
    video_props.object_size = stored::kVideoProperties;
    video_props.time_scale = 1000;
    video_props.width = 352;
    video_props.height = 288;
    video_props.frame_rate = 25.0f;
    video_props.rate_hint = 0x80000;
    video_props.fourcc = Fourcc("H264");
    video_props.x_resolution = 72;
    video_props.y_resolution = 72;
    video_props.bit_count = 24;

    std::memcpy(audio_props.object_id, stored::kAudioPropertiesId, 16);
    audio_props.object_size = stored::kAudioProperties;
    audio_props.time_scale = 1000;
    audio_props.channels = 1;
    audio_props.bits_per_sample = 8;
    audio_props.sample_rate = 8000;
    audio_props.fourcc = Fourcc("GRAW");
    // The audio values agree with each other: 8000 one-byte samples a second for 30 ms make 240
    // bytes.
    audio_props.block_size = 240;
    audio_props.block_duration = 30;

    std::memcpy(sect_table.object_id, stored::kSectTableId, 16);
    sect_table.object_size = stored::kSectTable;
}

// The reference points into the segments vector, and a later AddSegment may move its elements.
// Finish filling one segment before adding the next.
SegmentSpec& RecordBuilder::AddSegment(uint32_t video_capacity, uint32_t audio_capacity)
{
    SegmentSpec s;
    s.video_capacity = video_capacity;
    s.audio_capacity = audio_capacity;
    segments.push_back(std::move(s));
    return segments.back();
}

// The calls must stay in this order, as each appends at the current end. Nothing in the builder
// changes, so a test can build, alter a field and build again.
std::vector<uint8_t> RecordBuilder::Build() const
{
    std::vector<uint8_t> out;
    PutFileProperties(out, file_props);
    PutVideoProperties(out, video_props);
    PutAudioProperties(out, audio_props);
    PutSectTable(out, sect_table, segment_count.value_or(uint32_t(segments.size())));
    for (const SegmentSpec& s : segments) AppendSegment(out, s);
    return out;
}

bool RecordBuilder::WriteFile(const std::string& path, uint32_t base, size_t trailing, uint8_t filler) const
{
    const std::vector<uint8_t> record = Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    const std::vector<uint8_t> before(base, filler), after(trailing, filler);
    // Each part is written as one item, so a partial write returns 0 and counts as failure. Empty
    // parts are skipped because fwrite also returns 0 for a zero size, which would look like an
    // error.
    if (!before.empty()) ok = ok && std::fwrite(before.data(), before.size(), 1, f) == 1;
    if (!record.empty()) ok = ok && std::fwrite(record.data(), record.size(), 1, f) == 1;
    if (!after.empty()) ok = ok && std::fwrite(after.data(), after.size(), 1, f) == 1;
    // fclose stands first so that the file is closed even after a failed write. Its result matters
    // too, since buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// An XOR, so a second call on the same identifier restores it. In the segment identifier, byte 5
// goes from 0xCA to 0x90.
void BreakId(uint8_t* object_id) { object_id[5] ^= 0x5A; }

}  // namespace fixture
