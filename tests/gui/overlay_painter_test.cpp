// The overlay texts on a picture: grey boxes at the recorder's places, moved right only where a wider
// text (Chinese, Russian) would cover the box before it on the same row.
#include "pages/OverlayPainter.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QRgb kBox = qRgb(0x50, 0x50, 0x50);

// Latitude and longitude as the side data places them on a 352 x 288 picture (row 208).
std::vector<OverlayText> Position(const std::u16string& north, const std::u16string& east)
{
    return {OverlayText{190, 188, u"Speed 12.000 mph"}, OverlayText{110, 208, north + u"22.552057"},
            OverlayText{217, 208, east + u"114.059463"}};
}

TEST(OverlayPainter, BoxesKeepTheirPlacesUnlessTheyWouldCoverTheOneBefore)
{
    QImage probe(352, 288, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(OverlayFont());
    const QFontMetrics metrics = painter.fontMetrics();

    struct Case { const char* language; std::u16string north, east; };
    const Case cases[] = {{"English", u"N", u"E"}, {"Chinese", u"北纬", u"东经"}, {"Russian", u"с.ш. ", u"в.д. "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const auto texts = Position(c.north, c.east);
        const auto boxes = LayOutOverlay(texts, metrics);
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].topLeft(), QPoint(190, 188));
        EXPECT_EQ(boxes[1].topLeft(), QPoint(110, 208)) << "the first box of a row stays";
        EXPECT_NEAR(boxes[1].width(), metrics.horizontalAdvance(QString::fromStdU16String(texts[1].text)), 1)
            << "the measured width of the text";
        const bool wouldCover = 110 + boxes[1].width() > 217;
        if (wouldCover) EXPECT_EQ(boxes[2].left(), boxes[1].right() + 1 + kOverlayBoxGap);
        else EXPECT_EQ(boxes[2].left(), 217) << "room enough: the recorder's place";
        EXPECT_EQ(boxes[2].top(), 208);
        EXPECT_FALSE(boxes[2].intersects(boxes[1]));
        EXPECT_FALSE(boxes[0].intersects(boxes[1])) << "other rows are left alone";
    }
    // The wide languages really needed it.
    EXPECT_GT(metrics.horizontalAdvance(QString::fromStdU16String(u"с.ш. 22.552057")), 217 - 110);
}

TEST(OverlayPainter, TheLastDigitOfTheLatitudeStaysVisible)
{
    QImage image(352, 288, QImage::Format_RGB32);
    image.fill(Qt::black);
    const auto texts = Position(u"с.ш. ", u"в.д. ");
    PaintOverlay(image, texts, 352, 288);
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(OverlayFont());
    const auto boxes = LayOutOverlay(texts, painter.fontMetrics());
    // The latitude's box ends in its own grey, then a black gap, then the longitude's box.
    auto count = [&](int x, QRgb colour) {
        int n = 0;
        for (int y = boxes[1].top(); y <= boxes[1].bottom(); ++y) n += image.pixel(x, y) == colour;
        return n;
    };
    const int height = boxes[1].height();
    EXPECT_GT(count(boxes[1].right() - 1, kBox), height / 2);
    EXPECT_EQ(count(boxes[1].right() + 2, qRgb(0, 0, 0)), height);
    EXPECT_GT(count(boxes[2].left() + 1, kBox), height / 2);
    int white = 0;  // text pixels in the latitude's last digit
    for (int x = boxes[1].right() - 8; x <= boxes[1].right(); ++x)
        for (int y = boxes[1].top(); y <= boxes[1].bottom(); ++y) white += qRed(image.pixel(x, y)) > 0xC0;
    EXPECT_GT(white, 3);
}

// Texts the side data places beyond the picture paint nothing, and texts that only reach over an edge
// are still painted up to it.
TEST(OverlayPainter, TextsBeyondThePictureChangeNoPixel)
{
    const std::vector<OverlayText> visible = {OverlayText{340, 100, u"Speed 12.000 mph"},
                                              OverlayText{10, 280, u"Line one"}};
    std::vector<OverlayText> all = visible;
    for (const OverlayText& t : {OverlayText{400, 10, u"Beyond the right"}, OverlayText{10, 400, u"Below"},
                                 OverlayText{65535, 65535, std::u16string(255, u'\u0301')}})
        all.push_back(t);

    QImage expected(352, 288, QImage::Format_RGB32), painted(352, 288, QImage::Format_RGB32);
    expected.fill(Qt::black);
    painted.fill(Qt::black);
    PaintOverlay(expected, visible, 352, 288);
    EXPECT_EQ(PaintOverlay(painted, all, 352, 288).size(), all.size()) << "every text still has its box";
    EXPECT_TRUE(painted == expected);
    // The two texts over the edges show up to the last column and row.
    int atRightEdge = 0, atBottomEdge = 0;
    for (int y = 100; y < 116; ++y) atRightEdge += painted.pixel(351, y) == kBox;
    for (int x = 10; x < 40; ++x) atBottomEdge += painted.pixel(x, 287) == kBox;
    EXPECT_GT(atRightEdge, 4);
    EXPECT_GT(atBottomEdge, 4);
}

// The two text lines the side data puts at height - 50 and height - 30, painted on a black picture of
// each height: the rows each box covers in the first column of the boxes.
TEST(OverlayPainter, TallPicturesShowTheirTextsAsLargeAsAStandardPictureDoes)
{
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter measure(&probe);
    measure.setFont(OverlayFont());
    const int standardLine = measure.fontMetrics().height();  // a 16-pixel line: 576-line pictures and below

    for (const int height : {288, 576, 720, 1080}) {
        SCOPED_TRACE("picture height " + std::to_string(height));
        const int width = height * 16 / 9;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        PaintOverlay(image, {OverlayText{10, height - 50, u"Line one"}, OverlayText{10, height - 30, u"Line two"}},
                     width, height);
        // Painted rows along the boxes' left edge (before the glyphs start); a box drawn over the other
        // would paint fewer.
        int first = -1, last = -1, painted = 0;
        const int x = int(10 * OverlayScale(height)) + 1;
        for (int y = 0; y < height; ++y) {
            if (image.pixel(x, y) == qRgb(0, 0, 0)) continue;
            if (first < 0) first = y;
            last = y;
            ++painted;
        }
        const double relative = std::max(1.0, height / 576.0);
        EXPECT_NEAR(painted, 2 * standardLine * relative, 2 * relative + 1)
            << "each line as tall, against the picture, as on a 576-line picture, and neither over the other";
        EXPECT_LT(last, height) << "both lines stay inside the picture";
        EXPECT_LE(last - first + 1, 2 * standardLine * relative + 4 * relative) << "the lines stay together";
        if (height <= 576) {
            EXPECT_EQ(first, height - 50) << "standard pictures keep the recorder's places";
        }
    }
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
