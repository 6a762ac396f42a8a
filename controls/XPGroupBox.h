// A group box that draws itself: a thin frame (rounded or square) with an inset caption, or a box with a
// caption band; colours, font and caption alignment are set by the owner through chained setters.
#pragma once

#include "controls/SkinFont.h"

#include <QRect>
#include <QWidget>

class CXPGroupBox : public QWidget {
    Q_OBJECT
public:
    explicit CXPGroupBox(QWidget* parent = nullptr);

    virtual CXPGroupBox& SetBorderColor(COLORREF color);
    virtual CXPGroupBox& SetCaptionTextColor(COLORREF color);
    virtual CXPGroupBox& SetBackgroundColors(COLORREF caption, COLORREF body);
    virtual CXPGroupBox& SetBackgroundColor(COLORREF color);
    virtual CXPGroupBox& SetStyle(int style);
    virtual CXPGroupBox& SetCaption(const QString& text);
    virtual CXPGroupBox& SetFontBold(bool bold);
    virtual CXPGroupBox& SetFontName(const QString& faceName, int charSet = DEFAULT_CHARSET);
    virtual CXPGroupBox& SetFontUnderline(bool underline);
    virtual CXPGroupBox& SetFontItalic(bool italic);
    virtual CXPGroupBox& SetFontSize(int points);
    virtual CXPGroupBox& SetFont(const FontDescription& font);
    virtual CXPGroupBox& SetAlignment(int alignment);
    CXPGroupBox& SetSquareFrame(bool square);

    const QString& Caption() const { return m_strCaption; }
    const FontDescription& GetFontDescription() const { return m_font; }
    int Alignment() const { return m_nAlignment; }

    // Where the caption and the frame go, for client rectangle `client` and a caption of `extent`.
    struct Geometry {
        QRect caption;
        QRect frame;  // plain style: the frame; band style: the body under the band
        QRect outer;  // the rectangle drawn first (the frame, or the whole band box)
    };
    static Geometry Layout(QRect client, QSize extent, int style, int alignment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Redraw();

    QString m_strCaption;
    COLORREF m_borderColor;
    COLORREF m_captionBackground;
    COLORREF m_bodyBackground;
    COLORREF m_captionTextColor;
    int m_nStyle = 0;
    int m_nAlignment = 0;
    FontDescription m_font;
    bool m_bSquareFrame = false;
};
