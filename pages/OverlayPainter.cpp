#include "pages/OverlayPainter.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;

// The room a text may take from (x, y): up to the picture's right and bottom, at least one pixel.
QRect Room(int x, int y, int width, int height)
{
    return QRect(x, y, std::max(1, width - x), std::max(1, height - y));
}

}  // namespace

QFont OverlayFont(double scale)
{
    QFont font("Tahoma");
    font.setPixelSize(int(std::lround(16 * std::max(scale, 1.0))));
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

double OverlayScale(int pictureHeight)
{
    constexpr int kTallestPlacedPicture = 576;
    return pictureHeight > kTallestPlacedPicture ? double(pictureHeight) / kTallestPlacedPicture : 1.0;
}

std::vector<OverlayText> ScaleOverlayPlaces(const std::vector<OverlayText>& texts, double scale, int height)
{
    std::vector<OverlayText> placed = texts;
    if (scale <= 1.0) return placed;
    for (OverlayText& t : placed) {
        t.x = int(std::lround(t.x * scale));
        const int y = t.y;
        t.y = y < height / 2 ? int(std::lround(y * scale)) : height - int(std::lround((height - y) * scale));
        t.y = std::max(t.y, 0);
    }
    return placed;
}

std::vector<QRect> LayOutOverlay(const std::vector<OverlayText>& texts, const QFontMetrics& metrics)
{
    std::vector<QRect> boxes;
    boxes.reserve(texts.size());
    for (const OverlayText& t : texts) {
        const QString text = QString::fromStdU16String(t.text);
        // One line from its top-left corner: the advance and the font's height. (A full text layout per
        // text and frame made eight windows miss their pictures' due times.)
        QRect box(t.x, t.y, metrics.horizontalAdvance(text), metrics.height());
        // Boxes are few (at most 27): look at every earlier one on the same row until none is covered.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& earlier : boxes) {
                const bool sameRow = box.top() <= earlier.bottom() && earlier.top() <= box.bottom();
                if (sameRow && box.intersects(earlier) && box.left() >= earlier.left()) {
                    box.moveLeft(earlier.right() + 1 + kOverlayBoxGap);
                    moved = true;
                }
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

std::vector<QRect> PaintOverlay(QImage& image, const std::vector<OverlayText>& texts, int width, int height)
{
    if (texts.empty() || image.isNull()) return {};
    const double scale = OverlayScale(height);
    const std::vector<OverlayText> placed = ScaleOverlayPlaces(texts, scale, height);
    QPainter painter(&image);
    painter.setFont(OverlayFont(scale));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(0x50, 0x50, 0x50));
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    const std::vector<QRect> boxes = LayOutOverlay(placed, painter.fontMetrics());
    for (size_t i = 0; i < placed.size(); ++i) {
        const QRect& box = boxes[i];
        painter.drawText(Room(box.left(), box.top(), width, height), kTextFlags,
                         QString::fromStdU16String(placed[i].text));
    }
    return boxes;
}
