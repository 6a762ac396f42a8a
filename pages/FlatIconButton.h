// The flat push button of the playback page's button row: borderless, drawn over a piece of a background
// bitmap, showing its "in" icon while the mouse is over it or it is pressed and its "out" icon otherwise,
// with a tooltip. A click goes to the parent as usual (clicked()).
#pragma once

#include <QImage>
#include <QPushButton>

class CFlatIconButton : public QPushButton {
    Q_OBJECT
public:
    explicit CFlatIconButton(QWidget* parent = nullptr);

    // Icons by resource number; an out id of 0 means the in icon is always shown.
    void SetIcons(int inId, int outId);
    void SetIconImages(const QImage& in, const QImage& out);
    // Nothing for a null text; an empty text shows no tip.
    void SetTooltipText(const QString& text, bool activate = true);
    // The background is copied instead of filled; the cached piece is dropped.
    void DrawTransparent(bool repaint);
    // The background source: bitmap `id` and the button's rectangle in the source's co-ordinates.
    void SetBackgroundBitmap(int id, const QRect& rect, bool use);
    void SetBackgroundImage(const QImage& image, const QRect& rect, bool use);
    void SetDrawBorder(bool on, bool repaint);

    bool IsMouseOver() const { return m_bMouseOver; }
    // Where the icon goes for the current state (client co-ordinates); empty without an icon.
    QRect IconRect() const;
    // The icon the current state shows (null without one).
    const QImage& CurrentIcon() const;

    static constexpr int kIconMarginX = 3;
    static constexpr int kPressedOffset = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const QImage& Background();
    void EndHover();

    QImage m_iconIn;
    QImage m_iconOut;
    bool m_bMouseOver = false;
    bool m_bTransparent = false;
    bool m_bDrawBorder = true;
    QImage m_backgroundSource;
    QRect m_backgroundRect;
    bool m_bUseBackground = false;
    QImage m_background;  // cached piece of the button's size
};
