#include "pages/RecordFileDlg.h"

#include "exports/backup_jobs.h"
#include "exports/backup_names.h"
#include "exports/disk_clearing.h"
#include "pages/MediaProblems.h"
#include "pages/PageController.h"
#include "pages/PickerTime.h"
#include "platform/qt/dialog_keys.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/drives.h"
#include "recorder/calendar_time.h"
#include "recorder/play_routines.h"
#include "settings/player_settings.h"
#include "platform/paths.h"
#include "settings/CodePageString.h"
#include "settings/Config.h"
#include "controls/ProgressDlg.h"
#include "controls/WorkProgressDlg.h"
#include "controls/SettingDlg.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "controls/StretchBitmapButton.h"
#include "controls/XPGroupBox.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimeZone>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstring>

// The result list's rows; the view asks for their cell texts row by row as it draws them.
class RecordListModel : public QAbstractTableModel {
public:
    RecordListModel(const PlayerSession& session, QObject* parent) : QAbstractTableModel(parent), m_session(session) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 8; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
        if (role == Qt::TextAlignmentRole)
            return int((index.column() == 1 || index.column() == 5 ? Qt::AlignLeft : Qt::AlignHCenter) |
                       Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || section < 0 || section >= 8) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return m_headers[section];
        if (role == Qt::TextAlignmentRole)
            return int((section == 1 || section == 5 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        return {};
    }
    const std::vector<RecordListRow>& Rows() const { return m_rows; }
    void SetLocked(int row, bool locked)
    {
        m_rows[size_t(row)].bLocked = locked ? 1 : 0;
        emit dataChanged(index(row, 7), index(row, 7));
    }
    void SetRows(std::vector<RecordListRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    void Sort(int column, bool ascending)
    {
        ::SortListRows(m_rows, column, ascending);
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 7));
    }
    QString CellText(int row, int column) const
    {
        if (row < 0 || row >= int(m_rows.size())) return QString();
        return ::CellText(m_rows[size_t(row)], column, m_session.query.index_kind, GetLangText("MenuLock"),
                          GetLangText("MenuUnLock"));
    }

    QString m_headers[8];

private:
    const PlayerSession& m_session;
    std::vector<RecordListRow> m_rows;
};

namespace {

QCheckBox* MakeCheck(QWidget* parent, const QString& text, QRect r)
{
    auto* box = new QCheckBox(text, parent);
    box->setGeometry(r);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect r)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(r);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CRecordFileDlg::CRecordFileDlg(PlayerSession& session, PageController& controller)
    : QWidget(nullptr), m_session(session), m_controller(controller)
{
    setObjectName("RecordFilePage");
    setAttribute(Qt::WA_StyledBackground);
    for (int c = 1; c <= g_nMaxChnNum; ++c) m_session.channelItems[c];
    m_hWnd = RegisterWindow(this, this);
    FilterDialogKeys(this);
    OnInitDialog();
}

CRecordFileDlg::~CRecordFileDlg()
{
    // A backup still running stops between two steps and removes what it was writing.
    ExportWorkers::Instance().CancelAllAndJoin();
    StopDiskWatch();
    UnregisterWindow(m_hWnd);
}

void CRecordFileDlg::OnInitDialog()
{
    m_groupBox = new CXPGroupBox(this);
    m_groupBox->setGeometry(9, 4, 736, 92);

    m_chnLabel = MakeLabel(this, GetLangText("T_Chn"), QRect(20, 12, 75, 20));
    for (int i = 0; i < 16; ++i)
        m_channelBoxes[i] = MakeCheck(this, QString::number(i + 1), QRect(98 + (i % 8) * 40, i < 8 ? 14 : 36, 40, 20));
    m_startLabel = MakeLabel(this, GetLangText("T_StartTime"), QRect(20, 40, 75, 20));
    m_startPicker = new QDateTimeEdit(this);
    m_startPicker->setGeometry(98, 38, 160, 22);
    m_endLabel = MakeLabel(this, GetLangText("T_EndTime"), QRect(270, 40, 75, 20));
    m_endPicker = new QDateTimeEdit(this);
    m_endPicker->setGeometry(335, 38, 160, 22);
    m_eventLabel = MakeLabel(this, GetLangText("T_Incident"), QRect(20, 68, 75, 20));
    m_man = MakeCheck(this, GetLangText("T_Manual"), QRect(98, 68, 80, 20));
    m_sch = MakeCheck(this, GetLangText("T_Time"), QRect(180, 68, 70, 20));
    m_mtd = MakeCheck(this, GetLangText("T_Move"), QRect(255, 68, 70, 20));
    m_alarm = MakeCheck(this, GetLangText("T_Warning"), QRect(180, 68, 80, 20));
    m_busLabel = MakeLabel(this, GetLangText("T_CarNumber"), QRect(420, 68, 60, 20));
    m_busCombo = new QComboBox(this);
    m_busCombo->setObjectName("BusNumber");
    m_busCombo->setGeometry(480, 66, 120, 22);
    m_lockLabel = MakeLabel(this, GetLangText("T_Lockstatus"), QRect(270, 0, 85, 20));
    m_lockFilter = new QComboBox(this);
    m_lockFilter->setGeometry(335, 0, 120, 22);
    m_lockLabel->setObjectName("LockLabel");
    m_lockFilter->setObjectName("LockFilter");
    m_endLabel->setObjectName("EndLabel");
    m_endPicker->setObjectName("EndPicker");
    m_busLabel->setObjectName("BusLabel");
    m_search = new CSkinButton(GetLangText("T_Search"), this);
    m_search->setObjectName("Search");
    m_search->setGeometry(605, 66, 94, 22);

    m_list = new QTreeView(this);
    m_list->setObjectName("ResultList");
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);  // rows are asked for only as they are drawn
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new RecordListModel(m_session, this);
    m_list->setModel(m_model);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setStretchLastSection(false);

    m_band = new CStretchBitmapButton(false, this);
    m_band->SetBitmap(141);
    m_playByFile = new CSkinButton(GetLangText("T_FilePlay"), this);
    m_playByTime = new CSkinButton(GetLangText("T_TimePlay"), this);
    m_backUp = new CSkinButton(GetLangText("T_BackupFile"), this);
    m_backupByTime = new CSkinButton(GetLangText("T_BackupFileTime"), this);
    m_setting = new CSkinButton(GetLangText("T_SetFile"), this);
    m_empty = new CSkinButton(GetLangText("T_SDCardFormat"), this);
    m_language = new CSkinButton(GetLangText("BtLanguage"), this);
    const char* names[] = {"PlayByFile", "PlayByTime", "BackUp", "BackupByTime", "Setting", "Empty", "Language"};
    CSkinButton* bandButtons[] = {m_playByFile, m_playByTime, m_backUp, m_backupByTime, m_setting, m_empty, m_language};
    for (int k = 0; k < 7; ++k) {
        bandButtons[k]->setObjectName(names[k]);
        bandButtons[k]->setGeometry(18 + k * 105, 600, 100, 34);
    }

    // Bus combo: all buses; MAN ticked, ALARM not.
    ResetBusCombo();
    m_man->setChecked(true);

    if (g_nMaxChnNum < 16)
        for (int i = std::max(0, g_nMaxChnNum); i < 16; ++i) m_channelBoxes[i]->hide();
    LayoutChannelBoxes();

    for (QDateTimeEdit* picker : {m_startPicker, m_endPicker}) {
        picker->setTimeSpec(Qt::LocalTime);
        picker->setDateTimeRange(QDateTime(QDate(1971, 1, 1), QTime(0, 0, 0)),
                                 QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59)));
        picker->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    }
    {
        // Programmatic settings are no user's choice: the start is remembered only when the user picks it.
        QSignalBlocker blockStart(m_startPicker), blockEnd(m_endPicker);
        const QDateTime now = QDateTime::currentDateTime();
        m_startPicker->setDateTime(g_nStartTime != 0 ? QDateTime::fromSecsSinceEpoch(g_nStartTime).toLocalTime()
                                                     : QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0, 0)));
        m_endPicker->setDateTime(now);
    }
    connect(m_startPicker, &QDateTimeEdit::dateTimeChanged, this, [this] { OnStartTimeChange(); });

    const char* headerKeys[] = {LangKey("T_Index"),   LangKey("T_CarNumber"), LangKey("T_Chn"),          LangKey("BtStartTime"),
                                LangKey("BtEndTime"), LangKey("T_KB"),        LangKey("T_PrecisionTime")};
    for (int c = 0; c < 7; ++c) m_model->m_headers[c] = GetLangText(headerKeys[c]);
    const int widths[] = {70, 90, 70, 140, 140, 90, 70};
    for (int c = 0; c < 7; ++c) m_list->setColumnWidth(c, widths[c]);
    m_nHeaderColumns = 7;
    SortListRows(3, false);

    SkinPageButton(m_search, 142);
    for (CSkinButton* b : bandButtons) SkinPageButton(b, 143);
    m_groupBox->SetStyle(0).SetSquareFrame(true);
    m_groupBox->SetBackgroundColor(0).SetCaptionTextColor(0).SetFontBold(false).SetBorderColor(0);
    m_groupBox->hide();

    Init();

    // The lock column, its label and its filter are always there.
    m_model->m_headers[7] = GetLangText("T_Lockstatus");
    m_list->setColumnWidth(7, 80);
    m_lockFilter->addItem(GetLangText("MenuLock"));
    m_lockFilter->addItem(GetLangText("MenuUnLock"));
    m_lockFilter->addItem(GetLangText("BtALL"));
    m_lockFilter->setCurrentIndex(2);
    m_lockLabel->show();
    m_lockFilter->show();

    m_sch->hide();
    m_mtd->hide();
    m_language->hide();
    FitFilterTexts();

    connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_playByFile, &QPushButton::clicked, this, [this] { OnPlayByFile(); });
    connect(m_playByTime, &QPushButton::clicked, this, [this] { OnPlayByTime(); });
    connect(m_setting, &QPushButton::clicked, this, [this] { OnSetting(); });
    connect(m_backUp, &QPushButton::clicked, this, [this] { OnBackUp(); });
    connect(m_backupByTime, &QPushButton::clicked, this, [this] { OnBackupByTime(); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnListDblClk(); });
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int c) { OnHeaderClicked(c); });
    connect(m_empty, &QPushButton::clicked, this, [this] { OnFormatDisk(); });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnListRClick(pos); });
}

void CRecordFileDlg::Init()
{
    m_session.singleFilePlay = 0;
    m_session.playedItem.reset();
    m_bStartDiskWatch = 1;
}

QCheckBox* CRecordFileDlg::TypeBox(int typeBit) const
{
    switch (typeBit) {
    case 8: return m_man;
    case 1: return m_sch;
    case 2: return m_mtd;
    case 4: return m_alarm;
    default: return nullptr;
    }
}

void CRecordFileDlg::LayoutChannelBoxes()
{
    const QRect label = m_chnLabel->geometry();
    const bool oneRow = g_nMaxChnNum > 0 && g_nMaxChnNum <= 8;
    auto tick = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            m_channelBoxes[i]->setChecked(true);
            if (oneRow) m_channelBoxes[i]->move(m_channelBoxes[i]->x(), label.top() - 2);
        }
    };
    tick(0, 4);
    if (g_nMaxChnNum == 4) return;
    tick(4, 8);
    if (g_nMaxChnNum > 0 && g_nMaxChnNum < 9) return;
    for (int i = 8; i < 16; ++i) m_channelBoxes[i]->setChecked(true);
}

void CRecordFileDlg::ReadChannelBoxes()
{
    record_search_query& query = m_session.query;
    query.channel_mask = 0;
    for (int i = 0; i < 8; ++i)  // only boxes 1 to 8 take part in a search
        if (m_channelBoxes[i]->isChecked()) {
            m_channels.push_back(i);
            query.channel_mask = uint16_t(query.channel_mask | (1u << i));
        }
}

void CRecordFileDlg::ShowLockControls()
{
    if (m_bLockControlsShown == 0) {
        m_lockLabel->show();
        m_lockFilter->show();
        m_lockLabel->setText(GetLangText("T_Lockstatus"));
    }
    m_bLockControlsShown = 1;
}

void CRecordFileDlg::ResetBusCombo()
{
    m_busCombo->clear();
    m_busCombo->addItem(GetLangText("BtALL"));
    m_busCombo->setCurrentIndex(0);
    m_busNumbers.clear();
}

void CRecordFileDlg::DeleteAllListRows() { m_model->SetRows({}); }

int CRecordFileDlg::ListRowCount() const { return m_model->rowCount(); }

const std::vector<RecordListRow>& CRecordFileDlg::Rows() const { return m_model->Rows(); }

void CRecordFileDlg::ClearSearchResults()
{
    // When the local-folder page's records were the result, their per-channel lists go with its rows.
    if (m_controller.DeleteOtherPagesRows())
        for (auto& [channel, items] : m_session.channelItems) items.clear();
}

uint32_t CRecordFileDlg::PickerSeconds(const QDateTimeEdit* picker)
{
    // Recorder times are wall-clock fields counted as if they were UTC: no time-zone shift.
    return RecorderSecondsOf(picker->dateTime());
}

void CRecordFileDlg::SetPickerTimes(uint32_t start, uint32_t end)
{
    QSignalBlocker blockStart(m_startPicker), blockEnd(m_endPicker);
    m_startPicker->setDateTime(CalendarOfRecorderSeconds(start));
    m_endPicker->setDateTime(CalendarOfRecorderSeconds(end));
}

void CRecordFileDlg::Refuse(const char* key)
{
    dialogs::MessageBox(this, GetLangText(key), GetLangText("MessagePrompt"), dialogs::Icon::Information);
    m_session.searchFailed = 1;
}

void CRecordFileDlg::OnSearch()
{
    ClearSearchResults();
    DeleteAllListRows();
    RescanDrives();  // the roots are rebuilt at every search
    m_session.results.clear();
    m_session.playedItem.reset();

    if (!m_man->isChecked() && !m_sch->isChecked() && !m_mtd->isChecked() && !m_alarm->isChecked()) {
        Refuse("MessageChoiceIncident");
        return;
    }
    m_controller.StopAllPlayback();

    const uint32_t start = PickerSeconds(m_startPicker), end = PickerSeconds(m_endPicker);
    if (int32_t(end) < int32_t(start)) {
        Refuse("MessageEndTime");
        return;
    }
    m_channels.clear();
    record_search_query& query = m_session.query;
    m_session.recordRowCount = 0;
    std::memset(&query, 0, sizeof query);
    query.start_time = start;
    query.end_time = end;
    query.type_mask = TypeMaskOf(m_man->isChecked(), m_sch->isChecked(), m_mtd->isChecked(),
                                           m_alarm->isChecked());
    emit SearchSelectsFirstWindow();
    ReadChannelBoxes();
    if (m_channels.empty()) {
        Refuse("MessageChoiceChn");
        return;
    }

    DeleteAllListRows();
    std::vector<record_search_row> found(kMaxListRows);
    query.lock_filter = uint8_t(std::max(0, m_lockFilter->currentIndex()));
    // A stranger's medium decides how long its search takes: it runs on a worker, with a dialog and Cancel
    // when it lasts. The worker has its own copies: the page's state may change meanwhile (the disk watch).
    const std::vector<std::string> roots = m_session.driveRoots;
    std::vector<int> unreadable;
    record_search_query searched = query;
    int r = 0;
    WorkProgress progress;
    const bool ran = CWorkProgressDlg::Run(this, GetLangText("T_Search"), progress, [&] {
        r = SearchDiskIndexes(roots, int(roots.size()), searched, found.data(), kMaxListRows, &unreadable, &progress);
    });
    query = searched;
    if (!ran) {
        m_session.searchFailed = 1;  // cancelled: the list stays empty, and nothing more is said
        return;
    }
    if (query.index_kind == 1) {
        if (r != 0) query.first_channel = uint32_t(found[0].channel) - 1;
        ShowLockControls();
    }
    m_bLockControlsShown = 1;

    for (auto& [channel, items] : m_session.channelItems) items.clear();
    const bool allBuses = m_busCombo->currentIndex() <= 0;
    const QString busFilter = allBuses ? QString() : m_busCombo->currentText();
    if (allBuses) ResetBusCombo();

    // -1 (more than the list holds) lists the 4000 rows the search returned.
    const int n = r < 0 ? kMaxListRows : std::min(r, kMaxListRows);
    SearchListing listing = MakeSearchListing(found.data(), n, query.index_kind, busFilter, m_busNumbers, roots,
                                              g_nMaxChnNum);
    for (const QString& bus : listing.newBusNumbers) {
        m_busCombo->addItem(bus);
        m_busNumbers.insert(bus);
    }
    m_session.results = std::move(listing.items);
    m_session.recordRowCount = int(m_session.results.size());
    for (auto& [channel, items] : listing.channelItems)
        if (auto it = m_session.channelItems.find(channel); it != m_session.channelItems.end())
            it->second = std::move(items);
    m_model->SetRows(std::move(listing.rows));
    ShowSortIndicator(3, false);  // the rows come newest first, whatever the header showed before

    // A medium that could not be read is named with its reason; "nothing found" is said only when some
    // medium was read, or when there was none at all.
    std::vector<std::string> damaged;
    for (int d : unreadable) damaged.push_back(roots[size_t(d)]);
    QString problems = DescribeUnreadableMedia(drives::FindUnusableRoots(), damaged);
    const bool someMediumRead = roots.size() > unreadable.size();
    if (m_session.results.empty()) {
        if (problems.isEmpty() || someMediumRead)
            problems += (problems.isEmpty() ? "" : "\n\n") + GetLangText("MessageSearchFile");
        dialogs::MessageBox(this, problems, GetLangText("MessagePrompt"), dialogs::Icon::Information);
        m_session.searchFailed = 1;
        return;
    }
    if (!problems.isEmpty())
        dialogs::MessageBox(this, problems, GetLangText("MessagePrompt"), dialogs::Icon::Warning);
    if (m_bStartDiskWatch) {
        StartDiskWatch();
        m_bStartDiskWatch = 0;
    }
}

QString CRecordFileDlg::CellText(int row, int column) const { return m_model->CellText(row, column); }

void CRecordFileDlg::OnHeaderClicked(int column)
{
    // A new column keeps the direction of the last sort, as the header reports it; the same column reverses.
    const bool ascending = column == m_nSortColumn ? !m_bSortAscending : m_bSortAscending != 0;
    SortListRows(column, ascending);
}

void CRecordFileDlg::ShowSortIndicator(int column, bool ascending)
{
    // (The header has moved its arrow already when the user clicked it.)
    const bool moved = m_nSortColumn != column;
    m_nSortColumn = column;
    m_bSortAscending = ascending ? 1 : 0;
    m_list->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (moved && !m_fitWidths.empty()) FitColumns(m_fitWidths);  // the arrow's room goes with it
}

void CRecordFileDlg::SortListRows(int column, bool ascending)
{
    ShowSortIndicator(column, ascending);
    m_model->Sort(column, ascending);
    m_list->viewport()->update();
}

bool CRecordFileDlg::HasSelectedRow() const { return m_list->selectionModel() && m_list->selectionModel()->hasSelection(); }

bool CRecordFileDlg::IsRowSelected(int row) const
{
    return m_list->selectionModel() && m_list->selectionModel()->isRowSelected(row, QModelIndex());
}

int CRecordFileDlg::LastSelectedRow() const
{
    int last = -1;
    if (!m_list->selectionModel()) return last;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) last = std::max(last, index.row());
    return last;
}

int CRecordFileDlg::FirstSelectedRow() const
{
    int first = -1;
    if (!m_list->selectionModel()) return first;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        if (first < 0 || index.row() < first) first = index.row();
    return first;
}

void CRecordFileDlg::OnListRClick(const QPoint& pos)
{
    const int i = FirstSelectedRow();
    if (m_session.query.index_kind != 1 || i < 0 || i >= ListRowCount()) return;
    QMenu menu(this);
    menu.setObjectName("LockMenu");
    QAction* lock = menu.addAction(GetLangText("MenuLock"));
    QAction* unlock = menu.addAction(GetLangText("MenuUnLock"));
    const bool locked = Rows()[size_t(i)].bLocked != 0;  // the row's state, whatever its cell shows
    lock->setCheckable(true);
    unlock->setCheckable(true);
    lock->setChecked(locked);
    unlock->setChecked(!locked);
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    if (chosen == lock) OnLock();
    else if (chosen == unlock) OnUnlock();
}

void CRecordFileDlg::OnLock() { SetRowLock(true); }

void CRecordFileDlg::OnUnlock() { SetRowLock(false); }

void CRecordFileDlg::SetRowLock(bool locked)
{
    // A row already in the wanted state is left alone: the toggle flips the bit on the medium.
    const int i = FirstSelectedRow();
    if (i < 0 || i >= ListRowCount() || m_session.query.index_kind != 1) return;
    if ((Rows()[size_t(i)].bLocked != 0) == locked) return;
    // The list may be older than the medium (another player changed it since): the bit on the medium
    // decides whether it must flip, or the command would undo the state the user asks for.
    const int onMedium = RecordLockOnMedium(i);
    if (onMedium < 0) return;  // the record is no longer on its medium
    if ((onMedium == 1) != locked && !ToggleRecordLock(i)) return;
    m_model->SetLocked(i, locked);  // a later sort keeps the row's new state
}

int CRecordFileDlg::RecordLockOnMedium(int i) const
{
    const RecordItem* item = ItemOfListRow(i);
    if (!item || item->row.channel < 1 || item->row.channel > 16) return -1;
    const size_t slash = item->filename.rfind('/');
    if (slash == std::string::npos) return -1;
    record_search_query request = m_session.query;
    request.channel_mask = uint16_t(1u << (item->row.channel - 1));
    request.type_mask = 0x10;  // every type
    request.lock_filter = 2;   // both states
    request.start_time = item->row.start_time;
    request.end_time = item->row.end_time;
    std::vector<record_search_row> found(kMaxListRows);
    const int n = SearchDiskIndexes(std::vector<std::string>{item->filename.substr(0, slash)}, 1, request,
                                    found.data(), kMaxListRows);
    for (int k = 0; k < (n < 0 ? kMaxListRows : n); ++k)
        if (found[size_t(k)].channel == item->row.channel && found[size_t(k)].start_time == item->row.start_time &&
            found[size_t(k)].end_time == item->row.end_time)
            return (found[size_t(k)].flags & 0x80) != 0 ? 1 : 0;
    return -1;
}

bool CRecordFileDlg::ToggleRecordLock(int i)
{
    const RecordItem* item = ItemOfListRow(i);
    if (!item) return false;
    record_search_query request = m_session.query;
    request.start_time = item->row.start_time;
    request.end_time = item->row.end_time;
    // Only the record's own medium: two recorders may well hold a record of the same channel and times.
    const size_t slash = item->filename.rfind('/');
    if (slash == std::string::npos) return false;
    const std::vector<std::string> root{item->filename.substr(0, slash)};
    return ToggleRecordLockOnDisks(root, 1, request, item->row, kSearchCapacity) == 1;
}

namespace {

// A window holds a record file open (playing or paused).
bool AnyWindowReadsARecord()
{
    for (int n = 0; n < kPlayWindowCount; ++n)
        if (LocalThread* lt = GetLocalThread(n)) {
            const PlayWindowStatus s = lt->Status();
            if (s.videoOpen || s.audioOpen) return true;
        }
    return false;
}

}  // namespace

void CRecordFileDlg::OnFormatDisk()
{
    // Nothing may read a medium while its index is rewritten: no window, no play by time, no export.
    if (m_session.timePlay.m_bTimePlay || AnyWindowReadsARecord()) return Tell("MessageNoClear");
    if (ExportWorkers::Instance().AnyRunning()) return Tell("MessageBackupFile");
    // The media attached now, not those of the last search, and the user sees which they are.
    RescanDrives();
    const std::vector<std::string> roots = m_session.driveRoots;
    if (roots.empty()) return Tell("MessageFormatFail");
    QString question = GetLangText("MessageFormatNotify") + u'\n';
    for (const std::string& root : roots) question += u'\n' + FromCodePage(root);
    if (dialogs::MessageBox(this, question, GetLangText("MessagePrompt"), dialogs::Icon::Question,
                            dialogs::Buttons::YesNoDefaultNo) != dialogs::AnswerYes)
        return;

    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing, 0);
    ExportWorkers::Work work;
    if (roots.size() == 1)
        work = [root = roots[0]](const std::shared_ptr<ProgressOperation>& o) { FormatOneDiskThread(o, root); };
    else
        work = [roots](const std::shared_ptr<ProgressOperation>& o) { FormatAllDisksThread(o, roots); };
    m_empty->setEnabled(false);
    const bool ran = CProgressDlg::RunOperation(this, op, std::move(work), WaiterKind::None);
    m_empty->setEnabled(true);
    if (!ran) return Tell("MessageBackupFile");
    // What the list showed is gone from the cleared media; the items stay until the next search.
    if (op->Outcome().done > 0) {
        DeleteAllListRows();
        ResetBusCombo();
    }
}

bool CRecordFileDlg::TakeSelectedRecord(const RecordItem** item)
{
    *item = nullptr;
    const int i = LastSelectedRow();
    if (i < 0 || i >= ListRowCount()) {
        if (m_session.playRequestFromPage) return false;
        dialogs::MessageBox(this, GetLangText("MessageSelectFile"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return false;
    }
    m_session.playRequestFromPage = 0;
    m_session.singleFilePlay = 1;  // also when the row's record is not found
    *item = ItemOfListRow(i);
    return true;
}

void CRecordFileDlg::OnPlayByFile()
{
    const RecordItem* item = nullptr;
    if (TakeSelectedRecord(&item)) emit PlayFileRequested(item);
}

void CRecordFileDlg::OnListDblClk()
{
    const int i = LastSelectedRow();
    if (i < 0 || i >= ListRowCount()) return;
    if (const RecordItem* item = ItemOfListRow(i))
        emit PlayRowByTimeRequested(item->row.start_time, PickerSeconds(m_endPicker));
}

void CRecordFileDlg::OnSetting()
{
    CSettingDlg dlg(this);
    dlg.exec();
}

void CRecordFileDlg::Tell(const char* key, const char* captionKey, int icon)
{
    dialogs::MessageBox(this, GetLangText(key), GetLangText(captionKey),
                        icon == 2 ? dialogs::Icon::Warning : dialogs::Icon::Information);
}

bool CRecordFileDlg::Confirm(const char* key)
{
    return dialogs::MessageBox(this, GetLangText(key), GetLangText("MessageClueOn"), dialogs::Icon::Information,
                               dialogs::Buttons::YesNo) == dialogs::AnswerYes;
}

bool CRecordFileDlg::EnsureBackupFolder()
{
    const std::string folder = ToCodePage(g_strBrowsePath);
    if (paths::FolderExists(folder) || paths::MakeFolder(folder)) return true;
    dialogs::MessageBox(this, g_strBrowsePath + GetLangText("MenuCreateError"), GetLangText("MessageClueOn"),
                        dialogs::Icon::Warning);
    return false;
}

const RecordItem* CRecordFileDlg::ItemOfListRow(int row) const
{
    if (row < 0 || row >= ListRowCount()) return nullptr;
    return m_session.ResultOfRow(Rows()[size_t(row)].nNumber);
}

void CRecordFileDlg::OnBackUp()
{
    if (ExportWorkers::Instance().AnyRunning()) return Tell("MessageBackupFile");
    if (ListRowCount() == 0) return Tell("MessageExistenceFile");
    // The worker gets its own copy of the selected items, in list order.
    std::vector<RecordItem> items;
    int lastRow = -1;
    for (int row = 0; row < ListRowCount(); ++row)
        if (IsRowSelected(row))
            if (const RecordItem* item = ItemOfListRow(row)) {
                items.push_back(*item);
                lastRow = row;
            }
    if (items.empty()) return Tell("MessageSelectFile");
    if (items.size() == 1) return SaveItemAs(lastRow);
    if (!Confirm("MessageBackUpsome") || !EnsureBackupFolder()) return;

    RunFolderBackup(std::move(items), false);
}

void CRecordFileDlg::SaveItemAs(int row)
{
    const RecordItem* found = ItemOfListRow(row);
    if (!found) return;
    const RecordItem item = *found;
    const bool avi = g_nFormat == 1;
    // MP4 beside the two types of the backups (a file that phones and browsers play), and the GPS track.
    const QString filter = (avi ? QStringLiteral("avi File (*.avi);;kvz File (*.kvz)")
                                : QStringLiteral("kvz File (*.kvz);;avi File (*.avi)")) +
                           QStringLiteral(";;MP4 (*.mp4);;GPS track (*.gpx)");
    const QString proposed = FromCodePage(paths::Join(ToCodePage(g_strBrowsePath), BackupName(item)));
    // The file dialog asks before it overwrites an existing file.
    const QString chosen = dialogs::SaveFileName(this, QString(), proposed, filter);
    if (chosen.isEmpty()) return;
    const std::string target = ToCodePage(chosen);
    if (TargetKindOf(target) == TargetKind::None) {
        // Only record files, AVI and MP4 files and GPS tracks can be written: the type is named, nothing is started.
        const QString suffix = QFileInfo(chosen).suffix();
        const QString type = suffix.isEmpty() ? QFileInfo(chosen).fileName() : "." + suffix;
        dialogs::MessageBox(this, GetLangText("MessageSaveAsType").arg(type), GetLangText("MessagePrompt"),
                            dialogs::Icon::Warning);
        return;
    }

    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, SaveAsTotal(item, target));
    RunExport(
        op, [item, target](const std::shared_ptr<ProgressOperation>& o) { SaveAsWorkerThread(o, item, target); },
        WaiterKind::SaveAs);
}

void CRecordFileDlg::OnBackupByTime()
{
    if (ExportWorkers::Instance().AnyRunning()) return Tell("MessageBackupFile");
    m_session.searchFailed = 0;
    OnSearch();
    if (m_session.searchFailed == 1) return;  // the search has said why
    if (ListRowCount() == 0) return Tell("MessageExistenceFile");
    // What would be saved is known before the question: it never asks about a backup that saves nothing.
    const uint32_t from = PickerSeconds(m_startPicker), to = PickerSeconds(m_endPicker);
    std::vector<RecordItem> items;
    for (const auto& [channel, list] : m_session.channelItems) CollectItemsInRange(list, from, to, items);
    if (items.empty()) return Tell("MessageTimeBackUp", "MessageClueOn", 2);
    if (!Confirm("MessageBackUp")) return;
    if (!EnsureBackupFolder()) return;

    RunFolderBackup(std::move(items), true);
}

void CRecordFileDlg::RunFolderBackup(std::vector<RecordItem> items, bool byTime)
{
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, int64_t(items.size()));
    const std::string folder = ToCodePage(g_strBrowsePath);
    const auto format = g_nFormat == 1 ? BackupFormat::Avi : BackupFormat::RecordFile;
    RunExport(op, [items = std::move(items), folder, format, byTime](const std::shared_ptr<ProgressOperation>& o) {
        (byTime ? BackupByTimeThread : BackupByFileThread)(o, items, folder, format);
    });
}

void CRecordFileDlg::RunExport(const std::shared_ptr<ProgressOperation>& op, ExportWorkers::Work work, WaiterKind waiter)
{
    // Refused when another export's worker still runs: a second one would share nothing safely.
    if (!CProgressDlg::RunOperation(this, op, std::move(work), waiter)) Tell("MessageBackupFile");
}

void CRecordFileDlg::OnStartTimeChange()
{
    if (m_bSettingPickers) return;
    // The picker shows local wall-clock time; the setting keeps the true UTC count.
    g_nStartTime = int(m_startPicker->dateTime().toSecsSinceEpoch());
}

LPARAM CRecordFileDlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    switch (msg) {
    case WM_DISK_WATCH_CHANGED: OnDiskWatchChanged(); return 0;
    default: return 0;
    }
}

void CRecordFileDlg::LayoutControls()
{
    QWidget* parent = parentWidget();
    if (!parent) return;
    const QRect R(0, 0, parent->width(), parent->height());
    setGeometry(0, 0, R.width(), R.height());
    const int pageLeft = R.left(), pageRight = R.right() + 1, pageBottom = R.bottom() + 1, pageWidth = R.width();

    QRect g = m_groupBox->geometry();
    g.setLeft(pageLeft + 9);
    g.setRight(pageRight - 9 - 1);
    m_groupBox->setGeometry(g);
    const int groupRight = g.right() + 1;

    m_endPicker->move(groupRight - 50 - m_endPicker->width(), m_endPicker->y());
    m_endLabel->move(m_endPicker->x() - 10 - m_endLabel->width(), m_endLabel->y());
    m_lockFilter->move(m_endPicker->x(), m_endPicker->y() - 40 < 0 ? 10 : m_endPicker->y() - 40);
    // The label stands level with its combo box, as the other labels with their controls.
    m_lockLabel->move(m_endLabel->x(), m_lockFilter->y() + (m_lockFilter->height() - m_lockLabel->height()) / 2);
    m_lockLabel->show();
    m_lockFilter->show();

    m_search->move(groupRight - 50 - m_search->width(), m_search->y());
    m_busCombo->move(m_search->x() - 10 - m_busCombo->width(), m_busCombo->y());
    m_busLabel->move(m_busCombo->x() - 4 - m_busLabel->width(), m_busLabel->y());

    const QRect band(QPoint(pageLeft + 9, pageBottom - 48), QPoint(pageRight - 9 - 1, pageBottom - 3 - 1));
    m_band->setGeometry(band);
    m_playByFile->setGeometry(band.left() + 9, band.top(), m_playByFile->width(), band.height());
    const int oldLanguageLeft = m_language->x();
    m_language->setGeometry(band.right() + 1 - 9 - m_language->width(), band.top(), m_language->width(), band.height());
    const int d = (m_language->x() - oldLanguageLeft) / 6;
    CSkinButton* shifted[] = {m_playByTime, m_backUp, m_backupByTime, m_setting, m_empty};
    for (int k = 0; k < 5; ++k)
        shifted[k]->setGeometry(shifted[k]->x() + (k + 1) * d, band.top(), shifted[k]->width(), band.height());
    const FontDescription bandFont = SpreadBandButtons(band);
    for (CSkinButton* b : {m_playByFile, m_playByTime, m_backUp, m_backupByTime, m_setting, m_empty, m_language}) {
        SkinPageButton(b, 143);  // the state images follow the button's new size
        if (bandFont.height != ShellPageFont().height) {
            b->SetFont(bandFont);
            b->SetTextColor(0xBEBEBE);
            b->SetSelectedTextColor(true, 0xBEBEBE);
        }
    }

    const int listTop = g.bottom() + 1 + 2;
    m_list->setGeometry(pageLeft + 9, listTop, pageRight - 9 - (pageLeft + 9), band.top() - 3 - listTop);
    const int x = (pageWidth - 753) / 7;
    FitColumns({70 + x, 90 + x, 70 + x, 140 + x, 140 + x, 100 + x, 120 + x, 80});
}

void CRecordFileDlg::FitFilterTexts()
{
    // The labels of the left column share one width, wide enough for the longest of them; the controls
    // to their right move along. The labels on the right keep their right edges and grow to the left.
    // A text keeps a few pixels clear of the box or picker beside it.
    constexpr int kClearOfControl = 6;
    QLabel* left[] = {m_chnLabel, m_startLabel, m_eventLabel};
    int labelWidth = m_chnLabel->width();
    for (QLabel* label : left) labelWidth = std::max(labelWidth, label->sizeHint().width() + kClearOfControl);
    const int dx = labelWidth - m_chnLabel->width();
    for (QLabel* label : left) label->resize(labelWidth, label->height());
    if (dx > 0) {
        for (QCheckBox* box : m_channelBoxes) box->move(box->x() + dx, box->y());
        m_startPicker->move(m_startPicker->x() + dx, m_startPicker->y());
        for (QCheckBox* box : {m_man, m_sch, m_mtd, m_alarm}) box->move(box->x() + dx, box->y());
    }
    for (QCheckBox* box : {m_man, m_sch, m_mtd, m_alarm})
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
    m_alarm->move(std::max(m_alarm->x(), m_man->geometry().right() + 1 + 6), m_alarm->y());
    for (QLabel* label : {m_endLabel, m_busLabel, m_lockLabel}) {
        const int width = std::max(label->width(), label->sizeHint().width() + kClearOfControl);
        label->setGeometry(label->geometry().right() + 1 - width, label->y(), width, label->height());
    }
}

FontDescription CRecordFileDlg::SpreadBandButtons(const QRect& band)
{
    // The shown buttons share the band (the place of the hidden Language button included): each gets
    // its text's width with a margin, and what is left is shared evenly. When the texts of a language
    // do not fit on one line each that way, the band's font steps down until they do.
    FontDescription font = ShellPageFont();
    std::vector<CSkinButton*> shown;
    for (CSkinButton* b : {m_playByFile, m_playByTime, m_backUp, m_backupByTime, m_setting, m_empty, m_language})
        if (!b->isHidden()) shown.push_back(b);
    if (shown.empty()) return font;
    constexpr int kGap = 4;
    constexpr int kTextRoom = 2 * (CSkinButton::kTextMargin + 4);  // clear of the button's edges
    constexpr int kSmallestFont = 11;
    const int left = band.left() + 9, span = band.width() - 18;
    const int n = int(shown.size());
    std::vector<int> widths(size_t(n), 0);
    for (;;) {
        const QFontMetrics metrics(font.ToQFont());
        int total = (n - 1) * kGap;
        for (int k = 0; k < n; ++k) {
            widths[size_t(k)] = metrics.horizontalAdvance(shown[size_t(k)]->text()) + kTextRoom;
            total += widths[size_t(k)];
        }
        if (total <= span) {
            for (int k = 0; k < n; ++k) widths[size_t(k)] += (span - total) / n + (k < (span - total) % n ? 1 : 0);
            break;
        }
        if (font.height <= kSmallestFont) {  // even the smallest font does not fit: equal shares
            for (int& w : widths) w = (span - (n - 1) * kGap) / n;
            break;
        }
        --font.height;
    }
    for (int k = 0, x = left; k < n; ++k) {
        shown[size_t(k)]->setGeometry(x, band.top(), widths[size_t(k)], band.height());
        x += widths[size_t(k)] + kGap;
    }
    return font;
}

void CRecordFileDlg::FitColumns(const std::vector<int>& widths)
{
    m_fitWidths = widths;
    // Every column, the lock state included, stays in view: when the given widths are too wide for the
    // list, columns give up their width above what their heading and cells need, in proportion; when that
    // is not enough, above what their cells need (the sorted column keeps its heading), and the headings
    // cut short keep their whole text as the tooltip.
    const QFontMetrics fm = m_list->fontMetrics();
    const QString sample[8] = {"0000", "BUS-0000000", "16", "0000-00-00 00:00:00", "0000-00-00 00:00:00",
                               "0000000", "00:00:00", QString()};
    const size_t n = widths.size();
    // The header's own measure of each heading: its text and padding, and the room of the sort arrow
    // only where the arrow stands (measured with and without it).
    QHeaderView* header = m_list->header();
    std::vector<int> withArrow(n), withoutArrow(n);
    for (size_t c = 0; c < n; ++c) withArrow[c] = header->sectionSizeHint(int(c));
    header->setSortIndicatorShown(false);
    for (size_t c = 0; c < n; ++c) withoutArrow[c] = header->sectionSizeHint(int(c));
    header->setSortIndicatorShown(true);
    std::vector<int> cellNeed(n), headingNeed(n), out(n);
    for (size_t c = 0; c < n; ++c) {
        QString text = c < 8 ? sample[c] : QString();
        if (c == 7)
            text = fm.horizontalAdvance(GetLangText("MenuLock")) > fm.horizontalAdvance(GetLangText("MenuUnLock"))
                       ? GetLangText("MenuLock")
                       : GetLangText("MenuUnLock");
        cellNeed[c] = fm.horizontalAdvance(text) + 10;  // the item margins and a little air
        headingNeed[c] = std::max(cellNeed[c], int(c) == header->sortIndicatorSection() ? withArrow[c] : withoutArrow[c]);
        out[c] = std::max(widths[c], headingNeed[c]);  // a column whose heading or cells need more grows
    }
    const int room = m_list->width() - 2 * m_list->frameWidth() -
                     m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    auto shrinkTo = [&](const std::vector<int>& need) {
        int total = 0, slack = 0;
        for (size_t c = 0; c < n; ++c) {
            total += out[c];
            slack += std::max(0, out[c] - need[c]);
        }
        if (total <= room || slack <= 0) return;
        const int cut = std::min(total - room, slack);
        int given = 0;
        for (size_t c = 0; c < n; ++c) {
            const int share = int(int64_t(cut) * std::max(0, out[c] - need[c]) / slack);
            out[c] -= share;
            given += share;
        }
        for (size_t c = 0; given < cut; c = (c + 1) % n)  // the pixels the rounding left over
            if (out[c] > need[c]) --out[c], ++given;
    };
    shrinkTo(headingNeed);
    // The heading under the arrow is never the one cut: the arrow would hide what is left of it.
    const int sorted = header->sortIndicatorSection();
    if (sorted >= 0 && size_t(sorted) < n) cellNeed[size_t(sorted)] = headingNeed[size_t(sorted)];
    shrinkTo(cellNeed);
    for (size_t c = 0; c < n; ++c) m_list->setColumnWidth(int(c), out[c]);
}

// Disk watch: every period, when a medium of the last search is gone from the drive roots, the page is
// told (posted to its own thread), which rescans and empties its lists there.
void CRecordFileDlg::WatchScannedRoots()
{
    std::lock_guard<std::mutex> lock(m_watchRootsMutex);
    m_watchRoots = m_session.driveRoots;
}

// The drive roots are scanned again, and the disk watch follows them from now on.
void CRecordFileDlg::RescanDrives()
{
    m_controller.ScanRecorderDrives();
    WatchScannedRoots();
}

void CRecordFileDlg::StartDiskWatch()
{
    WatchScannedRoots();
    if (m_diskWatch.joinable()) return;
    m_bDiskWatchRun = 1;
    m_diskWatch = std::thread([this] { DiskWatchThread(); });
}

void CRecordFileDlg::StopDiskWatch()
{
    if (!m_diskWatch.joinable()) return;
    m_bDiskWatchRun = 0;
    m_diskWatch.join();
}

void CRecordFileDlg::DiskWatchThread()
{
    while (m_bDiskWatchRun) {
        std::vector<std::string> roots;
        {
            std::lock_guard<std::mutex> lock(m_watchRootsMutex);
            roots = m_watchRoots;
        }
        if (!drives::AllRootsPresent(roots, drives::LogicalDriveRoots())) PostMessage(m_hWnd, WM_DISK_WATCH_CHANGED, 0, 0);
        // Sleep in short slices so that the page's end is not held up by the period.
        for (int waited = 0; waited < m_nDiskWatchPeriodMs && m_bDiskWatchRun; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CRecordFileDlg::OnDiskWatchChanged()
{
    std::vector<std::string> watched;
    {
        std::lock_guard<std::mutex> lock(m_watchRootsMutex);
        watched = m_watchRoots;
    }
    RescanDrives();
    if (m_session.driveRoots.empty()) {
        for (auto& [channel, items] : m_session.channelItems) items.clear();
        DeleteAllListRows();
        ResetBusCombo();
        return;
    }
    // Another medium stays: only the rows of the media that went go, for their record files went with
    // them (and a medium put in their place later is another one).
    std::set<std::string> gone(watched.begin(), watched.end());
    for (const std::string& root : m_session.driveRoots) gone.erase(root);
    if (gone.empty()) return;
    auto onGoneMedium = [&gone](const RecordItem& item) {
        const size_t slash = item.filename.rfind('/');
        return slash != std::string::npos && gone.count(item.filename.substr(0, slash)) > 0;
    };
    for (auto& [channel, items] : m_session.channelItems) std::erase_if(items, onGoneMedium);
    std::vector<RecordListRow> kept;
    for (int row = 0; row < ListRowCount(); ++row) {
        const RecordItem* item = ItemOfListRow(row);
        if (!item || !onGoneMedium(*item)) kept.push_back(Rows()[size_t(row)]);
    }
    if (int(kept.size()) != ListRowCount()) m_model->SetRows(std::move(kept));
}
