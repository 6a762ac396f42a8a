// Writes the fuzz targets' starting corpora and the reproducers of the faults they are kept for, made
// with the test fixture builders:  make_seeds <folder>  writes <folder>/corpus/<target>/ and
// <folder>/reproducers/<target>/ (the committed fuzz/ folder is made this way).
#include "tests/support/h264_stream.h"
#include "tests/support/index_builder.h"
#include "tests/support/record_builder.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/voice_encoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The folder from the command line; main sets it before the first seed function runs, because Put
// builds each path from it.
fs::path g_out;

// Writes one seed as <g_out>/<kind>/<target>/<name>. Missing folders are made first and a file of
// the same name is replaced, so running the tool again refreshes its own output.
void Put(const std::string& kind, const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path folder = g_out / kind / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Puts a target's choice byte in front of the file's bytes, so a seed has the layout its target
// splits apart again.
Bytes Prefixed(uint8_t first, const Bytes& rest)
{
    // The braces make a vector of one byte with the value `first`; parentheses would make `first`
    // zero bytes instead.
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

void RecordSeeds()
{
    fixture::RecordBuilder b;
    auto& s = b.AddSegment(8, 8);
    s.Video(0, 3, fixture::Payload(40, 1)).Audio(10, fixture::Payload(240, 2)).Video(40, 0, fixture::Payload(30, 3));
    b.AddSegment(4, 4).Video(80, 3, fixture::Payload(20, 4)).Audio(90, fixture::Payload(240, 5));
    Put("corpus", "record_reader", "two_segments", Prefixed(0x40, b.Build()));

    fixture::RecordBuilder audioOnly;
    // The block size equals the 16-byte payloads added below, so each sound frame is one block.
    audioOnly.audio_props.block_size = 16;
    audioOnly.AddSegment(0, 8).Audio(0, fixture::Payload(16, 6)).Audio(30, fixture::Payload(16, 7));
    Put("corpus", "record_reader", "audio_only", Prefixed(0x01, audioOnly.Build()));

    // A zero-length frame whose index points at the start of the file, read before the read-ahead exists.
    fixture::RecordBuilder zero;
    zero.AddSegment(4, 0).Video(0, 3, fixture::Payload(10, 8));
    // The frame is added with ten real bytes, and only then are its stored offset and length
    // overwritten; the order matters because Last() names the frame just added.
    zero.segments[0].Last().stored_offset = 0;
    zero.segments[0].Last().stored_length = 0;
    Put("reproducers", "record_reader", "zero_length_frame_at_offset_0", Prefixed(0x00, zero.Build()));
}

void IndexSeeds()
{
    using namespace testsupport;
    IndexBuilder b(2, 1);
    IndexRecord r;
    r.channel = 2;
    r.fileNo = 0;
    r.startTime = 1700000000;
    r.endTime = r.startTime + 60;
    r.endOffset = 4096;
    r.car = "BUS-7";
    b.AddRecord(r);
    // The same record is changed and added again, so channel, end offset and bus stay. The first
    // runs from 1700000000 to 1700000060, the second from 1700000100 to 1700000160, which leaves a
    // gap of 40 s between them.
    r.fileNo = 1;
    r.startTime += 100;
    r.endTime += 100;
    r.locked = true;
    b.AddRecord(r);
    b.SetSlot(2, 1);
    const Bytes good = b.Build();
    Put("corpus", "disk_index", "one_copy_twice", Prefixed(0x01, good));
    Bytes damaged = good;
    DamageIndex(damaged, IndexDamage::Checksum);
    // Two whole copies stand one after the other, the one with the wrong checksum first and the
    // unchanged one second.
    Bytes pair = damaged;
    pair.insert(pair.end(), good.begin(), good.end());
    Put("corpus", "disk_index", "damaged_first_copy", Prefixed(0x00, pair));
    Put("corpus", "disk_index", "shaped_header", Prefixed(0x07, Bytes(good.begin(), good.begin() + 700)));

    // Two slots name one block: the search listed its records twice and the toggle flipped back.
    Bytes twice = good;
    // The 12 bytes of slot 2 are copied over slot 5, so both slots name the block that slot 2
    // named.
    for (int i = 0; i < 12; ++i) twice[IndexBuilder::SlotOffset(5) + uint64_t(i)] = twice[IndexBuilder::SlotOffset(2) + uint64_t(i)];
    // The checksum is made anew after the bytes change, so that the doubled slot is the only thing
    // wrong with this index.
    FixIndexChecksum(twice);
    Put("reproducers", "disk_index", "two_slots_name_one_block", Prefixed(0x01, twice));
}

void SideDataSeeds()
{
    // A four-byte start code and a small key picture unit: 0x65 & 0x1F is 5, the type of an IDR
    // slice. Each seed below inserts a different side-data unit into this same frame.
    const Bytes frame = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    Put("corpus", "side_data", "overlay_and_gps",
        fixture::InsertUnit(frame, fixture::OverlayAndGpsUnit("LINE ONE", "LINE TWO",
                                                              fixture::GpsSentenceFromDegrees(22.55, 114.05, 30))));
    Put("corpus", "side_data", "long_overlay",
        fixture::InsertUnit(frame, fixture::OverlayAndGpsUnit(fixture::OverlayLineOfLength("LINE ONE", 130), "LINE TWO",
                                                              fixture::GpsSentenceFromDegrees(22.55, 114.05, 30))));
    Put("corpus", "side_data", "empty_marker", fixture::InsertUnit(frame, fixture::EmptyMarkerUnit()));
    Put("corpus", "side_data", "plain_text", fixture::InsertUnit(frame, fixture::SeiUnit(fixture::TextPayload("a^b"))));
}

void VoiceSeeds()
{
    // Three frames of 321 samples. The length has to stay a multiple of 321, because the loop
    // below hands the encoder a full frame from each start: 0, 321 and 642.
    std::vector<int16_t> tone(321 * 3);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(6000 * std::sin(double(i) / 5));
    VoiceEncoder encoder;
    Bytes frames;
    for (size_t at = 0; at < tone.size(); at += 321) {
        const Bytes f = encoder.EncodeFrame(&tone[at], 321);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    Put("corpus", "voice", "three_frames", frames);
}

// The first byte tells the kinds of settings apart: the XML documents here carry 0 and the ini
// text carries 1.
void SettingsSeeds()
{
    Put("corpus", "settings", "collocate",
        Prefixed(0, Text("<XML>\n    <CollocateXML>\n        <Collocate Language=\"1\" BrowsePath=\"/media/a &amp; b\" "
                         "BrowsePicPath=\"\" Format=\"0\" StartTime=\"0\" StartDirTime=\"0\" gpsoverlay=\"1\" "
                         "ConvertGPS=\"0\" VideoMode=\"0\" PlayMode=\"0\" MaxChnNum=\"4\" PreTime=\"30\" "
                         "PostTime=\"30\" Gsensor=\"1\" />\n    </CollocateXML>\n</XML>\n")));
    Put("corpus", "settings", "equalizer",
        Prefixed(0, Text("<EqualizerXML>\n    <Equalizer TurnOn=\"1\">\n        <Gamp SliderPos=\"140\" "
                         "NumericalValue=\"6.0\" />\n        <AHZ SliderPos=\"200\" NumericalValue=\"0.0\" />\n"
                         "    </Equalizer>\n</EqualizerXML>\n")));
    Put("corpus", "settings", "sound", Prefixed(0, Text("<SoundXML>\n    <Sound Sound=\"80\" />\n</SoundXML>\n")));
    // The ini seed starts with the UTF-8 byte order mark and has CRLF line ends, with one value
    // quoted and one bare. The last hex escape stops at the bracket; a letter from a to f there
    // would be read as part of it.
    Put("corpus", "settings", "language_ini",
        Prefixed(1, Text("\xEF\xBB\xBF[Lang1]\r\nMessagePrompt = \"Prompt\"\r\n[Lang]\r\nStartupLang=English\r\n")));

    // An attribute value ending in a UTF-8 lead byte at the end of the data, and a second document
    // past a zero byte: the earlier library read past its buffer and applied what lay beyond.
    Put("reproducers", "settings", "value_ends_in_lead_byte",
        Prefixed(0, Text(std::string("<?xml ve?>\n<XML><Colloca><CollocateXML><Coll e='\xEF"))));
    const std::string document = "<XML><CollocateXML><Collocate Language=\"0\" /></CollocateXML></XML>";
    // The zero is added as a std::string of length 1, since a zero inside a plain literal would
    // end the text there. Text copies by length, so the second document stays in the seed.
    Put("reproducers", "settings", "document_past_a_zero_byte",
        Prefixed(0, Text(document + std::string(1, '\0') + "<XML><CollocateXML><Collocate Language='3' /></CollocateXML></XML>")));
}

// Builds the layout the target reads: a byte for the line count, sixteen bytes of positions, then
// the table. The byte 4 asks for 1 + 4 % 32 = 5 lines, as many as the text has, so the two must
// change together.
void GpsTableSeeds()
{
    Bytes seed{4};
    // Longitude comes first, then latitude, as raw doubles in the machine's byte order; the target
    // copies them back the same way.
    const double positions[2] = {114.05, 22.55};
    const auto* p = reinterpret_cast<const uint8_t*>(positions);
    seed.insert(seed.end(), p, p + sizeof positions);
    // Lines one, four and five match positions the target tries, times 100000: 114.05 and 22.55
    // give 11405000 2255000, and 72.0 and 10.0 give 7200000 1000000. The third line has a negative
    // latitude.
    const Bytes lines = Text("11405000 2255000\n11405100 2255100\n11405200 -2255200\n7200000 1000000\n13790000 5490000\n");
    seed.insert(seed.end(), lines.begin(), lines.end());
    Put("corpus", "gps_table", "five_lines", seed);
}

// The pictures of a seed; empty (and said) where the machine has no H.264 encoder.
std::vector<H264Frame> EncodePictures(const H264StreamOptions& options)
{
    std::vector<H264Frame> frames = MakeH264Stream(options);
    if (frames.empty()) std::fprintf(stderr, "make_seeds: no H.264 encoder\n");
    return frames;
}

void H264Seeds()
{
    H264StreamOptions options;
    options.width = 64;
    options.height = 48;
    options.frames = 2;
    const std::vector<H264Frame> frames = EncodePictures(options);
    // Without an encoder this seed is left out, and frames[0] below is not touched.
    if (frames.empty()) return;
    Put("corpus", "h264", "key_frame", frames[0].data);
}

// A small record for the exports: real H.264 pictures (64 x 64, a key frame every 2 s) and voice-codec
// sound, two frames of each a second for 8 s in two segments whose tables are just large enough, so
// that inputs stay a few kilobytes. The first byte picks the export (bits 4-5) and the range.
void RecordExportSeeds()
{
    H264StreamOptions options;
    options.width = 64;
    options.height = 64;
    options.frames = 16;
    options.gop = 4;
    const std::vector<H264Frame> frames = EncodePictures(options);
    if (frames.empty()) return;
    fixture::RecordBuilder b;
    b.audio_props.bits_per_sample = 16;
    b.audio_props.fourcc = custommp4_get_u32("ADPB");
    b.audio_props.block_size = 168;
    b.audio_props.block_duration = 40;
    VoiceEncoder voice;
    std::vector<int16_t> tone(321);
    fixture::RecordBuilder side;
    side.AddSegment(8, 0);
    side.AddSegment(8, 0);
    // The addresses are taken after both segments are added, so no later AddSegment can move what
    // they point to.
    const std::vector<fixture::SegmentSpec*> sideSegments = {&side.segments[0], &side.segments[1]};
    for (int s = 0; s < 2; ++s) {
        fixture::SegmentSpec& seg = b.AddSegment(8, 10);
        // Segment 0 takes pictures 0 to 7 and segment 1 takes 8 to 15, so the second starts at 8 *
        // 500 = 4000 ms. The 16 frames asked for above are exactly what this indexing needs.
        for (int i = s * 8; i < s * 8 + 8; ++i) {
            const H264Frame& f = frames[size_t(i)];
            seg.Video(uint32_t(i * 500), f.key ? kFrameTypeKey : kFrameTypeDelta, f.data);
            // The same pictures with the recorder's raw side data in front of the delta frames.
            Bytes withSide = f.data;
            // Key frames stay as encoded. Delta frames with an odd number get an overlay unit with
            // a 130-long first line and no GPS sentence, and those with an even number get an
            // empty marker.
            if (!f.key)
                withSide = fixture::InsertUnit(f.data, i % 2 ? fixture::OverlayAndGpsUnit(
                                                                   fixture::OverlayLineOfLength("CH1", 130), "08:00", "")
                                                             : fixture::EmptyMarkerUnit());
            sideSegments[size_t(s)]->Video(uint32_t(i * 500), f.key ? kFrameTypeKey : kFrameTypeDelta, withSide);
            // The phase counts samples over the whole record, so the tone runs on from one frame
            // to the next: frame 0 ends at sample 320 and frame 1 starts at 321.
            for (size_t k = 0; k < tone.size(); ++k) tone[k] = int16_t(6000 * std::sin(double(i * 321 + int(k)) / 4));
            seg.Audio(uint32_t(i * 500 + 250), voice.EncodeFrame(tone.data(), int(tone.size())));
        }
    }
    const Bytes record = b.Build();
    Put("corpus", "record_export", "small_whole", Prefixed(0x00, record));
    // Bits 4-5 of the first byte are 1 in 0xD1, 2 in 0xA3 and 0x20, and 0 in 0x00, so the range,
    // the cut and the whole export each have a seed.
    Put("corpus", "record_export", "small_range_1s_to_5s", Prefixed(0xD1, record));
    Put("corpus", "record_export", "small_cut_from_3s", Prefixed(0xA3, record));
    // Taking 700 bytes off the end gives a record that stops early; it goes to both the whole and
    // the cut export.
    const Bytes cutShort(record.begin(), record.end() - 700);
    Put("corpus", "record_export", "small_cut_short_whole", Prefixed(0x00, cutShort));
    Put("corpus", "record_export", "small_cut_short_cut", Prefixed(0x20, cutShort));
    Put("corpus", "record_export", "small_raw_side_data_whole", Prefixed(0x00, side.Build()));
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong argument count ends the run with status 2 before anything is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    g_out = argv[1];
    RecordSeeds();
    IndexSeeds();
    SideDataSeeds();
    VoiceSeeds();
    SettingsSeeds();
    GpsTableSeeds();
    // These two come last and write nothing where there is no encoder; the other seeds are still
    // made and the exit status is still 0.
    H264Seeds();
    RecordExportSeeds();
    return 0;
}
