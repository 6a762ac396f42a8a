// The exporter's command line: what the arguments ask for, and the text of --help. Parsing only; the
// work is in exporter_cli.h.
#pragma once

#include <string>
#include <vector>

enum class ExportTarget { Avi, Mp4, Gpx };

// "avi", "mp4", "gpx"; the extension of the files written (without the dot).
const char* TargetName(ExportTarget target);

struct CommandLine {
    enum class Action { Window, Help, Version, Export, Usage };
    Action action = Action::Window;
    ExportTarget target = ExportTarget::Avi;
    bool targetGiven = false;  // --to was given
    std::string output;        // -o: a folder, or the file of a single record; empty: the current folder
    int jobs = 0;              // -j: records converted at once; 0: one per core
    bool quiet = false;
    std::vector<std::string> records;
    std::string error;  // Usage: what is wrong with the arguments
};

// `args` are the arguments after the program's name. None: the window. --help and --version win over
// everything after them; any fault makes a usage error (exit status 64).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The target a file name asks for by its extension (any case); false for another extension.
bool TargetOfFileName(const std::string& path, ExportTarget* target);

// The text of --help.
std::string HelpText();

// The largest -j accepted.
constexpr int kMaxJobs = 256;
