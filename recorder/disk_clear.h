// Clearing a recorder medium: both index files are rewritten as an empty index of the same capacity,
// and the first 68 bytes (the file-properties object) of every record file are blanked. The record
// data stays on the medium but nothing reaches it any more. Diagnostic lines go to standard output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Fills `header` (512 bytes) with a fresh index header for `nrFiles` record files: 0, or -1 with
// "Invalid argument...\n" when the buffer is null or nrFiles <= 0.
int fillindexfilehead(int nrFiles, uint8_t* header);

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

    // Rewrites one index file of `root` as an empty index of its own capacity; 0 done, -1 failed.
    int RebuildIndexFile(const char* root, const char* fileName);
    // The first index file, then (only when that worked) the second; 0 done, -1 failed.
    int RebuildIndexFiles(const char* root);
    // nr_files of the last index rewritten (0 before any).
    int GetFileCount() const { return m_nrFiles; }
    // Blanks the first 68 bytes of record files 0 .. count-1 of the root; missing files are passed over.
    // Returns how many existing record files could not be blanked (0: all of them were, and synced).
    int WipeRecordFiles(int count);

private:
    int m_fd = -1;  // the file being written
    std::string m_root;
    int m_nrFiles = 0;
    int m_mode = 1;
    std::atomic<int64_t>* m_progress = nullptr;
};
