// The record-search page's side of a play by time: Play by time asks for it over the pickers' range,
// and the records of an event play or of a scanned folder become the page's search result. The playback
// page starts and drives the play.
#include "pages/LocalDirScan.h"
#include "pages/PageController.h"
#include "pages/RecordFileDlg.h"
#include "settings/player_settings.h"

#include <algorithm>
#include <cstring>

void CRecordFileDlg::OnPlayByTime()
{
    emit PlayByTimeRequested(PickerSeconds(m_startPicker), PickerSeconds(m_endPicker));
}

void CRecordFileDlg::SearchEventRange(uint32_t start, uint32_t end)
{
    SearchTimeRange(start, end);
    if (m_session.query.index_kind == 1) ShowLockControls();
}

void CRecordFileDlg::SearchTimeRange(uint32_t start, uint32_t end)
{
    DeleteAllListRows();
    RescanDrives();
    m_session.results.clear();
    m_session.playedItem.reset();
    m_controller.StopAllPlayback();
    m_channels.clear();
    record_search_query& query = m_session.query;
    std::memset(&query, 0, sizeof query);
    query.channel_mask = 0x000F;  // events are played on channels 1 to 4
    query.type_mask = 0x0F;
    query.lock_filter = 2;    // locked and unlocked records alike (0 would keep only the locked ones)
    query.start_time = start;
    query.end_time = end;
    m_session.recordRowCount = 0;
    emit SearchSelectsFirstWindow();

    std::vector<record_search_row> found(kMaxListRows);
    const std::vector<std::string>& roots = m_session.driveRoots;
    const int r = SearchDiskIndexes(roots, int(roots.size()), query, found.data(), kMaxListRows);
    for (auto& [channel, items] : m_session.channelItems) items.clear();
    const int n = r < 0 ? kMaxListRows : std::min(r, kMaxListRows);
    SearchListing listing =
        MakeSearchListing(found.data(), n, query.index_kind, QString(), m_busNumbers, roots, g_nMaxChnNum);
    m_session.results = std::move(listing.items);
    m_session.recordRowCount = int(m_session.results.size());
    for (auto& [channel, items] : listing.channelItems)
        if (auto it = m_session.channelItems.find(channel); it != m_session.channelItems.end())
            it->second = std::move(items);
    if (m_session.results.empty()) {
        Refuse("MessageSearchFile");
        return;
    }
    if (m_bStartDiskWatch) {
        StartDiskWatch();
        m_bStartDiskWatch = 0;
    }
}

void CRecordFileDlg::SetLocalFolderRecords(const std::vector<RecordItem>& items)
{
    DeleteAllListRows();
    m_session.results = items;
    m_session.playedItem.reset();
    for (auto& [channel, list] : m_session.channelItems) list.clear();
    for (auto& [channel, list] : ChannelItemsOf(items, g_nMaxChnNum))
        if (auto it = m_session.channelItems.find(channel); it != m_session.channelItems.end()) it->second = list;
}

void CRecordFileDlg::ClearListAndChannelItems()
{
    DeleteAllListRows();
    for (auto& [channel, list] : m_session.channelItems) list.clear();
}
