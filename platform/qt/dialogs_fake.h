// A scripted stand-in for the dialogs of dialogs.h: records every box and dialog that was asked for and
// answers from queues (message boxes answer their first button when the queue is empty, file dialogs
// answer "cancelled"). Installs itself for its lifetime.
#pragma once

#include "platform/qt/dialogs.h"

#include <deque>
#include <vector>

namespace dialogs {

struct AskedBox {
    QString text;
    QString caption;
    Icon icon;
    Buttons buttons;
};

class ScriptedDialogs : public DialogProvider {
public:
    ScriptedDialogs() { SetProvider(this); }
    ~ScriptedDialogs() override { SetProvider(nullptr); }

    int MessageBox(QWidget*, const QString& text, const QString& caption, Icon icon, Buttons buttons) override
    {
        boxes.push_back({text, caption, icon, buttons});
        if (!boxAnswers.empty()) {
            int a = boxAnswers.front();
            boxAnswers.pop_front();
            return a;
        }
        return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? AnswerOk : AnswerYes;
    }
    QString OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        return Next(caption);
    }
    QString SaveFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        return Next(caption);
    }
    QString FolderName(QWidget*, const QString& caption, const QString&) override { return Next(caption); }

    std::vector<AskedBox> boxes;
    std::vector<QString> fileCaptions;
    std::deque<int> boxAnswers;
    std::deque<QString> fileAnswers;

private:
    QString Next(const QString& caption)
    {
        fileCaptions.push_back(caption);
        if (fileAnswers.empty()) return QString();
        QString a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
};

}  // namespace dialogs
