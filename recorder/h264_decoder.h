// H.264 decoding for one record-file handle: opens the outside decoder at the size the stream's
// sequence parameter set announces, re-opens it when that size changes, feeds the NAL units of each
// frame, and has each finished picture written into the caller's buffer as planar YUV 4:2:0 in the
// order Y, Cr, Cb (YV12).
#pragma once

#include "platform/avcdec.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// Largest picture the decoder accepts, in either direction.
constexpr int kMaxPictureSide = 4096;

// The sequence parameter set fields up to vui_parameters_present_flag (scaling lists are skipped).
struct SeqParameterSet {
    int profile_idc = 0;
    int constraint_flags = 0;
    int level_idc = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 1;
    int separate_colour_plane_flag = 0;
    uint32_t bit_depth_luma = 8;
    uint32_t bit_depth_chroma = 8;
    int qpprime_y_zero_transform_bypass_flag = 0;
    int seq_scaling_matrix_present_flag = 0;
    uint32_t log2_max_frame_num = 4;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb = 4;
    int delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    uint32_t max_num_ref_frames = 0;
    int gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t pic_width_in_mbs = 0;           // minus1 + 1
    uint32_t pic_height_in_map_units = 0;    // minus1 + 1
    int frame_mbs_only_flag = 1;
    int mb_adaptive_frame_field_flag = 0;
    int direct_8x8_inference_flag = 0;
    int frame_cropping_flag = 0;
    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;
    int vui_parameters_present_flag = 0;
};

// Parses a sequence parameter set from the byte after its NAL header; `length` bytes are available
// (emulation-prevention bytes still in place: the parser works on its own cleaned, bounded copy).
// 0 parsed, -1 refused (including pictures larger than 4096 x 4096).
int ParseSps(const uint8_t* data, size_t length, SeqParameterSet* sps);

// Position of the next start code (the "00 00 01" part) at or after `start`, or -1. Gives up at the
// first byte of value 2 or more lying more than 64 bytes past `start`: only the short parameter-set
// units at the head of a key frame are split off.
int FindStartCode(const uint8_t* data, int length, int start);

// 16-byte aligned block whose underlying allocation is stored just in front of it; null on failure.
void* AlignedAlloc(size_t size, size_t alignment = 16);
void AlignedFree(void* block);

class H264Decoder {
public:
    H264Decoder();
    virtual ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // The size the record header gives; 1.
    int SetSize(uint16_t width, uint16_t height);
    // Decodes one frame (type 3 = key frame) and copies the picture to `output` when one is ready
    // and fits in `outputCapacity` bytes. 1 when a picture was copied, 0 otherwise.
    int Decode(const uint8_t* data, int length, uint8_t frameType, uint8_t* output, int outputCapacity,
               int32_t* outputLength);

    int Open(uint16_t width, uint16_t height);
    int Close();
    int Reopen(uint16_t width, uint16_t height);
    // 1 with the size when the frame's first NAL unit is a sequence parameter set that parses.
    static int GetSpsPictureSize(const uint8_t* data, int length, uint16_t* width, uint16_t* height);
    // Feeds the frame's units; the library's last result (0 = picture ready).
    static int DecodeNals(avcdDecoder* library, const uint8_t* data, int length, DecoderPicture* a,
                          DecoderPicture* b, uint8_t frameType);

    bool IsOpen() const { return library_ != nullptr; }
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }

private:
    void FreePlanes();

    avcdDecoder* library_ = nullptr;
    DecoderPicture a_{};  // the decoder's own planes, for a picture the caller's buffer cannot take
    DecoderPicture b_{};  // the spare set handed to the library
    std::mutex lock_;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
};
