// The player in each of its four languages on a real display: the search page with results, the
// playback page and a message box are saved as build/lang<N>-*.png, and on each every button's text
// fits inside its button, every label and check box shows its whole text without another control on top
// of it, and the main window is drawn to its edges.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/RecordFileDlg.h"
#include "shell/player_settings.h"
#include "shell/LangText.h"
#include "shell/SkinButton.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"
#include "tests/support/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::CheckTexts;
using fixture::Pump;

const fs::path kBuildDir = fs::path(KALVO_BIN_DIR).parent_path();

QImage SaveScreen(int lang, const char* what)
{
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QString::fromStdString((kBuildDir / ("lang" + std::to_string(lang) + "-" + what + ".png")).string()));
    return shot;
}

// The window is drawn to its right and bottom edges: neither strip along them is all black.
void CheckDrawnToTheEdges(const QImage& shot, const QRect& window)
{
    auto blackStrip = [&](QRect r) {
        r = r.intersected(shot.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 8) return false;
        return true;
    };
    EXPECT_FALSE(blackStrip(QRect(window.right() - 4, window.top() + 40, 4, window.height() - 80)))
        << "a black strip along the right edge";
    EXPECT_FALSE(blackStrip(QRect(window.left() + 20, window.bottom() - 20, window.width() - 40, 20)))
        << "a black strip along the bottom edge";
}

}  // namespace

TEST(Languages, EveryTextFitsInAllFourLanguages)
{
    fixture::DemoMedium medium("--channels 2 --records 2 --seconds 2 --size 176x144 --span 600 "
                               "--start '2024-03-15 08:00:00'");
    ASSERT_TRUE(medium.Made());
    medium.UseInEnvironment();
    CPlayerApp player;
    ASSERT_TRUE(player.StartUp(App()));
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE("language " + std::to_string(lang));
        g_nLanguage = lang;
        ASSERT_FALSE(GetLangText("T_PlayBack").isEmpty());
        CMainDlg dlg;
        dlg.move(0, 0);
        dlg.show();
        dlg.activateWindow();
        Pump(200);

        CRecordFileDlg* search = dlg.SearchPage();
        search->SetPickerTimes(1710460800, 1710547199);
        search->TypeBox(4)->setChecked(true);
        ASSERT_TRUE(fixture::Click(search->SearchButton()));
        ASSERT_GT(search->ListRowCount(), 0);
        Pump(200);
        const QImage shot = SaveScreen(lang, "search");
        CheckTexts(&dlg, "search page");
        CheckDrawnToTheEdges(shot, dlg.geometry());
        // All columns of the results, the lock state included, are in view at the window's size.
        QTreeView* list = search->List();
        const int last = list->header()->count() - 1;
        EXPECT_LE(list->header()->sectionViewportPosition(last) + list->header()->sectionSize(last),
                  list->viewport()->width())
            << "the last column lies beyond the list's view";

        // A message box: no record type ticked.
        search->TypeBox(8)->setChecked(false);
        search->TypeBox(4)->setChecked(false);
        bool boxSeen = false;
        QTimer::singleShot(300, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxSeen = true;
            SaveScreen(lang, "message");
            CheckTexts(box, "message box");
            fixture::Click(box->button(QMessageBox::Ok));
        });
        ASSERT_TRUE(fixture::Click(search->SearchButton()));
        EXPECT_TRUE(boxSeen);
        search->TypeBox(8)->setChecked(true);

        ASSERT_TRUE(fixture::Click(dlg.Tab(PagePlayback)));
        Pump(300);
        SaveScreen(lang, "playback");
        CheckTexts(&dlg, "playback page");
        dlg.close();
        Pump(100);
    }
    g_nLanguage = 1;
}
