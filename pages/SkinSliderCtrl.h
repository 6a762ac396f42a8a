// The position slider of the playback page: a horizontal trackbar whose channel is painted from two
// bitmaps (the played part left of the thumb, the remaining part right of it), whose thumb is a child
// window painted from a strip of frames, which jumps to the clicked point when the mouse button is
// released, and which leaves the mouse wheel to its parent.
#pragma once

#include <QImage>
#include <QSlider>
#include <QWidget>

#include <memory>

class QPainter;

// A bitmap cut into equal frames: stacked when it is taller than wide, else side by side.
class SkinBitmap {
public:
    // frameWidth or frameHeight 0: the bitmap's width or height.
    SkinBitmap(const QImage& image, int frameWidth, int frameHeight);

    bool IsNull() const { return m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    int FrameCount() const { return m_nFrames; }
    int FrameWidth() const { return m_nFrameWidth; }
    int FrameHeight() const { return m_nFrameHeight; }
    bool IsVertical() const { return m_bVertical; }
    // Treats the bitmap as at most `length` pixels wide.
    void ClipWidth(int length);

    // Copies w x h pixels from (sx, sy) to (x, y), unscaled; w or h 0 means the bitmap's width or height.
    void Draw(QPainter& p, int x, int y, int w, int h, int sx, int sy) const;
    // The rectangle of frame `index` in the bitmap; false when there is no such frame.
    bool GetFrameRect(QRect* out, int index) const;
    void DrawFrame(QPainter& p, int index, int x, int y) const;

private:
    QImage m_image;
    int m_nFrames = 0;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    bool m_bVertical = false;
};

class CSkinSliderCtrl;

// The thumb: a child of the slider showing frame 0 (normal), 1 (mouse over) or 2 (pressed). Its mouse
// presses, moves and releases are passed on to the slider in the slider's co-ordinates.
class CSliderThumbWnd : public QWidget {
    Q_OBJECT
public:
    explicit CSliderThumbWnd(CSkinSliderCtrl* slider);

    void SetBitmap(const QImage& strip, int frameWidth, int frameHeight);
    int Frame() const { return m_nFrame; }
    const SkinBitmap* Frames() const { return m_frames.get(); }

    // Set when the left button goes down on the thumb; the playback page reads and clears it as the
    // thumb's dragging flag.
    int m_bPressed = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int FrameCount() const { return m_frames ? m_frames->FrameCount() : 0; }

    CSkinSliderCtrl* m_slider;
    std::unique_ptr<SkinBitmap> m_frames;
    int m_nFrame = 0;
};

class CSkinSliderCtrl : public QSlider {
    Q_OBJECT
public:
    // Trackbar notification codes carried by hScroll.
    enum { TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5 };

    explicit CSkinSliderCtrl(QWidget* parent = nullptr);
    ~CSkinSliderCtrl() override;

    // Makes the thumb window once, sized to one frame of `strip`.
    void CreateThumb(const QImage& strip, int frameWidth, int frameHeight);
    // The channel bitmaps; with `clip`, bitmaps wider than `length` are treated as `length` wide. The
    // control takes the played bitmap's size, keeping its position.
    void SetSkin(const QImage& remaining, const QImage& played, int length, bool clip);
    // With move notification on the tooltip shows the fixed text (empty) instead of the position.
    void SetTrackNotify(bool on);
    void SetThumbOffset(int offset) { m_nThumbOffset = offset; }

    int IsThumbPressed() const { return m_thumb ? m_thumb->m_bPressed : 0; }
    void SetThumbPressed(int pressed);
    CSliderThumbWnd* Thumb() const { return m_thumb; }

    // Where the thumb window goes: one frame, `thumb offset` from the top, centred on the trackbar's own
    // thumb of the current position.
    QRect GetThumbRect() const;
    // The channel along which positions are laid out, in client co-ordinates.
    QRect ChannelRect() const;
    // The position of client x: min + r x (max - min) rounded, r the share of the channel left of x.
    int PositionFromPoint(int x) const;
    static int PositionFromRatio(double r, int min, int max);

    // Mouse handling, shared with the thumb (client co-ordinates).
    void OnLButtonDown(QPoint point);
    void OnMouseMove(QPoint point, bool buttonDown);
    void OnLButtonUp(QPoint point);

signals:
    // A click or a drag moved the position (TB_THUMBTRACK), or a thumb drag ended (TB_THUMBPOSITION).
    void hScroll(int code, int position);
    // The mouse was released after a click or a drag.
    void releasedCapture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    // The trackbar's own thumb at the current position (frame-wide, full height).
    QRect TrackbarThumbRect() const;
    void DrawChannel(QPainter& p, const QRect& thumb) const;
    void PlaceThumb();
    void UpdateTooltip();

    QString m_fixedTip;
    bool m_bTrackNotify = false;
    CSliderThumbWnd* m_thumb = nullptr;
    std::unique_ptr<SkinBitmap> m_played;
    std::unique_ptr<SkinBitmap> m_remaining;
    int m_nThumbOffset = 0;
    bool m_bTracking = false;  // the button went down on the slider or its thumb
    bool m_bDragging = false;  // ... on the thumb: moves drag the position
};
