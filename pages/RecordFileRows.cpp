/*
 * Turns the index rows found by a search into the list the page shows and the items it plays.
 * MakeSearchListing goes over the rows once and builds a display row and a record item side by
 * side, tied by one running number. Each display row carries finished text and raw numbers:
 * CellText hands out the text, while SortListRows compares the numbers, except for the bus column.
 * No state is kept between calls.
 */
#include "pages/RecordFileRows.h"

#include "platform/paths.h"
#include "recorder/calendar_time.h"
#include "settings/CodePageString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

QString FormatRecordTime(uint32_t seconds) { return QString::fromStdString(FormatDisplayTime(seconds)); }

// Each field subtracts what the next larger unit already covers: 90061 s gives 25 - 24 = 1 h, 1501
// - 1500 = 1 min and 1 s, so "01:01:01". Division truncates toward zero, so -5 gives "00:00:-5".
QString FormatDuration(int s)
{
    return QString::asprintf("%02d:%02d:%02d", s / 3600 - (s / 86400) * 24, s / 60 - (s / 3600) * 60, s % 60);
}

QString BusText(const record_search_row& row)
{
    // Zero-filled, so the bytes after the copied ones end the text even when the field is full.
    char car[12] = {};
    std::memcpy(car, row.car, sizeof row.car);  // not necessarily zero-terminated on the medium
    CCodePageString text;
    text.SetMultiByte(car);
    return text.GetQString();
}

uint8_t TypeMaskOf(bool man, bool sch, bool mtd, bool alarm)
{
    // The values are separate bits, so the sum is the same as OR-ing them: MAN with ALARM gives
    // 12.
    return uint8_t((man ? 8 : 0) + (sch ? 1 : 0) + (mtd ? 2 : 0) + (alarm ? 4 : 0));
}

SearchListing MakeSearchListing(const record_search_row* rows, int count, uint32_t indexKind,
                                const QString& busFilter, const std::set<QString>& knownBuses,
                                const std::vector<std::string>& roots, int maxChannels)
{
    SearchListing out;
    // Indexing creates an empty list for each channel, so a channel without records still has its
    // key. The lookup further down adds no keys, so a row with a channel outside 1..maxChannels is
    // listed but goes into no channel list.
    for (int c = 1; c <= maxChannels; ++c) out.channelItems[c];
    // A copy, so the caller's set stays as it was; the new numbers go back through newBusNumbers.
    std::set<QString> buses = knownBuses;
    int accepted = 0;
    // The limit counts accepted rows, not rows looked at, so rows dropped by the filter use up
    // none of it.
    for (int k = 0; k < count && int(out.rows.size()) < kMaxListRows; ++k) {
        const record_search_row& r = rows[k];
        QString bus = BusText(r);
        // This comes before the insert below, so a bus that the filter drops is not reported as
        // new.
        if (!busFilter.isEmpty() && bus != busFilter) continue;
        if (buses.insert(bus).second) out.newBusNumbers.push_back(bus);
        ++accepted;
        const int n = int(out.rows.size());

        RecordListRow row;
        row.nIndex = n;
        row.szIndex = QString::number(n + 1);
        row.szCar = bus;
        row.nNumber = accepted;
        row.szChannel = QString::number(r.channel);
        row.szStart = FormatRecordTime(r.start_time);
        row.szEnd = FormatRecordTime(r.end_time);
        row.szSize = QString::number(r.size >> 10);
        // Both times become signed before the subtraction; an end before its start then gives a
        // negative span instead of a huge unsigned one.
        const int seconds = int(r.end_time) - int(r.start_time);
        row.szDuration = FormatDuration(seconds);
        // Bit 7 of the flags counts as the lock only for index kind 1; rows of other kinds are
        // listed as 0.
        row.bLocked = indexKind == 1 ? (r.flags >> 7) & 1 : 0;
        row.byChannel = r.channel;
        row.nStart = int(r.start_time);
        row.nEnd = int(r.end_time);
        row.nSizeKB = int(r.size >> 10);
        row.nSeconds = seconds;
        out.rows.push_back(std::move(row));

        RecordItem item;
        item.nRow = n + 1;
        item.begintime = FormatBeginTime(r.start_time);
        item.row = r;
        // Windows count from 0 and channels from 1, so channel 1 goes to window 0.
        item.nWindow = r.channel - 1;
        char name[16];
        // The number is padded to five digits: 7 gives "yov00007.kvz".
        std::snprintf(name, sizeof name, "yov%05d.kvz", r.file_no);
        // A row of a medium that is no longer listed names no file at all: its bare name would be a path
        // into the working folder, and playing or saving it would read whatever lies there.
        item.filename = r.disk_index < roots.size() && !roots[r.disk_index].empty()
                            ? paths::Join(roots[r.disk_index], name)
                            : std::string();
        item.nNumber = accepted;
        item.car = bus.toStdString();
        out.items.push_back(item);
        if (auto it = out.channelItems.find(r.channel); it != out.channelItems.end()) it->second.push_back(item);
    }
    return out;
}

namespace {
// Returns 64 bits so that the caller can subtract two keys without overflow. Column 1 is text and
// is compared before this is reached; column 7 takes the default branch.
int64_t NumericKey(const RecordListRow& r, int column)
{
    switch (column) {
    case 0: return r.nIndex;
    case 2: return r.byChannel;
    case 3: return r.nStart;
    case 4: return r.nEnd;
    case 5: return r.nSizeKB;
    case 6: return r.nSeconds;
    default: return r.bLocked;
    }
}
}  // namespace

void SortListRows(std::vector<RecordListRow>& rows, int column, bool ascending)
{
    if (column < 0 || column > 7) return;
    auto sign = [column](const RecordListRow& a, const RecordListRow& b) {
        if (column == 1) {
            // Text order, not number order: "10" comes before "9".
            const int c = a.szCar.compare(b.szCar);
            return c > 0 ? 1 : c < 0 ? -1 : 0;
        }
        const int64_t d = NumericKey(a, column) - NumericKey(b, column);
        return d > 0 ? 1 : d < 0 ? -1 : 0;
    };
    // Rows with equal keys keep the order the search gave them (newest first), whatever came before, so
    // the records of one channel stay in time order.
    std::stable_sort(rows.begin(), rows.end(), [&](const RecordListRow& a, const RecordListRow& b) {
        const int c = sign(a, b);
        // Only differing keys are turned round for a descending sort; the tie rule below stays
        // ascending in both directions.
        if (c != 0) return ascending ? c < 0 : c > 0;
        return a.nIndex < b.nIndex;
    });
}

QString CellText(const RecordListRow& row, int column, uint32_t indexKind, const QString& lockedText,
                 const QString& unlockedText)
{
    switch (column) {
    case 0: return row.szIndex;
    case 1: return row.szCar;
    case 2: return row.szChannel;
    case 3: return row.szStart;
    case 4: return row.szEnd;
    case 5: return row.szSize;
    case 6: return row.szDuration;
    case 7: return indexKind == 1 ? (row.bLocked ? lockedText : unlockedText) : QString();
    default: return QString();
    }
}
