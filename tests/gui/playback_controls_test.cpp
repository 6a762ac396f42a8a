// The playback page's position slider (click to position, drag, wheel left to the page, channel painted
// around the thumb, thumb frames) and its flat icon buttons (icon by state, placement, background piece).
#include "pages/FlatIconButton.h"
#include "pages/PlaybackImages.h"
#include "pages/SkinSliderCtrl.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {

using fixture::App;

QImage Solid(int w, int h, QColor c)
{
    // Format_RGB32 has no alpha, so a pixel read back from a grabbed widget can be compared
    // directly with the fill colour.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// Delivers the event with sendEvent, so the widget has handled it when the call returns and no
// real cursor takes part. `at` is in the widget's own coordinates. `buttons` is what is still held
// after the event, which is why a release passes Qt::NoButton while the left button stays the one
// that caused it.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Click(QWidget* w, QPoint at)
{
    Mouse(w, QEvent::MouseButtonPress, at);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Two plain colours, so one pixel is enough to tell which bitmap the channel was painted from.
const QColor kPlayed(200, 0, 0), kRemaining(0, 0, 200);

// A slider as the page sets it up, with plain-coloured bitmaps, recording what it tells its parent.
struct SliderFixture {
    QApplication& app = App();
    QWidget parent;
    // A child of `parent`, which deletes it; `parent` has to be declared first because this
    // initializer uses it.
    CSkinSliderCtrl* slider = new CSkinSliderCtrl(&parent);
    std::vector<std::pair<int, int>> scrolls;
    int releases = 0;

    SliderFixture()
    {
        parent.resize(500, 40);
        slider->setGeometry(0, 0, 406, 18);
        // Three 6 x 12 frames side by side: frame i starts at x 6 * i and has the red value 100 *
        // i. The tests see them as Frame() 0 at rest, 1 under the mouse and 2 when pressed.
        QImage thumb(18, 12, QImage::Format_RGB32);
        // The temporary painter ends with its statement, so none is still active on the image when
        // it is handed to the slider.
        for (int i = 0; i < 3; ++i) QPainter(&thumb).fillRect(i * 6, 0, 6, 12, QColor(i * 100, 255, 0));
        slider->CreateThumb(thumb, 6, 12);
        // Both bitmaps are far longer than the 406 pixels asked for, so the slider's width shows
        // that the length was cut.
        slider->SetSkin(Solid(2000, 18, kRemaining), Solid(2000, 18, kPlayed), 406, true);
        slider->SetThumbOffset(3);
        slider->setRange(0, 1000);
        // Both lambdas hold the fixture's address, so a SliderFixture must stay where it was
        // built: no copying or moving it.
        QObject::connect(slider, &CSkinSliderCtrl::hScroll, [this](int code, int pos) { scrolls.push_back({code, pos}); });
        QObject::connect(slider, &CSkinSliderCtrl::releasedCapture, [this] { ++releases; });
        parent.show();
    }
};

}  // namespace

TEST(SkinSlider, PositionFromRatioRoundsToTheNearestStep)
{
    struct Case { double r; int min, max, expected; };
    // With 0..1000, 0.4996 gives 499.6 and rounds up to 500, while 0.4994 gives 499.4 and rounds
    // down to 499. With 100..200, 0.25 is 100 + 25. An empty range, 5..5, gives its one value.
    const Case cases[] = {{0.0, 0, 1000, 0}, {1.0, 0, 1000, 1000}, {0.5, 0, 1000, 500}, {0.4996, 0, 1000, 500},
                          {0.4994, 0, 1000, 499}, {0.25, 100, 200, 125}, {1.0, 5, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(CSkinSliderCtrl::PositionFromRatio(c.r, c.min, c.max), c.expected) << c.r << " " << c.min;
}

TEST(SkinSlider, ReleaseJumpsToTheClickedPointAndTellsTheParent)
{
    SliderFixture f;
    CSkinSliderCtrl* s = f.slider;
    EXPECT_EQ(s->size(), QSize(406, 18)) << "sized to the played bitmap, clipped to the given length";
    const QRect channel = s->ChannelRect();
    struct Case { int x; int expected; };
    // QRect::right() is left + width - 1, so the full ratio is reached one pixel further, at
    // right() + 1.
    const Case cases[] = {{channel.left(), 0},
                          {channel.right() + 1, 1000},
                          {channel.left() + (channel.width()) / 2, 500},
                          {0, 0},               // left of the channel: clamped
                          {405, 1000}};         // right of it: clamped
    for (const Case& c : cases) {
        // The start value must differ from the expected one, because a click that changes nothing
        // sends no TB_THUMBTRACK and the count of one below would fail.
        s->setValue(c.expected == 500 ? 0 : 500);
        f.scrolls.clear();
        Click(s, QPoint(c.x, 9));
        EXPECT_EQ(s->value(), c.expected) << "x " << c.x;
        ASSERT_EQ(f.scrolls.size(), 1u) << "x " << c.x;
        EXPECT_EQ(f.scrolls[0], std::make_pair(int(CSkinSliderCtrl::TB_THUMBTRACK), c.expected));
    }
    // A click on the current position moves nothing and posts no track scroll, but still ends the capture.
    f.scrolls.clear();
    // The last case left the value at 1000, and this click at the channel's end asks for 1000
    // again.
    const int releases = f.releases;
    Click(s, QPoint(channel.right() + 1, 9));
    for (const auto& scroll : f.scrolls) EXPECT_NE(scroll.first, int(CSkinSliderCtrl::TB_THUMBTRACK));
    EXPECT_EQ(f.releases, releases + 1);
}

TEST(SkinSlider, DraggingTheThumbTracksAndItsPressedFlagStaysUntilCleared)
{
    SliderFixture f;
    CSkinSliderCtrl* s = f.slider;
    CSliderThumbWnd* thumb = s->Thumb();
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->geometry(), s->GetThumbRect());
    EXPECT_EQ(thumb->y(), 3) << "thumb offset from the top";

    // (3, 6) is the centre of the 6 x 12 thumb.
    Mouse(thumb, QEvent::MouseButtonPress, QPoint(3, 6));
    EXPECT_EQ(s->IsThumbPressed(), 1);
    EXPECT_EQ(thumb->Frame(), 2);
    // For an even width QRect::center() lies half a pixel left of the true middle; adding 1 gives
    // left + width / 2, the point that stands for 500.
    const QPoint middle(s->ChannelRect().center().x() + 1, 9);
    Mouse(thumb, QEvent::MouseMove, thumb->mapFromParent(middle));
    EXPECT_EQ(s->value(), 500);
    // The thumb has moved since the last event, so the same slider point is mapped again into the
    // thumb's coordinates.
    Mouse(thumb, QEvent::MouseButtonRelease, thumb->mapFromParent(middle), Qt::NoButton);
    ASSERT_GE(f.scrolls.size(), 2u);
    // A drag reports tracking first and ends with one TB_THUMBPOSITION that carries the final
    // value. The page can tell the two apart by the code.
    EXPECT_EQ(f.scrolls.front().first, int(CSkinSliderCtrl::TB_THUMBTRACK));
    EXPECT_EQ(f.scrolls.back(), std::make_pair(int(CSkinSliderCtrl::TB_THUMBPOSITION), 500));
    EXPECT_EQ(f.releases, 1);
    EXPECT_EQ(s->IsThumbPressed(), 1) << "the page clears the flag";
    s->SetThumbPressed(0);
    EXPECT_EQ(s->IsThumbPressed(), 0);
}

TEST(SkinSlider, WheelIsLeftToTheParentAndTheTipFollowsMoveNotification)
{
    SliderFixture f;
    f.slider->setValue(300);
    // An angle delta of -120 is one notch towards the user; the pixel delta stays empty, as with
    // an ordinary mouse wheel.
    QWheelEvent wheel(QPointF(50, 9), f.slider->mapToGlobal(QPointF(50, 9)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.slider, &wheel);
    EXPECT_EQ(f.slider->value(), 300);
    EXPECT_FALSE(wheel.isAccepted()) << "an ignored wheel goes on to the page";

    EXPECT_EQ(f.slider->toolTip(), "300");
    // Until this call the tip shows the value, here 300. With track notification on, the slider
    // and its thumb use a fixed text instead.
    f.slider->SetTrackNotify(true);
    EXPECT_TRUE(f.slider->toolTip().isEmpty()) << "the fixed tip text is empty: no tip";
    EXPECT_TRUE(f.slider->Thumb()->toolTip().isEmpty());
}

TEST(SkinSlider, ChannelIsPlayedLeftOfTheThumbAndRemainingRightOfIt)
{
    SliderFixture f;
    f.slider->setValue(250);
    const QImage image = f.slider->grab().toImage();
    const QRect t = f.slider->GetThumbRect();
    // Row 1 lies above the thumb, which starts at y 3, so even in the thumb's own columns the
    // pixel belongs to the channel.
    EXPECT_EQ(QColor(image.pixel(t.left() - 5, 1)), kPlayed);
    EXPECT_EQ(QColor(image.pixel(t.right() + 5, 1)), kRemaining);
    EXPECT_EQ(QColor(image.pixel(t.left() + 2, 1)), kPlayed) << "the played part reaches the thumb's right edge";
}

TEST(SkinSlider, ThumbFramesFollowTheMouseAndAOneFrameStripNeverChanges)
{
    SliderFixture f;
    CSliderThumbWnd* thumb = f.slider->Thumb();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(thumb, &enter);
    EXPECT_EQ(thumb->Frame(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(thumb, &leave);
    EXPECT_EQ(thumb->Frame(), 0);

    // The strip is now as wide as one frame, so there is no second or third picture to change to;
    // hovering and pressing must stay at frame 0.
    thumb->SetBitmap(Solid(6, 12, Qt::white), 6, 12);
    QApplication::sendEvent(thumb, &enter);
    EXPECT_EQ(thumb->Frame(), 0);
    Mouse(thumb, QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_EQ(thumb->Frame(), 0);
    Mouse(thumb, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::NoButton);
    EXPECT_EQ(thumb->Frame(), 0);
}

TEST(FlatIconButton, ShowsTheInIconWhileHoveredOrPressedAndShiftsItWhenPressed)
{
    App();
    QWidget parent;
    auto* b = new CFlatIconButton(&parent);
    b->setGeometry(10, 10, 40, 30);
    const QImage in = Solid(24, 24, Qt::red), out = Solid(24, 24, Qt::blue);
    b->SetIconImages(in, out);
    b->SetDrawBorder(false, false);
    parent.show();

    EXPECT_EQ(b->CurrentIcon(), out);
    // Centred in 40 x 30: (40 - 24) / 2 = 8 and (30 - 24) / 2 = 3. Pressing moves the icon by one
    // pixel both ways, to (9, 4).
    EXPECT_EQ(b->IconRect(), QRect(8, 3, 24, 24)) << "no caption: centred";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->CurrentIcon(), in);
    EXPECT_EQ(QColor(b->grab().toImage().pixel(20, 15)), QColor(Qt::red));
    // setDown changes the pressed state without a mouse event, so the button still counts as
    // hovered until the Leave below.
    b->setDown(true);
    EXPECT_EQ(b->IconRect(), QRect(9, 4, 24, 24));
    b->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->CurrentIcon(), out);
    EXPECT_EQ(QColor(b->grab().toImage().pixel(20, 15)), QColor(Qt::blue));

    b->setText("Go");
    EXPECT_EQ(b->IconRect().left(), CFlatIconButton::kIconMarginX) << "with a caption the icon stands at x 3";
    b->SetIconImages(in, QImage());
    EXPECT_EQ(b->CurrentIcon(), in) << "without an out icon the in icon is always shown";
}

TEST(FlatIconButton, TransparentButtonDrawsThePieceOfTheBackgroundUnderIt)
{
    App();
    QWidget parent;
    auto* b = new CFlatIconButton(&parent);
    b->setGeometry(0, 0, 20, 20);
    QImage source(100, 40, QImage::Format_RGB32);
    source.fill(Qt::black);
    // The green square is exactly the piece named by the QRect below. A button that drew from the
    // source's corner instead would come out black.
    QPainter(&source).fillRect(30, 10, 20, 20, Qt::green);
    b->DrawTransparent(false);
    b->SetBackgroundImage(source, QRect(30, 10, 20, 20), true);
    parent.show();
    const QImage shot = b->grab().toImage();
    // The first and last pixels of the 20 x 20 button: both green means that the piece is neither
    // shifted nor too small.
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(19, 19)), QColor(Qt::green));
}

TEST(PlaybackImages, EveryButtonIconAndSliderBitmapExists)
{
    App();
    for (int id : {147, 148, 149, 150, 151, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 171, 172, 177,
                   178, 184, 185, 186, 187, 193, 194, 199, 200, 211, 212, 215, 216, 219, 220}) {
        const QImage icon = LoadPageIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        EXPECT_EQ(icon.width(), id == 147 || id == 148 ? 36 : 24) << id;
    }
    // An id that has no icon yields a null image, which shows that the loop's isNull check can
    // fail.
    EXPECT_TRUE(LoadPageIcon(152).isNull());
    EXPECT_EQ(LoadPageBitmap(145).size(), QSize(18, 12));
    EXPECT_EQ(LoadPageBitmap(144).height(), LoadPageBitmap(146).height());
    EXPECT_FALSE(LoadPageBitmap(141).isNull()) << "the controls' bar behind the buttons";
}
