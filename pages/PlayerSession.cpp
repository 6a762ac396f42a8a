/*
 * Looks results up by their stored row number, not their position, and creates the shared session
 * on first use.
 */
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

