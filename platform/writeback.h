// Starts the disk writing a file's data while the file is still being written. An export syncs its
// file before the rename, and without this the whole file reaches the disk only then: the writer
// waits for the disk, and the disk waits for the writer. Started early, the disk works beside the
// conversion and the final sync finds little left to wait for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace writeback {

// How much is written before the disk is asked to start on it.
constexpr uint64_t kStep = 1024 * 1024;

class Pacer {
public:
    // `fd` wrote `bytes` more; every kStep the file's dirty data is handed to the disk, without waiting
    // for it. A file system that cannot do so is no failure: the sync at the end still does it all.
    void Wrote(int fd, size_t bytes);

private:
    uint64_t m_unstarted = 0;
};

}  // namespace writeback
