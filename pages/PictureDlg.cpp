/*
 * Lays out the picture page and runs its search and its two exports. A search refills m_entries
 * from the cards and then the list from m_entries; the number shown in a row is the only link the
 * single export uses to get back to its entry. Both exports get their target from ExportFolder,
 * where an empty text means failure. The single export runs at once in the click, while exporting
 * all goes through a ProgressOperation and the progress dialog.
 */
#include "pages/PictureDlg.h"

#include "pages/RecorderPageControls.h"
#include "pages/SetPicPathDlg.h"
#include "platform/qt/dialog_keys.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/drives.h"
#include "settings/CodePageString.h"
#include "settings/Config.h"
#include "controls/ProgressDlg.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "controls/StretchBitmapButton.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>

CPictureDlg::CPictureDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("PicturePage");
    setAttribute(Qt::WA_StyledBackground);
    FilterDialogKeys(this);
    OnInitDialog();
}

void CPictureDlg::OnInitDialog()
{
    m_startLabel = MakePageLabel(this, GetLangText("BtStartTime"), QRect(20, 20, 85, 25));
    m_startPicker = MakeRangePicker(this, QRect(110, 20, 180, 25), true, "PictureStart");
    m_endLabel = MakePageLabel(this, GetLangText("BtEndTime"), QRect(305, 20, 85, 25));
    m_endPicker = MakeRangePicker(this, QRect(395, 20, 180, 25), false, "PictureEnd");
    m_search = MakePageButton(this, GetLangText("T_Search"), QRect(615, 20, 100, 26), "PictureSearch");

    // The ID filters are kept but not offered.
    m_traineeLabel = MakePageLabel(this, GetLangText("T_TraineeID"), QRect(20, 55, 85, 25));
    m_traineeEdit = new QLineEdit(this);
    m_traineeEdit->setGeometry(110, 55, 180, 25);
    m_driverLabel = MakePageLabel(this, GetLangText("T_DriverID"), QRect(305, 55, 85, 25));
    m_driverEdit = new QLineEdit(this);
    m_driverEdit->setGeometry(395, 55, 180, 25);
    for (QWidget* w : std::initializer_list<QWidget*>{m_traineeLabel, m_traineeEdit, m_driverLabel, m_driverEdit})
        w->hide();

    m_list = new CRecorderList(this, "PictureList", {0, 2});
    m_list->setGeometry(20, 60, 714, 520);
    // The 4 pixels are kept free beside the columns: 714 - 4 = 710 gives widths of 142, 284 and
    // 284.
    const int w = m_list->viewport()->width() > 0 ? m_list->width() - 4 : 710;
    m_list->SetColumns({GetLangText("T_Index"), GetLangText("BtStartTime"), GetLangText("T_PicSize")},
                       {w / 5, 2 * w / 5, 2 * w / 5}, {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter});
    m_list->SortListRows(0, true);

    m_group = new CStretchBitmapButton(false, this);
    m_group->setObjectName("PictureButtons");
    m_group->setGeometry(20, 595, 714, 60);
    m_group->setFocusPolicy(Qt::NoFocus);
    m_group->SetBitmap(141);
    m_setPath = MakePageButton(this, GetLangText("BtSetPicPath"), QRect(60, 600, 170, 34), "PicSetPath", 143);
    m_single = MakePageButton(this, GetLangText("BtSinglePic"), QRect(272, 600, 170, 34), "PicSingle", 143);
    m_all = MakePageButton(this, GetLangText("BtAllPic"), QRect(484, 600, 170, 34), "PicAll", 143);
    LayoutButtons();

    connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_setPath, &QPushButton::clicked, this, [this] { OnSetPath(); });
    connect(m_single, &QPushButton::clicked, this, [this] { OnExportSingle(); });
    connect(m_all, &QPushButton::clicked, this, [this] { OnExportAll(); });
}

// Makes the strip 45 pixels high and centres the three buttons in it: with the strip at 595, a
// button 34 high goes to 595 + (45 - 34) / 2 = 600. The strip is a sibling of the buttons, not
// their parent, so it is lowered to keep it from covering them.
void CPictureDlg::LayoutButtons()
{
    const QRect g = m_group->geometry();
    m_group->setGeometry(g.x(), g.y(), g.width(), 45);
    for (CSkinButton* b : {m_setPath, m_single, m_all}) b->move(b->x(), g.y() + (45 - b->height()) / 2);
    m_group->lower();
}

void CPictureDlg::OnSearch()
{
    const uint32_t start = RangePickerSeconds(m_startPicker), end = RangePickerSeconds(m_endPicker);
    // Equal times pass. A reversed range returns before anything is cleared, so the earlier result
    // stays listed and can still be exported.
    if (int32_t(start) > int32_t(end)) {
        dialogs::MessageBox(this, GetLangText("MessageEndTime"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    // Entries and rows go together: a row left over from the last search would number an entry of
    // the new one.
    m_entries.clear();
    m_list->clear();
    const std::u16string trainee = m_traineeEdit->text().toStdU16String();
    const std::u16string driver = m_driverEdit->text().toStdU16String();
    for (const std::string& root : FindPictureCards(drives::LogicalDriveRoots())) {
        for (int n = 1; n <= kPictureCardCount; ++n) {
            // A root need not hold every card number; names not found are skipped. The entries of
            // all cards gather in the one vector.
            const std::string card = paths::FindNoCase(root, PictureCardName(n));
            if (!card.empty()) ReadPictureCardFile(card, int32_t(start), int32_t(end), m_entries, trainee, driver);
        }
    }
    FillPictureList();
}

// Expects an empty list, as OnSearch leaves it, because rows are only added here. Entry 0 is shown
// as number 1, and OnExportSingle takes that 1 off again.
void CPictureDlg::FillPictureList()
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        PictureEntry& e = m_entries[i];
        e.index = int(i);
        const QString time = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", e.time.year, e.time.month, e.time.day,
                                               e.time.hour, e.time.minute, e.time.second);
        m_list->AddRow({QString::number(i + 1), time, QString::number(e.picture_size)}, i);
    }
    // Rows were added in card order; this brings back the column and direction the list had before
    // the search.
    m_list->SortListRows(m_list->SortColumn(), m_list->SortAscending());
}

void CPictureDlg::OnSetPath()
{
    CSetPicPathDlg dlg(this);
    dlg.exec();
}

QString CPictureDlg::ExportFolder()
{
    // Read afresh for each export, so a folder changed in the meantime counts from the next one.
    QString folder = g_strBrowsePicPath;
    // An empty setting would name the file system's root: the default folder takes its place.
    if (folder.trimmed().isEmpty()) folder = QString::fromStdString(paths::Join(paths::ProgramFolder(), "PictureFile"));
    const std::string bytes = ToCodePage(folder);
    // The check and the making use the code page form of the path, the same form the exports write
    // to; the caller gets the Unicode text and converts it again.
    if (!paths::FolderExists(bytes) && !paths::MakeFolder(bytes)) return QString();
    return folder;
}

// Fills an outcome as the progress dialog would receive it, so a single export is reported in the
// same words as a full one.
QString CPictureDlg::ExportReport(int exported, int failed)
{
    ExportOutcome outcome;
    outcome.items = exported + failed;
    outcome.done = exported;
    outcome.failed = failed;
    return CProgressDlg::OutcomeReport(outcome, ProgressOperation::ModePictures).text;
}

void CPictureDlg::OnExportSingle()
{
    const int row = m_list->SelectedRow();
    if (row < 0) return;
    // The row's number names the picture, also after a sort.
    const int index = m_list->CellText(row, 0).toInt() - 1;
    // A cell that holds no number reads as 0 and gives index -1, which is turned away here with
    // any number past the entries.
    if (index < 0 || index >= int(m_entries.size())) return;
    const QString folder = ExportFolder();
    // Without a folder the export is not tried, and the picture is reported as one failed.
    const bool ok = !folder.isEmpty() && ExportPictureEntry(m_entries[size_t(index)], ToCodePage(folder));
    dialogs::MessageBox(this, ExportReport(ok ? 1 : 0, ok ? 0 : 1), GetLangText("MessagePrompt"),
                        dialogs::Icon::Information);
}

void CPictureDlg::OnExportAll()
{
    // Without a search result the button does nothing and shows no message.
    if (m_entries.empty()) return;
    const QString folder = ExportFolder();
    // A folder that cannot be made does not stop here: the empty target goes to the worker, which
    // reports it through the same outcome as other failures.
    const std::string target = folder.isEmpty() ? std::string() : ToCodePage(folder);
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModePictures, int64_t(m_entries.size()));
    // The worker has its own copy of the entries: the page may search again once the dialog is gone.
    auto work = [entries = m_entries, target](const std::shared_ptr<ProgressOperation>& op) {
        ExportOutcome outcome;
        outcome.items = int(entries.size());
        // With no target every picture counts as failed: 12 entries give items 12, failed 12, done
        // 0, and the cause names the target.
        if (target.empty()) {
            outcome.failed = outcome.items;
            outcome.firstCause = ExportFailure::Target;
        } else {
            // The first callback reports how many pictures are handled; the second is asked
            // whether to go on, and is also where a pause holds the export. Both refer to the
            // worker's own op, so they must not outlive this call.
            const PictureExportCounts counts = ExportPictureEntries(
                entries, target, [&op](int handled) { op->SetProgressCount(handled); },
                [&op] { return !op->HoldWhilePaused(); });
            outcome.done = counts.exported;
            outcome.failed = counts.failed;
            // Taken from the operation, since the counts tell only exported and failed pictures.
            // After a cancel the two may add up to less than items.
            outcome.cancelled = op->CancelRequested();
        }
        // The count goes to the full number even after a failure or a cancel, and before Finish
        // hands over the outcome.
        op->SetProgressCount(outcome.items);
        op->Finish(outcome);
    };
    // The work is moved away here and cannot be used again. When the operation is not run, this
    // message is the only answer the user gets.
    if (!CProgressDlg::RunOperation(this, op, std::move(work)))
        dialogs::MessageBox(this, GetLangText("MessageBackupFile"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
}
