// Snapshot rows and headers: row padding, the colour formula at its edge cases, bottom-up order, and
// odd picture sizes that must not read past the chroma planes (this suite also runs under ASan).
#include "platform/little_endian.h"
#include "recorder/snapshot_bmp.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A picture in exactly width x height x 3 / 2 bytes of its own, so a read past it is caught.
std::vector<uint8_t> Picture(int w, int h, uint8_t y, uint8_t cb, uint8_t cr)
{
    const size_t luma = size_t(w) * h;
    std::vector<uint8_t> p(luma * 3 / 2, 0);
    std::fill(p.begin(), p.begin() + luma, y);
    std::fill(p.begin() + luma, p.begin() + luma * 5 / 4, cr);
    std::fill(p.begin() + luma * 5 / 4, p.end(), cb);
    return p;
}

}  // namespace

TEST(SnapshotBmp, HeaderAndPaddedRows)
{
    struct Case {
        int width, height;
        size_t rowLength;
    } cases[] = {{352, 288, 1056}, {350, 4, 1052}, {1, 1, 4}, {3, 2, 12}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> picture = Picture(c.width, c.height, 235, 128, 128);
        const std::vector<uint8_t> file = MakeBmpFile(picture.data(), picture.size(), c.width, c.height);
        ASSERT_EQ(file.size(), 54 + c.rowLength * c.height) << c.width;
        EXPECT_EQ(BmpRowLength(c.width), c.rowLength);
        const uint8_t* h = file.data();
        EXPECT_EQ(le::u16(h), 0x4D42);
        EXPECT_EQ(le::u32(h + 2), file.size());
        EXPECT_EQ(le::u32(h + 6), 0u);
        EXPECT_EQ(le::u32(h + 10), 54u);
        EXPECT_EQ(le::u32(h + 14), 40u);
        EXPECT_EQ(le::i32(h + 18), c.width);
        EXPECT_EQ(le::i32(h + 22), c.height) << "positive: bottom-up";
        EXPECT_EQ(le::u16(h + 26), 1);
        EXPECT_EQ(le::u16(h + 28), 24);
        EXPECT_EQ(le::u32(h + 30), 0u);
        EXPECT_EQ(le::u32(h + 34), c.rowLength * c.height);
        for (int off = 38; off < 54; off += 4) EXPECT_EQ(le::u32(h + off), 0u);
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* row = h + 54 + y * c.rowLength;
            EXPECT_EQ(row[0], 254) << "235 with neutral chroma";
            for (size_t pad = size_t(c.width) * 3; pad < c.rowLength; ++pad) EXPECT_EQ(row[pad], 0) << "padding";
        }
    }
}

TEST(SnapshotBmp, ColoursOfTheFormula)
{
    struct Case {
        uint8_t y, cb, cr;
        uint8_t blue, green, red;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 254, 254, 254},  // 254.916 truncated
        {81, 90, 240, 0, 0, 205},        // as the renderer shows it
        {255, 255, 255, 255, 126, 255},  // clamped above
        {0, 0, 0, 0, 134, 0},            // clamped below
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> picture = Picture(2, 2, c.y, c.cb, c.cr);
        std::vector<uint8_t> rows(BmpRowLength(2) * 2);
        ConvertYuvToBgrRows(picture.data(), rows.data(), 2, 2);
        EXPECT_EQ(rows[0], c.blue) << int(c.y) << "/" << int(c.cb) << "/" << int(c.cr);
        EXPECT_EQ(rows[1], c.green) << int(c.y) << "/" << int(c.cb) << "/" << int(c.cr);
        EXPECT_EQ(rows[2], c.red) << int(c.y) << "/" << int(c.cb) << "/" << int(c.cr);
    }
}

TEST(SnapshotBmp, BottomRowFirst)
{
    // Luma rows 16 (top) and 235 (bottom); chroma neutral.
    std::vector<uint8_t> picture = Picture(2, 2, 16, 128, 128);
    picture[2] = picture[3] = 235;
    std::vector<uint8_t> rows(BmpRowLength(2) * 2);
    ConvertYuvToBgrRows(picture.data(), rows.data(), 2, 2);
    EXPECT_EQ(rows[0], 254) << "the file's first row is the picture's last";
    EXPECT_EQ(rows[BmpRowLength(2)], 0) << "the picture's first row comes last";
}

TEST(SnapshotBmp, OddSizesStayInsideTheChromaPlanes)
{
    for (auto [w, h] : {std::pair{5, 3}, {3, 5}, {1, 1}, {1, 7}, {7, 1}, {705, 577}, {351, 289}}) {
        // Red chroma everywhere: every pixel, the last column and row too, is reddish.
        const std::vector<uint8_t> picture = Picture(w, h, 81, 90, 240);
        const std::vector<uint8_t> file = MakeBmpFile(picture.data(), picture.size(), w, h);
        ASSERT_FALSE(file.empty()) << w << "x" << h;
        const uint8_t* last = file.data() + 54 + 3 * (size_t(w) - 1);  // bottom row, last column
        if (w > 1 && h > 1) EXPECT_EQ(last[2], 205) << w << "x" << h;
        else EXPECT_EQ(last[2], last[0]) << "no chroma: grey";
    }
}

TEST(SnapshotBmp, RefusesWhatIsNotAPicture)
{
    const std::vector<uint8_t> picture = Picture(4, 4, 16, 128, 128);
    EXPECT_TRUE(MakeBmpFile(picture.data(), picture.size() - 1, 4, 4).empty()) << "too short";
    EXPECT_TRUE(MakeBmpFile(picture.data(), picture.size(), 0, 4).empty());
    EXPECT_TRUE(MakeBmpFile(picture.data(), picture.size(), 4, -1).empty());
    EXPECT_TRUE(MakeBmpFile(nullptr, 0, 4, 4).empty());
}
