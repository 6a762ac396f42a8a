// The rules of the record-search page that need no window: the query from the page's choices, the
// display rows and items made from the index rows (bus filter, running numbers, per-channel lists), the
// cell texts and the sort by column.
#pragma once

#include "recorder/calendar_time.h"
#include "recorder/disk_index.h"
#include "recorder/record_item.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

constexpr int kMaxListRows = 4000;

// One display row of the result list.
struct RecordListRow {
    int nIndex = 0;          // position in the rows when it was made
    QString szIndex;         // column 0
    QString szCar;           // column 1
    int nNumber = 0;         // equals the nRow of its RecordItem
    QString szChannel;       // column 2
    QString szStart;         // column 3
    QString szEnd;           // column 4
    QString szSize;          // column 5, KiB
    QString szDuration;      // column 6
    int bLocked = 0;         // column 7
    uint8_t byChannel = 0;
    int nStart = 0, nEnd = 0, nSizeKB = 0, nSeconds = 0;
};

// "%04d-%02d-%02d %02d:%02d:%02d" of a recorder time value.
QString FormatRecordTime(uint32_t seconds);
// "%02d:%02d:%02d" with hours wrapping at 24; negative spans give negative fields, never a cut text.
QString FormatDuration(int seconds);
// The bus number of a row: its bytes up to the first zero, at most 11, in the system code page.
QString BusText(const record_search_row& row);

// The record types of the ticked boxes (MAN 8, SCH 1, MTD 2, ALARM 4).
uint8_t TypeMaskOf(bool man, bool sch, bool mtd, bool alarm);

// What a search turns its index rows into.
struct SearchListing {
    std::vector<RecordListRow> rows;
    std::vector<RecordItem> items;
    QStringList newBusNumbers;  // bus numbers met for the first time, in order
    std::map<int, std::vector<RecordItem>> channelItems;  // keys 1..maxChannels
};

// Runs the row steps over `count` index rows (already newest first). `busFilter` empty accepts every
// bus, else only rows whose bus text equals it exactly. `knownBuses` are already in the combo.
// `roots` are the medium roots by disk index.
SearchListing MakeSearchListing(const record_search_row* rows, int count, uint32_t indexKind,
                                const QString& busFilter, const std::set<QString>& knownBuses,
                                const std::vector<std::string>& roots, int maxChannels);

// Sorts the rows by `column` (0..7), as the list header asks; rows with equal keys keep the search's order
// (their nIndex). Other columns sort nothing.
void SortListRows(std::vector<RecordListRow>& rows, int column, bool ascending);

// The text of cell (row, column); column 7 only for index kind 1 (`lockedText`/`unlockedText`).
QString CellText(const RecordListRow& row, int column, uint32_t indexKind, const QString& lockedText,
                 const QString& unlockedText);
