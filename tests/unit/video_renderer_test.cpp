/*
 * Checks the path of a YV12 picture to its window: the conversion to RGB, the placing of the image
 * and the renderer that joins them to a target. The helpers build flat-coloured pictures, so one
 * sampled pixel stands for the whole image. A recording target takes the place of the window and
 * keeps what Draw hands over, for the tests to read back pixels and overlay texts. The renderer
 * tests call Init first, as it sets the target, pixel type and picture size that Draw then works
 * with.
 */
#include "recorder/VideoRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A YV12 block with one luma value and one value per chroma plane.
std::vector<uint8_t> FlatPicture(uint32_t w, uint32_t h, uint8_t luma, uint8_t cb, uint8_t cr)
{
    // With even sizes the three planes fill this exactly: 64 x 48 gives 3072 luma bytes and twice
    // 768 for chroma, 4608 in all.
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    const size_t lumaSize = size_t(w) * h, chromaSize = size_t(w / 2) * (h / 2);
    std::fill(p.begin(), p.begin() + lumaSize, luma);
    std::fill(p.begin() + lumaSize, p.begin() + lumaSize + chromaSize, cr);  // Cr (V) comes first
    std::fill(p.begin() + lumaSize + chromaSize, p.end(), cb);
    return p;
}

// The red, green and blue of pixel (x, y) of a handed-over picture.
struct Rgb { int r, g, b; };
// Reads 2-byte pixels as a low-byte-first 5-6-5 word and others as blue, green, red. Shifting the
// 5-6-5 fields back up leaves their low bits zero, so full white reads as (248, 252, 248) and
// comparisons need a tolerance. The picture pointer must not be null.
Rgb PixelAt(const RenderedPicture& p, int x, int y)
{
    const RgbPicture& pic = *p.picture;
    const uint8_t* px = pic.pixels.data() + size_t(y) * pic.stride + size_t(x) * pic.bytesPerPixel;
    if (pic.bytesPerPixel == 2) {
        const unsigned word = px[0] | px[1] << 8;
        return {int((word >> 11) << 3), int(((word >> 5) & 0x3F) << 2), int((word & 0x1F) << 3)};
    }
    return {px[2], px[1], px[0]};
}

// Keeps each picture in order of arrival, so a test can check that a later Draw left an earlier
// one alone. Clearing shown makes the target report itself hidden.
struct RecordingTarget : RenderTarget {
    bool shown = true;
    std::vector<RenderedPicture> pictures;
    bool IsShown() const override { return shown; }
    void Present(RenderedPicture picture) override { pictures.push_back(std::move(picture)); }
};

}  // namespace

TEST(ConvertYuvToRgb, KnownColoursInEveryPixelType)
{
    struct Case { uint8_t y, cb, cr; uint8_t r, g, b; };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 254, 254, 254},
        {255, 128, 128, 255, 255, 255},
        {81, 90, 240, 205, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.y));
        // 704 x 576: the chroma planes are found 405,504 and 506,880 bytes after Y.
        const auto pic = FlatPicture(704, 576, c.y, c.cb, c.cr);
        // The 0xAA fill makes the later check for 0 prove that the fourth byte of a 32-bit pixel
        // is written, not just left alone.
        std::vector<uint8_t> out32(704 * 576 * 4, 0xAA), out24(704 * 576 * 3), out16(704 * 576 * 2);
        ConvertYuvToRgb(pic.data(), out32.data(), 704, 576, PIXEL_RGB32);
        ConvertYuvToRgb(pic.data(), out24.data(), 704, 576, PIXEL_RGB24);
        ConvertYuvToRgb(pic.data(), out16.data(), 704, 576, PIXEL_RGB565);
        // The first and last pixels show that the conversion starts at the right place and reaches
        // the end.
        for (size_t at : {size_t(0), size_t(704 * 576 - 1)}) {
            EXPECT_EQ(out32[at * 4 + 0], c.b);
            EXPECT_EQ(out32[at * 4 + 1], c.g);
            EXPECT_EQ(out32[at * 4 + 2], c.r);
            EXPECT_EQ(out32[at * 4 + 3], 0);
            EXPECT_EQ(out24[at * 3 + 0], c.b);
            EXPECT_EQ(out24[at * 3 + 2], c.r);
            // Each channel loses its low bits: red 205 keeps 200 (0xC8), which gives the word
            // 0xC800.
            const unsigned word = out16[at * 2] | out16[at * 2 + 1] << 8;
            EXPECT_EQ(word, unsigned((c.r & 0xF8) << 8 | (c.g & 0xFC) << 3 | c.b >> 3));
        }
    }
    // (254, 254, 254) as a 5-6-5 word is all ones.
    const auto grey = FlatPicture(8, 2, 235, 128, 128);
    std::vector<uint8_t> out16(8 * 2 * 2);
    ConvertYuvToRgb(grey.data(), out16.data(), 8, 2, PIXEL_RGB565);
    EXPECT_EQ(out16[0] | out16[1] << 8, 0xFFFF);
}

TEST(ConvertYuvToRgb, WidthsNotMultipleOfEightFillEveryPixelAndStayInTheBuffer)
{
    for (uint32_t w : {6u, 10u, 13u, 3u}) {
        SCOPED_TRACE(w);
        const uint32_t h = 5;
        // Everything starts at the neutral chroma value 128 and only luma is then set, so the
        // expected 254 does not depend on how odd sizes round the chroma planes.
        std::vector<uint8_t> pic(size_t(w) * h * 3 / 2, 128);
        for (size_t i = 0; i < size_t(w) * h; ++i) pic[i] = 235;
        // A guard byte after the output shows any write past width * height pixels.
        std::vector<uint8_t> out(size_t(w) * h * 4 + 1, 0x11);
        ConvertYuvToRgb(pic.data(), out.data(), w, h, PIXEL_RGB32);
        EXPECT_EQ(out[(size_t(w) * h - 1) * 4], 254) << "last pixel converted";
        EXPECT_EQ(out.back(), 0x11) << "nothing written past the picture";
    }
    // Sixteen bytes would hold a full 2 x 2 picture at 4 bytes a pixel, so a conversion wrongly
    // carried out would show in the fill.
    std::vector<uint8_t> out(16, 0x11);
    const auto pic = FlatPicture(2, 2, 235, 128, 128);
    ConvertYuvToRgb(pic.data(), out.data(), 2, 2, PIXEL_YV12);
    ConvertYuvToRgb(nullptr, out.data(), 2, 2, PIXEL_RGB32);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0x11)) << "other types and null pictures write nothing";
}

TEST(RendererGeometry, LetterboxAndCells)
{
    // The largest rectangle of the asked shape is centred in the input. For 800 x 480 at 4:3 the
    // width becomes 480 * 4 / 3 = 640, and the spare 160 is split into 80 on each side. The
    // input's own offset is kept, and an unknown aspect such as 7 leaves the rectangle as it is.
    struct Case { RendererRect in; int aspect; RendererRect out; };
    const Case cases[] = {
        {{0, 0, 800, 480}, ASPECT_4_3, {80, 0, 720, 480}},
        {{0, 0, 640, 600}, ASPECT_4_3, {0, 60, 640, 540}},
        {{0, 0, 640, 480}, ASPECT_4_3, {0, 0, 640, 480}},
        {{10, 20, 810, 620}, ASPECT_16_9, {10, 95, 810, 545}},
        {{0, 0, 1000, 450}, ASPECT_16_9, {100, 0, 900, 450}},
        {{0, 0, 800, 480}, ASPECT_FILL, {0, 0, 800, 480}},
        {{0, 0, 800, 480}, 7, {0, 0, 800, 480}},
    };
    for (const Case& c : cases) EXPECT_EQ(LetterboxRect(c.in, c.aspect), c.out) << c.in.right << " " << c.aspect;

    // Cells count from 0, row by row. With 9 cells a column is 800 / 3 = 266 wide, rounded down,
    // so cell 5 (row 1, column 2) ends at 798 and two pixels stay uncovered at the right.
    const RendererRect whole{0, 0, 800, 600};
    EXPECT_EQ(CellRect(whole, 4, 3), (RendererRect{400, 300, 800, 600}));
    EXPECT_EQ(CellRect(whole, 9, 5), (RendererRect{532, 200, 798, 400}));
    EXPECT_EQ(CellRect(whole, 16, 0), (RendererRect{0, 0, 200, 150}));
    EXPECT_EQ(CellRect(whole, 5, 0), whole) << "other counts count as one cell";
}

TEST(VideoRenderer, CropIsBoundedByThePicture)
{
    CVideoRenderer r;
    RecordingTarget target;
    ASSERT_EQ(r.Init(PIXEL_YV12, &target, 704, 576), 1);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 704, 576}));
    // Negative left and top become 0, and right and bottom stop at the picture's size.
    r.SetCrop(-10, -5, 5000, 5000);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 704, 576}));
    r.SetCrop(10, 20, -1, 100);  // right compared as unsigned: -1 is huge
    EXPECT_EQ(r.Crop(), (RendererRect{10, 20, 704, 100}));
    r.ResetCrop();
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 704, 576}));
}

TEST(VideoRenderer, DrawHandsAPictureSizedImageWithTheOverlayToTheTarget)
{
    CVideoRenderer r;
    RecordingTarget target;
    // A refused Init without a target does not spoil the object: the next call succeeds.
    EXPECT_EQ(r.Init(PIXEL_YV12, nullptr, 64, 48), 0);
    ASSERT_EQ(r.Init(PIXEL_YV12, &target, 754, 674), 1);  // play routines start with the panel's size
    // A small crop is set so that its return to the whole picture on the first Draw can be seen.
    r.SetCrop(0, 0, 10, 10);
    // Static, so the lambda can write it without a capture.
    static intptr_t seenUser = 0;
    r.SetDrawCallback([](RenderedPicture* picture, intptr_t user) {
        seenUser = user;
        picture->overlay.push_back(OverlayText{1, 2, u"overlay"});
        return 1;
    }, 5);

    const auto pic = FlatPicture(64, 48, 81, 90, 240);
    // The planes lie one after another: Cr at 64 * 48 = 3072 and Cb at 3072 * 5 / 4 = 3840. Draw
    // is given them in that order.
    const uint8_t* y = pic.data();
    EXPECT_EQ(r.Draw(y, y + 64 * 48, nullptr, 64, 48, ASPECT_4_3), 0) << "missing plane";

    // A new picture size re-makes the buffers and returns the crop to the whole picture.
    ASSERT_EQ(r.Draw(y, y + 64 * 48, y + 64 * 48 * 5 / 4, 64, 48, ASPECT_4_3), 1);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 64, 48}));
    ASSERT_EQ(target.pictures.size(), 1u);
    const RenderedPicture& p = target.pictures[0];
    ASSERT_TRUE(p.picture);
    EXPECT_EQ(p.picture->width, 64);
    EXPECT_EQ(p.picture->height, 48);
    EXPECT_EQ(p.aspect, ASPECT_4_3);
    EXPECT_EQ(p.cellCount, 1u);
    EXPECT_EQ(seenUser, 5);
    ASSERT_EQ(p.overlay.size(), 1u) << "the overlay texts go with the picture, in picture coordinates";
    EXPECT_EQ(p.overlay[0].x, 1);
    EXPECT_EQ(p.overlay[0].y, 2);
    EXPECT_EQ(p.overlay[0].text, u"overlay");
    EXPECT_EQ(p.overlayWidth, 64);
    EXPECT_EQ(p.overlayHeight, 48);
    // Planar pictures go through the standard 601 conversion (as display hardware does it), not the tables.
    const Rgb red = PixelAt(p, 40, 30);
    EXPECT_NEAR(red.r, 254, 2);
    EXPECT_LE(red.g, 3);
    EXPECT_LE(red.b, 3);
    EXPECT_EQ(r.LastAspect(), ASPECT_4_3);

    // Frames are never queued into the same image: the held picture stays as it was.
    const auto white = FlatPicture(64, 48, 235, 128, 128);
    ASSERT_EQ(r.Draw(white.data(), white.data() + 64 * 48, white.data() + 64 * 48 * 5 / 4, 64, 48, 0), 1);
    // The picture is indexed afresh because the second push_back may have moved the vector's
    // elements, leaving the reference p dangling.
    EXPECT_NEAR(PixelAt(target.pictures[0], 40, 30).r, 254, 2);
    EXPECT_LE(PixelAt(target.pictures[0], 40, 30).g, 3);
    EXPECT_GE(PixelAt(target.pictures[1], 40, 30).g, 250);

    // For a hidden target Draw returns 0 and hands nothing over, so the count stays at 2.
    target.shown = false;
    EXPECT_EQ(r.Draw(white.data(), white.data() + 64 * 48, white.data() + 64 * 48 * 5 / 4, 64, 48, 0), 0);
    EXPECT_EQ(target.pictures.size(), 2u);
}

TEST(VideoRenderer, TablePixelTypesAndTypeZero)
{
    const auto pic = FlatPicture(24, 16, 81, 90, 240);
    const uint8_t* y = pic.data();
    for (int type : {PIXEL_RGB32, PIXEL_RGB24, PIXEL_RGB565}) {
        SCOPED_TRACE(type);
        CVideoRenderer r;
        RecordingTarget target;
        ASSERT_EQ(r.Init(type, &target, 24, 16), 1);
        // The buffer follows the pixel type: 1536 bytes at 4 bytes a pixel, 768 at 2.
        EXPECT_EQ(r.RgbBuffer().size(), size_t(24 * 16 * BytesPerPixel(type)));
        ASSERT_EQ(r.Draw(y, y + 24 * 16, y + 24 * 16 * 5 / 4, 24, 16, 0), 1);
        const Rgb c = PixelAt(target.pictures.at(0), 23, 15);
        // The tables give red 205 here, not the 254 of the planar path. The tolerance of 8 covers
        // 5-6-5, where 205 reads back as 200.
        EXPECT_NEAR(c.r, 205, 8);
        EXPECT_LE(c.g, 8);
    }
    CVideoRenderer r;
    RecordingTarget target;
    // This type gets no RGB buffer, and Draw then returns 0 even with all planes present.
    r.Init(PIXEL_YUY2, &target, 24, 16);
    EXPECT_TRUE(r.RgbBuffer().empty());
    EXPECT_EQ(r.Draw(y, y + 24 * 16, y + 24 * 16 * 5 / 4, 24, 16, 0), 0);
    r.Release();
    EXPECT_EQ(r.PictureWidth(), 24u) << "release keeps the size";
}
