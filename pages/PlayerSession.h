// What the pages share while the player runs: the criteria and results of the last search, the records
// of each channel, the recorder media found, the item being played and the state of synchronised
// playback by time. No widgets and no Qt: the pages read and write it on the user-interface thread
// (the time-play state excepted, whose fields the play routines read as atomics).
#pragma once

#include "recorder/disk_index.h"
#include "recorder/record_item.h"
#include "recorder/time_play_state.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct PlayerSession {
    record_search_query query{};                          // the search criteria
    std::vector<RecordItem> results;                      // items of the last search, in row order
    int recordRowCount = 0;                               // items added by the running search
    int searchFailed = 0;                                 // 1 whenever a search stops with a message
    std::map<int, std::vector<RecordItem>> channelItems;  // the items of each channel (1-based)
    std::vector<std::string> driveRoots;                  // recorder media found by the last scan
    std::optional<RecordItem> playedItem;                 // the item last asked to play by file
    int singleFilePlay = 0;                               // a record plays by file (a listed row or an opened
                                                          // file); cleared when a play by time starts
    unsigned char playRequestFromPage = 0;                // the playback page asked: an empty selection stays silent
    TimePlayState timePlay;                               // synchronised playback by time

    // The item with running row number `nRow` among the results, or null.
    const RecordItem* ResultOfRow(int nRow) const;
};

// The session of this process: the application hands it to the main window, which hands it to the pages.
PlayerSession& AppSession();

