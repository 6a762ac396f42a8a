// The cut marker bar offscreen: marks placed at the thumb with the current playback time, at most two,
// only while something plays; their times kept when the range rolls on (only x follows); the menu's
// entries enabled by the marks; the save requests sent to the page only with both marks; the markers
// drawn colour-keyed over the strip.
#include "pages/CutMarkerBar.h"
#include "pages/PlaybackImages.h"
#include "pages/SkinSliderCtrl.h"
#include "platform/qt/messages.h"
#include "settings/Config.h"
#include "tests/support/qt_app.h"

#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

using fixture::App;

constexpr uint32_t kBase = 1700000000;

struct Receiver : MessageReceiver {
    std::vector<uint32_t> messages;
    LPARAM OnMessage(uint32_t msg, WPARAM, LPARAM) override
    {
        messages.push_back(msg);
        return 0;
    }
};

// The bar under a slider as the playback page lays them out, with the page's items.
struct BarFixture {
    QApplication& app = App();
    QWidget page;
    CSkinSliderCtrl* slider = new CSkinSliderCtrl(&page);
    CCutMarkerBar* bar = new CCutMarkerBar(&page);
    Receiver receiver;
    WindowHandle handle = RegisterWindow(&page, &receiver);
    bool playing = true;
    uint32_t now = kBase;
    int cell = 0;

    BarFixture()
    {
        g_nLanguage = 1;
        g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
        page.resize(820, 60);
        slider->setGeometry(3, 10, 806, 18);
        slider->CreateThumb(LoadPageBitmap(145), 6, 12);
        slider->SetSkin(LoadPageBitmap(144), LoadPageBitmap(146), 806, true);
        slider->SetThumbOffset(3);
        slider->setRange(0, 3600 * 1000);
        bar->setGeometry(3, 28, 806, 10);

        CutBarItem background;
        background.id = CCutMarkerBar::ID_BACKGROUND;
        background.text = "Hurricane Aftermath";
        background.bitmap = LoadPageBitmap(175);
        background.visible = true;
        EXPECT_TRUE(bar->AddItem(background));
        for (int id : {int(CCutMarkerBar::ID_BEGIN), int(CCutMarkerBar::ID_END)}) {
            CutBarItem marker;
            marker.id = id;
            marker.bitmap = LoadPageBitmap(176);
            marker.transparent = true;
            marker.keyX = marker.keyY = 1;
            EXPECT_TRUE(bar->AddItem(marker));
        }
        bar->SetEnabled(true);
        bar->SetBackgroundColor(QColor(0xFF, 0xFF, 0xFF), false);
        bar->SetHost({[this] { return playing; }, [this] { return now; }, slider, handle, [this] { return cell; }});
        bar->SetTimeRange(kBase, 3600);
        page.show();
    }
    ~BarFixture() { UnregisterWindow(handle); }

    // Plays on to `seconds` after the base: the slider and the current time move together.
    void PlayTo(int seconds)
    {
        now = kBase + uint32_t(seconds);
        slider->setValue(seconds * 1000);
    }
    int ThumbCentreInBar() const
    {
        return bar->mapFromGlobal(slider->mapToGlobal(slider->GetThumbRect().center())).x();
    }
    int MarkerCentre(int id) const
    {
        const CutBarItem* m = bar->FindItem(id);
        return m->x + m->bitmap.width() / 2;
    }
    std::vector<bool> MenuEnabled()
    {
        std::unique_ptr<QMenu> menu(bar->MakeContextMenu());
        std::vector<bool> enabled;
        for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
        return enabled;
    }
};

}  // namespace

TEST(CutMarkerBar, MarksGoToTheThumbWithTheCurrentTimeTwoAtMost)
{
    BarFixture f;
    EXPECT_EQ(f.bar->GetItemTime(1), 0);

    f.playing = false;
    f.PlayTo(600);
    f.bar->OnAddPoint();
    EXPECT_FALSE(f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->visible) << "nothing plays: no mark";

    f.playing = true;
    f.cell = 2;
    f.bar->OnAddPoint();
    EXPECT_EQ(f.bar->GetItemCell(1), 2) << "the cell selected with the mark";
    const CutBarItem* begin = f.bar->FindItem(CCutMarkerBar::ID_BEGIN);
    ASSERT_TRUE(begin->visible);
    EXPECT_EQ(f.bar->GetItemTime(1), int32_t(kBase + 600));
    EXPECT_NEAR(f.MarkerCentre(CCutMarkerBar::ID_BEGIN), f.ThumbCentreInBar(), 1);
    EXPECT_EQ(begin->text, "00:10:00");
    EXPECT_EQ(f.bar->ToolTipAt(QPoint(begin->x + 6, 2)), "00:10:00") << "the marker's tooltip";

    // The end mark may lie left of the begin mark; the bar does not order them.
    f.PlayTo(300);
    f.bar->OnAddPoint();
    EXPECT_EQ(f.bar->GetItemTime(2), int32_t(kBase + 300));
    EXPECT_NEAR(f.MarkerCentre(CCutMarkerBar::ID_END), f.ThumbCentreInBar(), 1);
    EXPECT_LT(f.MarkerCentre(CCutMarkerBar::ID_END), f.MarkerCentre(CCutMarkerBar::ID_BEGIN));

    // A third Add Point changes nothing.
    f.PlayTo(900);
    f.bar->OnAddPoint();
    EXPECT_EQ(f.bar->GetItemTime(1), int32_t(kBase + 600));
    EXPECT_EQ(f.bar->GetItemTime(2), int32_t(kBase + 300));

    f.bar->OnCancelMarks();
    EXPECT_FALSE(f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->visible);
    EXPECT_FALSE(f.bar->FindItem(CCutMarkerBar::ID_END)->visible);
    EXPECT_EQ(f.bar->GetItemTime(1), 0);
    EXPECT_EQ(f.bar->GetItemTime(2), 0);
    EXPECT_EQ(f.bar->GetItemCell(1), -1);
}

TEST(CutMarkerBar, MarksKeepTheirTimesWhenTheRangeRollsOn)
{
    BarFixture f;
    f.PlayTo(3000);
    f.bar->OnAddPoint();
    f.PlayTo(3500);
    f.bar->OnAddPoint();
    const int beginX = f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->x;

    // The hour window rolls forward by half an hour, then an hour, and back.
    for (int shift : {1800, 3600, 0}) {
        SCOPED_TRACE(shift);
        f.bar->SetTimeRange(kBase + uint32_t(shift), 3600);
        EXPECT_EQ(f.bar->GetItemTime(1), int32_t(kBase + 3000));
        EXPECT_EQ(f.bar->GetItemTime(2), int32_t(kBase + 3500));
    }
    EXPECT_NEAR(f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->x, beginX, 1) << "back where it was";
    f.bar->SetTimeRange(kBase + 1800, 3600);
    EXPECT_LT(f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->x, beginX - 300) << "x follows the range";
    EXPECT_EQ(f.bar->FindItem(CCutMarkerBar::ID_BEGIN)->text, "00:20:00");
}

TEST(CutMarkerBar, MenuAndSaveRequestsFollowTheMarks)
{
    BarFixture f;
    // Add Point, BackUp, BackUpAVI, Cancel.
    EXPECT_EQ(f.MenuEnabled(), (std::vector<bool>{true, false, false, true}));
    f.PlayTo(100);
    f.bar->OnAddPoint();
    EXPECT_EQ(f.MenuEnabled(), (std::vector<bool>{true, false, false, true}));
    f.bar->OnBackUp();
    f.bar->OnBackUpAvi();
    EXPECT_TRUE(f.receiver.messages.empty()) << "one mark: nothing to save";

    f.PlayTo(200);
    f.bar->OnAddPoint();
    EXPECT_EQ(f.MenuEnabled(), (std::vector<bool>{false, true, true, true}));
    f.bar->OnBackUp();
    f.bar->OnBackUpAvi();
    EXPECT_EQ(f.receiver.messages, (std::vector<uint32_t>{WM_CUT_BACKUP_RECORD, WM_CUT_BACKUP_AVI}));

    // The entries carry the language's texts.
    std::unique_ptr<QMenu> menu(f.bar->MakeContextMenu());
    ASSERT_EQ(menu->actions().size(), 4);
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->text().isEmpty());
}

TEST(CutMarkerBar, MarkersAreDrawnColourKeyedOverTheStrip)
{
    BarFixture f;
    f.PlayTo(1800);
    f.bar->OnAddPoint();
    const QImage& back = f.bar->BackBuffer();
    const CutBarItem* m = f.bar->FindItem(CCutMarkerBar::ID_BEGIN);
    const QImage strip = LoadPageBitmap(175);
    // The key pixel (and every pixel of its colour) shows the strip; the pointer shows itself.
    EXPECT_EQ(back.pixel(m->x + 1, 1), strip.pixel(m->x + 1, 1));
    EXPECT_EQ(back.pixel(m->x + 5, 4), m->bitmap.pixel(5, 4));
    EXPECT_NE(back.pixel(m->x + 5, 4), strip.pixel(m->x + 5, 4));
    EXPECT_EQ(m->keyColour & 0xFFFFFF, QColor(71, 71, 71).rgb() & 0xFFFFFF);
}
