#include "platform/qt/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include <vector>

namespace dialogs {

namespace {

class QtDialogs : public DialogProvider {
public:
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                   Buttons buttons) override
    {
        QMessageBox box(parent);
        const OpenBox open(&box);
        box.setTextFormat(Qt::PlainText);  // texts come from files and media; never interpret markup
        box.setText(text);
        box.setWindowTitle(caption);
        switch (icon) {
        case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
        }
        switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Cancel: return AnswerCancel;
        case QMessageBox::Yes: return AnswerYes;
        case QMessageBox::No: return AnswerNo;
        case QMessageBox::Ok: return AnswerOk;
        default: return buttons == Buttons::Ok ? AnswerOk : AnswerCancel;
        }
    }
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& path,
                         const QString& filter) override
    {
        // A name typed without an extension gets the chosen filter's, before the overwrite question is
        // asked; a typed extension stands.
        QFileDialog dialog(parent, caption, path, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(DefaultSuffix(filter));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& chosen) { dialog.setDefaultSuffix(DefaultSuffix(chosen)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    }
    QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, folder);
    }
    void CloseMessageBoxes(QWidget* parent) override
    {
        for (QMessageBox* box : m_open)
            if (box->parentWidget() == parent) box->done(kClosedByProgram);
    }

private:
    static constexpr int kClosedByProgram = -1;  // no button's value: answers as the box's escape would
    // The boxes being shown (nested when one opens while another is on screen), innermost last.
    struct OpenBox {
        explicit OpenBox(QMessageBox* box) { m_open.push_back(box); }
        ~OpenBox() { m_open.pop_back(); }
    };
    static inline std::vector<QMessageBox*> m_open;
};

QtDialogs g_qtDialogs;
DialogProvider* g_provider = nullptr;

}  // namespace

QString DefaultSuffix(const QString& filter)
{
    const int star = filter.indexOf(QStringLiteral("*."));
    if (star < 0) return QString();
    QString suffix;
    for (int i = star + 2; i < filter.size(); ++i) {
        const QChar c = filter[i];
        if (!c.isLetterOrNumber() && c != QLatin1Char('_')) break;
        suffix += c;
    }
    return suffix;
}

DialogProvider& Current() { return g_provider ? *g_provider : g_qtDialogs; }
void SetProvider(DialogProvider* provider) { g_provider = provider; }

int MessageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon, Buttons buttons)
{
    return Current().MessageBox(parent, text, caption, icon, buttons);
}
QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return Current().OpenFileName(parent, caption, folder, filter);
}
QString SaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    return Current().SaveFileName(parent, caption, path, filter);
}
QString FolderName(QWidget* parent, const QString& caption, const QString& folder)
{
    return Current().FolderName(parent, caption, folder);
}
void CloseMessageBoxes(QWidget* parent) { Current().CloseMessageBoxes(parent); }

}  // namespace dialogs
