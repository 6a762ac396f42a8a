/*
 * Draws a horizontal slider from two track images, one for the part played and one for the rest,
 * with a child widget as its thumb. Mouse events on the thumb are converted to slider coordinates
 * and go through the same three handlers as events on the track. These turn the x position into a
 * value; setValue then leads to sliderChange, which moves the thumb, and hScroll tells the
 * listener. The skin shows only once both CreateThumb and SetSkin have run.
 */
#include "pages/SkinSliderCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// ---- SkinBitmap ----

SkinBitmap::SkinBitmap(const QImage& image, int frameWidth, int frameHeight) : m_image(image)
{
    // A frame size of 0 or less means the whole image, which is how SetSkin loads the track
    // images.
    m_nFrameWidth = frameWidth > 0 ? frameWidth : m_image.width();
    m_nFrameHeight = frameHeight > 0 ? frameHeight : m_image.height();
    // The shape tells which way the frames run: a strip taller than wide is stacked downward, any
    // other, a square one included, runs to the right.
    m_bVertical = m_image.height() > m_image.width();
    if (m_image.isNull()) return;
    // Whole frames only: a strip 95 wide with frames of 18 has 5, and the last 5 pixels are
    // unused.
    m_nFrames = m_bVertical ? m_image.height() / std::max(1, m_nFrameHeight)
                            : m_image.width() / std::max(1, m_nFrameWidth);
}

// Keeps the left part. The frame size and count stay as the constructor worked them out.
void SkinBitmap::ClipWidth(int length)
{
    if (length > 0 && m_image.width() > length) m_image = m_image.copy(0, 0, length, m_image.height());
}

void SkinBitmap::Draw(QPainter& p, int x, int y, int w, int h, int sx, int sy) const
{
    if (m_image.isNull()) return;
    // A width or height of 0 stands for the full image size; a negative one draws nothing.
    if (w == 0) w = m_image.width();
    if (h == 0) h = m_image.height();
    if (w <= 0 || h <= 0) return;
    p.drawImage(QPoint(x, y), m_image, QRect(sx, sy, w, h));
}

// Frame 2 of a horizontal strip with frames 18 wide starts at x = 36. For an index outside the
// strip the result is false and *out is left untouched.
bool SkinBitmap::GetFrameRect(QRect* out, int index) const
{
    if (index < 0 || index >= m_nFrames) return false;
    const int x = m_bVertical ? 0 : index * m_nFrameWidth;
    const int y = m_bVertical ? index * m_nFrameHeight : 0;
    *out = QRect(x, y, m_nFrameWidth, m_nFrameHeight);
    return true;
}

void SkinBitmap::DrawFrame(QPainter& p, int index, int x, int y) const
{
    QRect source;
    if (GetFrameRect(&source, index)) p.drawImage(QPoint(x, y), m_image, source);
}

// ---- CSliderThumbWnd ----

CSliderThumbWnd::CSliderThumbWnd(CSkinSliderCtrl* slider) : QWidget(slider), m_slider(slider)
{
    // Qt does not clear an opaque widget before painting, so paintEvent has to fill the whole
    // area; its black fill also lies behind transparent frame pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void CSliderThumbWnd::SetBitmap(const QImage& strip, int frameWidth, int frameHeight)
{
    m_frames = std::make_unique<SkinBitmap>(strip, frameWidth, frameHeight);
    m_nFrame = 0;
    // The thumb takes the size of one frame, and the slider's channel and position sums use that
    // width.
    resize(m_frames->FrameWidth(), m_frames->FrameHeight());
    update();
}

void CSliderThumbWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frames) m_frames->DrawFrame(p, m_nFrame, 0, 0);
}

void CSliderThumbWnd::enterEvent(QEnterEvent*)
{
    // Frame 0 is the resting image, 1 the hover image and 2 the pressed one. A strip with too few
    // frames falls back to 0.
    m_nFrame = FrameCount() > 1 ? 1 : 0;
    update();
}

void CSliderThumbWnd::leaveEvent(QEvent*)
{
    m_nFrame = 0;
    update();
}

void CSliderThumbWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_bPressed = 1;
    m_nFrame = FrameCount() >= 3 ? 2 : 0;
    update();
    // The slider works in its own coordinates: with the thumb at x = 40, a press at 5 inside it is
    // passed on as 45.
    m_slider->OnLButtonDown(mapToParent(event->position().toPoint()));
}

void CSliderThumbWnd::mouseMoveEvent(QMouseEvent* event)
{
    m_slider->OnMouseMove(mapToParent(event->position().toPoint()), event->buttons() & Qt::LeftButton);
}

void CSliderThumbWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Qt keeps sending the mouse to the pressed widget, so the release may come from outside the
    // thumb; only one inside returns to the hover image.
    m_nFrame = FrameCount() > 1 && rect().contains(event->position().toPoint()) ? 1 : 0;
    update();
    m_slider->OnLButtonUp(mapToParent(event->position().toPoint()));
}

// ---- CSkinSliderCtrl ----

CSkinSliderCtrl::CSkinSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button held reach the slider too and refresh its tooltip.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setPageStep(1);
    setSingleStep(0);
    setRange(0, 0);
}

CSkinSliderCtrl::~CSkinSliderCtrl() = default;

void CSkinSliderCtrl::CreateThumb(const QImage& strip, int frameWidth, int frameHeight)
{
    // The first thumb stays: a later call changes nothing, and a null strip makes none.
    if (m_thumb || strip.isNull()) return;
    m_thumb = new CSliderThumbWnd(this);
    m_thumb->SetBitmap(strip, frameWidth, frameHeight);
    // A child added to a parent already on screen stays hidden until it is shown.
    m_thumb->show();
    PlaceThumb();
    UpdateTooltip();
}

void CSkinSliderCtrl::SetSkin(const QImage& remaining, const QImage& played, int length, bool clip)
{
    m_remaining = std::make_unique<SkinBitmap>(remaining, 0, 0);
    m_played = std::make_unique<SkinBitmap>(played, 0, 0);
    // Clipping comes before the resize because the slider takes the size of the played image: an
    // image 600 wide clipped to 400 gives a slider 400 wide. Without clip, the length is not used.
    if (clip) {
        m_remaining->ClipWidth(length);
        m_played->ClipWidth(length);
    }
    if (!m_played->IsNull()) resize(m_played->Width(), m_played->Height());
    update();
}

void CSkinSliderCtrl::SetTrackNotify(bool on)
{
    m_bTrackNotify = on;
    UpdateTooltip();
}

void CSkinSliderCtrl::SetThumbPressed(int pressed)
{
    if (m_thumb) m_thumb->m_bPressed = pressed;
}

// With a slider 400 wide and a thumb of 20 the inset is 10 and the channel runs from 10 to 389,
// both included. On a very narrow slider the right edge is held at the left one.
QRect CSkinSliderCtrl::ChannelRect() const
{
    // The channel ends half a thumb inside each edge, so that the thumb stays whole at both ends.
    const int inset = (m_thumb ? m_thumb->width() : 6) / 2;
    return QRect(QPoint(inset, 0), QPoint(std::max(inset, width() - inset - 1), height() - 1));
}

QRect CSkinSliderCtrl::TrackbarThumbRect() const
{
    const QRect channel = ChannelRect();
    // right() is the last pixel inside the rectangle, hence the 1: 389 + 1 - 10 = 380.
    const int span = channel.right() + 1 - channel.left();
    const int range = maximum() - minimum();
    const int centre =
        channel.left() + (range > 0 ? int(int64_t(value() - minimum()) * span / range) : 0);
    const int w = m_thumb ? m_thumb->width() : 6;
    return QRect(centre - w / 2, 0, w, height());
}

QRect CSkinSliderCtrl::GetThumbRect() const
{
    const QRect k = TrackbarThumbRect();
    const QSize f = m_thumb ? m_thumb->size() : QSize(0, 0);
    return QRect(k.left() + (f.width() - k.width()) / 2, m_nThumbOffset, f.width(), f.height());
}

int CSkinSliderCtrl::PositionFromRatio(double r, int min, int max)
{
    // Nearest integer to min + r x (max - min) for 0 <= r <= 1.
    return int((1.0 - r) * 0.5 - r * 0.5 + r * (double(max) - min + 1) + min);
}

// The reverse of TrackbarThumbRect: on that channel x = 200 gives 190 / 380 = 0.5, so 50. An x
// beyond the channel can give a value outside the range, which callers have to bound.
int CSkinSliderCtrl::PositionFromPoint(int x) const
{
    const QRect channel = ChannelRect();
    const int span = channel.right() + 1 - channel.left();
    const double r = span > 0 ? double(x - channel.left()) / span : 0.0;
    return PositionFromRatio(r, minimum(), maximum());
}

void CSkinSliderCtrl::DrawChannel(QPainter& p, const QRect& thumb) const
{
    const int h = height();
    const int playedEnd = thumb.left() + thumb.width();
    m_played->Draw(p, 0, 0, playedEnd, h, 0, 0);
    // The source x equals the target x, so the rest continues at the thumb's right edge without a
    // shift between the two images.
    if (width() > playedEnd) m_remaining->Draw(p, playedEnd, 0, width() - playedEnd, h, playedEnd, 0);
}

void CSkinSliderCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_thumb || !m_played || !m_remaining) {
        // The widget is opaque, so it has to be filled even while the skin or the thumb is absent.
        p.fillRect(rect(), palette().window());
        return;
    }
    const QRect thumb = GetThumbRect();
    DrawChannel(p, thumb);
    if (m_thumb->geometry() != thumb) m_thumb->setGeometry(thumb);
}

void CSkinSliderCtrl::PlaceThumb()
{
    if (m_thumb) m_thumb->setGeometry(GetThumbRect());
}

void CSkinSliderCtrl::UpdateTooltip()
{
    // With track notify on, the tip is the fixed text; otherwise it is the current value.
    const QString text = m_bTrackNotify ? m_fixedTip : QString::number(value());
    setToolTip(text);
    if (m_thumb) m_thumb->setToolTip(text);
}

void CSkinSliderCtrl::sliderChange(SliderChange change)
{
    // Changes of value and range made by code arrive here as well, so the thumb follows them
    // without a mouse event.
    QSlider::sliderChange(change);
    PlaceThumb();
    UpdateTooltip();
    update();
}

void CSkinSliderCtrl::resizeEvent(QResizeEvent* event)
{
    QSlider::resizeEvent(event);
    PlaceThumb();
}

void CSkinSliderCtrl::OnLButtonDown(QPoint point)
{
    m_bTracking = true;
    const QRect thumb = GetThumbRect();
    // Only x decides whether the press took the thumb. A press on the bare track changes no value
    // yet; OnLButtonUp makes the jump.
    m_bDragging = point.x() >= thumb.left() && point.x() <= thumb.right();
    setFocus(Qt::MouseFocusReason);
}

void CSkinSliderCtrl::OnMouseMove(QPoint point, bool buttonDown)
{
    if (m_bTracking && m_bDragging && buttonDown) {
        const int p = std::clamp(PositionFromPoint(point.x()), minimum(), maximum());
        // Listeners hear only of real changes, not of each mouse move within the same value.
        if (p != value()) {
            setValue(p);
            emit hScroll(TB_THUMBTRACK, p);
        }
    }
    update();
    UpdateTooltip();
}

void CSkinSliderCtrl::OnLButtonUp(QPoint point)
{
    setFocus(Qt::MouseFocusReason);
    // The grab point inside the thumb is not remembered: with the thumb at 190..209 for value 50,
    // a release at 209 gives 199 / 380 and so 52.
    const int p = PositionFromPoint(point.x());
    if (p != value()) {
        setValue(p);  // the slider keeps it inside its range
        emit hScroll(TB_THUMBTRACK, value());
    }
    update();
    UpdateTooltip();
    // Both flags are copied and cleared before the signals go out, so a slot that calls back finds
    // the drag finished. TB_THUMBPOSITION follows only a drag of the thumb, and releasedCapture
    // comes last after any tracked press.
    const bool wasTracking = m_bTracking, wasDragging = m_bDragging;
    m_bTracking = m_bDragging = false;
    if (wasDragging) emit hScroll(TB_THUMBPOSITION, value());
    if (wasTracking) emit releasedCapture();
}

void CSkinSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    // QSlider's own handler is not called, so its page steps and dragging don't mix with the
    // tracking here.
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
}

void CSkinSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
}

void CSkinSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonUp(event->position().toPoint());
}

void CSkinSliderCtrl::wheelEvent(QWheelEvent* event)
{
    // The wheel never moves the slider; the page turns it into a speed step.
    event->ignore();
}
