// Answers the program's real dialogs as a user does while a test clicks on: a file or folder dialog (Qt's
// own widget dialog, as under Xvfb) gets the next path typed into its name field and Enter; a message box
// is read and its button clicked. Header-only, so that the fixture library stays free of Qt Widgets.
// RealDialogAnswers takes whole paths and answers every dialog; RealDialogs types names into a given
// folder and leaves a dialog alone once its answers run out.
#pragma once

#include "tests/support/qt_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <vector>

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
    std::deque<QMessageBox::StandardButton> buttons;   // clicked in message boxes in turn; none: Ok
    QStringList fileDialogTitles;                      // every file or folder dialog seen
    QStringList boxTexts;                              // every message box seen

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
            if (!name) {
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

    QTimer timer_;
    QPointer<QWidget> handled_;
};

class RealDialogs {
public:
    RealDialogs()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(30);
    }

    QString folder;                                   // where the file dialogs are pointed
    std::deque<QString> names;                        // typed into the next file dialogs
    std::deque<QMessageBox::StandardButton> buttons;  // pressed in the next message boxes
    std::vector<QString> texts;                       // the texts of the boxes seen, in order

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && !names.empty()) {
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                if (!edit) continue;
                if (!folder.isEmpty()) dialog->setDirectory(folder);
                edit->setText(names.front());
                names.pop_front();
                QTest::keyClick(edit, Qt::Key_Return);
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(w); box && !buttons.empty()) {
                texts.push_back(box->text());
                QAbstractButton* button = box->button(buttons.front());
                buttons.pop_front();
                if (button) button->click();
                return;
            }
        }
    }

    QTimer m_poll;
};

}  // namespace fixture
