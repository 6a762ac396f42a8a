/*
 * Paints a captioned box in one of two styles from colours, font and alignment held in members.
 * The setters store a value and return the box itself, so calls can be chained. At each paint,
 * paintEvent builds the font anew, measures the caption, lets Layout compute the rectangles and
 * then draws background parts before text. Style 0 is the plain frame; any other value gives the
 * caption band.
 */
#include "controls/XPGroupBox.h"

#include "platform/qt/skin.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
// The system colours the box starts with (button shadow, button face, window text).
constexpr COLORREF kButtonShadow = 0xA0A0A0;
constexpr COLORREF kButtonFace = 0xF0F0F0;
constexpr COLORREF kWindowText = 0x000000;
}  // namespace

CXPGroupBox::CXPGroupBox(QWidget* parent)
    : QWidget(parent),
      m_borderColor(kButtonShadow),
      m_captionBackground(kButtonFace),
      m_bodyBackground(kButtonFace),
      m_captionTextColor(kWindowText)
{
    QFont f = font();
    m_font.faceName = f.family().left(31);
    // pixelSize() is -1 for a font set in points; 13 pixels is used then. The minus sign marks a
    // character height.
    m_font.height = -(f.pixelSize() > 0 ? f.pixelSize() : 13);
    m_font.weight = f.bold() ? 700 : 400;
}

void CXPGroupBox::Redraw()
{
    update();
    // geometry() is in the parent's coordinates, as the parent's update() expects.
    if (parentWidget()) parentWidget()->update(geometry());
}

CXPGroupBox& CXPGroupBox::SetBorderColor(COLORREF color)
{
    m_borderColor = color;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetCaptionTextColor(COLORREF color)
{
    m_captionTextColor = color;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetBackgroundColors(COLORREF caption, COLORREF body)
{
    m_captionBackground = caption;
    m_bodyBackground = body;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetBackgroundColor(COLORREF color) { return SetBackgroundColors(color, color); }

CXPGroupBox& CXPGroupBox::SetStyle(int style)
{
    m_nStyle = style;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetCaption(const QString& text)
{
    // The blanks widen the caption's background, leaving a gap between frame line and text. An
    // empty text becomes two blanks, so the window title is no longer used in its place.
    m_strCaption = " " + text + " ";
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetFontBold(bool bold)
{
    m_font.weight = bold ? 700 : 400;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetFontName(const QString& faceName, int charSet)
{
    m_font.faceName = faceName.left(31);
    m_font.charSet = charSet;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetFontUnderline(bool underline)
{
    m_font.underline = underline;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetFontItalic(bool italic)
{
    m_font.italic = italic;
    Redraw();
    return *this;
}

// For 8 points, (768 + 36) / 72 gives 11, so the height is -11; without the added 36 it would be
// cut to 10.
CXPGroupBox& CXPGroupBox::SetFontSize(int points)
{
    // A point size on a 96-dpi screen: the character height in pixels, rounded, as a negative height.
    m_font.height = -((points * 96 + 36) / 72);
    m_font.width = 0;
    Redraw();
    return *this;
}

// Replaces the whole description, so earlier bold, italic, name or size settings are lost; call it
// before those setters.
CXPGroupBox& CXPGroupBox::SetFont(const FontDescription& font)
{
    m_font = font;
    m_font.faceName = m_font.faceName.left(31);
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetAlignment(int alignment)
{
    // 1 centres the caption and 2 puts it at the right; any other value means left.
    m_nAlignment = (alignment == 1 || alignment == 2) ? alignment : 0;
    Redraw();
    return *this;
}

CXPGroupBox& CXPGroupBox::SetSquareFrame(bool square)
{
    m_bSquareFrame = square;
    return *this;
}

// For a client of 200 by 100 at the origin and a caption of 60 by 16, the edges are 1, 1, 199, 99.
// Plain and centred, the caption starts at 1 + (199 - 60 - 1) / 2 = 70, and the frame's top is at
// 9, halfway down the caption. In band style the body starts at 1 + 16 + 4 = 21.
CXPGroupBox::Geometry CXPGroupBox::Layout(QRect client, QSize extent, int style, int alignment)
{
    // Windows rectangles: right and bottom are exclusive, so work in edges.
    const int l = client.left() + 1, t = client.top() + 1;
    const int r = client.left() + client.width() - 1, b = client.top() + client.height() - 1;
    const int w = extent.width(), h = extent.height();
    Geometry g;
    int left;
    if (style == 0) {
        left = alignment == 1 ? l + (r - w - l) / 2 : alignment == 2 ? r - 10 - w : l + 10;
        g.caption = QRect(QPoint(left, t), QPoint(left + w - 1, t + h - 1));
        g.frame = QRect(QPoint(l, t + h / 2), QPoint(r - 1, b - 1));
        g.outer = g.frame;
    } else {
        left = alignment == 1 ? l + (r - l - w) / 2 : alignment == 2 ? r - 2 - w : l + 2;
        g.caption = QRect(QPoint(left, t + 2), QPoint(left + w - 1, t + h + 1));
        g.outer = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
        g.frame = QRect(QPoint(l, t + h + 4), QPoint(r - 1, b - 1));
    }
    return g;
}

void CXPGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = m_font.ToQFont();
    p.setFont(f);
    QString caption = m_strCaption;
    if (caption.isEmpty() && !windowTitle().isEmpty()) caption = " " + windowTitle() + " ";
    QFontMetrics fm(f);
    QSize extent = caption.isEmpty() ? QSize(0, 0) : QSize(fm.horizontalAdvance(caption), fm.height());
    Geometry g = Layout(rect(), extent, m_nStyle, m_nAlignment);
    QPen border(skin::FromColorRef(m_borderColor), 1);
    if (m_nStyle == 0) {
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        if (m_bSquareFrame)
            p.drawRect(g.frame);
        else
            p.drawRoundedRect(g.frame, 5, 5);
        // Filled after the frame is drawn, to wipe out the line behind the caption; without a
        // caption the rectangle is empty and the line stays whole.
        if (!g.caption.isEmpty()) p.fillRect(g.caption, skin::FromColorRef(m_captionBackground));
    } else {
        p.setPen(border);
        p.setBrush(skin::FromColorRef(m_captionBackground));
        // The whole box is filled in the caption's colour first; the body drawn over it leaves
        // only the band showing.
        p.drawRoundedRect(g.outer, 5, 5);
        p.setBrush(skin::FromColorRef(m_bodyBackground));
        p.drawRect(g.frame);
    }
    if (!caption.isEmpty()) {
        p.setPen(skin::FromColorRef(m_captionTextColor));
        p.drawText(g.caption, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, caption);
    }
}
