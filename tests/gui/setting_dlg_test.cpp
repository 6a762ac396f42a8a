// The settings dialog: texts, folder check, browse, the container list, the GPS toggle, the play-mode
// switch with its restart, and which ways of leaving save.
#include "platform/qt/dialogs_fake.h"
#include "platform/qt/process.h"
#include "platform/qt/skin.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SettingDlg.h"
#include "controls/SkinButton.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using fixture::App;

// A parent window that counts its close events, so the restart test can see that the dialog closed
// it. The count goes up first and the base class then handles the event as usual.
class Owner : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// Gives each test default settings, a settings file in a temporary folder and scripted message
// boxes. Program starts are recorded instead of carried out, so a test can go through the restart
// without launching anything.
class SettingDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // Goes before the assignments below, which set the test's own paths on top of the
        // defaults.
        ResetSettings();
        g_strCollocatePath = QString::fromStdString((dir / "Collocate.dat").string());
        g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
        // Only the name is set; the dialog's constructor is expected to create the folder.
        g_strBrowsePath = QString::fromStdString((dir / "BackUpFile").string());
        // Returning true reports a successful start to the caller. The lambda keeps a pointer to
        // this fixture.
        process::SetStarter([this](const QString& program) {
            started.push_back(program);
            return true;
        });
    }
    void TearDown() override
    {
        // The starter refers to the fixture, so it has to be removed before the fixture is
        // destroyed.
        process::SetStarter(nullptr);
        ResetSettings();
    }
    // Reads the file again at each call, so a check sees what has been saved up to that moment.
    std::string Saved() { return fixture::ReadFile(dir / "Collocate.dat"); }

    fixture::TempFolder dir{"kalvo_setting_dlg_"};
    std::vector<QString> started;
    dialogs::ScriptedDialogs boxes;
};

}  // namespace

TEST_F(SettingDialog, ShowsTheSettingsAndCreatesTheBackupFolder)
{
    // The settings are changed before the dialog is made, because its constructor fills the
    // controls from them.
    g_nFormat = 1;
    g_nGpsoverlay = 0;
    g_nPlayMode = 1;
    g_nConvertGPS = 1;
    CSettingDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Backup Settings");
    EXPECT_EQ(dlg.m_groupFormat->title(), "Backup Format");
    EXPECT_EQ(dlg.m_labelPlayMode->text(), "Eight-window player");
    EXPECT_EQ(dlg.m_comboFormat->currentText(), ".avi");
    EXPECT_FALSE(dlg.m_checkGps->isChecked());
    EXPECT_TRUE(dlg.m_checkPlayMode->isChecked());
    EXPECT_FALSE(dlg.m_checkConvert->isChecked()) << "offered unticked whatever the setting";
    // isHidden tells whether a control was hidden explicitly. The dialog hasn't been shown here,
    // so isVisible would be false for each control and prove nothing.
    for (QWidget* hidden : std::initializer_list<QWidget*>{dlg.m_checkConvert, dlg.m_labelConvert, dlg.m_checkVideoMode,
                                                           dlg.m_labelVideoMode, dlg.m_checkGsensor, dlg.m_labelGsensor})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(dlg.m_editPath->text(), g_strBrowsePath);
    EXPECT_TRUE(fs::is_directory(dir / "BackUpFile"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SettingDialog, FolderThatCannotBeCreatedIsReported)
{
    // The parent folder "no" is missing as well, and the dialog doesn't create a chain of folders,
    // so the attempt fails.
    g_strBrowsePath = QString::fromStdString((dir / "no" / "such").string());
    CSettingDlg dlg;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, g_strBrowsePath + " could not be created.");
    EXPECT_EQ(boxes.boxes[0].caption, "Warning");
    EXPECT_EQ(boxes.boxes[0].icon, dialogs::Icon::Warning);
    EXPECT_EQ(dlg.m_editPath->text(), g_strBrowsePath) << "the folder stays in the edit";
}

TEST_F(SettingDialog, CloseBoxStoresFolderAndContainerAndSaves)
{
    g_nFormat = 7;  // any value but 1 means record files
    CSettingDlg dlg;
    EXPECT_EQ(dlg.m_comboFormat->currentIndex(), 0);

    // A single answer is queued. It serves the first browse; the second finds the queue empty,
    // which counts as a cancelled dialog.
    boxes.fileAnswers.push_back("/media/usb/copies");
    dlg.OnBrowse();
    EXPECT_EQ(boxes.fileCaptions.back(), "Select Folder");
    EXPECT_EQ(dlg.m_editPath->text(), "/media/usb/copies");
    EXPECT_TRUE(dlg.m_btnBrowse->isEnabled());
    dlg.OnBrowse();  // cancelled: the edit keeps the folder
    EXPECT_EQ(dlg.m_editPath->text(), "/media/usb/copies");
    // Until the dialog closes, the chosen folder lives in the edit alone and the setting keeps its
    // old value.
    EXPECT_EQ(g_strBrowsePath, QString::fromStdString((dir / "BackUpFile").string())) << "taken over only at close";

    dlg.show();
    dlg.close();
    EXPECT_EQ(g_strBrowsePath, "/media/usb/copies");
    // The out-of-range 7 was shown as entry 0, and closing stores the index of the shown entry, so
    // the setting becomes 0.
    EXPECT_EQ(g_nFormat, 0);
    EXPECT_NE(Saved().find("BrowsePath=\"/media/usb/copies\""), std::string::npos);
    EXPECT_NE(Saved().find("Format=\"0\""), std::string::npos);
}

// Uses a fresh dialog for each key. The container is changed first, so a dialog that saved anyway
// would leave 1 in the setting and a file on disk.
TEST_F(SettingDialog, EscapeAndEnterLeaveWithoutSaving)
{
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        CSettingDlg dlg;
        dlg.m_comboFormat->setCurrentIndex(1);
        dlg.show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key goes to the dialog itself and not to one of its controls, so where the focus
        // stands plays no part.
        QApplication::sendEvent(&dlg, &press);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(g_nFormat, 0);
        EXPECT_FALSE(fs::exists(dir / "Collocate.dat"));
    }
}

// Enter where the focus stands: on the OK button it stores and saves as a click does; on any other
// control it leaves the dialog without taking the folder and the container over.
TEST_F(SettingDialog, EnterOnTheFocusedOkButtonSavesLikeAClickElsewhereItDoesNot)
{
    // The pass that must not save has to come first: after the saving pass the file would exist
    // and the container would be 1, and the checks for the other case would fail.
    for (bool onOk : {false, true}) {
        SCOPED_TRACE(onOk);
        CSettingDlg dlg;
        dlg.show();
        // Qt reports a focus widget only in the active window, so the dialog is activated and the
        // pending events are handled before the focus is moved.
        QApplication::setActiveWindow(&dlg);
        QCoreApplication::processEvents();
        dlg.m_comboFormat->setCurrentIndex(1);
        QWidget* target = onOk ? static_cast<QWidget*>(dlg.m_btnOK) : dlg.m_comboFormat;
        // Moves the focus with the Tab key as a user would. The bound of 20 ends the loop if the
        // control can't be reached, and the ASSERT below then reports it.
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) QTest::keyClick(&dlg, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(g_nFormat, onOk ? 1 : 0);
        EXPECT_EQ(fs::exists(dir / "Collocate.dat"), onOk);
    }
}

// The overlay is on by default, so the first click gives 0 and the second 1. The setting follows
// each click while the dialog is still open, without OK or close.
TEST_F(SettingDialog, GpsOverlayTogglesAtOnce)
{
    CSettingDlg dlg;
    dlg.m_checkGps->click();
    EXPECT_EQ(g_nGpsoverlay, 0);
    dlg.m_checkGps->click();
    EXPECT_EQ(g_nGpsoverlay, 1);
}

TEST_F(SettingDialog, PlayModeAnsweredNoChangesNothing)
{
    CSettingDlg dlg;
    // The answer has to be queued before the click, because the question is asked and answered
    // inside it.
    boxes.boxAnswers.push_back(dialogs::AnswerNo);
    dlg.m_checkPlayMode->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("messagerestarttoddd"));
    EXPECT_EQ(boxes.boxes[0].caption, "");
    EXPECT_EQ(boxes.boxes[0].icon, dialogs::Icon::None);
    EXPECT_EQ(boxes.boxes[0].buttons, dialogs::Buttons::YesNo);
    // The click had ticked the box; the answer No takes the tick back, so the control agrees with
    // the unchanged setting.
    EXPECT_FALSE(dlg.m_checkPlayMode->isChecked());
    EXPECT_EQ(g_nPlayMode, 0);
    EXPECT_EQ(g_nMaxChnNum, 4);
    EXPECT_TRUE(started.empty());
}

TEST_F(SettingDialog, PlayModeAnsweredYesSavesAndRestarts)
{
    // Declared before the dialog, so the dialog is destroyed first. The other way round the parent
    // would delete a child that lives on the stack.
    Owner owner;
    CSettingDlg dlg(&owner);
    owner.show();
    dlg.show();
    boxes.boxAnswers.push_back(dialogs::AnswerYes);
    dlg.m_checkPlayMode->click();
    EXPECT_EQ(owner.closes, 1) << "the main window is closed first";
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(g_nPlayMode, 1);
    // Play mode and channel count change together, from 0 and 4 to 1 and 8. Both must be in the
    // file, since the restarted program reads its settings from there.
    EXPECT_EQ(g_nMaxChnNum, 8);
    EXPECT_NE(Saved().find("PlayMode=\"1\""), std::string::npos);
    EXPECT_NE(Saved().find("MaxChnNum=\"8\""), std::string::npos);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], process::OwnExecutable());
}

// With the program's skin: a readable dialog that a user can close without a window manager.
TEST_F(SettingDialog, SkinnedDialogHasItsTextsAndAnOkButtonThatSaves)
{
    // Texts, colours and sizes depend on the style sheet, so the skin is loaded before the first
    // dialog is made.
    ASSERT_TRUE(skin::LoadSkin(App(), QStringLiteral(KALVO_SOURCE_DIR "/data/Styles/zune.dat")));
    for (int language : {0, 1, 2, 3}) {
        g_nLanguage = language;
        CSettingDlg dlg;
        dlg.show();
        // Lets layout and painting finish before the picture is taken and the sizes are measured.
        QCoreApplication::processEvents();
        const QImage shot = dlg.grab().toImage();
        // Samples a point 4 pixels from the left edge at half height, beside the controls, to see
        // that the background was painted and didn't stay black.
        EXPECT_NE(shot.pixelColor(4, shot.height() / 2), QColor(Qt::black)) << "language " << language;
        EXPECT_FALSE(dlg.m_labelPath->text().isEmpty()) << "the folder field is named";
        EXPECT_FALSE(dlg.m_groupFormat->title().isEmpty());
        // Lightness runs from 0 to 255, so the title must be in the lighter half.
        const QColor title = dlg.m_groupFormat->palette().color(QPalette::WindowText);
        EXPECT_GT(title.lightness(), 128) << "the group's title is readable on the grey";
        ASSERT_TRUE(dlg.m_btnOK->isVisible());
        EXPECT_EQ(dlg.m_btnOK->text(), GetLangText("BtOK"));
        for (QWidget* w : std::initializer_list<QWidget*>{dlg.m_labelPath, dlg.m_labelGps, dlg.m_labelPlayMode,
                                                          dlg.m_btnOK}) {
            // Each control's rectangle is converted to dialog coordinates first, since some of
            // them may sit in a nested container with its own origin.
            EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size())))
                << "language " << language << ": " << w->metaObject()->className() << " lies inside";
        }
        // Compares the label's width with the width of its text in the label's own font, so a
        // translation too long for its place is noticed.
        for (QLabel* label : {dlg.m_labelPath, dlg.m_labelGps, dlg.m_labelPlayMode})
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << "language " << language << ": " << label->text().toStdString();
        shot.save(QStringLiteral(KALVO_BIN_DIR "/../setting_dlg_lang%1.png").arg(language));

        dlg.m_comboFormat->setCurrentIndex(1);
        dlg.m_btnOK->click();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(g_nFormat, 1) << "OK stores the container as the close box does";
        EXPECT_NE(Saved().find("Format=\"1\""), std::string::npos);
        // Back to the default, so the next language starts from 0 and its check of g_nFormat
        // proves a new store and not the last one.
        g_nFormat = 0;
    }
    // The style sheet and the language outlive the dialog, so both are put back for the tests that
    // follow.
    App().setStyleSheet(QString());
    g_nLanguage = 1;
}
