// Paths on Linux: the one place where path parts are joined, where a name on a medium is found
// without regard to case, and where the Windows-era folders (program folder, "c:\" logs) are mapped.
#pragma once

#include <string>

namespace paths {

// Joins two parts with exactly one '/' between them. A part that uses '\' (as texts built the
// Windows way do) has those turned into '/'.
std::string Join(const std::string& a, const std::string& b);

// Looks for `name` inside `folder` ignoring ASCII case. Returns the full path of the entry as it is
// stored, or an empty string when no entry matches. An exact match is preferred.
std::string FindNoCase(const std::string& folder, const std::string& name);

// Like FindNoCase, but returns Join(folder, name) when nothing matches, so a caller that creates the
// file gets the name as asked.
std::string ResolveNoCase(const std::string& folder, const std::string& name);

// The program folder: the folder of the running executable, or $KALVO_HOME when it is set.
std::string ProgramFolder();

// Maps a diagnostic log named like "c:\\kalvoplay.txt" to $XDG_STATE_HOME/kalvoplayer/kalvoplay.txt
// (default ~/.local/state/kalvoplayer); the folder is created on first use.
std::string DiagnosticLogPath(const std::string& windowsName);

// Creates one folder level; true when the folder exists afterwards.
bool MakeFolder(const std::string& path);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

}  // namespace paths
