// The one way out for diagnostics: the short English lines the format code and the exports print to
// standard output, the lines appended to the Windows-named logs ("c:\\kalvoplay.txt" and the others),
// and the codec library's own log. By default lines go where they always went (standard output, the
// mapped log file) and the codec library's lines go nowhere; a program or a test may take all of them
// with a sink of its own.
#pragma once

#include <cstdarg>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace diagnostics {

enum class Channel {
    Output,  // a line for standard output
    Log,     // a line for a log file; `log` names it the Windows way
    Codec,   // a line of the codec library's own log
    Error,   // a line for standard error
};

// Prints one formatted diagnostic line (the format carries its own "\n"), flushed at once: the lines
// are read by people watching a live run.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintV(const char* format, va_list args);

// Prints "what: " and the text of the current errno as one line for standard error (as perror does).
void PrintError(const char* what);

// Appends `text` as it is to the log named like "c:\\kalvoplay.txt" (see paths::DiagnosticLogPath); a
// plain path is used as it stands.
void AppendToLog(const char* log, std::string_view text);

// Receives every line in place of the defaults (`log` is null except for Channel::Log). Called on the
// thread that writes the line; an empty sink brings the defaults back.
using Sink = std::function<void(Channel channel, const char* log, std::string_view text)>;
void SetSink(Sink sink);

// Sends the codec library's log through this seam from now on (once per process; later calls do
// nothing). Without a sink its lines are dropped: damaged input makes the decoder talk a lot.
void RouteCodecLog();

}  // namespace diagnostics

// The dated debug log: appends "Y/M/D h:m:s text" and CR LF to the log named like "c:\\threadlog.txt"
// (other paths are used as given). A null path or a file that cannot be opened loses the line silently.
void AppendDebugLog(const char* text, const char* path);
void AppendDebugLog(const std::string& text, const char* path);
// The line AppendDebugLog writes for `text` at local time `when`, cut to fit 4096 bytes.
std::string FormatDebugLogLine(const std::tm& when, const char* text);
