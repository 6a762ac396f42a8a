// Skinned button (state images from a strip, state choice, key colour, fonts), the stretched bar and the
// self-drawn group box.
#include "platform/qt/skin.h"
#include "controls/SkinBitmaps.h"
#include "controls/SkinButton.h"
#include "controls/StretchBitmapButton.h"
#include "controls/XPGroupBox.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using fixture::App;

// Five solid 76 x 28 images with a distinct one-pixel border, so corners and centres can be told apart.
const QRgb kFill[5] = {qRgb(10, 0, 0), qRgb(20, 0, 0), qRgb(30, 0, 0), qRgb(40, 0, 0), qRgb(50, 0, 0)};
const QRgb kBorder = qRgb(0, 200, 0);
// Image k covers columns k * 76 to k * 76 + 75, so image 3 starts at x = 228 and its fill at 229.
QImage TestStrip()
{
    QImage strip(380, 28, QImage::Format_RGB32);
    QPainter p(&strip);
    for (int k = 0; k < 5; ++k) {
        // The border colour goes over the whole image first and the fill then leaves a ring of one
        // pixel. In the other order the border would cover the fill.
        p.fillRect(k * 76, 0, 76, 28, kBorder);
        p.fillRect(k * 76 + 1, 1, 74, 26, QColor(kFill[k]));
    }
    return strip;
}

// Calls DrawItem directly with the focus and pressed flags as arguments, so no real focus or mouse
// press is needed. The button must have its size before the call, because the image takes its size
// from it. The white start makes unpainted pixels differ from both strip colours.
QImage Render(CSkinButton& b, bool focused, bool pressed)
{
    QImage out(b.size(), QImage::Format_ARGB32);
    out.fill(qRgb(255, 255, 255));
    QPainter p(&out);
    b.DrawItem(p, focused, pressed);
    return out;
}

}  // namespace

TEST(SkinButton, StateImageKeepsOnePixelBorderAndStretchesTheCentre)
{
    QImage strip = TestStrip();
    for (int k = 0; k < 4; ++k) {
        // With margins of 1 on each side, the 74 x 26 centre of a strip image has to grow to 86 x
        // 32, while the border stays one pixel wide.
        QImage img = CSkinButton::MakeStateImage(strip, 5, k, QSize(88, 34), 1, 1, 1, 1);
        ASSERT_FALSE(img.isNull());
        for (QPoint border : {QPoint(0, 0), QPoint(87, 33), QPoint(0, 17), QPoint(87, 17), QPoint(44, 0), QPoint(44, 33)})
            EXPECT_EQ(img.pixel(border), kBorder) << k << " at " << border.x() << "," << border.y();
        // (86, 32) is the last pixel inside the border, as 88 - 2 = 86 and 34 - 2 = 32. A border
        // stretched along with the centre would show up at these corners first.
        for (QPoint inside : {QPoint(1, 1), QPoint(86, 32), QPoint(44, 17)})
            EXPECT_EQ(img.pixel(inside), kFill[k]) << k;
    }
    EXPECT_TRUE(CSkinButton::MakeStateImage(strip, 5, 0, QSize(88, 34), 20, 20, 1, 1).isNull())
        << "corners taller than the strip cannot be made";
}

// ChooseState needs no widget: it maps five flags to a state and a text shift. Without focus,
// disabled beats selected and selected beats hover. With focus, the row that is selected, pressed
// and disabled still gives the pressed state. The shift is 5 just in the rows with focus,
// selection and press together; a press with focus but no selection leaves hover in charge and the
// shift at 0.
TEST(SkinButton, ChoosesTheStateAsTheSkinRulesSay)
{
    struct Case {
        bool focused, selected, pressed, disabled, hover;
        int state, shift;
    };
    const Case cases[] = {
        {false, false, false, false, false, CSkinButton::StateNormal, 0},
        {false, false, false, false, true, CSkinButton::StateHover, 0},
        {false, true, false, false, true, CSkinButton::StatePressed, 0},
        {false, true, false, true, false, CSkinButton::StateDisabled, 0},
        {true, true, false, false, false, CSkinButton::StatePressed, 0},
        {true, true, true, false, false, CSkinButton::StatePressed, 5},
        {true, true, true, true, false, CSkinButton::StatePressed, 5},
        {true, false, true, false, true, CSkinButton::StateHover, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves the shift unwritten fails.
        int shift = -1;
        EXPECT_EQ(CSkinButton::ChooseState(c.focused, c.selected, c.pressed, c.disabled, c.hover, &shift), c.state);
        EXPECT_EQ(shift, c.shift);
    }
}

TEST(SkinButton, DisabledAndSelectedButtonsDrawTheirStripImages)
{
    App();
    CSkinButton b;
    b.resize(88, 34);
    ASSERT_TRUE(b.SetSkinImage(TestStrip(), 5, 1, 1, 1, 1));
    // (5, 5) lies inside the one-pixel border of the 88 x 34 button, so it shows the plain fill
    // and tells which strip image was drawn.
    EXPECT_EQ(Render(b, false, false).pixel(5, 5), kFill[0]);
    b.SetSelected(true);
    EXPECT_EQ(Render(b, false, false).pixel(5, 5), kFill[3]) << "selected without focus: strip image 3";
    // The selection stays on here, so this also checks that disabled wins over selected when there
    // is no focus.
    b.setEnabled(false);
    EXPECT_EQ(Render(b, false, false).pixel(5, 5), kFill[2]) << "disabled: strip image 2 whatever the selection";
}

TEST(SkinButton, TextColourAndShift)
{
    App();
    CSkinButton b("I");
    b.resize(88, 34);
    b.SetSkinImage(TestStrip(), 5, 1, 1, 1, 1);
    FontDescription f = ShellPageFont();
    f.height = 30;
    f.weight = 700;
    // White is set before the font to show that SetFont drops the earlier text colour. Code that
    // sets both has to set the font first and the colour after it.
    b.SetTextColor(0xFFFFFF);
    b.SetFont(f);
    EXPECT_EQ(b.GetSkinFont().GetTextColor(), 0u) << "a new font starts black";
    b.SetTextColor(0x0000FF);  // red as 0x00BBGGRR
    b.SetSelected(true);
    // Lists the columns that hold at least one red text pixel. The strip can't be mistaken for
    // text: its fills reach a red of 50 at most, and its border has no red and a green of 200. The
    // break enters a column once, however many of its pixels match.
    auto textColumns = [](const QImage& img) {
        std::vector<int> xs;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qRed(img.pixel(x, y)) > 150 && qGreen(img.pixel(x, y)) < 100) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    // Focus and selection are the same in both pictures, so the press alone accounts for the
    // difference: ChooseState gives a shift of 0 for the first and 5 for the second.
    std::vector<int> still = textColumns(Render(b, true, false));
    std::vector<int> pressed = textColumns(Render(b, true, true));
    ASSERT_FALSE(still.empty());
    // Equal counts show that the shifted letter is as wide as before, so comparing the first
    // columns measures the whole move.
    ASSERT_EQ(still.size(), pressed.size());
    EXPECT_EQ(pressed.front() - still.front(), 5);
    // Blue text has no red, so textColumns finds nothing once the selected colour replaces the red
    // one.
    b.SetSelectedTextColor(true, 0xFF0000);  // blue while selected
    EXPECT_TRUE(textColumns(Render(b, true, false)).empty());
}

TEST(SkinButton, OnlyTheExactKeyColourIsTransparent)
{
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 255));
    img.setPixel(1, 0, qRgb(254, 0, 255));
    QImage keyed = CSkinButton::KeyedImage(img);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    // qRgb carries an alpha of 255, so this comparison also proves that a colour one step away
    // from the key stays opaque.
    EXPECT_EQ(keyed.pixel(1, 0), qRgb(254, 0, 255));
}

TEST(SkinButton, ShippedStripsHaveTheirSizes)
{
    App();
    const std::pair<int, QSize> bitmaps[] = {{139, {380, 28}}, {140, {440, 33}}, {142, {470, 22}}, {143, {360, 36}}};
    for (const auto& [id, size] : bitmaps) EXPECT_EQ(LoadSkinBitmap(id).size(), size) << id;
    EXPECT_TRUE(LoadSkinBitmap(999).isNull());
    CSkinButton tab;
    tab.resize(88, 34);
    // Strip 139 is 380 pixels wide, which gives five images of 76, the same measures as TestStrip.
    EXPECT_TRUE(tab.SetSkin(139, 5, 1, 1, 1, 1));
    CSkinButton missing;
    EXPECT_FALSE(missing.SetSkin(999, 5, 1, 1, 1, 1));
    CStretchBitmapButton bar(true);
    EXPECT_TRUE(bar.SetBitmap(140));
    EXPECT_FALSE(bar.SetBitmap(999));
}

TEST(XPGroupBox, CaptionPlacementByStyleAndAlignment)
{
    const QRect client(0, 0, 202, 102);  // R = (1, 1, 201, 101)
    const QSize extent(40, 14);
    struct Case {
        int style, alignment, captionLeft, captionTop;
    };
    // R is 200 wide and the caption 40, so centred text starts at 1 + (200 - 40) / 2 = 81 in both
    // styles. Style 0 keeps 10 pixels from the sides (1 + 10 = 11 and 201 - 10 - 40 = 151), style
    // 1 keeps 2 (3 and 159) and also starts 2 lower.
    const Case cases[] = {{0, 0, 11, 1}, {0, 1, 81, 1}, {0, 2, 151, 1}, {1, 0, 3, 3}, {1, 1, 81, 3}, {1, 2, 159, 3}};
    for (const Case& c : cases) {
        CXPGroupBox::Geometry g = CXPGroupBox::Layout(client, extent, c.style, c.alignment);
        EXPECT_EQ(g.caption.left(), c.captionLeft) << c.style << "/" << c.alignment;
        EXPECT_EQ(g.caption.top(), c.captionTop);
        EXPECT_EQ(g.caption.width(), 40);
    }
    // Style 0 runs the frame through the middle of the caption, half of 14 down. Style 1 puts the
    // whole caption and 4 more pixels above the frame.
    EXPECT_EQ(CXPGroupBox::Layout(client, extent, 0, 0).frame.top(), 1 + 7);
    EXPECT_EQ(CXPGroupBox::Layout(client, extent, 1, 0).frame.top(), 1 + 14 + 4);
    EXPECT_EQ(CXPGroupBox::Layout(client, QSize(0, 0), 0, 0).frame.top(), 1) << "no caption, no gap";
}

TEST(XPGroupBox, SettersChainAndKeepWhatTheyDoNotChange)
{
    App();
    CXPGroupBox box;
    // Each setter returns the box, and name, weight and size must survive one another's calls.
    // Alignment 5 is outside the values 0 to 2 that Layout is tested with, and 0 is read back.
    box.SetFontName("Tahoma").SetFontBold(true).SetFontSize(12).SetAlignment(5).SetCaption("Query");
    EXPECT_EQ(box.GetFontDescription().faceName, "Tahoma");
    EXPECT_EQ(box.GetFontDescription().weight, 700);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels. The minus sign follows the
    // Windows rule that a negative height measures the characters and not the line.
    EXPECT_EQ(box.GetFontDescription().height, -16);
    EXPECT_EQ(box.Alignment(), 0);
    EXPECT_EQ(box.Caption(), " Query ");
}

TEST(XPGroupBox, SquareFrameAndBlackColoursAsTheSearchPageSetsThem)
{
    App();
    CXPGroupBox box;
    box.resize(100, 60);
    box.SetStyle(0).SetBackgroundColor(0).SetCaptionTextColor(0).SetBorderColor(0);
    // Paints the box over white and returns pixel (1, 1), the corner of the frame when there is no
    // caption. Both colours that could fill it are black, so another colour there means the corner
    // was left out.
    auto corner = [&](bool square) {
        box.SetSquareFrame(square);
        QImage img(box.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        box.render(&img);
        return img.pixel(1, 1);
    };
    EXPECT_EQ(corner(true), qRgb(0, 0, 0));
    EXPECT_NE(corner(false), qRgb(0, 0, 0)) << "rounded corners leave the corner pixel";
}

TEST(SkinFonts, WindowsFacesAndWeightsMapOntoInstalledFonts)
{
    App();
    skin::InstallFontSubstitutes();
    // QFontInfo tells which font was really matched, while QFont itself would just repeat the
    // requested name.
    EXPECT_EQ(QFontInfo(skin::MakeFont("Tahoma", 15, 400)).family(), "DejaVu Sans");
    EXPECT_TRUE(QFont::substitutes("Tahoma").contains("WenQuanYi Micro Hei", Qt::CaseInsensitive)) << "Chinese texts";
    EXPECT_EQ(skin::MakeFont("Tahoma", 15, 200).weight(), QFont::Normal) << "thin requests draw as normal";
    EXPECT_EQ(skin::MakeFont("Tahoma", 15, 700).weight(), QFont::Bold);
    // The lowest byte is red: 0x474544 splits into blue 0x47, green 0x45 and red 0x44.
    EXPECT_EQ(skin::FromColorRef(0x474544), QColor(0x44, 0x45, 0x47)) << "0x00BBGGRR";
}
