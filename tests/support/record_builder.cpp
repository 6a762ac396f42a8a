#include "tests/support/record_builder.h"

#include <cstdio>
#include <cstring>

namespace fixture {

std::vector<uint8_t> Payload(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = uint8_t(x >> 16);
    }
    return out;
}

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
    : file_props(custommp4_blank_file_properties()),
      video_props(custommp4_blank_video_properties()),
      audio_props(custommp4_blank_audio_properties()),
      sect_table(custommp4_blank_sect_table())
{
    std::memcpy(file_props.description, kRecordDescription, sizeof kRecordDescription);
    file_props.start_time = 1700000000;
    file_props.end_time = 1700000000;
    file_props.has_video = 1;
    file_props.has_audio = 1;

    video_props.time_scale = 1000;
    video_props.width = 352;
    video_props.height = 288;
    video_props.frame_rate = 25.0f;
    video_props.rate_hint = 0x80000;
    video_props.fourcc = custommp4_get_u32("H264");
    video_props.x_resolution = 72;
    video_props.y_resolution = 72;
    video_props.bit_count = 24;

    audio_props.time_scale = 1000;
    audio_props.channels = 1;
    audio_props.bits_per_sample = 8;
    audio_props.sample_rate = 8000;
    audio_props.fourcc = custommp4_get_u32("GRAW");
    audio_props.block_size = 240;
    audio_props.block_duration = 30;
}

SegmentSpec& RecordBuilder::AddSegment(uint32_t video_capacity, uint32_t audio_capacity)
{
    SegmentSpec s;
    s.video_capacity = video_capacity;
    s.audio_capacity = audio_capacity;
    segments.push_back(std::move(s));
    return segments.back();
}

namespace {

template <class T, uint32_t Size>
void Append(std::vector<uint8_t>& out, const T& object)
{
    const size_t at = out.size();
    out.resize(at + Size);
    custommp4_encode(object, out.data() + at);
}

void AppendSegment(std::vector<uint8_t>& out, const SegmentSpec& s)
{
    const size_t start = out.size();
    uint32_t video_count = 0, audio_count = 0, first = 0, last = 0;
    size_t data_bytes = 0;
    for (const FrameSpec& f : s.frames) {
        if (video_count + audio_count == 0) first = f.timestamp;
        last = f.timestamp;
        (f.audio ? audio_count : video_count)++;
        data_bytes += f.data.size();
    }
    // Tables are sized by capacity; entries beyond the capacity (damage) are simply not stored.
    const size_t video_table = start + kmdatSegmentObjectSize;
    const size_t audio_table = video_table + size_t(s.video_capacity) * kVideoIndexEntrySize;
    const size_t frame_data = audio_table + size_t(s.audio_capacity) * kAudioIndexEntrySize;
    out.resize(frame_data + data_bytes, 0);

    size_t at = frame_data;
    uint32_t v = 0, a = 0;
    for (const FrameSpec& f : s.frames) {
        std::memcpy(out.data() + at, f.data.data(), f.data.size());
        const uint32_t offset = f.stored_offset.value_or(uint32_t(at));
        const uint32_t length = f.stored_length.value_or(uint32_t(f.data.size()));
        if (f.audio) {
            if (a < s.audio_capacity) {
                AudioIndexEntry e{offset, length, f.timestamp};
                custommp4_encode(e, out.data() + audio_table + size_t(a) * kAudioIndexEntrySize);
            }
            ++a;
        } else {
            if (v < s.video_capacity) {
                VideoIndexEntry e{offset, length, f.timestamp, f.frame_type};
                custommp4_encode(e, out.data() + video_table + size_t(v) * kVideoIndexEntrySize);
            }
            ++v;
        }
        at += f.data.size();
    }

    mdatSegmentObject h = custommp4_blank_segment();
    if (s.wrong_id) BreakId(h.object_id);
    h.segment_size = s.segment_size.value_or(uint32_t(out.size() - start));
    h.first_timestamp = s.first_timestamp.value_or(first);
    h.last_timestamp = s.last_timestamp.value_or(last);
    h.video_count = s.video_count.value_or(video_count);
    h.audio_count = s.audio_count.value_or(audio_count);
    h.video_capacity = s.stored_video_capacity.value_or(s.video_capacity);
    h.audio_capacity = s.stored_audio_capacity.value_or(s.audio_capacity);
    custommp4_encode(h, out.data() + start);
}

}  // namespace

std::vector<uint8_t> RecordBuilder::Build() const
{
    std::vector<uint8_t> out;
    Append<FilePropertiesObject, kFilePropertiesObjectSize>(out, file_props);
    Append<VideoStreamPropertiesObject, kVideoStreamPropertiesObjectSize>(out, video_props);
    Append<AudioStreamPropertiesObject, kAudioStreamPropertiesObjectSize>(out, audio_props);
    SectTableObject table = sect_table;
    table.segment_count = segment_count.value_or(uint32_t(segments.size()));
    Append<SectTableObject, kSectTableObjectSize>(out, table);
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
    if (!before.empty()) ok = ok && std::fwrite(before.data(), before.size(), 1, f) == 1;
    if (!record.empty()) ok = ok && std::fwrite(record.data(), record.size(), 1, f) == 1;
    if (!after.empty()) ok = ok && std::fwrite(after.data(), after.size(), 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

void BreakId(uint8_t* object_id) { object_id[5] ^= 0x5A; }

}  // namespace fixture
