// The exporter without its window: converts the records named on the command line, several at once,
// and tells the outcome of each on standard error. Needs no display.
#pragma once

#include "converter/command_line.h"

#include <string>
#include <vector>

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitPartial = 1;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 64;

// One record and the file it goes to.
struct ExportJob {
    std::string record;
    std::string target;
    bool replace = false;  // the -o file the user named: an existing one is replaced
};

// The target path of each record: into the -o folder (or the current one) named after the record, with
// _1, _2 ... where a name is taken (on disk or by an earlier record of the list); or the -o file of a
// single record. False with `error` set when -o cannot be used (a folder that cannot be made).
bool PlanJobs(const CommandLine& line, std::vector<ExportJob>* jobs, std::string* error);

// The number of processors this process may run on (at least 1).
int UsableCores();

// Runs the command line's action (help, version, export or its usage error) and gives the exit
// status. An export interrupted by Ctrl-C ends the process by that signal after its clean-up.
int RunExporterCommandLine(const std::vector<std::string>& args);
