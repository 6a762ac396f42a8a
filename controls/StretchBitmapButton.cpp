/*
 * Stretches one bitmap over the whole control and can frame it; without a bitmap nothing is
 * painted, not even the frame.
 */
#include "controls/StretchBitmapButton.h"

#include "controls/SkinBitmaps.h"

#include <QPainter>

CStretchBitmapButton::CStretchBitmapButton(bool frame, QWidget* parent) : QPushButton(parent), m_bFrame(frame)
{
    setFocusPolicy(Qt::NoFocus);
}

bool CStretchBitmapButton::SetBitmap(int id)
{
    m_bitmap = LoadSkinBitmap(id);
    update();
    return !m_bitmap.isNull();
}

void CStretchBitmapButton::paintEvent(QPaintEvent*)
{
    if (m_bitmap.isNull()) return;
    QPainter p(this);
    p.drawImage(rect(), m_bitmap);
    if (m_bFrame) {
        // Drawn along the control's own edges, after the stretch, with the system's drag width (4).
        const int pen = 4;
        p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Insetting by half the pen keeps the whole line inside: a 100 by 30 control gets a
        // rectangle of 96 by 26 at (2, 2).
        p.drawRect(QRectF(rect()).adjusted(pen / 2.0, pen / 2.0, -pen / 2.0, -pen / 2.0));
    }
}
