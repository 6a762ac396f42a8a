/*
 * Searches an event file for a time range, lists the paired events and turns them into play
 * requests. OnSearch reads the records, pairs them into m_events and adds one row for each event,
 * with the event's number as item data. Both ways of playing go through TakeSeconds, which checks
 * and remembers the two margins, and then RequestPlay, which sends the times of the whole list.
 * The row numbers point into m_events, so rows and events have to be emptied together.
 */
#include "pages/EventDlg.h"

#include "pages/RecordFileRows.h"
#include "pages/RecorderPageControls.h"
#include "platform/codepage.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/drives.h"
#include "settings/player_settings.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>

namespace {

// Both the text shown when no names are known and the mark by which OnSearch sees that the combo
// still has to be filled.
const QString kNoFile = QStringLiteral("null");
constexpr int kMaxSeconds = 65535;

QString NameText(const std::string& ansi) { return QString::fromStdU16String(codepage::ToWide(ansi)); }

}  // namespace

CEventDlg::CEventDlg(QWidget* parent) : CRecorderFilePage(parent, "EventPage")
{
    OnInitDialog();
}

void CEventDlg::OnInitDialog()
{
    m_startLabel = MakePageLabel(this, GetLangText("BtStartTime"), QRect(20, 20, 85, 25));
    m_startPicker = MakeRangePicker(this, QRect(110, 20, 210, 25), true, "EventStart");
    m_endLabel = MakePageLabel(this, GetLangText("BtEndTime"), QRect(434, 20, 85, 25));
    m_endPicker = MakeRangePicker(this, QRect(524, 20, 210, 25), false, "EventEnd");
    m_typeLabel = MakePageLabel(this, GetLangText("T_Incident"), QRect(20, 65, 85, 25));
    m_typeCombo = new QComboBox(this);
    m_typeCombo->setObjectName("EventType");
    m_typeCombo->setGeometry(110, 65, 120, 25);
    m_beforeLabel = MakePageLabel(this, GetLangText("T_TimeBefore"), QRect(250, 65, 115, 25));
    m_beforeEdit = new QLineEdit(this);
    m_beforeEdit->setObjectName("SecondsBefore");
    m_beforeEdit->setGeometry(370, 61, 70, 25);
    m_beforeUnit = MakePageLabel(this, QStringLiteral("s"), QRect(445, 66, 30, 25));
    m_afterLabel = MakePageLabel(this, GetLangText("T_TimeBehind"), QRect(250, 95, 115, 25));
    m_afterEdit = new QLineEdit(this);
    m_afterEdit->setObjectName("SecondsAfter");
    m_afterEdit->setGeometry(370, 91, 70, 25);
    m_afterUnit = MakePageLabel(this, QStringLiteral("s"), QRect(445, 96, 30, 20));
    m_search = MakePageButton(this, GetLangText("T_Search"), QRect(480, 95, 120, 26), "EventSearch");
    m_play = MakePageButton(this, GetLangText("T_Play"), QRect(600, 95, 120, 26), "EventPlay");

    m_beforeEdit->setText(QString::number(g_nPreTime));
    m_afterEdit->setText(QString::number(g_nPostTime));

    // Before the first search the combo offers the names of the file found now.
    const std::string path = FindEventFile(drives::LogicalDriveRoots());
    // A missing file and one whose names cannot be read end the same way, with the placeholder
    // entry. OnSearch tries again later.
    EventNameTable names{};
    if (!path.empty() && read_event_names(path.c_str(), names)) FillTypeCombo(&names);
    else FillTypeCombo(nullptr);

    m_list = new CRecorderList(this, "EventList", {0});
    m_list->SetColumns({GetLangText("T_Index"), GetLangText("BtStartTime"), GetLangText("BtEndTime"), GetLangText("T_Incident")},
                       {90, 200, 200, 220}, {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft});
    m_list->SortListRows(1, false);

    connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_play, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkList(); });
}

// Entry 0 is either the placeholder or "All", so a selection above 0 is what stands for a single
// event name. OnSearch relies on this.
void CEventDlg::FillTypeCombo(const EventNameTable* names)
{
    m_typeCombo->clear();
    m_names.clear();
    if (!names) {
        m_typeCombo->addItem(kNoFile);
    } else {
        m_typeCombo->addItem(QStringLiteral("All"));
        for (int k = 1; k <= kEventNameCount; ++k) {
            const std::string name = EventName(*names, k);
            if (name.empty()) continue;
            // The key is the combo index, not k, because empty names are skipped: with name 1
            // empty and name 2 set, name 2 gets index 1. count() must be read before addItem,
            // while it still equals the index of the coming entry.
            m_names[m_typeCombo->count()] = NameText(name);
            m_typeCombo->addItem(NameText(name));
        }
    }
    m_typeCombo->setCurrentIndex(0);
}

void CEventDlg::LayoutControls()
{
    const int L = 0, T = 0, R = width();
    // The smaller of the two heights counts, so that the list ends inside the parent even when the
    // page is taller.
    const int B = parentWidget() ? std::min(height(), parentWidget()->height()) : height();
    m_endLabel->move(R - 320 - 15, T + 20);
    m_endPicker->move(R - 230, T + 20);
    m_play->move(R - 20 - m_play->width(), T + 95);
    // Placed from the play button's new position, so that one has to move first.
    m_search->move(m_play->x() - 20 - m_search->width(), T + 95);
    // bottom() is the last pixel row inside the button, hence the + 1: a button 26 high at y 95
    // has bottom 120, and the list starts at 141.
    const int top = m_search->geometry().bottom() + 1 + 20;
    m_list->setGeometry(L + 20, top, R - L - 40, std::max(0, B - 40 - top));
}

void CEventDlg::OnSearch()
{
    // Sent before any check, so the listeners are told even when the search then ends with a
    // message. The old events go as well, and a failed search leaves an empty list.
    emit SearchStarting();
    m_events.clear();
    m_list->clear();

    const std::string path = FindEventFile(drives::LogicalDriveRoots());
    if (path.empty()) {
        FillTypeCombo(nullptr);
        Prompt("MessageSearchFile");
        return;
    }
    // Refilled only from the placeholder state: a combo that already has names keeps the user's
    // choice from one search to the next.
    if (m_typeCombo->currentText() == kNoFile) {
        EventNameTable names{};
        read_event_names(path.c_str(), names);
        FillTypeCombo(&names);
    }
    const uint32_t start = RangePickerSeconds(m_startPicker), end = RangePickerSeconds(m_endPicker);
    // Compared as signed numbers. Equal times pass, giving a range of a single second.
    if (int32_t(start) > int32_t(end)) {
        Prompt("MessageBoxFileLogSetTime");
        return;
    }
    // One read of the records from the start on; the range is the front of it.
    EventNameTable names{};
    // Records and names come from the same read, so the names used for pairing belong to these
    // records. An empty result means the read failed, which is reported like a missing file.
    std::optional<EventReadResult> since = read_events_since(path.c_str(), start, &names);
    if (!since) {
        Prompt("MessageSearchFile");
        return;
    }
    const int selected = m_typeCombo->currentIndex();
    // Index 0 is "All"; -1, no selection, is treated the same way.
    const bool allTypes = selected <= 0;
    const auto it = m_names.find(selected);
    // The stored name was converted for display, so it is turned back into a narrow string for
    // PairEvents. For "All" it stays empty and the flag decides.
    const std::string selectedName = allTypes || it == m_names.end() ? std::string() : ToCodePage(it->second);
    m_events = PairEvents(std::move(since->records), end, names, selectedName, allTypes);
    // Numbered from 1 in the order of m_events: m_events[0] gets 1, both as text and as item data,
    // and OnDblclkList subtracts the 1 again.
    for (size_t r = 0; r < m_events.size(); ++r) {
        m_list->AddRow({QString::number(r + 1), FormatRecordTime(m_events[r].begin) + u' ',
                        FormatRecordTime(m_events[r].end) + u' ', NameText(m_events[r].name)},
                       r + 1);
    }
}

void CEventDlg::DeleteAllListRows()
{
    // Play plays the listed events: with the rows go the events.
    m_list->clear();
    m_events.clear();
}

bool CEventDlg::TakeSeconds(int* before, int* after)
{
    bool okBefore = false, okAfter = false;
    // Parsed in 64 bits, so that a number such as 99999999999 is read whole and then refused by
    // the range check. Empty text or "12abc" fails in the parsing itself.
    const qlonglong b = m_beforeEdit->text().trimmed().toLongLong(&okBefore);
    const qlonglong a = m_afterEdit->text().trimmed().toLongLong(&okAfter);
    // Both values must pass before anything is written: after a refusal the outputs and the
    // remembered seconds are unchanged.
    if (!okBefore || !okAfter || b < 0 || b > kMaxSeconds || a < 0 || a > kMaxSeconds) {
        dialogs::MessageBox(this, GetLangText("Msg_TimeRange"), QString(), dialogs::Icon::None);
        return false;
    }
    *before = int(b);
    *after = int(a);
    // Remembered from here on; OnInitDialog fills the edits from these two.
    g_nPreTime = *before;
    g_nPostTime = *after;
    return true;
}

void CEventDlg::OnPlay()
{
    int before = 0, after = 0;
    if (!TakeSeconds(&before, &after)) return;
    // Also with no listed event: what plays stops (and nothing new starts).
    RequestPlay(-1, before, after);
}

void CEventDlg::OnDblclkList()
{
    // The same range check as the play button: a value the play button refuses is refused here too.
    int before = 0, after = 0;
    if (!TakeSeconds(&before, &after)) return;
    const int row = m_list->SelectedRow();
    if (row < 0) return;
    // The row's number from when it was added names the event, also after a sort.
    RequestPlay(int(m_list->RowItemData(row)) - 1, before, after);
}

void CEventDlg::RequestPlay(int row, int before, int after)
{
    // Two parallel vectors in the order of m_events, where index r in both is event r. All the
    // events are sent even when row names one, since row only says where to begin. An empty list
    // still sends the signal, with empty vectors.
    std::vector<uint32_t> begins, ends;
    for (const ListedEvent& e : m_events) {
        begins.push_back(e.begin);
        ends.push_back(e.end);
    }
    emit PlayEventsByTime(begins, ends, row, before, after);
}
