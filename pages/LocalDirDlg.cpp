/*
 * Scans a folder for record files, narrows the result by time and bus number, lists it and asks
 * for playback through signals. ScanFolder fills m_scan with what was found, FilterAndList derives
 * m_listed from it, and FillList makes rows with numeric sort keys. Browsing hands out every
 * record without filling the list, while Search scans again and lists the filtered ones. Search
 * and PlayDir also start a thread that watches whether the folder exists; it touches no widget,
 * but posts a message on which the page empties its lists.
 */
#include "pages/LocalDirDlg.h"

#include "pages/PickerTime.h"
#include "pages/RecorderPageControls.h"
#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/qt/dialog_keys.h"
#include "platform/qt/dialogs.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "controls/SkinFont.h"
#include "controls/WorkProgressDlg.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The order is shared by the width tables, the header keys and the text and key arrays in
// FillList, so a new column has to be entered in all of them at the same place.
enum Column { ColIndex, ColCar, ColChannel, ColStart, ColEnd, ColSize, ColDuration, ColumnCount };
// The widths until the first layout, which replaces them.
constexpr int kBaseWidths[ColumnCount] = {80, 90, 70, 140, 140, 90, 102};
// The widths the layout grows by the same amount each, from a page 753 pixels wide.
constexpr int kLayoutWidths[ColumnCount] = {70, 90, 70, 140, 140, 100, 120};
// At this width the layout adds nothing: the columns come to 730 pixels in a list of 735.
constexpr int kBaseListWidth = 753;

// Column 1 sorts as text, the others as numbers.
class LocalDirRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Numbers are compared through the key stored in UserRole, since as text "10" would come
    // before "9". An item outside a tree has no sort column and falls back to column 0.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (c == ColCar) return text(c) < other.text(c);
        return data(c, Qt::UserRole).toLongLong() < other.data(c, Qt::UserRole).toLongLong();
    }
};

QString TimeText(uint32_t seconds)
{
    return CalendarOfRecorderSeconds(seconds).toString("yyyy-MM-dd HH:mm:ss ");
}

QString DurationText(int64_t seconds)
{
    // A negative length shows as 00:00:00. The hours are not wrapped at a day: 3725 gives 01:02:05
    // and 360000 gives 100:00:00.
    seconds = std::max<int64_t>(seconds, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", (long long)(seconds / 3600),
                  (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    return text;
}

QLabel* MakeLabel(QWidget* parent, const char* key, QRect r)
{
    auto* label = new QLabel(GetLangText(key), parent);
    // Language texts are shown as they are, even if one contains something that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(r);
    return label;
}

}  // namespace

CLocalDirDlg::CLocalDirDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("LocalDirPage");
    // Needed for a style sheet background to be painted on a plain QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    // The handle is what the watch thread posts to, so it must exist before StartWatch can run.
    m_hWnd = RegisterWindow(this, this);
    FilterDialogKeys(this);
    OnInitDialog();
}

CLocalDirDlg::~CLocalDirDlg()
{
    // The thread uses this object's members and its handle, so it has to end before either goes.
    // Destroying a std::thread that is still joinable would also end the program.
    StopWatch();
    UnregisterWindow(m_hWnd);
}

// The positions given here are starting values which LayoutControls shifts at each resize; the
// label and button widths are settled here, and the layout builds on them. The remembered start
// time is put into its picker before the change signal is connected, so restoring it does not
// store it again.
void CLocalDirDlg::OnInitDialog()
{
    m_busLabel = MakeLabel(this, "T_CarNumber", QRect(20, 12, 70, 20));
    m_busCombo = new QComboBox(this);
    m_busCombo->setObjectName("BusNumber");
    m_busCombo->setGeometry(95, 10, 130, 22);
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName("FolderPath");
    m_folderEdit->setGeometry(240, 10, 380, 22);
    m_browse = new CSkinButton(GetLangText("BtFilePath"), this);
    m_browse->setObjectName("Browse");
    m_browse->setGeometry(630, 9, 94, 24);

    m_startLabel = MakeLabel(this, "BtStartTime", QRect(20, 42, 70, 20));
    m_startPicker = MakeRangePicker(this, QRect(95, 40, 170, 22), true, "StartTime");
    m_endLabel = MakeLabel(this, "BtEndTime", QRect(470, 42, 80, 20));
    m_endPicker = MakeRangePicker(this, QRect(554, 40, 170, 22), false, "EndTime");

    m_search = new CSkinButton(GetLangText("T_Search"), this);
    m_search->setObjectName("Search");
    m_search->setGeometry(526, 70, 94, 24);
    m_playDir = new CSkinButton(GetLangText("T_PlayDir"), this);
    m_playDir->setObjectName("PlayDir");
    m_playDir->setGeometry(630, 70, 94, 24);
    // Labels and buttons grow to their texts (some languages' texts are long); the rest keeps its size.
    for (QLabel* label : {m_busLabel, m_startLabel, m_endLabel})
        label->resize(std::max(70, label->fontMetrics().horizontalAdvance(label->text()) + 6), label->height());
    for (CSkinButton* b : {m_browse, m_search, m_playDir})
        b->resize(std::max(94, QFontMetrics(ShellPageFont().ToQFont()).horizontalAdvance(b->text()) + 24), b->height());
    // The skin is cut to the button's size, so after the sizes are final.
    for (CSkinButton* b : {m_browse, m_search, m_playDir}) SkinPageButton(b, 142);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("LocalDirList");
    m_list->setRootIsDecorated(false);
    // Lets the view skip measuring each row, which matters in a long list.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setColumnCount(ColumnCount);
    const char* headerKeys[ColumnCount] = {LangKey("T_Index"),     LangKey("T_CarNumber"), LangKey("T_Chn"),
                                           LangKey("BtStartTime"), LangKey("BtEndTime"),   LangKey("T_KB"),
                                           LangKey("T_PrecisionTime")};
    QStringList headers;
    for (const char* key : headerKeys) headers << GetLangText(key);
    m_list->setHeaderLabels(headers);
    m_list->headerItem()->setTextAlignment(ColDuration, Qt::AlignCenter);
    for (int c = 0; c < ColumnCount; ++c) m_list->setColumnWidth(c, kBaseWidths[c]);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->setSortingEnabled(true);
    // The latest start comes first until the user picks another column; FillList sorts again by
    // whatever is chosen then.
    m_list->sortByColumn(ColStart, Qt::DescendingOrder);

    m_busCombo->addItem(GetLangText("BtALL"));
    // Entry 0 stands for all buses, which FilterAndList recognises by its index and not by its
    // translated text.
    m_busCombo->setCurrentIndex(0);

    // The remembered start is a true UTC count, shown again as local time.
    if (g_nStartDirTime != 0) m_startPicker->setDateTime(QDateTime::fromSecsSinceEpoch(g_nStartDirTime).toLocalTime());
    // The start picker's time is remembered as a true UTC count.
    connect(m_startPicker, &QDateTimeEdit::dateTimeChanged, this,
            [](const QDateTime& t) { g_nStartDirTime = int(std::max<qint64>(0, t.toSecsSinceEpoch())); });

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_playDir, &QPushButton::clicked, this, [this] { OnPlayDir(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
}

LPARAM CLocalDirDlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    // Posted by WatchThread. The message carries no data, because the lists are emptied as a
    // whole.
    if (msg == WM_LOCAL_FOLDER_GONE) OnFolderGone();
    return 0;
}

// Gives the recorder's count of seconds, the one the record times use. g_nStartDirTime holds a UTC
// count instead, so the two must not be mixed.
uint32_t CLocalDirDlg::PickerSeconds(const QDateTimeEdit* picker) const
{
    return RecorderSecondsOf(picker->dateTime());
}

// ---- scanning and listing ----

void CLocalDirDlg::ScanFolder(const QString& folder)
{
    // Emptied before the scan, so one that does not finish leaves an empty page and not the
    // records of the previous folder.
    m_list->clear();
    m_listed.clear();
    // Every record file is opened: a large folder is scanned on a worker, with a dialog and Cancel.
    const std::string path = folder.toStdString();
    // The worker fills this local and m_scan is replaced only after Run has returned. Both locals
    // are captured by reference, so the worker must be done by then.
    LocalFolderScan scan;
    WorkProgress progress;
    const bool ran = CWorkProgressDlg::Run(this, GetLangText("T_Search"), progress,
                                           [&] { scan = ScanRecordFolder(path, &progress); });
    // If Run reports false, whatever was found is dropped and m_bHasScan stays false, which makes
    // FilterAndList and OnPlayDir do nothing.
    m_scan = ran ? std::move(scan) : LocalFolderScan{};
    m_bHasScan = ran;
}

void CLocalDirDlg::LoadLocalFolder(const QString& folder)
{
    ScanFolder(folder);
    // Only here are the bus numbers replaced; Search scans without touching them, so the chosen
    // bus survives it.
    m_busCombo->clear();
    m_busCombo->addItem(GetLangText("BtALL"));
    for (const std::string& bus : m_scan.busNumbers) m_busCombo->addItem(QString::fromStdString(bus));
    m_busCombo->setCurrentIndex(0);
    // Every record of the folder is what Play plays, before any Search narrows the list.
    emit recordsListed(m_scan.items);
}

// Removes the rows alone: m_scan and m_listed stay, so PlayDir still works afterwards. The result
// tells whether there was anything to remove.
bool CLocalDirDlg::DeleteAllListRows()
{
    const bool hadRows = m_list->topLevelItemCount() > 0;
    m_list->clear();
    return hadRows;
}

void CLocalDirDlg::FilterAndList(bool fill)
{
    if (!m_bHasScan) return;
    const uint32_t start = PickerSeconds(m_startPicker), end = PickerSeconds(m_endPicker);
    // Compared as signed numbers; equal times are accepted. A refused range leaves m_listed as it
    // was and sends no signal.
    if (int32_t(end) < int32_t(start)) {
        dialogs::MessageBox(this, GetLangText("MessageEndTime"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    const std::string bus = m_busCombo->currentText().toStdString();
    // A null pointer means no filtering by bus. The pointer otherwise refers to the local string
    // above, which lasts for this call.
    m_listed = FilterLocalItems(m_scan.items, start, end, m_busCombo->currentIndex() > 0 ? &bus : nullptr);

    // The debug listing of the records by channel (rewritten at every filter; failures are ignored).
    if (std::FILE* listing = fdio::OpenRegularStream(paths::DiagnosticLogPath("c:\\kalvoplay.txt").c_str(), "w")) {
        const std::string text = LocalFolderListing(ChannelItemsOf(m_listed, g_nMaxChnNum));
        std::fwrite(text.data(), 1, text.size(), listing);
        std::fclose(listing);
    }

    // Sent for an empty result as well, and whether or not the rows are filled.
    emit recordsListed(m_listed);
    if (fill) FillList();
}

void CLocalDirDlg::FillList()
{
    // With sorting on, a row could move as soon as its texts and keys are set. Switching it on
    // again at the end sorts once, by the current column and order.
    m_list->setSortingEnabled(false);
    m_list->clear();
    for (const RecordItem& item : m_listed) {
        // The tree owns the row from here on, and clear() deletes it.
        auto* row = new LocalDirRow(m_list);
        const uint32_t s = item.row.start_time, e = item.row.end_time;
        // Subtracted in 64 bits so that an end before the start stays negative: 100 minus 160 is
        // -60, where unsigned 32-bit arithmetic would give about 4.29 billion.
        const int64_t seconds = int64_t(e) - int64_t(s);
        const QString texts[ColumnCount] = {QString::number(item.nRow), QString::fromStdString(item.car),
                                            QString::number(item.nWindow + 1), TimeText(s), TimeText(e),
                                            QString::number(item.row.size / 1024), DurationText(seconds)};
        // The bus column sorts by its text, so its key is unused. Channels count from 0 inside and
        // from 1 on screen. Sizes are cut to whole KB: 1536 bytes show, and sort, as 1. The index
        // key is also how OnListDblClk finds the record again.
        const qint64 keys[ColumnCount] = {item.nRow, 0, item.nWindow + 1, s, e, item.row.size / 1024, seconds};
        for (int c = 0; c < ColumnCount; ++c) {
            row->setText(c, texts[c]);
            row->setData(c, Qt::UserRole, keys[c]);
            row->setTextAlignment(c, c == ColDuration ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    m_list->setSortingEnabled(true);
}

// ---- commands ----

void CLocalDirDlg::OnBrowse()
{
    // Stays off through the folder dialog and the scan, so a second browse cannot start inside the
    // first.
    m_browse->setEnabled(false);
    const QString folder = dialogs::FolderName(this, GetLangText("T_SelectPlayDir"), m_folderEdit->text());
    if (!folder.isEmpty()) {
        // Sent before loading, because loading hands out the new records and a later clearing
        // would hit those. A cancelled dialog changes nothing.
        emit clearSearchResults();
        m_folderEdit->setText(folder);
        LoadLocalFolder(folder);
    }
    m_browse->setEnabled(true);
}

void CLocalDirDlg::OnSearch()
{
    // Playback stops and the results are cleared before the folder is looked at, so this also
    // happens when the search is then refused or the folder is empty.
    emit stopPlayback();
    emit clearSearchResults();
    const QString folder = m_folderEdit->text();
    // The check is optional: while no function is set, every folder is accepted.
    if (!folder.isEmpty() && isOnRecorderDisk && isOnRecorderDisk(folder.toStdString())) {
        dialogs::MessageBox(this, GetLangText("MessageNoSupportUsb"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    if (folder.isEmpty()) return;
    ScanFolder(folder);
    FilterAndList(true);
    // Reached also when the scan was broken off or the time range refused.
    StartWatch();
}

void CLocalDirDlg::OnPlayDir()
{
    if (!m_bHasScan) return;
    // Only the time range goes out, without the bus choice; the records themselves were handed
    // over with recordsListed.
    emit playFolderByTime(PickerSeconds(m_startPicker), PickerSeconds(m_endPicker));
    StartWatch();
}

void CLocalDirDlg::OnListDblClk()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return;
    // Looked up by its number and not by its place, since the list may be sorted in another order
    // than m_listed. With several rows selected, the last of the selection is taken.
    const int row = selected.last()->data(ColIndex, Qt::UserRole).toInt();
    const auto it = std::find_if(m_listed.begin(), m_listed.end(), [row](const RecordItem& r) { return r.nRow == row; });
    if (it == m_listed.end()) return;
    // The range runs to the end picker's time and not to the end of the record, so playing can go
    // on past it.
    emit playRowByTime(it->row.start_time, PickerSeconds(m_endPicker));
}

// ---- folder watch ----

void CLocalDirDlg::StartWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        // Replaced even while the thread runs: it copies the folder anew each round and so follows
        // the change without a restart.
        m_watchFolder = m_folderEdit->text().toStdString();
    }
    if (m_watch.joinable()) return;
    // Set before the thread starts, or its loop could see false and end at once.
    m_bWatchRun = true;
    m_watch = std::thread([this] { WatchThread(); });
}

void CLocalDirDlg::StopWatch()
{
    // Cleared before the join, which would otherwise wait for a loop that never ends. If no watch
    // was started there is nothing to join, and StartWatch can begin a new one later.
    m_bWatchRun = false;
    if (m_watch.joinable()) m_watch.join();
}

void CLocalDirDlg::WatchThread()
{
    const WindowHandle page = m_hWnd;
    std::string toldGone;  // the folder whose going the page was told of: it is told once
    while (m_bWatchRun) {
        // Waits the period in short slices, so that the page's end is not held up.
        for (int waited = 0; m_bWatchRun && waited < m_nWatchPeriodMs; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!m_bWatchRun) break;
        std::string folder;
        {
            // Held just for the copy: looking up the folder may take long, and StartWatch on the
            // page's side would have to wait for the lock.
            std::lock_guard<std::mutex> lock(m_watchMutex);
            folder = m_watchFolder;
        }
        if (folder.empty() || paths::FolderExists(folder)) {
            toldGone.clear();  // back again: a later going is told again
        } else if (folder != toldGone) {
            toldGone = folder;
            PostMessage(page, WM_LOCAL_FOLDER_GONE, 0, 0);
        }
    }
}

void CLocalDirDlg::OnFolderGone()
{
    // Only this page's own lists: the search page may list a medium's records by now.
    m_scan = {};
    // Search filtering and PlayDir do nothing until a new scan succeeds. The folder edit keeps its
    // text, so Search can try the same folder again.
    m_bHasScan = false;
    m_listed.clear();
    m_list->clear();
}

// ---- layout ----

void CLocalDirDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

void CLocalDirDlg::LayoutControls()
{
    // The left side is placed first, from the label widths; the right side then hangs on the
    // page's edge, each control measured from one already moved.
    m_busCombo->move(m_busLabel->geometry().right() + 6, m_busCombo->y());
    m_startPicker->move(std::max(m_busCombo->x(), m_startLabel->geometry().right() + 6), m_startPicker->y());

    const int w = width();
    auto endAt = [](QWidget* c, int right) { c->move(right - c->width(), c->y()); };
    endAt(m_browse, w - 50);
    // The folder edit fills the room between the bus list and Browse.
    const int editLeft = m_busCombo->geometry().right() + 12;
    // Needs the new places of both neighbours. On a narrow page the edit keeps 80 pixels, even if
    // it then runs under Browse.
    m_folderEdit->setGeometry(editLeft, m_folderEdit->y(), std::max(80, m_browse->x() - 10 - editLeft),
                              m_folderEdit->height());
    endAt(m_endPicker, w - 50);
    endAt(m_endLabel, m_endPicker->x() - 4);
    endAt(m_playDir, w - 50);
    endAt(m_search, m_playDir->x() - 10);
    // For a button 24 high at y 70, bottom() is 93 and the list starts at 102.
    const int top = m_search->geometry().bottom() + 1 + 8;
    m_list->setGeometry(9, top, std::max(0, w - 18), std::max(0, height() - 8 - top));
    // An equal share for each of the seven columns, in whole pixels: a page of 823 gives 10 more
    // to each, one of 683 takes 10 away. No column gets narrower than 20.
    const int d = (w - kBaseListWidth) / 7;
    for (int c = 0; c < ColumnCount; ++c) m_list->setColumnWidth(c, std::max(20, kLayoutWidths[c] + d));
}
