/*
 * Turns the recorder's frames into planar pictures: Decode sizes the decoder from the parameter
 * set at the head of a key frame, then DecodeNals feeds the units to the outside library.
 * GetSpsPictureSize finds that set with FindStartCode and reads it with ParseSps, which works
 * through a bit reader over a cleaned copy. Open, Close and the feeding part of Decode share one
 * non-recursive lock over the library handle and the planes, so size changes happen before Decode
 * takes it. The handle is set only once both plane sets exist, so an open decoder has its planes.
 */
#include "recorder/h264_decoder.h"

#include "recorder/side_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A sequence parameter set is short; even one with all twelve scaling lists stays far below this.
constexpr size_t kMaxSpsBytes = 4096;
constexpr int kStartCodeSearchSpan = 64;
// When a fifth start code is found it only marks the end of the fourth unit, and nothing from
// there on is fed. With four or fewer, the last unit runs to the end of the frame.
constexpr int kMaxUnitsPerKeyFrame = 4;
constexpr int kMaxFeedAgain = 8;

// Big-endian bit reader over a bounded buffer; reading past the end sets `overrun` and gives zeros.
class BitReader {
public:
    // The reader borrows the buffer, which must outlive it.
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    uint32_t Bit()
    {
        if (pos_ >= bits_) { overrun_ = true; return 0; }
        const uint32_t b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    // Unsigned Exp-Golomb code of up to 32 bits of prefix and suffix.
    uint32_t Ue()
    {
        // The loop also consumes the 1 that ends the zeros, so only the suffix is left to read.
        // For the bits 00101: two zeros, then suffix 01, giving 4 - 1 + 1 = 4. A prefix of 32
        // zeros is refused as an overrun.
        int zeros = 0;
        while (Bit() == 0) {
            if (overrun_ || ++zeros > 31) { overrun_ = true; return 0; }
        }
        const uint64_t v = (uint64_t(1) << zeros) - 1 + Bits(zeros);
        if (v > 0xFFFFFFFFu) { overrun_ = true; return 0; }
        return uint32_t(v);
    }
    int32_t Se()
    {
        // Odd codes are positive and even ones zero or negative: 0, 1, 2, 3, 4 become 0, 1, -1, 2,
        // -2.
        const uint32_t k = Ue();
        return (k & 1) ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
    }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

void SkipScalingList(BitReader& br, int size)
{
    int lastScale = 8, nextScale = 8;
    for (int j = 0; j < size; ++j) {
        // Once nextScale is 0 the rest of the list carries no bits, so reading further deltas
        // would shift every later field.
        if (nextScale != 0) {
            const int32_t delta = br.Se();
            // The 64-bit sum keeps an extreme delta from overflowing. From 8, a delta of -10 gives
            // 254; a delta of -300 leaves the remainder -36, which the next line lifts to 220.
            nextScale = int((lastScale + int64_t(delta) + 256) % 256);
            if (nextScale < 0) nextScale += 256;
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
        if (br.Overrun()) return;
    }
}

// Copies at most kMaxSpsBytes of the unit and drops every emulation-prevention byte (00 00 03).
std::vector<uint8_t> CleanCopy(const uint8_t* data, size_t length)
{
    // The caller's length may reach to the end of the whole frame, so the cap bounds the copy.
    length = std::min(length, kMaxSpsBytes);
    std::vector<uint8_t> out;
    out.reserve(length);
    int zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        // The zero run restarts after a dropped byte, so 00 00 03 00 00 03 loses both 03 bytes.
        if (zeros >= 2 && b == 3) { zeros = 0; continue; }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

void DecoderEventCallback(int, void*) {}

}  // namespace

int ParseSps(const uint8_t* data, size_t length, SeqParameterSet* out)
{
    if (!data || !out || length == 0) return -1;
    const std::vector<uint8_t> rbsp = CleanCopy(data, length);
    BitReader br(rbsp.data(), rbsp.size());
    // Fields collect in a local set, so a refusal leaves the caller's structure untouched.
    SeqParameterSet s;

    s.profile_idc = int(br.Bits(8));
    s.constraint_flags = int(br.Bits(8));
    s.level_idc = int(br.Bits(8));
    s.seq_parameter_set_id = br.Ue();
    if (s.seq_parameter_set_id >= 32) return -1;
    // Below profile 100 these fields are not read and the defaults stand: chroma_format_idc 1 and
    // 8 bits per sample.
    if (s.profile_idc >= 100) {
        s.chroma_format_idc = br.Ue();
        if (s.chroma_format_idc > 3) return -1;
        if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = int(br.Bit());
        s.bit_depth_luma = br.Ue() + 8;
        s.bit_depth_chroma = br.Ue() + 8;
        if (s.bit_depth_luma > 12 || s.bit_depth_chroma > 12) return -1;
        s.qpprime_y_zero_transform_bypass_flag = int(br.Bit());
        s.seq_scaling_matrix_present_flag = int(br.Bit());
        if (s.seq_scaling_matrix_present_flag) {
            const int lists = s.chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !br.Overrun(); ++i)
                if (br.Bit()) SkipScalingList(br, i < 6 ? 16 : 64);
        }
    }
    s.log2_max_frame_num = br.Ue() + 4;
    s.pic_order_cnt_type = br.Ue();
    if (s.pic_order_cnt_type > 2) return -1;
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb = br.Ue() + 4;
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = int(br.Bit());
        s.offset_for_non_ref_pic = br.Se();
        s.offset_for_top_to_bottom_field = br.Se();
        s.num_ref_frames_in_pic_order_cnt_cycle = br.Ue();
        if (s.num_ref_frames_in_pic_order_cnt_cycle > 255) return -1;
        // The offsets are not kept, but they must be read to reach the fields behind them.
        for (uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle && !br.Overrun(); ++i) br.Se();
    }
    s.max_num_ref_frames = br.Ue();
    if (s.max_num_ref_frames > 30) return -1;
    s.gaps_in_frame_num_value_allowed_flag = int(br.Bit());
    const uint32_t widthMinus1 = br.Ue();
    const uint32_t heightMinus1 = br.Ue();
    if (widthMinus1 >= 0x7FFFFFF - 1 || heightMinus1 >= 0x7FFFFFF - 1) return -1;
    s.pic_width_in_mbs = widthMinus1 + 1;
    s.pic_height_in_map_units = heightMinus1 + 1;
    s.frame_mbs_only_flag = int(br.Bit());
    if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = int(br.Bit());
    s.direct_8x8_inference_flag = int(br.Bit());
    s.frame_cropping_flag = int(br.Bit());
    if (s.frame_cropping_flag) {
        s.frame_crop_left_offset = br.Ue();
        s.frame_crop_right_offset = br.Ue();
        s.frame_crop_top_offset = br.Ue();
        s.frame_crop_bottom_offset = br.Ue();
        const uint32_t limitX = s.chroma_format_idc == 3 ? 16 : 8;
        const uint32_t limitY = (s.chroma_format_idc & 2) ? 16 : 8;
        // An oversized right or bottom crop clears all four offsets instead of refusing the set;
        // the picture size is computed without cropping.
        if (s.frame_crop_right_offset >= limitX || s.frame_crop_bottom_offset >= limitY) {
            s.frame_crop_left_offset = s.frame_crop_right_offset = 0;
            s.frame_crop_top_offset = s.frame_crop_bottom_offset = 0;
        }
    }
    s.vui_parameters_present_flag = int(br.Bit());
    // Past the end the reader yields zeros, which could pass for real fields, so this one test
    // rejects a set cut short anywhere before it.
    if (br.Overrun()) return -1;

    // Field-coded streams count map units in field pairs.
    const uint64_t width = uint64_t(s.pic_width_in_mbs) * 16;
    // With frame_mbs_only_flag 0 the height doubles: 34 map units give 34 x 16 x 2 = 1088 lines.
    const uint64_t height = uint64_t(s.pic_height_in_map_units) * 16 * (2 - s.frame_mbs_only_flag);
    if (width > kMaxPictureSide || height > kMaxPictureSide) return -1;
    *out = s;
    return 0;
}

int FindStartCode(const uint8_t* data, int length, int start)
{
    if (!data || start < 0) return -1;
    int zeros = 0;
    for (int i = start; i < length; ++i) {
        const uint8_t b = data[i];
        if (b == 0) {
            ++zeros;
        } else if (b == 1) {
            // For a four-byte prefix 00 00 00 01 at 0, this returns 1, the position behind the
            // extra zero.
            if (zeros >= 2) return i - 2;
            zeros = 0;
        } else {
            if (i - start > kStartCodeSearchSpan) return -1;
            zeros = 0;
        }
    }
    return -1;
}

void* AlignedAlloc(size_t size, size_t alignment)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return nullptr;
    void* raw = std::malloc(size + alignment + sizeof(void*));
    if (!raw) return nullptr;
    // Room for one pointer is left before rounding up. With raw at 0x1000, 8-byte pointers and
    // alignment 16, base is 0x1008, the block starts at 0x1010 and the slot at 0x1008 holds raw.
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t aligned = (base + alignment - 1) & ~uintptr_t(alignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

// Takes only blocks from AlignedAlloc, since it reads the pointer stored in front of them; null is
// ignored.
void AlignedFree(void* block)
{
    if (block) std::free(reinterpret_cast<void**>(block)[-1]);
}

H264Decoder::H264Decoder() = default;

H264Decoder::~H264Decoder() { Close(); }

int H264Decoder::SetSize(uint16_t width, uint16_t height)
{
    width_ = width;
    height_ = height;
    return 1;
}

// Called with lock_ held. It copes with partly allocated sets, as null planes are skipped.
void H264Decoder::FreePlanes()
{
    for (DecoderPicture* p : {&a_, &b_}) {
        AlignedFree(p->y);
        AlignedFree(p->cb);
        AlignedFree(p->cr);
        *p = DecoderPicture{};
    }
}

int H264Decoder::Open(uint16_t width, uint16_t height)
{
    std::lock_guard<std::mutex> guard(lock_);
    // An open decoder keeps its size whatever is asked for; a change of size goes through Reopen.
    if (library_) return 1;
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
    const size_t luma = size_t(width) * height;
    const size_t chroma = luma / 4;
    for (DecoderPicture* p : {&a_, &b_}) {
        *p = DecoderPicture{width, height, 0, static_cast<uint8_t*>(AlignedAlloc(luma)),
                            static_cast<uint8_t*>(AlignedAlloc(chroma)), static_cast<uint8_t*>(AlignedAlloc(chroma))};
        if (!p->y || !p->cb || !p->cr) { FreePlanes(); return 0; }
        // Black, so rows the stream does not cover (1072 coded lines shown as 1080) stay black.
        std::memset(p->y, 16, luma);
        std::memset(p->cb, 128, chroma);
        std::memset(p->cr, 128, chroma);
    }
    library_ = avcdOpen(DecoderEventCallback, nullptr);
    if (!library_) { FreePlanes(); return 0; }
    width_ = width;
    height_ = height;
    return 1;
}

int H264Decoder::Close()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!library_) return 0;
    // The library is closed before the planes are freed, because its decode calls were handed
    // them.
    avcdClose(library_);
    library_ = nullptr;
    FreePlanes();
    return 1;
}

// Must be called without lock_, which Close and Open each take themselves. If Open fails the
// decoder stays closed, and a later key frame tries again.
int H264Decoder::Reopen(uint16_t width, uint16_t height)
{
    if (IsOpen()) Close();
    return Open(width, height);
}

int H264Decoder::GetSpsPictureSize(const uint8_t* data, int length, uint16_t* width, uint16_t* height)
{
    if (!data || length <= 0 || !width || !height) return 0;
    const int first = FindStartCode(data, length, 0);
    if (first < 0) return 0;
    // The search starts behind the first prefix so that it does not find the same code again.
    // Without a second code in reach, the unit counts as running to the end of the frame.
    int second = FindStartCode(data, length, first + 3);
    if (second < 0) second = length;
    const int header = first + 3;  // NAL header byte after "00 00 01"
    if (second - first <= 0 || header >= second) return 0;
    // The low five bits of the header byte are the unit type: 0x67 gives 7, a sequence parameter
    // set.
    if ((data[header] & 0x1F) != 7) return 0;
    SeqParameterSet sps;
    if (ParseSps(data + header + 1, size_t(second - header - 1), &sps) != 0) return 0;
    uint32_t h = sps.pic_height_in_map_units * 16 * uint32_t(2 - sps.frame_mbs_only_flag);
    if (h == 1072) h = 1080;  // 1080-line streams are coded as 67 rows of macroblocks plus cropping
    *width = uint16_t(sps.pic_width_in_mbs * 16);
    *height = uint16_t(h);
    return 1;
}

int H264Decoder::DecodeNals(avcdDecoder* library, const uint8_t* data, int length, DecoderPicture* a,
                            DecoderPicture* b, uint8_t frameType)
{
    if (!library) return -1;
    // Only key frames are split into units; other frames go to the library whole.
    if (frameType != 3) return avcdDecodeOneNal(library, data, length, a, b);

    // Positions of the units; one more than are fed, to close the last fed unit. A side-data unit of
    // the recorder left in the frame is stored raw (00 00 01 may stand inside it): it is one unit, and
    // the search goes on behind it.
    int seiAt = -1, seiLength = 0;
    if (!RecorderSeiUnitInFrame(data, length, &seiAt, &seiLength)) seiAt = -1;
    int starts[kMaxUnitsPerKeyFrame + 1];
    int count = 0;
    for (int pos = FindStartCode(data, length, 0); pos >= 0 && count <= kMaxUnitsPerKeyFrame;) {
        starts[count++] = pos;
        // The search reports a four-byte prefix one byte late, so the side-data unit is recognised
        // at either position.
        const bool sei = seiAt >= 0 && (pos == seiAt || pos == seiAt + 1);
        pos = FindStartCode(data, length, sei ? seiAt + seiLength : pos + 3);
    }
    if (count == 0) return -1;

    int result = -1;
    const int units = std::min(count, kMaxUnitsPerKeyFrame);
    for (int k = 0; k < units; ++k) {
        const int end = k + 1 < count ? starts[k + 1] : length;
        int tries = 0;
        do {
            result = avcdDecodeOneNal(library, data + starts[k], end - starts[k], a, b);
        } while (result == AVCD_FEED_AGAIN && ++tries < kMaxFeedAgain);
        if (result == AVCD_PICTURE_READY) return result;
    }
    return result;
}

int H264Decoder::Decode(const uint8_t* data, int length, uint8_t frameType, uint8_t* output, int outputCapacity,
                        int32_t* outputLength)
{
    if (!data || length <= 0 || !output || !outputLength) return 0;
    if (frameType == 3) {
        uint16_t w = 0, h = 0;
        if (GetSpsPictureSize(data, length, &w, &h)) {
            // A key frame without a readable parameter set keeps an open decoder as it is; the
            // fixed size serves only when none is open. Other frames never open one, so they give
            // 0 until a key frame has.
            if (w != width_ || h != height_ || !IsOpen()) Reopen(w, h);
        } else if (!IsOpen()) {
            Open(1920, 1080);
        }
    }

    std::lock_guard<std::mutex> guard(lock_);
    if (!library_) return 0;
    // The size comes from the planes, which match the open library, and not from width_ and
    // height_, which SetSize can change. For 1920 x 1080 the total is 2073600 + 2 x 518400 =
    // 3110400 bytes.
    const size_t luma = size_t(a_.width) * size_t(a_.height);
    const size_t chroma = luma / 4;
    const size_t total = luma + 2 * chroma;
    // The sign is tested first, as a negative capacity would turn into a huge size_t.
    const bool fits = outputCapacity >= 0 && total <= size_t(outputCapacity);
    // The library writes the picture straight into the caller's buffer, in its Y, Cr, Cb order: the one
    // copy out of the decoder. A buffer too small for it gets nothing; the frame still goes through the
    // decoder (into the own planes), as later frames refer to it.
    DecoderPicture direct{a_.width, a_.height, 0, output, output + luma + chroma, output + luma};
    // On any 0 result outputLength is left as the caller set it.
    if (DecodeNals(library_, data, length, fits ? &direct : &a_, &b_, frameType) != AVCD_PICTURE_READY || !fits)
        return 0;
    *outputLength = int32_t(total);
    return 1;
}
