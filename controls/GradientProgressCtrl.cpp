/*
 * Paints a progress bar from a stored range, position and colours. SetRange and SetPos only store
 * values and request a repaint; paintEvent then hands the widget's size to DrawBar, which reads
 * that state and changes none of it. PercentText serves both the painting and outside callers.
 */
#include "controls/GradientProgressCtrl.h"

#include "platform/qt/skin.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// COLORREF keeps red in the lowest byte, so the channels are packed in the reverse of the usual
// RGB order.
COLORREF ButtonFaceColor()
{
    const QColor c = QApplication::palette().color(QPalette::Button);
    return COLORREF(c.red()) | COLORREF(c.green()) << 8 | COLORREF(c.blue()) << 16;
}

int Channel(COLORREF c, int shift) { return int((c >> shift) & 0xFF); }

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QWidget(parent), m_clrBkGround(ButtonFaceColor())
{
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: no erasing first
}

void CGradientProgressCtrl::SetRange(int64_t lower, int64_t upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = lower;
    update();
}

// An unchanged position costs no repaint, which suits callers that poll. The value is not clamped;
// DrawBar deals with one outside the range.
void CGradientProgressCtrl::SetPos(int64_t position)
{
    if (position == m_nPos) return;
    m_nPos = position;
    update();
}

QString CGradientProgressCtrl::PercentText() const
{
    // Going through double keeps large byte counts from overflowing in the multiplication. The
    // cast truncates: 1999 of 2000 gives 99, not 100.
    const int64_t percent = m_nUpper != 0 ? int64_t(double(m_nPos) * 100.0 / double(m_nUpper)) : 0;
    return QStringLiteral("%1%").arg(percent);
}

void CGradientProgressCtrl::DrawBar(QPainter& painter, QSize size) const
{
    const int width = size.width(), height = size.height();
    // A position still at the lower bound also lands here, so a freshly set range shows one plain
    // colour and no percentage.
    if (m_nPos <= m_nLower || m_nPos > m_nUpper || m_nUpper <= 0) {
        painter.fillRect(QRect(0, 0, width, height), skin::FromColorRef(m_clrOutOfRange));
        return;
    }
    // One band per step of the channel that changes most. From 0xFBB67D to 0x9A4805 that is red,
    // 125 to 5: 120 bands. At width 318 and half the range, filled is 159 and painting stops after
    // the band ending at 161.
    const int filled = int(double(m_nPos) / double(m_nUpper) * width);
    int bands = 0;
    for (int shift : {0, 8, 16})
        bands = std::max(bands, std::abs(Channel(m_clrEnd, shift) - Channel(m_clrStart, shift)));
    if (bands == 0) bands = 1;  // equal colours: one band of that colour
    const double bandWidth = double(width) / bands;
    for (int i = 0; i < bands; ++i) {
        const int left = int(bandWidth * i), right = int(bandWidth * (i + 1));
        auto mix = [&](int shift) {
            const int s = Channel(m_clrStart, shift), e = Channel(m_clrEnd, shift);
            return int(s + double(i) * (e - s) / bands);
        };
        painter.fillRect(QRect(left, 0, right - left, height + 1), QColor(mix(0), mix(8), mix(16)));
        if (filled < right) {
            painter.fillRect(QRect(right, 0, width - right, height), skin::FromColorRef(m_clrBkGround));
            break;
        }
    }
    if (m_bShowPercent) {
        painter.setPen(skin::FromColorRef(m_clrText));
        painter.setFont(font());
        painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextSingleLine, PercentText());
    }
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*)
{
    // Qt paints into a back buffer already: the off-screen bitmap of the original comes for free.
    QPainter painter(this);
    DrawBar(painter, size());
}
