// A push button that paints a state image cut from a bitmap strip, stretched to the button without
// distorting its border, with magenta pixels transparent, and its text in its own SkinFont.
#pragma once

#include "controls/SkinFont.h"

#include <QImage>
#include <QPushButton>

#include <memory>

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    enum State { StateNormal = 0, StateHover = 1, StatePressed = 2, StateDisabled = 3 };

    explicit CSkinButton(QWidget* parent = nullptr);
    explicit CSkinButton(const QString& text, QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Loads strip `bitmapId` of `imageCount` images and makes the four state images at the current size.
    // False when the strip is missing or an image cannot be made; images made before stay.
    bool SetSkin(int bitmapId, int imageCount, int top, int bottom, int left, int right);
    // As SetSkin, from a strip given directly.
    bool SetSkinImage(const QImage& strip, int imageCount, int top, int bottom, int left, int right);
    // Replaces the SkinFont by a copy of `font`; its text colour starts black again.
    void SetFont(const FontDescription& font);
    void SetTextColor(COLORREF color);
    void SetSelectedTextColor(bool use, COLORREF color);
    void SetSelected(bool on);
    bool IsSelected() const { return m_bSelected; }
    bool IsHovered() const { return m_bHover; }
    const SkinFont& GetSkinFont() const { return *m_font; }
    // Width of the text in the button's own font, so a layout can make room for the longest language.
    int TextWidth() const;
    // Where the text is drawn: one line, or two when it is too wide for one and the button is tall enough.
    QRect TextBounds() const;
    static constexpr int kTextMargin = 2;

    // The four steps of the skin's drawing, callable without a window.
    // Which state to draw; *textShift gets 5 when the text moves right (focused, selected and pressed).
    static int ChooseState(bool focused, bool selected, bool pressed, bool disabled, bool hover, int* textShift);
    // State images are made from strip images 0 normal, 1 hover, 2 disabled, 3 pressed.
    static int StripImageOfState(int state) { return state == StatePressed ? 3 : state == StateDisabled ? 2 : state; }
    // Image `k` of the strip scaled to `size`: corners copied unscaled, edges and centre stretched.
    // A null image when a corner does not fit.
    static QImage MakeStateImage(const QImage& strip, int imageCount, int k, QSize size, int top, int bottom,
                                 int left, int right);
    // The state image with pixels of exactly the key colour made transparent.
    static QImage KeyedImage(const QImage& image, QRgb key = qRgb(255, 0, 255));

    // Draws the button as it looks now into `target` (the size of the button).
    void DrawItem(QPainter& target, bool focused, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int TextFlags() const;

    int m_bImagesMade = 0;
    int m_nBitmapId = 0;
    int m_nImageCount = 0;
    QImage m_images[4];  // by state: normal, hover, pressed, disabled (already keyed)
    int m_nTop = 8, m_nBottom = 8, m_nLeft = 8, m_nRight = 17;
    QRgb m_keyColor = qRgb(255, 0, 255);
    bool m_bUseSelectedColor = false;
    COLORREF m_selectedColor = 0;
    std::unique_ptr<SkinFont> m_font;
    bool m_bHover = false;
    bool m_bSelected = false;
};

// A button of a page: the skin bitmap `bitmap` in five states, the page font, light grey text.
void SkinPageButton(CSkinButton* b, int bitmap);
