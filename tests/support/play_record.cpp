/*
 * Builds a record file from an encoded video stream and generated sound, and reports what a player
 * should find in it. Video frames are written in order, each preceded by the audio blocks that are
 * due by its time stamp, and the remaining sound follows the last frame. While writing, the
 * expected PCM is collected alongside, so a test can compare a player's output with it. A second
 * function turns the finished record into the item that a play window is given.
 */
#include "tests/support/play_record.h"

#include "platform/little_endian.h"
#include "tests/support/h264_stream.h"
#include "tests/support/record_builder.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/voice_encoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace fixture {

namespace {

// Encoding is the slow part; tests ask for the same few streams again and again.
const std::vector<H264Frame>& CachedStream(int width, int height, int frames, int gop)
{
    // Held during the encoding as well, so two threads that ask for the same stream encode it
    // once.
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int>, std::vector<H264Frame>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    // The key holds every option that varies between calls; the preset is fixed. Another varying
    // option would have to join it, or callers would get each other's streams.
    auto key = std::make_tuple(width, height, frames, gop);
    auto it = cache.find(key);
    if (it == cache.end()) {
        H264StreamOptions o;
        o.width = width;
        o.height = height;
        o.frames = frames;
        o.gop = gop;
        o.preset = "ultrafast";
        it = cache.emplace(key, MakeH264Stream(o)).first;
    }
    // The reference stays good after the lock is gone: a std::map does not move its elements when
    // others are added, and nothing is erased here.
    return it->second;
}

}  // namespace

bool MakePlayRecord(const std::string& path, const PlayRecordOptions& o, PlayRecord* out)
{
    // A named empty vector lets both arms of the choice below be references, so the cached stream
    // is not copied.
    static const std::vector<H264Frame> noVideo;
    const auto& stream = o.frames > 0 ? CachedStream(o.width, o.height, o.frames, o.gop) : noVideo;
    if (int(stream.size()) != o.frames) return false;
    std::vector<uint32_t> ts = o.timestamps;
    if (ts.empty())
        for (int i = 0; i < o.frames; ++i) ts.push_back(uint32_t(i) * o.frameMs);
    // Given time stamps must match the frames one for one, as both are indexed together below.
    if (int(ts.size()) != o.frames) return false;

    RecordBuilder b;
    b.file_props.start_time = o.startTime;
    b.video_props.width = uint16_t(o.headerWidth ? o.headerWidth : o.width);
    b.video_props.height = uint16_t(o.headerHeight ? o.headerHeight : o.height);
    const bool hasAudio = o.audio != PlayRecordOptions::NoAudio && o.audioFrames > 0;
    b.file_props.has_audio = hasAudio ? 1 : 0;
    // The distance between the time stamps of two audio blocks, which need not equal the block
    // duration in the header: `voiceFrameMs` changes only the former.
    uint32_t audioMs = 40;
    if (o.audio == PlayRecordOptions::Voice) {
        b.audio_props.fourcc = custommp4_get_u32("ADPB");
        b.audio_props.bits_per_sample = 16;
        b.audio_props.block_size = 168;
        b.audio_props.block_duration = 40;
        audioMs = o.voiceFrameMs;
    } else if (o.audio == PlayRecordOptions::RawBigBlocks) {
        b.audio_props.fourcc = custommp4_get_u32("GRAW");
        b.audio_props.bits_per_sample = 16;
        b.audio_props.block_size = 4096;
        // 4096 bytes are 2048 samples of 16 bits, at 8 samples per ms 256 ms.
        b.audio_props.block_duration = 256;
        audioMs = 256;
    }
    auto& seg = b.AddSegment(uint32_t(std::max(o.frames, 1)), hasAudio ? uint32_t(o.audioFrames) : 1);

    VoiceEncoder voice;
    int audioDone = 0;
    // The sound as a correct reader decodes it, worked out here rather than by the product's reader:
    // a voice frame gives the samples its encoder expects, a 16-bit raw block its own bytes.
    std::vector<uint8_t> pcm;
    // Writes the blocks not yet written whose time stamp is at most `until`. With blocks 40 ms
    // apart and none written, 80 gives those at 0, 40 and 80, so sound precedes a picture of the
    // same time.
    auto addAudioUpTo = [&](uint32_t until) {
        while (hasAudio && audioDone < o.audioFrames && uint32_t(audioDone) * audioMs <= until) {
            std::vector<uint8_t> data;
            if (o.audio == PlayRecordOptions::Voice) {
                std::vector<int16_t> samples(321);
                // The sample count runs on over the frames, so the sine has no jump where one
                // frame ends and the next begins.
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = int16_t(8000 * std::sin(double(audioDone * 321 + int(i)) * 0.05));
                std::vector<int16_t> decoded;
                data = voice.EncodeFrame(samples.data(), int(samples.size()), &decoded);
                for (int16_t sample : decoded) {
                    pcm.resize(pcm.size() + 2);
                    le::put16(pcm.data() + pcm.size() - 2, uint16_t(sample));
                }
            } else {
                data = Payload(4096, uint32_t(audioDone) + 77);
                pcm.insert(pcm.end(), data.begin(), data.end());
            }
            seg.Audio(uint32_t(audioDone) * audioMs, data);
            ++audioDone;
        }
    };
    for (int i = 0; i < o.frames; ++i) {
        addAudioUpTo(ts[i]);
        std::vector<uint8_t> data = stream[i].data;
        // Replaced before the side data goes in, so a garbage frame can still carry its overlay
        // and GPS unit.
        if (i < o.garbageFrames) data = Payload(data.size(), uint32_t(i) + 901);
        // An empty sentence leaves its frame bare even with `sideData` on, because the other
        // branch is then not reached.
        if (i < int(o.gpsSentences.size())) {
            if (!o.gpsSentences[size_t(i)].empty())
                data = InsertUnit(data, OverlayAndGpsUnit("LINE-ONE", "LINE-TWO", o.gpsSentences[size_t(i)]));
        } else if (o.sideData) {
            const std::string gps = GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
            data = InsertUnit(data, OverlayAndGpsUnit("LINE-ONE", "LINE-TWO", gps));
        }
        seg.Video(ts[i], stream[i].key ? 3 : 0, data);
    }
    // The largest time stamp lets all remaining blocks through; in a record without video this
    // call writes the whole sound.
    addAudioUpTo(0xFFFFFFFFu);

    // Runs from the first time stamp to the last, without the last frame's own length: 10 frames
    // 40 ms apart give 360 ms, and 5 audio blocks at that distance give 160.
    const int32_t duration = !ts.empty() ? int32_t(ts.back() - ts.front())
                             : int32_t(uint32_t(std::max(audioDone - 1, 0)) * audioMs);  // a sound-only record
    // Whole seconds, cut off: 1960 ms move the end by 1.
    b.file_props.end_time = o.startTime + uint32_t(duration) / 1000;
    // `out` is filled only once the file is written, so a failure leaves it as it was.
    if (!b.WriteFile(path)) return false;
    out->path = path;
    out->startTime = o.startTime;
    out->endTime = o.startTime + uint32_t(duration) / 1000;
    out->durationMs = duration;
    out->videoTimestamps = ts;
    out->pcm = std::move(pcm);
    return true;
}

RecordItem ItemFor(const PlayRecord& record, int nWnd)
{
    RecordItem item;
    item.nRow = 1;
    item.filename = record.path;
    // Channels count from 1 here and windows from 0: window 0 plays channel 1.
    item.row.channel = uint8_t(nWnd + 1);
    item.row.start_time = record.startTime;
    item.row.end_time = record.endTime;
    item.row.offset = 0;
    item.nWindow = nWnd;
    item.car = "BUS-7_A";
    return item;
}

}  // namespace fixture
