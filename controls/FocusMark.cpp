/*
 * Draws a dotted one-pixel frame inside a control's rectangle, then restores the painter's state.
 */
#include "controls/FocusMark.h"

#include "platform/qt/skin.h"

#include <QPainter>
#include <QPen>

void DrawFocusMark(QPainter& painter, const QRect& control)
{
    constexpr int kInset = 3;
    // drawRect outlines one pixel beyond width and height: for 100 x 30 the frame spans x 3 to 96.
    const QRect frame = control.adjusted(kInset, kInset, -kInset - 1, -kInset - 1);
    if (frame.width() < 2 || frame.height() < 2) return;
    painter.save();
    QPen pen(skin::FromColorRef(0xBEBEBE));
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRect(frame);
    painter.restore();
}
