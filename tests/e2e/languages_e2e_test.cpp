// The player in each of its four languages on a real display: the search page with results, the
// playback page and a message box are saved as build/lang<N>-*.png, and on each every button's text
// fits inside its button, every label and check box shows its whole text without another control on top
// of it, and the main window is drawn to its edges.
#include "app/AboutDlg.h"
#include "app/MainDlg.h"
#include "converter/ConverterConfig.h"
#include "converter/ConverterDlg.h"
#include "app/PlayerApp.h"
#include "pages/LocalDirDlg.h"
#include "pages/PlayBackDlg.h"
#include "pages/VideoPanelDlg.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/skin.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/LangText.h"
#include "controls/SettingDlg.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/demo_medium.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QHeaderView>
#include <QImage>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTimer>
#include <QRegularExpression>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Opens a pop-up menu by `open` (a click on the real widget), saves it as lang<N>-<what>.png, checks its
// texts and closes it with Escape. False when no menu opened.
bool LookAtMenu(int lang, const char* what, const std::function<void()>& open)
{
    bool seen = false;
    QTimer::singleShot(300, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        seen = true;
        SaveScreen(lang, what);
        CheckTexts(menu, what);
        for (QAction* action : menu->actions())
            EXPECT_LE(menu->fontMetrics().horizontalAdvance(action->text()), menu->actionGeometry(action).width())
                << what << ": " << action->text().toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    open();
    Pump(100);
    return seen;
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
    // Record files copied to a PC folder, for the Local Folder page.
    fixture::TempFolder pcFolder("kalvo_lang_pc_");
    for (const char* name : {"BUS-0815_CH01_a.kvz", "BUS-0815_CH02_b.kvz"})
        ASSERT_TRUE(converter_fixture::Make(converter_fixture::Spec{}).builder.WriteFile((pcFolder / name).string()));
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE("language " + std::to_string(lang));
        g_nLanguage = lang;
        qttranslations::Install(lang);  // as the start-up does for the language it read
        ASSERT_FALSE(GetLangText("T_PlayBack").isEmpty());
        CMainDlg dlg;
        ASSERT_TRUE(fixture::ShowAndSearchTheDay(dlg, 200));
        CRecordFileDlg* search = dlg.SearchPage();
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

        // The lock menu of a found record (right click on its row).
        EXPECT_TRUE(LookAtMenu(lang, "lock-menu", [&] {
            const QRect row = list->visualRect(list->model()->index(0, 1));
            QTest::mouseClick(list->viewport()->windowHandle() ? list->viewport()->windowHandle() : dlg.windowHandle(),
                              Qt::RightButton, {}, list->viewport()->mapTo(&dlg, row.center()));
        }));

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

        // The About box, from the main window's context menu (in place of a system menu); OK.
        bool aboutSeen = false;
        QTimer::singleShot(300, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu->actions().isEmpty()) return;
            SaveScreen(lang, "about-menu");
            CheckTexts(menu, "context menu");
            QTimer::singleShot(300, [&] {
                auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                if (!about) return;
                aboutSeen = true;
                SaveScreen(lang, "about");
                EXPECT_EQ(about->windowTitle(), GetLangText("T_Title"));
                CheckTexts(about, "about box");
                QPushButton* ok = about->findChild<QPushButton*>();
                if (ok) fixture::Click(ok);
                else about->reject();
            });
            QAction* item = menu->actions().first();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        });
        // A right click through the window, as the window system delivers it (the tab bar right of the tabs).
        QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, {}, QPoint(dlg.width() - 40, 12));
        EXPECT_TRUE(aboutSeen);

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

        // The aspect menu of the playback page's Setting button.
        EXPECT_TRUE(LookAtMenu(lang, "aspect-menu", [&] {
            fixture::Click(dlg.PlaybackPage()->findChild<QWidget*>("Setting"));
        }));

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

        // The Local Folder page: Browse's folder dialog, then Search lists a PC folder's record files.
        ASSERT_TRUE(fixture::Click(dlg.Tab(PageLocalDir)));
        Pump(300);
        CLocalDirDlg* local = dlg.findChild<CLocalDirDlg*>();
        ASSERT_NE(local, nullptr);
        bool folderDialogSeen = false;
        QTimer::singleShot(500, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            folderDialogSeen = true;
            dialog->setDirectory(QString::fromStdString(pcFolder.Path().parent_path().string()));
            Pump(500);
            SaveScreen(lang, "folder-dialog");
            CheckTexts(dialog, "folder dialog");
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return dialog->reject();
            name->setText(QString::fromStdString(pcFolder.Path().string()));
            QTest::keyClick(name, Qt::Key_Return);
        });
        ASSERT_TRUE(fixture::Click(local->BrowseButton()));
        EXPECT_TRUE(folderDialogSeen);
        Pump(300);
        local->StartPicker()->setDateTime(QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
        ASSERT_TRUE(fixture::Click(local->SearchButton()));
        Pump(300);
        EXPECT_EQ(local->List()->topLevelItemCount(), 2) << "the folder's record files are listed";
        SaveScreen(lang, "local-folder");
        CheckTexts(&dlg, "local folder page");
        dlg.close();
        Pump(100);
    }
    g_nLanguage = 1;
    qttranslations::Install(1);
}

// Kalvo Exporter as a newcomer meets it in each language: chosen from its Language menu (saved as
// build/screenshots/lang<N>-exporter-menu.png), every text of the dialog fits, and a conversion of a
// record chosen in Qt's file dialogs ends in a box captioned with the program's name in the language's
// words (lang<N>-exporter.png, lang<N>-exporter-result.png).
TEST(Languages, ExporterInAllFourLanguages)
{
    // The exporter's own skin, as its start-up loads it.
    ASSERT_TRUE(skin::LoadSkin(App(), QString::fromStdString((fs::path(KALVO_BIN_DIR) / "Styles" / "WinXP.Royale.dat").string())));
    fixture::TempFolder dir("kalvo_lang_exporter_");
    converter_settings::g_strCollocatePath = (dir / "Collocate.dat").string();
    converter_settings::g_nLanguage = 1;
    qttranslations::Install(1);
    converter_fixture::Spec spec;
    spec.videoFrames = 25;
    const std::string source = (dir / "clip.kvz").string();
    ASSERT_TRUE(converter_fixture::Make(spec).builder.WriteFile(source));

    CConverterDlg dlg(QString::fromStdString((fs::path(KALVO_BIN_DIR) / "Language.ini").string()));
    dlg.move(0, 0);
    dlg.show();
    Pump(200);
    // The menu's items in order name languages 0, 1, 3 and 2.
    const int itemOfLanguage[4] = {0, 1, 3, 2};
    for (int lang : {0, 2, 3, 1}) {
        SCOPED_TRACE("language " + std::to_string(lang));
        bool menuSeen = false;
        QTimer::singleShot(300, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu->actions().size() != 4) return;
            menuSeen = true;
            SaveScreen(lang, "exporter-menu");
            QAction* item = menu->actions()[itemOfLanguage[lang]];
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        });
        ASSERT_TRUE(fixture::Click(dlg.findChild<QPushButton*>("BtLanguage")));
        Pump(200);
        ASSERT_TRUE(menuSeen);
        ASSERT_EQ(converter_settings::g_nLanguage, lang);
        SaveScreen(lang, "exporter");
        CheckTexts(&dlg, "exporter");
        for (const char* name : {"STSource", "STConversionAVI"})
            EXPECT_FALSE(dlg.findChild<QLabel*>(name)->text().isEmpty()) << name;
        // The target's label names every kind of file the target dialog offers.
        const QString targetLabel = dlg.findChild<QLabel*>("STConversionAVI")->text();
        for (const char* kind : {"AVI", "MP4", "GPX"})
            EXPECT_TRUE(targetLabel.contains(QLatin1String(kind))) << kind << " in " << targetLabel.toStdString();

        const fs::path avi = dir / ("clip" + std::to_string(lang) + ".avi");
        fixture::FileSizeLimit limit(64 << 20);
        {
            fixture::RealDialogAnswers answers;
            answers.paths = {QString::fromStdString(source), QString::fromStdString(avi.string())};
            ASSERT_TRUE(fixture::Click(dlg.findChild<QPushButton*>("BrowseSource")));
            ASSERT_TRUE(fixture::Click(dlg.findChild<QPushButton*>("BrowseAvi")));
        }
        QString resultTitle, resultText;
        QTimer resultBox;
        QObject::connect(&resultBox, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !resultTitle.isNull()) return;
            resultTitle = box->windowTitle();
            resultText = box->text();
            Pump(150);
            SaveScreen(lang, "exporter-result");
            CheckTexts(box, "exporter result");
            fixture::Click(box->button(QMessageBox::Ok));
        });
        resultBox.start(20);
        ASSERT_TRUE(fixture::Click(dlg.findChild<QPushButton*>("BtConversion")));
        fixture::WaitFor([&] { return !resultTitle.isNull(); }, 60000);
        resultBox.stop();
        ASSERT_FALSE(resultTitle.isNull()) << "no result box";
        EXPECT_EQ(resultTitle, "Kalvo Exporter") << "the program's name, not its file name";
        EXPECT_EQ(resultText, ini::ReadProfileString(QString::fromStdString((fs::path(KALVO_BIN_DIR) / "Language.ini").string()),
                                                     QString("Lang%1").arg(lang), "MessageAVIsucceed"));
        EXPECT_TRUE(fs::exists(avi));
    }
    dlg.close();
    qttranslations::Install(1);
}

// A 720p record played by time in the four-window panel: its overlay lines stand as tall on the screen as
// those of a standard 576-line record in the same cell would (a 16-pixel font shrunk with the picture
// would be 5 pixels high). Saved as build/screenshots/lang1-720p-four-windows.png.
TEST(Languages, OverlayOf720pRecordsStaysReadableInFourWindows)
{
    fixture::DemoMedium medium("--channels 1 --records 1 --seconds 4 --size 1280x720 --span 600 "
                               "--start '2024-03-15 08:00:00'");
    ASSERT_TRUE(medium.Made());
    medium.UseInEnvironment();
    // The folders an earlier test's program folder had are gone with it: this start makes its own.
    g_strBrowsePath.clear();
    g_strBrowsePicPath.clear();
    CPlayerApp player;
    ASSERT_TRUE(player.StartUp(App()));
    g_nLanguage = 1;
    qttranslations::Install(1);
    g_nMaxChnNum = 4;
    CMainDlg dlg;
    ASSERT_TRUE(fixture::ShowAndSearchTheDay(dlg, 200));
    CRecordFileDlg* search = dlg.SearchPage();
    ASSERT_GE(search->ListRowCount(), 1);
    ASSERT_TRUE(fixture::Click(search->findChild<CSkinButton*>("PlayByTime")));

    CVideoPanelDlg* panel = dlg.PlaybackPage()->Panel();
    CVideoCell* cell = panel->GetCellHwnd(panel->GetSelectedCell());
    ASSERT_NE(cell, nullptr);
    QImage picture;
    fixture::WaitFor([&] { return (picture = cell->Newest().image).size() == QSize(1280, 720); }, 20000);
    ASSERT_EQ(picture.size(), QSize(1280, 720)) << "the record plays";
    Pump(500);
    picture = cell->Newest().image;
    SaveScreen(1, "720p-four-windows");
    ASSERT_LT(cell->height(), panel->height() * 2 / 3) << "four windows";

    // The two bottom lines' grey boxes along their left edge.
    const int x = int(10 * 720 / 576.0) + 1;
    int boxRows = 0;
    for (int y = 720 - 120; y < 720; ++y) {
        const QRgb p = picture.pixel(x, y);
        boxRows += std::abs(qRed(p) - 0x50) <= 3 && std::abs(qGreen(p) - 0x50) <= 3 && std::abs(qBlue(p) - 0x50) <= 3;
    }
    const double onScreenLine = boxRows / 2.0 * cell->height() / 720.0;
    QFont standard("Tahoma");
    standard.setPixelSize(16);
    const double standardLine = QFontMetrics(standard).height() * cell->height() / 576.0;
    EXPECT_GE(onScreenLine, standardLine - 1.0) << "grey rows " << boxRows << " in a cell " << cell->height() << " high";
    ASSERT_TRUE(fixture::Click(dlg.PlaybackPage()->StopButton()));
    dlg.close();
    Pump(100);
}
