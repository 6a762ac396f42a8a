// The file a conversion writes through one of the platform's writers (platform/avilib, platform/mp4mux):
// created under its hidden temporary name, finished to its name, or given up, with the result that says
// why a write failed. Given up unless it was finished.
#pragma once

#include "exports/export_result.h"
#include "platform/target_file.h"

#include <string>

// `Open(path, replaceAgreed)`, `CloseWithError(handle, &errno)`, `Abandon(handle)` and `Error(handle)`
// are the writer's own calls.
template <typename Handle, Handle* (*Open)(const char*, int), int (*CloseWithError)(Handle*, int*),
          void (*Abandon)(Handle*), int (*Error)(const Handle*)>
class WriterTarget {
public:
    WriterTarget() = default;
    ~WriterTarget() { Discard(); }
    WriterTarget(const WriterTarget&) = delete;
    WriterTarget& operator=(const WriterTarget&) = delete;

    // Creates the file: new, never through a link, replacing a taken name only where agreed.
    bool Create(const std::string& path, targetfile::Replace replace)
    {
        Discard();
        m_handle = Open(path.c_str(), replace == targetfile::Replace::Agreed ? 1 : 0);
        return m_handle != nullptr;
    }
    Handle* get() const { return m_handle; }
    // The result of a failed write: a full disk, or another failure of the target.
    ExportResult WriteFailed() const { return WriteFailure(Error(m_handle)); }
    // Closes the file complete under its name; on failure nothing is left and the result says why.
    ExportResult Finish(ExportResult success)
    {
        Handle* handle = m_handle;
        m_handle = nullptr;
        int error = 0;
        if (CloseWithError(handle, &error) == 0) return success;
        return WriteFailure(error);
    }
    // Gives the file up: nothing is left under its name or its temporary one.
    void Discard()
    {
        if (m_handle) Abandon(m_handle);
        m_handle = nullptr;
    }

private:
    Handle* m_handle = nullptr;
};
