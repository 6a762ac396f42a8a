// Answers the program's real dialogs as a user does while a test clicks on: a file or folder dialog (Qt's
// own widget dialog, as under Xvfb) gets the next path typed into its name field and Enter; a message box
// is read and its button clicked. Header-only, so that the fixture library stays free of Qt Widgets.
#pragma once

#include "platform/qt/dialogs.h"
#include "tests/support/qt_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>

namespace fixture {

class RealDialogAnswers {
public:
    RealDialogAnswers()
    {
        App();  // the timer needs the application
        QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerActiveDialog(); });
        timer_.start(20);
    }

    std::deque<QString> paths;                         // typed into file and folder dialogs in turn; none: Cancel
    // The file type picked in a file dialog's type list before its path is typed, in turn; an empty
    // text (or none left) keeps the type the dialog opened with.
    std::deque<QString> fileTypes;
    std::deque<QMessageBox::StandardButton> buttons;   // clicked in message boxes in turn; none: Ok
    QStringList fileDialogTitles;                      // every file or folder dialog seen
    QStringList boxTexts;                              // every message box seen
    QStringList boxTitles;                             // and its caption

private:
    void AnswerActiveDialog()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || !modal->isVisible()) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            handled_ = modal;
            fileDialogTitles << dialog->windowTitle();
            Pump(50);
            if (paths.empty()) {
                dialog->reject();
                return;
            }
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            const QString path = paths.front();
            paths.pop_front();
            const QString type = fileTypes.empty() ? QString() : fileTypes.front();
            if (!fileTypes.empty()) fileTypes.pop_front();
            if (!name || !PickFileType(dialog, type)) {
                dialog->reject();
                return;
            }
            name->setFocus();
            name->setText(path);
            // Queued: a dialog that the answer opens (the question before replacing a file) runs its own
            // loop, and this timer must be free to answer it.
            QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            handled_ = modal;
            boxTexts << box->text();
            boxTitles << box->windowTitle();
            Pump(50);
            QMessageBox::StandardButton answer = QMessageBox::Ok;
            if (!buttons.empty()) {
                answer = buttons.front();
                buttons.pop_front();
            }
            if (QAbstractButton* b = box->button(answer))
                QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
            else box->reject();
        }
    }

    // Picks `type` in the dialog's type list with the arrow keys, as a user does; false when the list
    // does not hold it.
    static bool PickFileType(QFileDialog* dialog, const QString& type)
    {
        if (type.isEmpty()) return true;
        auto* list = dialog->findChild<QComboBox*>("fileTypeCombo");
        const int wanted = list ? list->findText(type) : -1;
        if (wanted < 0) return false;
        list->setFocus();
        for (int guard = 0; list->currentIndex() != wanted && guard < 16; ++guard)
            QTest::keyClick(list, list->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        return list->currentIndex() == wanted;
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
};

// A question asked in a real message box through the program's dialog layer, whatever provider the test
// installed, answered No: what it returned and its Yes button as the user reads it (Qt's own text, in
// Qt's translation; empty when no box came up).
struct RealQuestion {
    int answer = 0;
    QString yes;
};

inline RealQuestion AskARealQuestion()
{
    dialogs::DialogProvider* installed = &dialogs::Current();
    dialogs::SetProvider(nullptr);
    RealQuestion asked;
    QObject waiting;  // no answer after the question is over
    QTimer::singleShot(100, &waiting, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (QAbstractButton* b = box->button(QMessageBox::Yes)) asked.yes = b->text();
        box->done(QMessageBox::No);
    });
    asked.answer = dialogs::MessageBox(nullptr, "?", "?", dialogs::Icon::Question, dialogs::Buttons::YesNo);
    dialogs::SetProvider(installed);
    return asked;
}

}  // namespace fixture
