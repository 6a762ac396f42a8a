/*
 * Checks how H.264 data is read and decoded: the picture size taken from a sequence parameter set,
 * the search for start codes, and whole streams run through H264Decoder. MakeSps builds a set
 * field by field with SpsWriter and KeyFrameWithSps wraps it as a frame, so a refused case differs
 * from a valid set only in the fields it changes. The stream tests compare pictures byte for byte
 * with those of a reference decoder. A decoder keeps its state between calls, so the order in
 * which frames are fed matters.
 */
#include "recorder/h264_decoder.h"
#include "tests/support/h264_stream.h"
#include "tests/support/side_data_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes an SPS bit by bit and escapes it as a stream would (00 00 0x -> 00 00 03 0x).
struct SpsWriter {
    std::vector<uint8_t> bytes;
    // Place of the next bit in the last byte, counted from the top; 0 means that the next bit
    // starts a new byte.
    int bit = 0;
    void Bits(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bit == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> bit);
            bit = (bit + 1) & 7;
        }
    }
    // Exp-Golomb code: v + 1 in binary, behind as many zeros as it has bits after its leading one.
    // For v = 5, x is 6 (110) and len is 2, which gives 00 1 10; v = 0 gives the single bit 1.
    void Ue(uint32_t v)
    {
        // Widened first, so that v + 1 does not wrap to 0 for 0xFFFFFFFF.
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        Bits(0, len);
        Bits(1, 1);
        Bits(uint32_t(x & ((uint64_t(1) << len) - 1)), len);
    }
    // Call it once per writer: the stop bit goes into bytes itself, so a second call would append
    // another one.
    std::vector<uint8_t> Escaped()
    {
        Bits(1, 1);  // rbsp stop bit
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : bytes) {
            // The inserted 3 ends the run and b is counted afresh, so five zero bytes become 00 00
            // 03 00 00 03 00.
            if (zeros >= 2 && b <= 3) { out.push_back(3); zeros = 0; }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }
};

// The defaults are a valid baseline set of 44 x 16 = 704 by 36 x 16 = 576. Sizes are plain counts
// here; MakeSps subtracts the one that the stream format leaves out.
struct SpsFields {
    uint32_t profile = 66, level = 30, id = 0;
    uint32_t chroma = 1, depthLuma = 0;
    bool scalingLists = false;
    uint32_t pocType = 0, refFrames = 1;
    uint32_t widthMbs = 44, heightUnits = 36;
    bool frameMbsOnly = true;
};

std::vector<uint8_t> MakeSps(const SpsFields& f)
{
    SpsWriter w;
    w.Bits(f.profile, 8);
    w.Bits(0, 8);
    w.Bits(f.level, 8);
    w.Ue(f.id);
    // A baseline stream does not have these fields. Written there, they would be read as the frame
    // number and picture order fields, and everything behind them would shift.
    if (f.profile >= 100) {
        w.Ue(f.chroma);
        w.Ue(f.depthLuma);
        w.Ue(0);
        w.Bits(0, 1);
        w.Bits(f.scalingLists, 1);
        if (f.scalingLists)
            for (int i = 0; i < 8; ++i) {
                w.Bits(1, 1);
                // A list's running value starts at 8, and reaching 0 would end the list early. The
                // codes 2, 1, 1 mean -1, +1, +1, so the value runs 7, 8, 9, 8, 9, 10 and so on,
                // and all 16 or 64 deltas have to be read.
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) w.Ue(j % 3 == 0 ? 2 : 1);  // se +1 / -1
            }
    }
    w.Ue(0);           // log2_max_frame_num - 4
    w.Ue(f.pocType);
    if (f.pocType == 0) w.Ue(2);
    w.Ue(f.refFrames);
    w.Bits(0, 1);
    w.Ue(f.widthMbs - 1);
    w.Ue(f.heightUnits - 1);
    w.Bits(f.frameMbsOnly, 1);
    if (!f.frameMbsOnly) w.Bits(0, 1);
    w.Bits(1, 1);      // direct_8x8_inference
    w.Bits(0, 1);      // no cropping
    w.Bits(0, 1);      // no VUI
    return w.Escaped();
}

// Takes the escaped set without its header byte. The low five bits of a header are the unit type:
// 0x67 is 7 (SPS), 0x68 is 8 (PPS). There is no slice, so the frame serves for reading a size, not
// for decoding.
std::vector<uint8_t> KeyFrameWithSps(const std::vector<uint8_t>& sps)
{
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67};
    frame.insert(frame.end(), sps.begin(), sps.end());
    const uint8_t pps[] = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    frame.insert(frame.end(), std::begin(pps), std::end(pps));
    return frame;
}

}  // namespace

TEST(ParseSps, SizesAndRefusals)
{
    struct Case { const char* what; SpsFields f; int width; int height; };
    auto with = [](auto change) { SpsFields f; change(f); return f; };
    // A width of 0 marks a set that must be refused. 67 rows are 1072 coded lines, yet 1080 is
    // expected; 18 field-coded units are 18 x 2 x 16 = 576 lines. The size limit is tried on both
    // sides: 256 macroblocks are exactly 4096, 257 are 4112 and 129 field-coded units are 4128.
    const Case cases[] = {
        {"baseline D1", SpsFields{}, 704, 576},
        {"CIF", with([](SpsFields& f) { f.widthMbs = 22; f.heightUnits = 18; }), 352, 288},
        {"67 rows are shown as 1080", with([](SpsFields& f) { f.widthMbs = 120; f.heightUnits = 67; }), 1920, 1080},
        {"field coding doubles the map units", with([](SpsFields& f) { f.frameMbsOnly = false; f.heightUnits = 18; }), 704, 576},
        {"high profile with scaling lists", with([](SpsFields& f) { f.profile = 100; f.scalingLists = true; }), 704, 576},
        {"zero bytes that need escaping", with([](SpsFields& f) { f.profile = 0; f.level = 0; }), 704, 576},
        {"largest size", with([](SpsFields& f) { f.widthMbs = 256; f.heightUnits = 256; }), 4096, 4096},
        {"id 32", with([](SpsFields& f) { f.id = 32; }), 0, 0},
        {"picture order type 3", with([](SpsFields& f) { f.pocType = 3; }), 0, 0},
        {"31 reference frames", with([](SpsFields& f) { f.refFrames = 31; }), 0, 0},
        {"bit depth 13", with([](SpsFields& f) { f.profile = 100; f.depthLuma = 5; }), 0, 0},
        {"wider than 4096", with([](SpsFields& f) { f.widthMbs = 257; }), 0, 0},
        {"field-coded taller than 4096", with([](SpsFields& f) { f.frameMbsOnly = false; f.heightUnits = 129; }), 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = KeyFrameWithSps(MakeSps(c.f));
        uint16_t w = 1, h = 1;
        const int ok = H264Decoder::GetSpsPictureSize(frame.data(), int(frame.size()), &w, &h);
        EXPECT_EQ(ok, c.width ? 1 : 0) << c.what;
        if (c.width) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        }
    }
}

TEST(ParseSps, TruncatedOrMissingInputIsRefused)
{
    const std::vector<uint8_t> sps = MakeSps(SpsFields{});
    SeqParameterSet out;
    // The whole set is 8 bytes, three plain ones and 37 bits, so each of these lengths cuts it off
    // before the width is complete.
    for (size_t n = 0; n < 6; ++n) EXPECT_EQ(ParseSps(sps.data(), n, &out), -1) << n;
    EXPECT_EQ(ParseSps(nullptr, 10, &out), -1);
    EXPECT_EQ(ParseSps(sps.data(), sps.size(), &out), 0);
    // A unit that is not a parameter set gives no size.
    std::vector<uint8_t> frame = KeyFrameWithSps(sps);
    frame[4] = 0x68;
    uint16_t w = 0, h = 0;
    EXPECT_EQ(H264Decoder::GetSpsPictureSize(frame.data(), int(frame.size()), &w, &h), 0);
}

TEST(FindStartCode, ShortAndLongCodesAndTheSearchLimit)
{
    // With zeros everywhere, a single 1 at index k completes a start code, and the expected result
    // is k - 2, the first of the two zeros right before it: 150 gives 148.
    std::vector<uint8_t> data(200, 0);
    struct Case { const char* what; std::vector<std::pair<int, uint8_t>> bytes; int start; int want; };
    const Case cases[] = {
        {"three-byte code", {{2, 1}}, 0, 0},
        {"four-byte code is found at its second byte", {{0, 9}, {4, 1}}, 0, 2},
        {"one zero is not enough", {{0, 7}, {2, 1}, {3, 8}}, 0, -1},
        {"long zero runs do not stop the search", {{150, 1}}, 0, 148},
        {"gives up at a data byte beyond 64 bytes", {{0, 5}, {100, 9}, {150, 1}}, 0, -1},
        {"a data byte within 64 bytes is passed", {{0, 5}, {60, 9}, {100, 1}}, 0, 98},
        {"search starts at the given position", {{2, 1}, {40, 1}}, 3, 38},
        {"end of data", {{0, 5}}, 0, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = data;
        for (auto [at, v] : c.bytes) d[size_t(at)] = v;
        EXPECT_EQ(FindStartCode(d.data(), int(d.size()), c.start), c.want) << c.what;
    }
}

class H264DecoderStreams : public ::testing::Test {
protected:
    // Returns the picture cut to the reported length, or an empty vector on failure. The 16 bytes
    // of 0xEE behind the capacity must survive every call, whether it succeeds or not.
    static std::vector<uint8_t> Decode(H264Decoder& dec, const H264Frame& f, int capacity, int* result)
    {
        std::vector<uint8_t> out(size_t(capacity) + 16, 0xEE);
        int32_t length = -1;
        *result = dec.Decode(f.data.data(), int(f.data.size()), f.key ? 3 : 0, out.data(), capacity, &length);
        for (size_t i = size_t(capacity); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the output";
        out.resize(*result ? size_t(length) : 0);
        return out;
    }
};

TEST_F(H264DecoderStreams, ReopensWhenAKeyFrameAnnouncesAnotherSize)
{
    H264StreamOptions d1{.width = 704, .height = 576, .frames = 6, .gop = 3};
    H264StreamOptions cif{.width = 352, .height = 288, .frames = 6, .slices = 3, .gop = 3};
    const auto a = MakeH264Stream(d1), b = MakeH264Stream(cif);
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    const auto refA = DecodeH264Reference(a), refB = DecodeH264Reference(b);

    H264Decoder dec;
    dec.SetSize(704, 576);
    int result = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(Decode(dec, a[i], 704 * 576 * 3 / 2, &result), refA[i]) << "D1 frame " << i;
    }
    for (size_t i = 0; i < b.size(); ++i) {
        const auto pic = Decode(dec, b[i], 704 * 576 * 3 / 2, &result);
        // The output buffer keeps its D1 capacity, so the reported length has to follow the new
        // picture: 352 x 288 x 3 / 2.
        EXPECT_EQ(pic.size(), 152064u);
        EXPECT_EQ(pic, refB[i]) << "CIF frame " << i;
    }
    EXPECT_EQ(dec.Width(), 352);
}

TEST_F(H264DecoderStreams, NothingDecodesBeforeTheFirstKeyFrame)
{
    const auto s = MakeH264Stream({.frames = 4, .gop = 2});
    ASSERT_EQ(s.size(), 4u);
    const auto ref = DecodeH264Reference(s);
    H264Decoder dec;
    int result = 1;
    // s[0] is left out, so s[1] refers to a picture this decoder never saw. With a key frame every
    // two frames, s[2] is the first point where decoding can start, and from there the pictures
    // must equal those of the complete stream.
    Decode(dec, s[1], 352 * 288 * 3 / 2, &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(dec.IsOpen());
    EXPECT_EQ(Decode(dec, s[2], 352 * 288 * 3 / 2, &result), ref[2]);
    EXPECT_EQ(Decode(dec, s[3], 352 * 288 * 3 / 2, &result), ref[3]);
}

TEST_F(H264DecoderStreams, TooSmallAnOutputFailsWithoutWritingPastIt)
{
    const auto s = MakeH264Stream({.frames = 2});
    ASSERT_EQ(s.size(), 2u);
    H264Decoder dec;
    int result = 1;
    // One byte less than a whole picture, so writing all of it would hit the guard bytes.
    Decode(dec, s[0], 352 * 288 * 3 / 2 - 1, &result);
    EXPECT_EQ(result, 0);
    Decode(dec, s[1], 0, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(H264DecoderStreams, OnlyTheFirstFourUnitsOfAKeyFrameAreFed)
{
    const auto s = MakeH264Stream({.frames = 3, .gop = 2});
    ASSERT_EQ(s.size(), 3u);
    ASSERT_TRUE(s[2].key);
    const auto ref = DecodeH264Reference(s);
    // Split the second key frame after its PPS and put short filler units in between.
    const std::vector<uint8_t>& key = s[2].data;
    const int sps = FindStartCode(key.data(), int(key.size()), 0);
    const int pps = FindStartCode(key.data(), int(key.size()), sps + 3);
    const int slice = FindStartCode(key.data(), int(key.size()), pps + 3);
    ASSERT_GE(slice, 0);
    const std::vector<uint8_t> filler = {0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};
    // Builds SPS, PPS, n fillers and then the slice: with one filler the slice is the fourth unit,
    // with two it is the fifth. The offset slice points at 00 00 01, so the zero pushed before it
    // makes the code four bytes long.
    auto withFillers = [&](int n) {
        H264Frame f{{key.begin(), key.begin() + slice}, true};
        for (int i = 0; i < n; ++i) f.data.insert(f.data.end(), filler.begin(), filler.end());
        f.data.push_back(0);  // four-byte start code of the slice
        f.data.insert(f.data.end(), key.begin() + slice, key.end());
        return f;
    };
    int result = 0;
    {
        H264Decoder dec;
        EXPECT_EQ(Decode(dec, withFillers(1), 352 * 288 * 3 / 2, &result), ref[2]) << "four units";
    }
    {
        H264Decoder dec;
        Decode(dec, withFillers(2), 352 * 288 * 3 / 2, &result);
        EXPECT_EQ(result, 0) << "five units: the slice is the fifth and is not fed";
    }
}

// A key frame that still carries the recorder's side-data unit, stored raw (00 00 01 in front of the
// overlay item): the unit is fed as one, and the parameter sets and the slice behind it as theirs. (Cut at
// its inner 00 00 01, a short item would take the fourth place and leave the slice unfed.)
TEST_F(H264DecoderStreams, ARawSideDataUnitInAKeyFrameIsOneUnit)
{
    const auto s = MakeH264Stream({.frames = 3, .gop = 2});
    ASSERT_EQ(s.size(), 3u);
    ASSERT_TRUE(s[2].key);
    const auto ref = DecodeH264Reference(s);
    for (const std::string& line1 : {std::string("CH1"), fixture::OverlayLineOfLength("BUS-0815 CH1", 130)}) {
        SCOPED_TRACE(line1.size());
        const H264Frame withUnit{fixture::InsertUnit(s[2].data, fixture::OverlayAndGpsUnit(line1, "08:00:00", "")),
                                 true};
        H264Decoder dec;
        int result = 0;
        // The decoder is already open when the unit arrives. Leaving out s[1] does no harm, as the
        // key frame s[2] does not depend on it.
        Decode(dec, s[0], 352 * 288 * 3 / 2, &result);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(Decode(dec, withUnit, 352 * 288 * 3 / 2, &result), ref[2]);
        EXPECT_EQ(result, 1);
    }
}

// The size is not taken from the stream when the frame begins with a PPS, even though the
// parameter sets follow in the same frame. The output must therefore hold a full 1920x1080
// picture, 3110400 bytes.
TEST_F(H264DecoderStreams, KeyFrameWithoutParameterSetOpensAt1080Lines)
{
    const auto s = MakeH264Stream({.frames = 1});
    ASSERT_EQ(s.size(), 1u);
    H264Frame ppsFirst{{0, 0, 1, 0x68, 0xCE, 0x38, 0x80}, true};
    ppsFirst.data.insert(ppsFirst.data.end(), s[0].data.begin(), s[0].data.end());
    H264Decoder dec;
    int result = 0;
    const auto pic = Decode(dec, ppsFirst, 1920 * 1080 * 3 / 2, &result);
    EXPECT_TRUE(dec.IsOpen());
    EXPECT_EQ(dec.Width(), 1920);
    EXPECT_EQ(dec.Height(), 1080);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(pic.size(), 1920u * 1080 * 3 / 2);
    // This is the bottom right luma sample, where 16 is video black; the last byte of the buffer
    // is chroma, where 128 is neutral.
    EXPECT_EQ(pic[1919 + 1079 * 1920], 16) << "rows the stream does not cover stay black";
    EXPECT_EQ(pic.back(), 128);
}
