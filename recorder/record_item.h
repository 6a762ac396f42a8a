// One found record, as the search page, the local-folder scan and the time play hand it around.
// Copied by value; the texts are UTF-8.
#pragma once

#include <string>

#include "recorder/disk_index.h"

struct RecordItem {
    int nRow = 0;                 // 1-based row in the result list when the item was made
    std::string filename;         // drive root + "yov%05d.kvz", or the path of a stand-alone file
    record_search_row row{};      // the index row the item came from
    std::string begintime;        // start as "%04d%02d%02d%02d%02d%02d"
    int nNumber = 0;              // running number of the accepted row
    int nWindow = -1;             // channel - 1; -1 in a default item
    std::string car;              // bus number
};
