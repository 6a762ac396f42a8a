// Decoding every video frame of a 60 s D1 record through the record-file interface (read from the file,
// decode, picture copied out), against libavcodec decoding the same frames straight from memory, the two
// timed back to back in every iteration (bench/paired_timing.h).
// Goal: speed_ratio (our rate as a share of libavcodec's) at least 0.98.
#include "bench/paired_timing.h"
#include "recorder/qk_file.h"
#include "tests/support/h264_stream.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kWidth = 704, kHeight = 576, kFrames = 1500;  // 60 s at 25 fps

struct Fixture {
    std::vector<H264Frame> stream;
    std::string path;
    Fixture()
    {
        stream = MakeH264Stream({.width = kWidth, .height = kHeight, .frames = kFrames, .gop = 50});
        fixture::RecordBuilder b;
        b.video_props.width = kWidth;
        b.video_props.height = kHeight;
        auto& seg = b.AddSegment();
        for (size_t i = 0; i < stream.size(); ++i) seg.Video(uint32_t(i * 40), stream[i].key ? 3 : 0, stream[i].data);
        path = (std::filesystem::temp_directory_path() / ("kalvo_bench_decode_" + std::to_string(::getpid()) + ".kvz")).string();
        b.WriteFile(path);
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

// Every frame of the record through the interface; true when each gave a picture.
bool DecodeThroughInterface(const Fixture& f, std::vector<uint8_t>& frame, std::vector<uint8_t>& picture)
{
    QK_FileHandle* h = QK_FileOpen(f.path.c_str(), 0, QK_FILE_MODE_READ);
    if (h == nullptr) return false;
    uint32_t ts = 0, duration = 0;
    uint8_t type = 0;
    int pictures = 0;
    for (int n; (n = QK_FileReadVideoFrame(h, frame.data(), &ts, &duration, &type)) > 0;) {
        int32_t length = 0;
        if (QK_FileDecodeVideoFrame(h, type, frame.data(), n, picture.data(), int(picture.size()), &length) == 0)
            ++pictures;
    }
    QK_FileClose(h);
    benchmark::DoNotOptimize(picture.data());
    return pictures == kFrames;
}

// The same frames from memory, straight into libavcodec (one thread, as the interface uses it). With
// `interfaceSettings`, also the decoder settings the interface's contract needs (a picture out as soon as
// it is whole, units fed one at a time, no cropping): the rest of the gap is then the interface's own cost.
bool DecodeWithLibavcodec(const Fixture& f, bool interfaceSettings)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    ctx->thread_count = 1;
    if (interfaceSettings) {
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        ctx->apply_cropping = 0;
    }
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                ++pictures;
                av_frame_unref(frame);
            }
        };
        for (const H264Frame& s : f.stream) {
            av_new_packet(pkt, int(s.data.size()));
            std::memcpy(pkt->data, s.data.data(), s.data.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return pictures == kFrames;
}

void BM_DecodeRecordVsLibavcodec(benchmark::State& state)
{
    const Fixture& f = Data();
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE);
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2);
    if (!bench_pairs::TimePairs(
            state, "libavcodec", [] {}, [&] { return DecodeWithLibavcodec(f, state.range(0) == 1); },
            [&] { return DecodeThroughInterface(f, frame, picture); }))
        return;
    state.counters["pictures/s"] =
        benchmark::Counter(double(kFrames) / (state.counters["ours_ms"] / 1000), benchmark::Counter::kDefaults);
}

}  // namespace

// Argument: 0 libavcodec with its default settings (the goal's anchor), 1 with the interface's settings.
BENCHMARK(BM_DecodeRecordVsLibavcodec)->Arg(0)->Arg(1)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
