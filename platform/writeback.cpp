#include "platform/writeback.h"

#include <fcntl.h>

namespace writeback {

void Pacer::Wrote(int fd, size_t bytes)
{
    m_unstarted += bytes;
    if (m_unstarted < kStep) return;
    m_unstarted = 0;
    // The whole file (offset 0, length 0): a muxer that went back to fill in a header has dirtied pages
    // behind it too. Only pages not yet under way are started.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace writeback
