// Message boxes and file/folder dialogs behind one small interface, so that a test can answer them.
// The real provider shows Qt dialogs (message boxes with plain text); ScriptedDialogs (dialogs_fake.h)
// records what was asked and gives scripted answers.
#pragma once

#include <QString>

class QWidget;

namespace dialogs {

enum class Icon { None, Information, Warning, Error, Question };
// YesNoDefaultNo: a question whose Yes cannot be undone; Enter answers No.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };

// Answers carry the values the callers compare with (IDOK, IDCANCEL, IDYES, IDNO).
enum Answer : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                           Buttons buttons) = 0;
    // File dialogs: an empty result means the user cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& path,
                                 const QString& filter) = 0;
    virtual QString FolderName(QWidget* parent, const QString& caption, const QString& folder) = 0;
    // Takes away the message boxes of `parent` still on screen; each answers Cancel (or OK when it has
    // only that button).
    virtual void CloseMessageBoxes(QWidget* parent) { (void)parent; }
};

// The extension of a filter's first pattern ("avi File (*.avi)" gives "avi"); the save dialog adds the
// chosen filter's to a name typed without one.
QString DefaultSuffix(const QString& filter);

// The provider in use; the Qt one unless a test installed another.
DialogProvider& Current();
// Installs `provider` (not owned); nullptr restores the Qt provider.
void SetProvider(DialogProvider* provider);

// The program's title, the caption of a box that has none of its own (the captionless boxes of both
// programs). Without it a window system shows the executable's file name there.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Shortcuts through the current provider.
int MessageBox(QWidget* parent, const QString& text, const QString& caption = QString(),
               Icon icon = Icon::None, Buttons buttons = Buttons::Ok);
QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter);
QString FolderName(QWidget* parent, const QString& caption, const QString& folder);
void CloseMessageBoxes(QWidget* parent);

}  // namespace dialogs
