// Controls shared by the log, event and picture pages: their labels, skinned buttons and range pickers,
// the recorder-time text of a list cell, and the report list that sorts by a header click (numbers
// in the index and size columns, text in the others).
#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <set>

class CSkinButton;
class QDateTimeEdit;
class QLabel;

QLabel* MakePageLabel(QWidget* parent, const QString& text, const QRect& geometry);
// A button of the pages' bottom and top rows: skin strip `bitmap`, 5 images, margins 1, the page font.
CSkinButton* MakePageButton(QWidget* parent, const QString& text, const QRect& geometry, const char* name,
                            int bitmap = 142);
// A date-time picker for 1971-01-01 00:00:00 .. 2037-12-31 23:59:59 showing "yyyy-MM-dd HH:mm:ss",
// set to 1 January of this year 00:00:00 (start) or to now (end).
QDateTimeEdit* MakeRangePicker(QWidget* parent, const QRect& geometry, bool startOfYear, const char* name);
// The picker's fields as a recorder time (no time-zone shift).
uint32_t RangePickerSeconds(const QDateTimeEdit* picker);

// One page's result list: report style, single selection, full rows; each row keeps an item number.
class CRecorderList : public QTreeWidget {
    Q_OBJECT
public:
    CRecorderList(QWidget* parent, const char* name, std::set<int> numericColumns);

    void SetColumns(const QStringList& headers, const QList<int>& widths, const QList<Qt::Alignment>& alignments);
    int AddRow(const QStringList& cells, qulonglong itemData);
    QString CellText(int row, int column) const;
    qulonglong RowItemData(int row) const;
    // The row shown selected, -1 when none.
    int SelectedRow() const;
    int RowCount() const { return topLevelItemCount(); }

    // Stores column and direction, shows them on the header and sorts the rows.
    void SortListRows(int column, bool ascending);
    // A click on the sort column flips its direction; another column takes the direction shown.
    void OnHeaderClicked(int column);
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bSortAscending; }
    bool IsNumericColumn(int column) const { return m_numeric.count(column) != 0; }

private:
    std::set<int> m_numeric;
    QList<Qt::Alignment> m_alignments;
    int m_nSortColumn = 0;
    bool m_bSortAscending = true;
};
