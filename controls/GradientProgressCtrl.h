// A progress bar that paints itself: colour bands from a start to an end colour, fixed to their x
// position, revealed in whole bands as the position grows; the rest in the remainder colour; an
// optional percentage text on top. Positions are 64-bit (byte counts of large records).
#pragma once

#include "controls/SkinFont.h"

#include <QWidget>

#include <cstdint>

class CGradientProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    // Stores the range; the position goes to `lower`.
    void SetRange(int64_t lower, int64_t upper);
    void SetPos(int64_t position);
    int64_t GetPos() const { return m_nPos; }
    int64_t GetLower() const { return m_nLower; }
    int64_t GetUpper() const { return m_nUpper; }
    int64_t m_nStep = 10;

    // Colours (0x00BBGGRR) and the percentage flag, set directly by the owner.
    COLORREF m_clrStart = 0x0000FF;
    COLORREF m_clrEnd = 0xFF0000;
    COLORREF m_clrBkGround;  // the system button-face colour
    COLORREF m_clrText = 0xFFFFFF;
    COLORREF m_clrOutOfRange = 0x7C7877;
    bool m_bShowPercent = false;

    // Paints the bar as it looks now, `size` pixels large, into `painter` (without a window).
    void DrawBar(QPainter& painter, QSize size) const;
    // The percentage text "%d%%" of the position, as painted.
    QString PercentText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t m_nLower = 0;
    int64_t m_nUpper = 100;
    int64_t m_nPos = 0;
};
