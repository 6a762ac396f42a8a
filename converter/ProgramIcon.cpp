/*
 * Paints the icon with vector shapes on a 32 by 32 grid and scales that grid to each wanted pixel
 * size. A pixmap needs the application object, so the icon can be made only once that exists.
 */
#include "converter/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Draw(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in 32-unit space; at size 16 the factor is 0.5, so the 20-unit
    // strip becomes 10 pixels wide.
    const qreal s = size / 32.0;
    p.scale(s, s);
    // Film strip.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x4a, 0x7e));
    p.drawRoundedRect(QRectF(3, 5, 20, 22), 2, 2);
    p.setBrush(QColor(0xee, 0xf1, 0xf7));
    // Hole tops fall at 7, 11, 15, 19 and 23; the last ends at 25, inside the strip's lower edge
    // at 27.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(4.5, 7 + i * 4, 2, 2));
        p.drawRect(QRectF(19.5, 7 + i * 4, 2, 2));
    }
    p.setBrush(QColor(0x8c, 0xc4, 0xf0));
    p.drawRect(QRectF(8, 8, 10, 16));
    // Arrow out of the strip.
    QPainterPath arrow;
    arrow.moveTo(17, 13);
    arrow.lineTo(24, 13);
    arrow.lineTo(24, 9);
    arrow.lineTo(31, 16);
    arrow.lineTo(24, 23);
    arrow.lineTo(24, 19);
    arrow.lineTo(17, 19);
    arrow.closeSubpath();
    p.setBrush(QColor(0x37, 0xb2, 0x27));
    p.setPen(QPen(QColor(0x1d, 0x60, 0x15), 1));
    p.drawPath(arrow);
    return pm;
}

}  // namespace

QIcon MakeProgramIcon()
{
    QIcon icon;
    icon.addPixmap(Draw(16));
    icon.addPixmap(Draw(32));
    icon.addPixmap(Draw(48));
    return icon;
}
