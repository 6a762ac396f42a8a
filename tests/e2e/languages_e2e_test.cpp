// The player in each of its four languages on a real display: the search page with results, the
// playback page and a message box are saved as build/lang<N>-*.png, and on each every button's text
// fits inside its button, every label and check box shows its whole text without another control on top
// of it, and the main window is drawn to its edges.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/qt_translations.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "controls/SettingDlg.h"
#include "controls/SkinButton.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"
#include "tests/support/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTimer>
#include <QRegularExpression>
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
    fs::create_directories(kBuildDir / "screenshots");
    shot.save(QString::fromStdString((kBuildDir / "screenshots" / ("lang" + std::to_string(lang) + "-" + what + ".png")).string()));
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

// Qt's file dialog as the user meets it (Open File of the playback page) in the program's language: the
// Type column names a folder in the language, dates are written as the language writes them, and the
// sidebar shows its entries whole.
void CheckFileDialog(int lang, QFileDialog* dialog)
{
    SCOPED_TRACE("file dialog");
    SaveScreen(lang, "file-dialog");
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(view && sidebar);
    QAbstractItemModel* model = view->model();
    auto* files = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(model && files);
    const QModelIndex root = view->rootIndex();
    bool sawFolder = false;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex name = model->index(row, 0, root);
        const QFileInfo info(dialog->directory().filePath(name.data().toString()));
        if (!info.isDir()) continue;
        sawFolder = true;
        const QString type = model->index(row, 2, root).data().toString();
        if (lang != 1) {
            EXPECT_NE(type, "Folder") << "the Type column of " << info.fileName().toStdString();
        }
        const QString date = model->index(row, 3, root).data().toString();
        EXPECT_EQ(date, QLocale().toString(info.lastModified(), QLocale::ShortFormat)) << "the date of a folder";
        if (lang != 1) {
            EXPECT_FALSE(date.contains(QRegularExpression("[A-Z][a-z][a-z]"))) << "English month names: " << date.toStdString();
        }
        break;
    }
    EXPECT_TRUE(sawFolder) << "the dialog lists a folder";
    auto* tree = qobject_cast<QTreeView*>(view);
    ASSERT_TRUE(tree);
    for (int column : {2, 3})
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex cell = model->index(row, column, root);
            EXPECT_GE(tree->header()->sectionSize(column), tree->sizeHintForIndex(cell).width())
                << "column " << column << " cuts " << cell.data().toString().toStdString() << " short";
        }
    EXPECT_GE(tree->header()->sectionSize(0), 150) << "room for the names";
    EXPECT_LE(tree->header()->sectionViewportPosition(3) + tree->header()->sectionSize(3), tree->viewport()->width())
        << "the dates are in view";
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QModelIndex entry = sidebar->model()->index(row, 0);
        EXPECT_LE(sidebar->sizeHintForIndex(entry).width(), sidebar->viewport()->width())
            << "sidebar entry " << entry.data().toString().toStdString() << " is cut";
    }
}

// Sorts the list newest first again, as a search leaves it.
void SortBack(CRecordFileDlg* search)
{
    QHeaderView* header = search->List()->header();
    const QPoint at(header->sectionViewportPosition(3) + header->sectionSize(3) / 2, header->height() / 2);
    for (int k = 0; k < 2 && !(header->sortIndicatorSection() == 3 && header->sortIndicatorOrder() == Qt::DescendingOrder); ++k)
        fixture::Click(header->viewport(), at);
}

}  // namespace

TEST(Languages, EveryTextFitsInAllFourLanguages)
{
    fixture::DemoMedium medium("--channels 2 --records 30 --seconds 2 --size 176x144 --span 600 "
                               "--start '2024-03-15 08:00:00'");
    ASSERT_TRUE(medium.Made());
    medium.UseInEnvironment();
    CPlayerApp player;
    ASSERT_TRUE(player.StartUp(App()));
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE("language " + std::to_string(lang));
        g_nLanguage = lang;
        qttranslations::Install(lang);  // as the start-up does for the language it read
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

        // Layout: the heading under the sort arrow keeps its whole text, whichever heading the user
        // clicked; labels stand level with their controls; the scroll bar is dark to its ends, its arrows
        // drawn in the page's light grey.
        QHeaderView* header = list->header();
        for (int c = 0; c < header->count(); ++c) {
            ASSERT_TRUE(fixture::Click(header->viewport(),
                                       QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                                              header->height() / 2)));
            ASSERT_EQ(header->sortIndicatorSection(), c);
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
                << "heading " << c << " (" << list->model()->headerData(c, Qt::Horizontal).toString().toStdString()
                << ") is cut by the sort arrow";
            EXPECT_LE(header->sectionViewportPosition(header->count() - 1) + header->sectionSize(header->count() - 1),
                      list->viewport()->width());
        }
        if (lang == 1) SaveScreen(lang, "search-sorted");
        auto centreY = [&](const char* name) {
            QWidget* w = search->findChild<QWidget*>(name);
            return w ? w->mapTo(search, w->rect().center()).y() : -1000;
        };
        for (auto [label, control] : {std::pair{"LockLabel", "LockFilter"}, {"EndLabel", "EndPicker"},
                                      {"BusLabel", "BusNumber"}})
            EXPECT_NEAR(centreY(label), centreY(control), 2) << label << " beside " << control;
        QScrollBar* bar = list->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "enough rows for a scroll bar";
        const QImage barImage = bar->grab().toImage();
        const int end = std::min(barImage.width(), barImage.height() / 2);
        for (const QRect button : {QRect(0, 0, barImage.width(), end), QRect(0, barImage.height() - end, barImage.width(), end)}) {
            int white = 0, arrow = 0;
            for (int y = button.top(); y <= button.bottom(); ++y)
                for (int x = button.left(); x <= button.right(); ++x) {
                    const int g = qGray(barImage.pixel(x, y));
                    white += g > 225;
                    arrow += g > 150;
                }
            EXPECT_EQ(white, 0) << "a white frame in the scroll button at y " << button.top();
            EXPECT_GT(arrow, 4) << "no arrow in the scroll button at y " << button.top();
        }
        SortBack(search);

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

        // A question: Empty asks before it clears anything; its buttons in the language too. No.
        bool questionSeen = false;
        QTimer::singleShot(300, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Yes)) return;
            questionSeen = true;
            SaveScreen(lang, "question");
            if (lang != 1) {
                EXPECT_NE(box->button(QMessageBox::Yes)->text(), "&Yes");
            }
            fixture::Click(box->button(QMessageBox::No));
        });
        ASSERT_TRUE(fixture::Click(search->EmptyButton()));
        EXPECT_TRUE(questionSeen);

        // The settings dialog; its restart question carries the program's title in the language, not
        // the executable's name. No.
        bool settingsSeen = false, restartSeen = false;
        QTimer::singleShot(300, [&] {
            auto* settings = qobject_cast<CSettingDlg*>(QApplication::activeModalWidget());
            if (!settings) return;
            settingsSeen = true;
            SaveScreen(lang, "settings");
            CheckTexts(settings, "settings dialog");
            QTimer::singleShot(300, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->button(QMessageBox::No)) return;
                restartSeen = true;
                SaveScreen(lang, "restart-question");
                EXPECT_EQ(box->windowTitle(), GetLangText("T_TitleName"));
                CheckTexts(box, "restart question");
                fixture::Click(box->button(QMessageBox::No));
            });
            fixture::Click(settings->m_checkPlayMode, QPoint(8, settings->m_checkPlayMode->height() / 2));
            settings->close();
        });
        ASSERT_TRUE(fixture::Click(search->findChild<CSkinButton*>("Setting")));
        EXPECT_TRUE(settingsSeen);
        EXPECT_TRUE(restartSeen);

        ASSERT_TRUE(fixture::Click(dlg.Tab(PagePlayback)));
        Pump(300);
        SaveScreen(lang, "playback");
        CheckTexts(&dlg, "playback page");

        // Open File's dialog, opened on the program's folder; Cancel.
        bool fileDialogSeen = false;
        QTimer::singleShot(500, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            fileDialogSeen = true;
            dialog->setDirectory(QString::fromStdString(kBuildDir.string()));
            Pump(500);
            CheckFileDialog(lang, dialog);
            dialog->reject();
        });
        ASSERT_TRUE(fixture::Click(dlg.PlaybackPage()->findChild<QWidget*>("open")));
        EXPECT_TRUE(fileDialogSeen);
        dlg.close();
        Pump(100);
    }
    g_nLanguage = 1;
    qttranslations::Install(1);
}
