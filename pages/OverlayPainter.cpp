#include "pages/OverlayPainter.h"

#include <QPainter>
#include <QString>

#include <algorithm>

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;

// The room a text may take from (x, y): up to the picture's right and bottom, at least one pixel.
QRect Room(int x, int y, int width, int height)
{
    return QRect(x, y, std::max(1, width - x), std::max(1, height - y));
}

}  // namespace

QFont OverlayFont()
{
    QFont font("Tahoma");
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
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

void PaintOverlay(QImage& image, const std::vector<OverlayText>& texts, int width, int height)
{
    if (texts.empty() || image.isNull()) return;
    QPainter painter(&image);
    painter.setFont(OverlayFont());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(0x50, 0x50, 0x50));
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    const std::vector<QRect> boxes = LayOutOverlay(texts, painter.fontMetrics());
    for (size_t i = 0; i < texts.size(); ++i) {
        const QRect& box = boxes[i];
        painter.drawText(Room(box.left(), box.top(), width, height), kTextFlags,
                         QString::fromStdU16String(texts[i].text));
    }
}
