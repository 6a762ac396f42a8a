/*
 * Searches a log file for records of one type within a time range, shows them as text rows and
 * writes those rows to a text file. A search reads the controls on the page's thread, hands path
 * and filter to a worker that loads, searches and frees the log store, then builds the rows from
 * the result alone. The export never goes back to the log: it takes its cells from the list, so a
 * search has to fill that first. The widgets are built once in the constructor, and the layout
 * later moves only what depends on the page's size.
 */
#include "pages/LogDlg.h"

#include "pages/RecordFileRows.h"
#include "pages/RecorderPageControls.h"
#include "platform/codepage.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/drives.h"
#include "recorder/log_file.h"
#include "recorder/log_texts.h"
#include "settings/player_settings.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "controls/WorkProgressDlg.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kTypeKeys[] = {LangKey("BtALL"), LangKey("T_WarningLog"), LangKey("BtAbnormity"),
                                 LangKey("BtNativeOperoter"), LangKey("BtLongOperoter"), LangKey("T_MASTER_G3_OP")};
// Parallel to kTypeKeys: the combo is filled in that order and its index picks the byte here, so
// entry 2 (BtAbnormity) searches with 0x30. Change both arrays together.
constexpr uint8_t kTypeBytes[] = {0x40, 0x00, 0x30, 0x10, 0x20, 0x50};

const char* const kColumnKeys[] = {LangKey("T_Index"), LangKey("BtRecordTime"), LangKey("BtContent"),
                                   LangKey("BtOption")};
constexpr int kColumnWidths[] = {90, 270, 200, 167};
constexpr int kExportWidths[] = {4, 20, 20, 20};

constexpr int kButtonWidth = 94, kButtonHeight = 26, kRowHeight = 24;

// Strips spaces first, then line breaks, one pass each: "text\r\n  " becomes "text", while a space
// standing before the line break stays.
QString TrimmedEnd(QString s)
{
    while (!s.isEmpty() && s.back() == u' ') s.chop(1);
    while (!s.isEmpty() && (s.back() == u'\r' || s.back() == u'\n')) s.chop(1);
    return s;
}

QString TrimmedBothEnds(QString s)
{
    while (!s.isEmpty() && s.front() == u' ') s.remove(0, 1);
    while (!s.isEmpty() && (s.front() == u'\r' || s.front() == u'\n')) s.remove(0, 1);
    return TrimmedEnd(s);
}

// Changes x alone; width and y stay as OnInitDialog set them. A null widget is passed over.
void MoveRightEdgeTo(QWidget* w, int right)
{
    if (w) w->move(right - w->width(), w->y());
}

}  // namespace

CLogDlg::CLogDlg(QWidget* parent) : CRecorderFilePage(parent, "LogPage")
{
    OnInitDialog();
}

void CLogDlg::OnInitDialog()
{
    m_startLabel = MakePageLabel(this, GetLangText("BtStartTime"), QRect(20, 15, 85, kRowHeight));
    m_startPicker = MakeRangePicker(this, QRect(110, 15, 170, kRowHeight), true, "LogStart");
    m_endLabel = MakePageLabel(this, GetLangText("BtEndTime"), QRect(450, 15, 85, kRowHeight));
    m_endLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_endPicker = MakeRangePicker(this, QRect(540, 15, 170, kRowHeight), false, "LogEnd");
    m_typeLabel = MakePageLabel(this, GetLangText("T_TypeLog"), QRect(20, 50, 85, kRowHeight));
    m_typeCombo = new QComboBox(this);
    m_typeCombo->setObjectName("LogType");
    m_typeCombo->setGeometry(110, 50, 170, kRowHeight);
    for (const char* key : kTypeKeys) m_typeCombo->addItem(GetLangText(key));
    m_typeCombo->setCurrentIndex(0);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName("LogPath");
    m_pathEdit->setGeometry(300, 50, 300, kRowHeight);
    m_browse = MakePageButton(this, GetLangText("BtFilePath"), QRect(610, 49, kButtonWidth, kButtonHeight), "LogBrowse");
    m_search = MakePageButton(this, GetLangText("T_SearchLog"), QRect(610, 85, kButtonWidth, kButtonHeight), "LogSearch");
    m_export = MakePageButton(this, GetLangText("T_ExportLog"), QRect(506, 85, kButtonWidth, kButtonHeight), "LogExport");

    m_list = new CRecorderList(this, "LogList", {0});
    QStringList headers;
    for (const char* key : kColumnKeys) headers << GetLangText(key);
    m_list->SetColumns(headers, {kColumnWidths[0], kColumnWidths[1], kColumnWidths[2], kColumnWidths[3]},
                       {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter});
    m_list->SortListRows(1, false);

    connect(m_search, &QPushButton::clicked, this, [this] { OnSearchLog(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_export, &QPushButton::clicked, this, [this] { OnExportLog(); });
}

void CLogDlg::LayoutControls()
{
    // The page fills the page area; its bottom rows reach below it.
    const int W = width();
    const int H = parentWidget() ? std::min(height(), parentWidget()->height()) : height();
    const int L = 0;
    MoveRightEdgeTo(m_browse, W - 50);
    // The order of the moves matters: the path box is placed from the browse button's new x, as
    // the end label and the export button are from their neighbours.
    MoveRightEdgeTo(m_pathEdit, m_browse->x() - 10);
    MoveRightEdgeTo(m_endPicker, W - 50);
    MoveRightEdgeTo(m_endLabel, m_endPicker->x() - 5);
    MoveRightEdgeTo(m_search, W - 50);
    MoveRightEdgeTo(m_export, m_search->x() - 10);
    // QRect::bottom() is y + height - 1, hence the + 1: a search button at y 85 and 26 high puts
    // the list's top at 119.
    const int top = m_search->geometry().bottom() + 1 + 8;
    // The two corners are inclusive, so the - 1 leaves margins of 9 at the right and 8 below. The
    // max keeps the bottom from rising above the top on a very low page.
    m_list->setGeometry(QRect(QPoint(L + 9, top), QPoint(W - 9 - 1, std::max(top, H - 8 - 1))));
    // Width beyond 753 is shared equally among the four columns. At W = 953 each gains 50, giving
    // 140, 320, 250 and 217; at W = 353 each loses 100, and the first stops at the minimum of 20.
    const int extra = (W - L - 753) / 4;
    for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, std::max(20, kColumnWidths[c] + extra));
}

// A combo without a selection reports -1, which the range check turns into entry 0 instead of
// reading outside the array.
uint8_t CLogDlg::FilterTypeOfEntry(int entry)
{
    return entry >= 0 && entry < int(std::size(kTypeBytes)) ? kTypeBytes[entry] : kTypeBytes[0];
}

void CLogDlg::OnSearchLog()
{
    QString path = m_pathEdit->text();
    // With no path typed, the drives are searched for a log file. The path found is used for this
    // search but not put into the box.
    if (path.isEmpty()) path = QString::fromStdString(FindLogFile(drives::LogicalDriveRoots()));
    if (path.isEmpty()) {
        Prompt("MessageBoxFileName");
        return;
    }
    // Cleared before the range check, so a reversed range leaves an empty list, while a missing
    // path above leaves the old rows standing.
    m_list->clear();
    const uint32_t start = RangePickerSeconds(m_startPicker), end = RangePickerSeconds(m_endPicker);
    if (int32_t(start) > int32_t(end)) {
        Prompt("MessageBoxFileLogSetTime");
        return;
    }
    LogFilter filter;
    filter.mode = 0;
    filter.type = FilterTypeOfEntry(m_typeCombo->currentIndex());
    filter.start_time = start;
    filter.end_time = end;

    // A file that fails to load leaves an empty store: the search then finds nothing. The file's size is
    // the medium's word, so it is read on a worker, with a dialog and Cancel when it takes a while.
    const std::string file = ToCodePage(path);
    LogSearchResult result;
    WorkProgress progress;
    const bool ran = CWorkProgressDlg::Run(this, GetLangText("T_SearchLog"), progress, [&] {
        // Load, search and free form one unit on the worker. The rows are built after free_logs,
        // so the result must stay usable without the store.
        load_log_file(file.c_str(), &progress);
        search_logs(&filter, &result);
        free_logs();
    });
    if (!ran) return;  // cancelled: nothing listed, nothing said
    if (result.count == 0) {
        Prompt("MessageBoxFileLog");
        return;
    }
    const uint8_t language = uint8_t(g_nLanguage);
    for (uint16_t i = 0; i < result.count; ++i) {
        const LogRecord& r = result.records[i];
        std::u16string mainText, eventText;
        // The type byte holds two numbers: 0x31 is passed on as 3 and 1. Of the two texts
        // returned, the row shows just the event text.
        get_log_type_text(r.type >> 4, r.type & 0x0F, mainText, eventText, language);
        // The length is bounded because a text that fills its whole field has no terminating zero.
        const std::u16string key = codepage::ToWide(std::string_view(r.text, strnlen(r.text, kLogTextSize)));
        const QStringList cells = {QString::number(i + 1), FormatRecordTime(r.time) + u' ',
                                   TrimmedEnd(QString::fromStdU16String(eventText)),
                                   TrimmedBothEnds(QString::fromStdU16String(translate_log_param(key, language)))};
        m_list->AddRow(cells, 0);
    }
}

void CLogDlg::OnBrowse()
{
    const QString folder = QString::fromStdString(paths::ProgramFolder()) + u'/';
    const QString chosen = dialogs::OpenFileName(this, QString(), folder, QStringLiteral("bin File (*.bin)"));
    if (!chosen.isEmpty()) m_pathEdit->setText(chosen);
}

// Widths count UTF-16 units. "12" in the first column gets two spaces and a tab; a cell longer
// than its width is written whole, and cells past the fourth are dropped.
QString CLogDlg::ExportLine(const QStringList& cells)
{
    QString line;
    for (int c = 0; c < cells.size() && c < int(std::size(kExportWidths)); ++c) {
        line += cells[c];
        const int pad = kExportWidths[c] - int(cells[c].size());
        if (pad > 0) line += QString(pad, u' ');
        line += u'\t';
    }
    return line;
}

bool CLogDlg::WriteExportFile(const QString& path, const QStringList& headers, const std::vector<QStringList>& rows)
{
    QString text = ExportLine(headers) + QStringLiteral("\r\n") + QString(73, u'=') + QStringLiteral("\r\n");
    for (const QStringList& row : rows) text += ExportLine(row) + QStringLiteral("\r\n");
    std::string bytes("\xFF\xFE", 2);
    bytes.reserve(2 + size_t(text.size()) * 2);
    for (const QChar ch : text) {
        // Low byte first, whatever the PC's own byte order: "A" (U+0041) becomes 41 00. A
        // character outside the basic plane goes out as its two surrogates.
        const char16_t u = ch.unicode();
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char(u >> 8));
    }
    // Every byte is checked: a full or failing disk must not leave a cut file that looks complete.
    // The save dialog asked before it named an existing file.
    targetfile::PendingFile out;
    if (!out.Create(ToCodePage(path), targetfile::Replace::Agreed)) return false;
    // The commit's own result is returned, so a failure at that last step also counts as a failed
    // export.
    if (fdio::WriteAll(out.Fd(), bytes.data(), bytes.size())) return out.Commit();
    out.Discard();
    return false;
}

void CLogDlg::OnExportLog()
{
    if (m_list->RowCount() == 0) {
        Prompt("MessageBoxFileLog");
        return;
    }
    const QString path = dialogs::SaveFileName(this, QString(), m_pathEdit->text(), QStringLiteral("Text File (*.txt)"));
    if (path.isEmpty()) return;
    QStringList headers;
    for (const char* key : kColumnKeys) headers << GetLangText(key);
    std::vector<QStringList> rows;
    // Rows are read in the order the list holds them now, with the texts as displayed.
    for (int r = 0; r < m_list->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) cells << m_list->CellText(r, c);
        rows.push_back(cells);
    }
    if (!WriteExportFile(path, headers, rows)) {
        dialogs::MessageBox(this, path + GetLangText("MenuCreateError"), GetLangText("MessageClueOn"),
                            dialogs::Icon::Warning);
        return;
    }
    Prompt("MessageBoxExportLogOK", "MessageClueOn");
}
