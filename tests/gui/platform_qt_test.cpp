// Hot keys taken before the focused widget, the scripted dialogs, and numbered timers.
#include "platform/qt/dialogs_fake.h"
#include "platform/qt/hotkeys.h"
#include "platform/qt/timers.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
using fixture::App;
// Delivers a key press and release the way the event loop does (through the application's filters).
void keyClick(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The events can live on the stack because sendEvent delivers them before it returns and does
    // not take ownership.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(w, &release);
}
}  // namespace

// The cursor of a two-letter edit shows who received the key: it moves when the edit does and
// stands still when the hot key takes it.
TEST(HotKeys, TakenBeforeTheFocusedWidgetOnlyWhileRegistered)
{
    App();
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    std::vector<int> hits;
    HotKeys keys([&](int id) { hits.push_back(id); });
    keys.Register(1001, Qt::Key_Right);
    keys.Register(1004, Qt::Key_Escape);

    edit.setText("ab");
    edit.setCursorPosition(0);
    keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(edit.cursorPosition(), 0) << "the focused widget must not see a hot key";
    // The edit receives this one and its cursor goes from 0 to 1.
    keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);  // with a modifier it is no hot key
    keyClick(&edit, Qt::Key_Escape);
    // Two hits from three clicks: the one with Shift is missing, and a release does not count as a
    // second hit.
    EXPECT_EQ(hits, (std::vector<int>{1001, 1004}));

    keys.UnregisterAll();
    keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(hits.size(), 2u);
    // Shift+Right brought the cursor to 1 and this plain Right to 2, so the edit has its key back.
    EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(ScriptedDialogs, RecordsBoxesAndAnswersFromItsQueues)
{
    App();
    // Kept to prove later that the same provider is current again, not merely another real one.
    dialogs::DialogProvider* real = &dialogs::Current();
    {
        dialogs::ScriptedDialogs fake;
        fake.boxAnswers.push_back(dialogs::AnswerNo);
        fake.fileAnswers.push_back("/tmp/out.avi");
        EXPECT_EQ(dialogs::MessageBox(nullptr, "Sure?", "Cap", dialogs::Icon::Question, dialogs::Buttons::YesNo),
                  dialogs::AnswerNo);
        // The one scripted box answer is used up, so the fake falls back to AnswerOk.
        EXPECT_EQ(dialogs::MessageBox(nullptr, "Done"), dialogs::AnswerOk);
        EXPECT_EQ(dialogs::SaveFileName(nullptr, "Save", "", ""), "/tmp/out.avi");
        // With no scripted name left the result is empty, as when a user cancels.
        EXPECT_EQ(dialogs::FolderName(nullptr, "Folder", ""), "");
        ASSERT_EQ(fake.boxes.size(), 2u);
        EXPECT_EQ(fake.boxes[0].caption, "Cap");
        EXPECT_EQ(fake.boxes[1].text, "Done");
        EXPECT_EQ(&dialogs::Current(), &fake);
    }
    EXPECT_EQ(&dialogs::Current(), real) << "the fake uninstalls itself";
}

// Waiting for two firings shows that the timer repeats until it is killed.
TEST(WindowTimers, FiresByIdUntilKilled)
{
    App();
    std::vector<int> fired;
    WindowTimers timers([&](int id) { fired.push_back(id); });
    timers.SetTimer(10, 5);
    // Limits the wait to five seconds, so a timer that does not fire fails the test instead of
    // hanging it.
    QElapsedTimer wait;
    wait.start();
    while (fired.size() < 2 && wait.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    timers.KillTimer(10);
    EXPECT_FALSE(timers.IsRunning(10));
    // More than two are allowed, as one round of event processing may deliver several. It also
    // guards the access to fired[0].
    ASSERT_GE(fired.size(), 2u);
    EXPECT_EQ(fired[0], 10);
}

TEST(FileDialogs, SaveDialogAddsTheFiltersExtension)
{
    // The filters come in two notations, with single bars and with double semicolons. Where
    // several are listed the first gives the suffix, so "Bitmap (*.bmp);;All (*)" yields bmp, and
    // a filter without a concrete extension yields none.
    struct Case { const char* filter; const char* suffix; };
    for (const Case& c : {Case{"avi File (*.avi)", "avi"}, Case{"kvz File (*.kvz)|*.kvz|", "kvz"},
                          Case{"Bitmap (*.bmp);;All (*)", "bmp"}, Case{"All files (*)", ""}, Case{"", ""}})
        EXPECT_EQ(dialogs::DefaultSuffix(c.filter), c.suffix) << c.filter;
}

// The real save dialog, as the user works it: the filter chosen in its combo box decides the extension of
// a name typed without one; a typed extension stands.
TEST(FileDialogs, SaveDialogTakesTheExtensionOfTheChosenFilter)
{
    App();
    fixture::TempFolder dir("kalvo_save_dialog_");
    const QString folder = QString::fromStdString(dir.Path().string());
    const QString kvzFirst = QStringLiteral("kvz File (*.kvz);;avi File (*.avi)");
    const QString aviFirst = QStringLiteral("avi File (*.avi);;kvz File (*.kvz)");
    struct Case {
        const char* name;
        QString filter;
        int filterDown;     // Down presses in the filter box
        const char* typed;  // nullptr: the proposed name stays
        const char* chosen;
    };
    const Case cases[] = {
        {"avi chosen, proposed name kept", kvzFirst, 1, nullptr, "BUS-1_CH0120240315080000.avi"},
        {"kvz chosen, name typed", aviFirst, 1, "clip", "clip.kvz"},
        {"first filter kept, name typed", aviFirst, 0, "clip", "clip.avi"},
        {"typed extension stands", kvzFirst, 1, "clip.kvz", "clip.kvz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the driver act once, although its timer keeps ticking while the clicks are being
        // processed.
        bool driven = false;
        QTimer driver;
        // SaveFileName does not return until the dialog closes, so the dialog is worked from a
        // timer. It repeats because the first ticks may come before the dialog is visible.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg || driven || !dlg->isVisible()) return;
            driven = true;
            // These are the object names inside Qt's own widget dialog; a native system dialog has
            // no such children.
            auto* types = dlg->findChild<QComboBox*>("fileTypeCombo");
            auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dlg->findChild<QDialogButtonBox*>("buttonBox");
            if (!types || !name || !buttons) {  // not the widget dialog: give up
                dlg->reject();
                return;
            }
            // The filter is chosen before the name is typed, so that a filter change cannot alter
            // the typed text.
            for (int i = 0; i < c.filterDown; ++i) QTest::keyClick(types, Qt::Key_Down);
            if (c.typed) {
                // Selected first, so that typing replaces the proposed name instead of adding to
                // it.
                name->selectAll();
                QTest::keyClicks(name, QString::fromLatin1(c.typed));
            }
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
        driver.start(10);
        // The proposed name has no extension. In the first case one Down goes from kvz to avi, and
        // the result ends in .avi; in the last one avi is chosen as well, but the typed clip.kvz
        // is kept.
        const QString chosen = dialogs::SaveFileName(nullptr, QString(), folder + "/BUS-1_CH0120240315080000", c.filter);
        driver.stop();
        // Tells a dialog that did not appear from one that returned the wrong name.
        ASSERT_TRUE(driven) << "the save dialog was shown";
        EXPECT_EQ(chosen.toStdString(), (folder + "/" + c.chosen).toStdString());
    }
}
