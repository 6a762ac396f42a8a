/*
 * Cuts a bitmap strip into four state images sized to the button and paints one of them with the
 * text and focus mark on top. SetSkin hands its strip to SetSkinImage, which builds each image
 * with MakeStateImage and clears the key colour with KeyedImage; paintEvent later passes focus and
 * press to DrawItem, which asks ChooseState what to show. The images take the size the button has
 * during the call, so set its geometry first. Call SetFont before SetTextColor, because it
 * replaces the object that holds the colour.
 */
#include "controls/SkinButton.h"

#include "platform/qt/skin.h"
#include "controls/FocusMark.h"
#include "controls/SkinBitmaps.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

CSkinButton::CSkinButton(QWidget* parent) : CSkinButton(QString(), parent) {}

// m_font is filled here and afterwards only replaced by SetFont, so the other methods dereference
// it without a check.
CSkinButton::CSkinButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_font(std::make_unique<SkinFont>("MS Sans Serif"))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

CSkinButton::~CSkinButton() = default;

// In a strip 500 pixels wide with 5 images, image 3 starts at x0 = 300. With borders of 1 on a
// button 120 wide, its middle 98 columns are stretched to 118.
QImage CSkinButton::MakeStateImage(const QImage& strip, int imageCount, int k, QSize size, int T, int B, int L,
                                   int R)
{
    if (strip.isNull() || imageCount <= 0) return {};
    const int w = strip.width() / imageCount, h = strip.height();
    const int W = size.width(), H = size.height();
    const int x0 = k * w;
    // The four corners are copied unscaled; they must fit both the strip image and the button.
    if (T < 0 || B < 0 || L < 0 || R < 0 || L + R > w || T + B > h || L + R > W || T + B > H || x0 + w > strip.width())
        return {};
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    // Unsmoothed scaling keeps exact colours. Blended pixels around a key-coloured area would no
    // longer match in KeyedImage and would show as a fringe.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    auto copy = [&](QRect target, QRect source) {
        if (target.width() > 0 && target.height() > 0 && source.width() > 0 && source.height() > 0)
            p.drawImage(target, strip, source);
    };
    copy(QRect(0, 0, L, T), QRect(x0, 0, L, T));
    copy(QRect(0, H - B, L, B), QRect(x0, h - B, L, B));
    copy(QRect(W - R, 0, R, T), QRect(x0 + w - R, 0, R, T));
    copy(QRect(W - R, H - B, R, B), QRect(x0 + w - R, h - B, R, B));
    copy(QRect(L, T, W - L - R, H - T - B), QRect(x0 + L, T, w - L - R, h - T - B));
    copy(QRect(L, 0, W - L - R, T), QRect(x0 + L, 0, w - L - R, T));
    copy(QRect(L, H - B, W - L - R, B), QRect(x0 + L, h - B, w - L - R, B));
    copy(QRect(0, T, L, H - T - B), QRect(x0, T, L, h - T - B));
    copy(QRect(W - R, T, R, H - T - B), QRect(x0 + w - R, T, R, h - T - B));
    return out;
}

QImage CSkinButton::KeyedImage(const QImage& image, QRgb key)
{
    // The loop addresses pixels as QRgb, so they must be 32 bits wide; the caller's image stays
    // unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return out;
}

// A missing bitmap arrives in SetSkinImage as a null image: the new borders are stored, false is
// returned and the old state images stay.
bool CSkinButton::SetSkin(int bitmapId, int imageCount, int top, int bottom, int left, int right)
{
    m_nBitmapId = bitmapId;
    return SetSkinImage(LoadSkinBitmap(bitmapId), imageCount, top, bottom, left, right);
}

bool CSkinButton::SetSkinImage(const QImage& strip, int imageCount, int top, int bottom, int left, int right)
{
    m_nTop = top;
    m_nBottom = bottom;
    m_nLeft = left;
    m_nRight = right;
    m_nImageCount = imageCount;
    if (strip.isNull()) return false;
    // Made in the order normal, hover, disabled, pressed; the first failure stops.
    const int order[4] = {StateNormal, StateHover, StateDisabled, StatePressed};
    for (int state : order) {
        // States and strip images are numbered differently: pressed is state 2 but strip image 3.
        // If a strip 30 wide holds three images, image 3 would end at 40, so the call fails after
        // the other three states were replaced.
        QImage img = MakeStateImage(strip, imageCount, StripImageOfState(state), size(), top, bottom, left, right);
        if (img.isNull()) return false;
        m_images[state] = KeyedImage(img, m_keyColor);
        m_bImagesMade = 1;
    }
    update();
    return true;
}

void CSkinButton::SetFont(const FontDescription& font)
{
    m_font = std::make_unique<SkinFont>(font);
    update();
}

void CSkinButton::SetTextColor(COLORREF color)
{
    m_font->SetTextColor(color);
    update();
}

void CSkinButton::SetSelectedTextColor(bool use, COLORREF color)
{
    m_bUseSelectedColor = use;
    m_selectedColor = color;
}

void CSkinButton::SetSelected(bool on)
{
    m_bSelected = on;
    update();
}

// The order of the tests decides: focus with selection wins even over disabled, and disabled wins
// over selection alone. A press changes nothing unless the button is both focused and selected, so
// pressing a plain button under the mouse still gives the hover image.
int CSkinButton::ChooseState(bool focused, bool selected, bool pressed, bool disabled, bool hover, int* textShift)
{
    *textShift = 0;
    if (focused && selected) {
        if (pressed) *textShift = 5;
        return StatePressed;
    }
    if (disabled) return StateDisabled;
    if (selected) return StatePressed;
    return hover ? StateHover : StateNormal;
}

void CSkinButton::DrawItem(QPainter& target, bool focused, bool pressed)
{
    const bool disabled = !isEnabled();
    int shift = 0;
    int state = ChooseState(focused, m_bSelected, pressed, disabled, m_bHover, &shift);
    // Double-buffered: hovering repaints at every mouse move.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);  // key-coloured pixels show the window behind
    QPainter p(&buffer);
    if (m_bImagesMade && !m_images[state].isNull()) p.drawImage(0, 0, m_images[state]);
    // Disabled text takes the palette's colour even when the button is selected.
    QColor color = disabled ? palette().color(QPalette::Disabled, QPalette::WindowText)
                   : (m_bSelected && m_bUseSelectedColor) ? skin::FromColorRef(m_selectedColor)
                                                          : skin::FromColorRef(m_font->GetTextColor());
    p.setPen(color);
    p.setFont(m_font->Font());
    p.drawText(rect().translated(shift, 0), TextFlags(), text());
    // The mark uses the unshifted rectangle, so it stays put when the text moves.
    if (focused) DrawFocusMark(p, rect());
    p.end();
    target.drawImage(0, 0, buffer);
}

int CSkinButton::TextWidth() const
{
    return QFontMetrics(m_font->Font()).horizontalAdvance(text());
}

int CSkinButton::TextFlags() const
{
    // One line, centred; a text too wide for one line wraps at its blanks when two lines fit the height.
    const QFontMetrics fm(m_font->Font());
    // A button 100 by 26 offers 96 pixels for one line. With a line spacing of 13, wrapping needs
    // a height of 30, so there a longer text stays on one line.
    if (TextWidth() > width() - 2 * kTextMargin && height() >= 2 * fm.lineSpacing() + 2 * kTextMargin)
        return Qt::AlignCenter | Qt::TextWordWrap;
    return Qt::AlignCenter | Qt::TextSingleLine;
}

// Shares TextFlags with DrawItem, so the measured lines break as the drawn ones do; the shift of a
// pressed button is not included.
QRect CSkinButton::TextBounds() const
{
    return QFontMetrics(m_font->Font()).boundingRect(rect(), TextFlags(), text());
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawItem(p, hasFocus(), isDown());
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    m_bHover = true;
    update();
    QPushButton::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(event);
}

void SkinPageButton(CSkinButton* b, int bitmap)
{
    b->SetSkin(bitmap, 5, 1, 1, 1, 1);
    b->SetFont(ShellPageFont());
    b->SetTextColor(0xBEBEBE);
    b->SetSelectedTextColor(true, 0xBEBEBE);
}
