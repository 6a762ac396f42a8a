// Answers the real dialogs a page opens, as a user would, in the order they come: a file dialog gets
// the next name typed into its name field (in a given folder) and Enter; a message box is recorded and
// answered with the next button. Header-only, for the tests that link Qt Widgets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <vector>

namespace fixture {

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
