#include "pages/PlayerSession.h"

#include <algorithm>

const RecordItem* PlayerSession::ResultOfRow(int nRow) const
{
    auto it = std::find_if(results.begin(), results.end(), [nRow](const RecordItem& item) { return item.nRow == nRow; });
    return it == results.end() ? nullptr : &*it;
}

PlayerSession& AppSession()
{
    static PlayerSession session;
    return session;
}

std::vector<RecordItem>& g_vSearchResult = AppSession().results;
int& g_nRecordRowCount = AppSession().recordRowCount;
record_search_query& g_stSearchQuery = AppSession().query;
int& g_bSearchFailed = AppSession().searchFailed;
unsigned char& g_bPlayRequestFromPage = AppSession().playRequestFromPage;
