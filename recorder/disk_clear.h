// Clearing a recorder medium: both index files are rewritten as an empty index of the same capacity,
// and the first 68 bytes (the file-properties object) of every record file are blanked. The record
// data stays on the medium but nothing reaches it any more. Diagnostic lines go to standard output.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fills `header` (512 bytes) with a fresh index header for `nrFiles` record files: 0, or -1 with
// "Invalid argument...\n" when the buffer is null or nrFiles <= 0.
int fillindexfilehead(int nrFiles, uint8_t* header);

// The two calls that put a clearing on the medium: a positioned write and a data sync. A test puts in
// ones that fail, as a card pulled or failing at that moment would; it returns the ones it replaces.
// Not for programs.
struct ClearingCalls {
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t off);
    int (*sync)(int fd);
};
ClearingCalls SetClearingCalls(ClearingCalls calls);

class DiskFormatter {
public:
    DiskFormatter() = default;
    ~DiskFormatter();
    DiskFormatter(const DiskFormatter&) = delete;
    DiskFormatter& operator=(const DiskFormatter&) = delete;

    void SetRoot(const char* root) { m_root = root ? root : ""; }
    // 1: one medium (the counter goes 0..count), 2: several media in one run (one step per file).
    void SetMode(int mode) { m_mode = mode; }
    // The progress counter the clearing advances (the progress dialog's); none by default.
    void SetProgressCounter(std::atomic<int64_t>* counter) { m_progress = counter; }
    // Asked between two steps (a chunk of an index, a record file): true stops the clearing there (the
    // program ends). None by default.
    void SetStopQuery(std::function<bool()> stopped) { m_stopped = std::move(stopped); }

    // Rewrites one index file of `root` as an empty index of its own capacity; 0 done, -1 failed.
    int RebuildIndexFile(const char* root, const char* fileName);
    // Rewrites both index files as empty ones: 0 when the medium's index is cleared, -1 when not. Nothing is
    // written unless both files can be; the writes are ordered so that no cut leaves one copy empty beside
    // a sound old one (which a later repair would bring back): see the .cpp.
    int RebuildIndexFiles(const char* root);
    // nr_files of the last index rewritten (0 before any).
    int GetFileCount() const { return m_nrFiles; }
    // Blanks the first 68 bytes of record files 0 .. count-1 of the root (no more than a file holds: an
    // empty file stays empty); missing files are passed over. The root is listed once, so the work follows
    // the files that exist, not the count. Returns how many existing record files could not be blanked
    // (0: all of them were, and synced); `unblanked`, when given, receives their names.
    int WipeRecordFiles(int count, std::vector<std::string>* unblanked = nullptr);

private:
    bool Stopped() const { return m_stopped && m_stopped(); }

    int m_fd = -1;  // the file being written
    std::string m_root;
    int m_nrFiles = 0;
    int m_mode = 1;
    std::atomic<int64_t>* m_progress = nullptr;
    std::function<bool()> m_stopped;
};
