/*
 * Builds the labels, buttons and range pickers at given places, and a flat list of text cells with
 * one hidden number per row. SetColumns has to run before AddRow, because the stored alignments
 * are applied to each row as it is added. A header click picks the direction, SortListRows shows
 * it on the header and sorts, and the item's operator< then compares numbers or text depending on
 * the column.
 */
#include "pages/RecorderPageControls.h"

#include "pages/PickerTime.h"

#include "recorder/calendar_time.h"
#include "controls/SkinButton.h"
#include "controls/SkinFont.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>

namespace {

// Index and size columns compare as numbers, the others as text.
class RecorderListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget()->sortColumn();
        // The cast holds because AddRow creates these items and puts them only into a
        // CRecorderList.
        const auto* list = static_cast<const CRecorderList*>(treeWidget());
        // As numbers 9 comes before 10, where text would put "10" first. A cell that is no number
        // converts to 0 and sorts with the zeros.
        if (list->IsNumericColumn(column)) return text(column).toLongLong() < other.text(column).toLongLong();
        return text(column) < other.text(column);
    }
};

}  // namespace

QLabel* MakePageLabel(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from reading markup in the text as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

CSkinButton* MakePageButton(QWidget* parent, const QString& text, const QRect& geometry, const char* name, int bitmap)
{
    auto* b = new CSkinButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->SetSkin(bitmap, 5, 1, 1, 1, 1);
    b->SetFont(ShellPageFont());
    b->SetTextColor(0xBEBEBE);
    b->SetSelectedTextColor(true, 0xBEBEBE);
    return b;
}

QDateTimeEdit* MakeRangePicker(QWidget* parent, const QRect& geometry, bool startOfYear, const char* name)
{
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    picker->setGeometry(geometry);
    picker->setTimeSpec(Qt::LocalTime);
    // Set before the value, so the start value is held to this range too.
    picker->setDateTimeRange(QDateTime(QDate(1971, 1, 1), QTime(0, 0, 0)),
                             QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59)));
    picker->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    picker->setDateTime(startOfYear ? QDateTime(QDate(now.date().year(), 1, 1), QTime(0, 0, 0)) : now);
    return picker;
}

uint32_t RangePickerSeconds(const QDateTimeEdit* picker)
{
    return RecorderSecondsOf(picker->dateTime());
}


CRecorderList::CRecorderList(QWidget* parent, const char* name, std::set<int> numericColumns)
    : QTreeWidget(parent), m_numeric(std::move(numericColumns))
{
    setObjectName(name);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);  // sorting follows the page's own header rule
    // The header emits sectionClicked only for clickable sections, and with Qt's own sorting off
    // that signal is what starts a sort.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { OnHeaderClicked(column); });
}

// The width and alignment lists may be shorter than the headers; the remaining columns keep their
// defaults. Rows already in the list are not realigned.
void CRecorderList::SetColumns(const QStringList& headers, const QList<int>& widths,
                               const QList<Qt::Alignment>& alignments)
{
    setColumnCount(int(headers.size()));
    setHeaderLabels(headers);
    m_alignments = alignments;
    for (int c = 0; c < headers.size(); ++c) {
        if (c < widths.size()) setColumnWidth(c, widths[c]);
        if (c < alignments.size()) headerItem()->setTextAlignment(c, alignments[c] | Qt::AlignVCenter);
    }
}

// Returns the index of the new last row. It holds only until the next sort, since a sort moves the
// rows.
int CRecorderList::AddRow(const QStringList& cells, qulonglong itemData)
{
    auto* item = new RecorderListItem;
    for (int c = 0; c < cells.size(); ++c) {
        item->setText(c, cells[c]);
        if (c < m_alignments.size()) item->setTextAlignment(c, m_alignments[c] | Qt::AlignVCenter);
    }
    // The number is kept in the item itself, so it moves with its row when the list is sorted.
    item->setData(0, Qt::UserRole, itemData);
    addTopLevelItem(item);
    return topLevelItemCount() - 1;
}

// A row outside the list gives an empty string.
QString CRecorderList::CellText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

// A row outside the list gives 0, which a caller can't tell from a stored 0.
qulonglong CRecorderList::RowItemData(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, Qt::UserRole).toULongLong() : 0;
}

int CRecorderList::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void CRecorderList::SortListRows(int column, bool ascending)
{
    m_nSortColumn = column;
    m_bSortAscending = ascending;
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // operator< asks the tree for its sort column, which follows this indicator, so it is set
    // before the sort. With automatic sorting off, setting it does not sort by itself.
    header()->setSortIndicator(column, order);
    sortItems(column, order);
}

void CRecorderList::OnHeaderClicked(int column)
{
    // From the initial state, column 0 ascending, a click on column 0 turns to descending, a click
    // on column 2 sorts that descending as well, and a second click on column 2 turns it to
    // ascending.
    const bool ascending = column == m_nSortColumn ? !m_bSortAscending : m_bSortAscending;
    SortListRows(column, ascending);
}
