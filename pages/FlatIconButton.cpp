/*
 * Paints a push button by hand, in layers: background, border, icon, text and focus mark. The
 * setters store images and flags and can request a repaint; paintEvent then chooses the icon and
 * its place from the pressed and hover state. The event handlers keep the hover flag, which ends
 * on leaving, on losing focus and on being disabled. The piece of background under the button is
 * cached until its source, the size or the palette changes.
 */
#include "pages/FlatIconButton.h"

#include "pages/PlaybackImages.h"
#include "controls/FocusMark.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

CFlatIconButton::CFlatIconButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void CFlatIconButton::SetIcons(int inId, int outId)
{
    // An out id of 0 becomes a null image, which CurrentIcon takes as "show the in icon".
    SetIconImages(LoadPageIcon(inId), outId ? LoadPageIcon(outId) : QImage());
}

void CFlatIconButton::SetIconImages(const QImage& in, const QImage& out)
{
    m_iconIn = in;
    m_iconOut = out;
    update();
}

void CFlatIconButton::SetTooltipText(const QString& text, bool activate)
{
    if (text.isNull()) return;
    // With activate false the tip is removed and the text is not kept, so showing it later needs
    // the text again.
    setToolTip(activate ? text : QString());
}

void CFlatIconButton::DrawTransparent(bool repaint)
{
    // Nothing in this class clears the flag: once set, the button stays in this mode.
    m_bTransparent = true;
    m_background = QImage();
    if (repaint) update();
}

void CFlatIconButton::SetBackgroundBitmap(int id, const QRect& rect, bool use)
{
    SetBackgroundImage(LoadPageBitmap(id), rect, use);
}

void CFlatIconButton::SetBackgroundImage(const QImage& image, const QRect& rect, bool use)
{
    m_backgroundSource = image;
    m_backgroundRect = rect;
    m_bUseBackground = use;
    // A null image marks the cache as stale; Background() cuts a new piece at the next paint that
    // needs it.
    m_background = QImage();
    update();
}

void CFlatIconButton::SetDrawBorder(bool on, bool repaint)
{
    m_bDrawBorder = on;
    if (repaint) update();
}

const QImage& CFlatIconButton::Background()
{
    // The piece of the source that lies under the button, cut once and then copied per paint.
    if (m_background.isNull() || m_background.size() != size()) {
        m_background = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        // Where the source does not reach, the piece stays transparent instead of holding
        // undefined pixels.
        m_background.fill(Qt::transparent);
        QPainter p(&m_background);
        // Only the rectangle's top left corner counts, the size being the button's own: with the
        // corner at (100, 20), a 24 x 24 button takes columns 100..123 and rows 20..43.
        p.drawImage(QPoint(0, 0), m_backgroundSource, QRect(m_backgroundRect.topLeft(), size()));
    }
    return m_background;
}

const QImage& CFlatIconButton::CurrentIcon() const
{
    const bool in = isDown() || m_bMouseOver || m_iconOut.isNull();
    return in ? m_iconIn : m_iconOut;
}

QRect CFlatIconButton::IconRect() const
{
    const QImage& icon = CurrentIcon();
    if (icon.isNull()) return QRect();
    // Without text the icon is centred: 24 pixels wide in a button of 60, it starts at 18, or 19
    // while pressed. With text it stays at the left margin.
    const int x = text().isEmpty() ? (width() - icon.width()) / 2 : kIconMarginX;
    const int y = (height() - icon.height()) / 2;
    const int shift = isDown() ? kPressedOffset : 0;
    return QRect(x + shift, y + shift, icon.width(), icon.height());
}

void CFlatIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool pressed = isDown();
    if (m_bTransparent) {
        // Without a source the parent shows through: the button does not fill its background.
        if (m_bUseBackground && !m_backgroundSource.isNull()) p.drawImage(0, 0, Background());
    } else {
        p.fillRect(rect(), palette().button());
    }
    // The border shows only while hovered or pressed, and looks sunken when pressed.
    if (m_bDrawBorder && (pressed || m_bMouseOver))
        qDrawShadeRect(&p, rect(), palette(), pressed, 1);

    const QRect iconRect = IconRect();
    if (!iconRect.isEmpty()) {
        if (isEnabled()) {
            p.drawImage(iconRect.topLeft(), CurrentIcon());
        } else {
            const QPixmap greyed = style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(CurrentIcon()), nullptr);
            p.drawPixmap(iconRect.topLeft(), greyed);
        }
    }
    if (!text().isEmpty()) {
        QRect area = rect();
        // right() is the icon's last column, hence the + 1: an icon 16 wide at x 3 ends at 18, and
        // the text area starts at 22.
        if (!iconRect.isEmpty()) area.setLeft(iconRect.right() + 1 + kIconMarginX);
        if (pressed) area.translate(kPressedOffset, kPressedOffset);
        p.setPen(isEnabled() ? palette().buttonText().color() : palette().mid().color());
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
    }
    if (hasFocus()) DrawFocusMark(p, rect());
}

void CFlatIconButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    if (!m_bMouseOver) {
        m_bMouseOver = true;
        update();
    }
}

void CFlatIconButton::EndHover()
{
    if (!m_bMouseOver) return;
    m_bMouseOver = false;
    update();
}

void CFlatIconButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    EndHover();
}

void CFlatIconButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    // The hover look ends even if the mouse is still over the button; it returns with the next
    // enter event.
    EndHover();
}

void CFlatIconButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Otherwise a button disabled under the mouse would keep its border and in icon.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) EndHover();
    if (event->type() == QEvent::PaletteChange) m_background = QImage();
}
