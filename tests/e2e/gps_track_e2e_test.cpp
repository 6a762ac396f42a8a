// The GPS track of one record saved through BackUp's real Save-as dialog with its "GPS track (*.gpx)"
// type, read back by gpsbabel: its points are the ones the map window draws while that record plays.
#include "app/MainDlg.h"
#include "pages/FlatIconButton.h"
#include "pages/MapDlg.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/map_page_state.h"
#include "tests/support/gpx_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using fixture::Pump;
using fixture::WaitFor;

// Answers the save dialog as a user does: picks the type from the dialog's type list with the keyboard,
// types a name without extension and presses Enter; message boxes are read and answered OK, the question
// before replacing a file Yes.
class SaveAsUser {
public:
    SaveAsUser(QString type, QString name) : m_type(std::move(type)), m_name(std::move(name))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(20);
    }
    QStringList typesOffered;
    QStringList boxTexts;

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled || !modal->isVisible()) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            m_handled = modal;
            typesOffered = dialog->nameFilters();
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!types || !name) return dialog->reject();
            types->setFocus();
            for (int k = 0; k < types->count() && types->currentText() != m_type; ++k)
                QTest::keyClick(types, Qt::Key_Down);
            name->setFocus();
            name->setText(m_name);
            QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_handled = modal;
            boxTexts << box->text();
            QAbstractButton* answer = box->button(QMessageBox::Yes);
            if (!answer) answer = box->button(QMessageBox::Ok);
            if (answer) QTimer::singleShot(0, answer, [answer] { QTest::mouseClick(answer, Qt::LeftButton); });
        }
    }
    QString m_type, m_name;
    QTimer m_timer;
    QPointer<QWidget> m_handled;
};

QVariantMap MapState(CMapDlg* map) { return fixture::MapPageState(map->Browser()->page(), 5000); }

class GpsTrackOnDemoMedium : public fixture::MainWindowOnDemoMedium<GpsTrackOnDemoMedium> {
public:
    // One record of 12 s: a GPS fix once a second along the demo route.
    static constexpr const char* kMediumOptions =
        "--channels 1 --records 1 --seconds 12 --size 176x144 --span 600 --start '2024-03-15 08:00:00'";

protected:
    void SetUp() override
    {
        MainWindowOnDemoMedium::SetUp();
        if (HasFatalFailure()) return;
        g_strBrowsePath = QString::fromStdString(folder.Path().string());
        dialogs::SetProvider(nullptr);  // Qt's own dialogs, answered as a user does
    }
    void TearDown() override
    {
        g_strBrowsePath.clear();
        MainWindowOnDemoMedium::TearDown();
    }
    void SelectFirstRow()
    {
        search->SearchButton()->click();
        ASSERT_EQ(search->ListRowCount(), 1);
        search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    fixture::TempFolder folder{"kalvo_e2e_gpx_"};
};

}  // namespace

TEST_F(GpsTrackOnDemoMedium, SavedTrackHoldsWhatTheMapDrawsForTheRecord)
{
    SelectFirstRow();
    // An earlier file of that name: the save dialog asks, and the track replaces it.
    const fs::path gpx = folder / "route.gpx";
    std::ofstream(gpx) << "earlier";
    {
        SaveAsUser user("GPS track (*.gpx)", QString::fromStdString((folder / "route").string()));
        search->BackUpButton()->click();
        EXPECT_TRUE(user.typesOffered.contains("GPS track (*.gpx)")) << user.typesOffered.join("|").toStdString();
        ASSERT_EQ(user.boxTexts.size(), 2) << user.boxTexts.join("|").toStdString();
        EXPECT_TRUE(user.boxTexts[0].contains("route.gpx")) << "the question before replacing";
        EXPECT_EQ(user.boxTexts[1].toStdString(), GetLangText("MessageFileComplete").toStdString());
    }
    const gpx_probe::Track saved = gpx_probe::Read(gpx.string());
    ASSERT_TRUE(saved.ok) << saved.complaints;
    EXPECT_EQ(saved.complaints, "");
    ASSERT_GE(saved.points.size(), 10u) << "one fix a second";
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(folder.Path())) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{gpx}) << "only the track; no temporary left";

    // The same record played with the map open, to its end.
    QTest::mouseClick(dlg->Tab(PagePlayback), Qt::LeftButton);
    ASSERT_TRUE(fixture::Click(playback->findChild<CFlatIconButton*>("map")));
    CMapDlg* map = dlg->MapWindow();
    ASSERT_TRUE(map && WaitFor([&] { return map->Bridge()->HasDocument(); }, 30000)) << "the map page loads";
    QTest::mouseClick(dlg->Tab(PageSearch), Qt::LeftButton);
    search->findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_TRUE(WaitFor([&] { return MapState(map).value("points").toInt() >= int(saved.points.size()); }, 30000))
        << "the map drew " << MapState(map).value("points").toInt() << " points";
    Pump(1500);  // the end of the record: no further point comes
    const QVariantList drawn = MapState(map).value("track").toList();
    ASSERT_EQ(drawn.size(), int(saved.points.size()));
    for (int i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantList p = drawn[i].toList();
        EXPECT_NEAR(saved.points[size_t(i)].latitude, p[0].toDouble(), 1e-9);
        EXPECT_NEAR(saved.points[size_t(i)].longitude, p[1].toDouble(), 1e-9);
    }
    playback->StopButton()->click();
    map->close();
}
