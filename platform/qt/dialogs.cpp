#include "platform/qt/dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QSplitter>

#include <algorithm>
#include <vector>

namespace dialogs {

namespace {

// Qt's file dialog writes sizes and dates in the system's locale, not in the program's language: this
// view of its model writes them in the language the program set as Qt's default locale.
class LanguageFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.isValid()) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            if (index.column() == 1 && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Sidebar entries ("Computer" and the folders) are shown whole in every language.
void WidenSidebar(QFileDialog& dialog)
{
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!sidebar || !splitter || !sidebar->model() || splitter->count() < 2) return;
    int widest = 0;
    for (int row = 0; row < sidebar->model()->rowCount(); ++row)
        widest = std::max(widest, sidebar->sizeHintForIndex(sidebar->model()->index(row, 0)).width());
    const int wanted = widest + sidebar->frameWidth() * 2 + 24;  // room for a scroll bar's edge
    QList<int> sizes = splitter->sizes();
    if (sizes[0] >= wanted) return;
    sizes[1] = std::max(0, sizes[1] - (wanted - sizes[0]));
    sizes[0] = wanted;
    splitter->setSizes(sizes);
}

// The Type and Date columns as wide as their texts in the language (dates of some languages are longer
// than the column Qt starts with); the Name column gives up the width, down to a usable size.
void FitKindAndDateColumns(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() < 4) return;
    QHeaderView* header = tree->header();
    const QFontMetrics metrics(tree->font());
    constexpr int kPadding = 16;
    const QString date = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    const QString folder = QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
    const int dateWidth = std::max(header->sectionSize(3), metrics.horizontalAdvance(date) + kPadding);
    const int typeWidth = std::max(header->sectionSize(2), metrics.horizontalAdvance(folder) + kPadding);
    // The vertical scroll bar that a long folder shows takes its width from the view.
    const int scrollBar = tree->verticalScrollBar()->isVisible()
                              ? 0
                              : tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    const int room = tree->viewport()->width() - scrollBar;
    const int nameWidth = std::max(160, room - header->sectionSize(1) - typeWidth - dateWidth);
    header->resizeSection(0, nameWidth);
    header->resizeSection(2, typeWidth);
    header->resizeSection(3, dateWidth);
}

// A Qt file dialog in the program's language (Qt's own widgets; a platform's native dialog follows the
// desktop's language by itself), large enough for the longer texts of some languages.
void PrepareFileDialog(QFileDialog& dialog)
{
    dialog.setProxyModel(new LanguageFileColumns(&dialog));
    if (const QScreen* screen = dialog.screen()) {
        const QSize room = screen->availableGeometry().size();
        dialog.resize(std::min(std::max(dialog.width(), 720), room.width()),
                      std::min(std::max(dialog.height(), 440), room.height()));
    }
    // Once it is on the screen: the dialog lays out its views (and restores their state) when shown.
    QTimer::singleShot(0, &dialog, [&dialog] {
        WidenSidebar(dialog);
        FitKindAndDateColumns(dialog);
    });
}

QString RunFileDialog(QFileDialog& dialog)
{
    PrepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

class QtDialogs : public DialogProvider {
public:
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                   Buttons buttons) override
    {
        QMessageBox box(parent);
        const OpenBox open(&box);
        box.setTextFormat(Qt::PlainText);  // texts come from files and media; never interpret markup
        box.setText(text);
        box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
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
        QFileDialog dialog(parent, caption, folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return RunFileDialog(dialog);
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
        return RunFileDialog(dialog);
    }
    QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override
    {
        QFileDialog dialog(parent, caption, folder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        return RunFileDialog(dialog);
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
QString g_applicationTitle;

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

void SetApplicationTitle(const QString& title) { g_applicationTitle = title; }
QString ApplicationTitle() { return g_applicationTitle; }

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
