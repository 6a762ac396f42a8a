// The one way a program here writes a file for the user (an export, a cut part, a picture, a snapshot,
// a log export): the bytes go into a hidden temporary ".name.part" beside the final name, created new
// (never through a link, never over anything there), and only a complete, synced file is renamed to
// the final name. A crash, a kill or a power loss leaves at worst the temporary; a file under a final
// name is never half-written, and nothing the user did not agree to replace is replaced.
#pragma once

#include <cstdio>
#include <string>

namespace targetfile {

// Whether the final name may replace what is there: Agreed only where the user confirmed it (a save
// dialog's overwrite question, a picture export that by design replaces its own earlier output).
enum class Replace { Never, Agreed };

// How the temporary is opened: for writing only, or also for reading back what was written (a writer
// that rewrites its file in place, as an MP4 muxer moving its index to the front).
enum class Access { WriteOnly, ReadWrite };

// True when the folder holds an entry of that name of any kind: a file, a folder, a link (also one
// that leads nowhere), a pipe.
bool NameTaken(const std::string& path);

// The temporary of a final path: the same folder, "." + name + ".part".
std::string TemporaryPathFor(const std::string& finalPath);

class PendingFile {
public:
    PendingFile() = default;
    // A file that was neither committed nor discarded is discarded.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary of `finalPath` (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0644 less the umask),
    // opened as `access` says.
    // When a stale temporary of that name is there, a numbered one is used. False with errno set,
    // nothing made: EEXIST when the name is taken and not agreed to be replaced; with Agreed, EISDIR or
    // EINVAL when a folder, a pipe or a device has the name (only a file or a link is replaced).
    bool Create(const std::string& finalPath, Replace replace = Replace::Never, Access access = Access::WriteOnly);
    bool IsOpen() const { return m_fd >= 0 || m_stream != nullptr; }
    // The descriptor of the temporary (-1 when none). Not to be closed by the caller.
    int Fd() const;
    // Hands the descriptor to a C stream (mode as for fdopen: "wb", "w+b"), which the file then owns;
    // null with errno set. Commit and Discard close the stream.
    std::FILE* Stream(const char* mode);
    const std::string& FinalPath() const { return m_final; }
    const std::string& TemporaryPath() const { return m_temporary; }

    // Flushes and syncs the data, closes, and renames the temporary to the final name (not over an
    // existing entry unless agreed), then syncs the folder. False with errno set (EEXIST: the final
    // name was taken meanwhile); the temporary is removed then.
    bool Commit();
    // Closes and removes the temporary; errno is left as it was.
    void Discard();

private:
    bool CloseSynced();
    std::string m_final;
    std::string m_temporary;
    Replace m_replace = Replace::Never;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
};

// Moves `from` to `to` without replacing an existing `to` (renameat2 RENAME_NOREPLACE, or, where the
// file system lacks it, a hard link and unlink; last an existence check and rename). False with errno
// set, EEXIST when `to` is taken.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace targetfile
