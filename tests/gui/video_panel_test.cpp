/*
 * Checks a panel of nine video cells: where each layout puts them, what mouse clicks select and
 * enlarge, and how a cell paints a picture. The last test covers the zoom of a renderer's crop
 * without a panel. The panel tests start from a visible 754 x 674 panel with four cells, and the
 * codes it reports through its callback gather in g_codes in the order they arrive. A test that
 * compares codes therefore depends on each step since the list was last cleared. Widgets need the
 * application object that main creates before the tests run.
 */
#include "pages/VideoPanelDlg.h"
#include "recorder/play_window_state.h"
#include "platform/audio_output.h"
#include "recorder/VideoRenderer.h"
#include "recorder/local_thread.h"
#include "settings/player_settings.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_codes;
// The callback is a plain function with no object behind it, so the codes go into a global list
// that SetUp empties.
void RecordCode(int code, void*) { g_codes.push_back(code); }

class VideoPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel = new CVideoPanelDlg;
        panel->resize(754, 674);
        panel->show();
        panel->SetLayout(4);
        g_codes.clear();
        // Set after SetLayout on purpose: choosing a layout reports code 2, and the one from the
        // preparation must not end up in the list.
        panel->SetEventCallback(RecordCode, nullptr);
    }
    void TearDown() override { delete panel; }
    QRect Cell(int i) const { return panel->GetCellHwnd(i)->geometry(); }
    QImage Grab() const
    {
        // Pending layout and paint events are handled first, so the picture shows the current
        // state of the panel.
        QApplication::processEvents();
        return panel->grab().toImage();
    }

    CVideoPanelDlg* panel = nullptr;
};

}  // namespace

TEST_F(VideoPanel, GridLayoutsFollowTheFormula)
{
    struct Case { int layout; int index; QRect rect; };
    // The gap is 4 pixels everywhere. With n columns a cell is (754 - 4 * (n + 1)) / n wide: 371
    // for two and 246 for three. The height follows from 674 in the same way, 658 / 3 rounded down
    // to 219. Cell 8 starts at 4 + 2 * (246 + 4) = 504 and 4 + 2 * (219 + 4) = 450.
    const Case cases[] = {
        {4, 0, QRect(4, 4, 371, 331)},   {4, 3, QRect(379, 339, 371, 331)},
        {9, 0, QRect(4, 4, 246, 219)},   {9, 4, QRect(254, 227, 246, 219)}, {9, 8, QRect(504, 450, 246, 219)},
        {1, 0, QRect(4, 4, 746, 666)},
    };
    for (const Case& c : cases) {
        panel->SetLayout(c.layout);
        EXPECT_EQ(Cell(c.index), c.rect) << c.layout << "/" << c.index;
        EXPECT_EQ(panel->m_nLayout, unsigned(c.layout));
        for (int i = c.layout; i < 9; ++i) EXPECT_TRUE(panel->GetCellHwnd(i)->isHidden());
    }
    // One code 2 for each of the six calls, even where the layout was already the chosen one.
    EXPECT_EQ(g_codes, (std::vector<int>{2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(panel->GetCellHwnd(9), nullptr);
    panel->SetLayout(5);
    EXPECT_EQ(panel->m_nLayout, 1u) << "other layouts are ignored";
}

TEST_F(VideoPanel, ClicksSelectCellsAndTheGapSelectsNothingNew)
{
    panel->OnLButtonDown(QPoint(400, 400));
    EXPECT_EQ(panel->GetSelectedCell(), 3);
    // Cell 0 ends at column 374 and cell 1 starts at 379, so 377 hits neither and the selection
    // stays.
    panel->OnLButtonDown(QPoint(377, 100));  // gap between cells 0 and 1
    EXPECT_EQ(panel->GetSelectedCell(), 3);
    panel->OnRButtonDown(QPoint(10, 400));
    EXPECT_EQ(panel->GetSelectedCell(), 2);
    // Valid cells are 0 to 8, and a number outside them leaves the selection as it was.
    panel->SelectCell(9);
    EXPECT_EQ(panel->GetSelectedCell(), 2);
    panel->SelectCell(1);
    EXPECT_EQ(panel->GetSelectedCell(), 1);

    // The selected cell has the blue-green frame, the others grey, on the cell grown by 1 and 2.
    const QImage shot = Grab();
    const QRect sel = Cell(1), other = Cell(0);
    EXPECT_EQ(shot.pixel(sel.left() - 1, sel.center().y()), qRgb(0, 255, 255));
    EXPECT_EQ(shot.pixel(sel.left() - 2, sel.center().y()), qRgb(0, 255, 255));
    EXPECT_EQ(shot.pixel(other.left() - 1, other.center().y()), qRgb(128, 128, 128));
}

TEST_F(VideoPanel, DoubleClickEnlargesTheNearestCellAndReturns)
{
    // In the gap, one pixel right of cell 0: only cell 0's test rectangle reaches it.
    panel->OnLButtonDblClk(QPoint(376, 100));
    EXPECT_TRUE(panel->IsEnlarged());
    EXPECT_EQ(panel->GetSelectedCell(), 0);
    // An enlarged cell keeps a margin of 2 on each side: 754 - 4 = 750 and 674 - 4 = 670.
    EXPECT_EQ(Cell(0), QRect(2, 2, 750, 670));
    EXPECT_TRUE(panel->GetCellHwnd(1)->isHidden());
    panel->OnLButtonDblClk(QPoint(100, 100));
    EXPECT_FALSE(panel->IsEnlarged());
    EXPECT_EQ(Cell(1), QRect(379, 4, 371, 331));
    // Enlarging reports 0. The way back reports 1 and then 2, the second from setting the grid
    // layout again.
    EXPECT_EQ(g_codes, (std::vector<int>{0, 1, 2}));

    // The outer border: no cell within reach, back to the grid at once.
    g_codes.clear();
    panel->OnLButtonDblClk(QPoint(1, 1));
    EXPECT_FALSE(panel->IsEnlarged());
    // Code 1 is missing here, so a receiver can't count on a 1 for every 0; the closing 2 still
    // arrives.
    EXPECT_EQ(g_codes, (std::vector<int>{0, 2}));

    // Layout 1 toggles the flag without codes 0 or 1; the way back sets the layout again.
    panel->SetLayout(1);
    // Cleared after SetLayout, whose own code 2 would otherwise be in the list.
    g_codes.clear();
    panel->OnLButtonDblClk(QPoint(100, 100));
    EXPECT_TRUE(panel->IsEnlarged());
    EXPECT_TRUE(g_codes.empty());
    panel->OnLButtonDblClk(QPoint(100, 100));
    EXPECT_EQ(g_codes, (std::vector<int>{2}));
}

TEST_F(VideoPanel, SingleCellSurvivesAResize)
{
    panel->ShowSingleCell(2);
    EXPECT_EQ(g_codes, (std::vector<int>{0}));
    EXPECT_EQ(panel->GetSelectedCell(), 2);
    EXPECT_EQ(Cell(2), QRect(1, 1, 750, 670));
    panel->resize(800, 600);
    QApplication::processEvents();
    // The resize places the cell anew with the 2-pixel margin, 800 - 4 by 600 - 4, while
    // ShowSingleCell itself had put it at (1, 1).
    EXPECT_EQ(Cell(2), QRect(2, 2, 796, 596));
    for (int i : {0, 1, 3, 8}) EXPECT_TRUE(panel->GetCellHwnd(i)->isHidden());

    // The one-cell layout follows the panel's size too.
    panel->OnLButtonDblClk(QPoint(5, 5));  // back from enlarged
    panel->SetLayout(1);
    panel->resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(Cell(0), QRect(4, 4, 492, 392));
}

TEST_F(VideoPanel, CellPaintsTheNewestPictureLetterboxed)
{
    CVideoCell* cell = panel->GetCellHwnd(0);  // 371 x 331
    EXPECT_TRUE(cell->IsShown());
    // The four-cell layout shows cells 0 to 3, so cell 5 counts as not shown although the panel
    // itself is visible.
    EXPECT_FALSE(panel->GetCellHwnd(5)->IsShown());
    // A flat picture of 40 x 30 pixels (blue, green, red, 0).
    auto flat = [](uint8_t b, uint8_t g, uint8_t r) {
        auto p = std::make_shared<RgbPicture>();
        p->width = 40;
        p->height = 30;
        // Four bytes per pixel and no padding: 40 * 4 = 160.
        p->stride = 160;
        for (int i = 0; i < 40 * 30; ++i) p->pixels.insert(p->pixels.end(), {b, g, r, 0});
        return p;
    };
    RenderedPicture picture;
    picture.picture = flat(255, 0, 0);
    picture.source = {0, 0, 40, 30};
    picture.aspect = ASPECT_4_3;
    cell->Present(picture);
    // flat makes a new picture each time, so the blue one already handed over is replaced and not
    // overwritten. The arguments are in byte order, which makes this one red.
    picture.picture = flat(0, 0, 255);
    cell->Present(picture);  // replaces the blue one before it is painted

    const QImage shot = Grab();
    // 4:3 in 371 x 331: 278 high, 26 free above and below.
    const QPoint origin = Cell(0).topLeft();
    // The width of 371 allows a height of 371 * 3 / 4 = 278, so the picture fills rows 26 to 303.
    // Rows 10 and 320 fall into the black bars and row 30 into the picture.
    EXPECT_EQ(shot.pixel(origin + QPoint(185, 10)), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(185, 30)), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(185, 320)), qRgb(0, 0, 0));
    // Counts the pictures handed over, not those painted: the blue one is included though it never
    // reached the screen.
    EXPECT_EQ(cell->PresentedCount(), 2u);
}

TEST(VideoPanelZoom, AnEnlargedCellShowsTheQuarterUnderTheCursorOnlyInVideoMode)
{
    // The null audio output lets the playing threads be created on a machine without a sound
    // device.
    CreateLocalThreads(CreateNullAudioOutput);
    CVideoRenderer& r = g_vLocalThread[0]->State()->m_renderer;
    struct Target : RenderTarget {
        bool IsShown() const override { return true; }
        void Present(RenderedPicture) override {}
    } target;
    r.Init(PIXEL_YV12, &target, 704, 576);
    const QSize panel(754, 674);
    ZoomWindowZero(0, QPoint(600, 500), panel);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 704, 576})) << "the video mode is off at every start";
    g_nVideoMode = 1;
    ZoomWindowZero(0, QPoint(600, 500), panel);
    // The cursor is right of 377 and below 337, the middle of the panel, so the lower right
    // quarter of the 704 x 576 picture is shown. The rectangle is given as left, top, right,
    // bottom, not as width and height.
    EXPECT_EQ(r.Crop(), (RendererRect{352, 288, 704, 576}));
    ZoomWindowZero(0, QPoint(10, 500), panel);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 288, 352, 576}));
    // A first argument of 1 restores the whole picture wherever the cursor is.
    ZoomWindowZero(1, QPoint(10, 500), panel);
    EXPECT_EQ(r.Crop(), (RendererRect{0, 0, 704, 576}));
    // The mode is a global and goes back to its initial value for whatever runs next. The renderer
    // r belongs to a local thread, so it must not be used after FreeLocalThreads.
    g_nVideoMode = 0;
    FreeLocalThreads();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
