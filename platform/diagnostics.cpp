#include "platform/diagnostics.h"

#include "platform/fd_io.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace diagnostics {

namespace {

std::mutex g_sinkMutex;
Sink g_sink;

// A Windows drive path ("c:\\x.txt") is mapped into the state folder; anything else is a plain path.
std::string LogFilePath(const char* log)
{
    const bool drivePath = std::strlen(log) >= 3 && (log[0] | 0x20) >= 'a' && (log[0] | 0x20) <= 'z' &&
                           log[1] == ':' && (log[2] == '\\' || log[2] == '/');
    return drivePath ? paths::DiagnosticLogPath(log) : std::string(log);
}

// True when a sink took the line.
bool ToSink(Channel channel, const char* log, std::string_view text)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (!g_sink) return false;
    g_sink(channel, log, text);
    return true;
}

void CodecLogLine(void* avcl, int level, const char* format, va_list args)
{
    if (level > av_log_get_level()) return;
    char line[1024];
    int printPrefix = 1;
    const int n = av_log_format_line2(avcl, level, format, args, line, int(sizeof line), &printPrefix);
    if (n <= 0) return;
    ToSink(Channel::Codec, nullptr, std::string_view(line, std::min(size_t(n), sizeof line - 1)));
}

// Callers read errno after printing about a failed call (a full disk or a broken target): a line that
// cannot itself be written must not change it.
class KeepErrno {
public:
    KeepErrno() : m_saved(errno) {}
    ~KeepErrno() { errno = m_saved; }
    KeepErrno(const KeepErrno&) = delete;
    KeepErrno& operator=(const KeepErrno&) = delete;

private:
    int m_saved;
};

}  // namespace

void PrintV(const char* format, va_list args)
{
    const KeepErrno keep;
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return;
    // A line that fits the buffer is handed on from it: the readers print one per damaged frame.
    std::string longLine;
    std::string_view text(buffer, std::min(size_t(n), sizeof buffer - 1));
    if (size_t(n) >= sizeof buffer) {
        longLine.resize(size_t(n));
        std::vsnprintf(longLine.data(), longLine.size() + 1, format, args);
        text = longLine;
    }
    if (ToSink(Channel::Output, nullptr, text)) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void PrintError(const char* what)
{
    const KeepErrno keep;
    std::string text = std::string(what ? what : "") + ": " + std::strerror(errno) + "\n";
    if (ToSink(Channel::Error, nullptr, text)) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void AppendToLog(const char* log, std::string_view text)
{
    const KeepErrno keep;
    if (!log) return;
    if (ToSink(Channel::Log, log, text)) return;
    std::FILE* file = fdio::OpenRegularStream(LogFilePath(log).c_str(), "a+");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void RouteCodecLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(CodecLogLine); });
}

}  // namespace diagnostics

// ---- the dated debug log ----

std::string FormatDebugLogLine(const std::tm& when, const char* text)
{
    constexpr size_t kBuffer = 4096;  // the line, its CR LF and a terminating zero
    char prefix[64];
    int n = std::snprintf(prefix, sizeof prefix, "%d/%d/%d %d:%d:%d ", when.tm_year + 1900, when.tm_mon + 1,
                          when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string line(prefix, n > 0 ? size_t(n) : 0);
    size_t room = kBuffer - 1 - 2 - line.size();
    line.append(text ? text : "", text ? strnlen(text, room) : 0);
    line += "\r\n";
    return line;
}

void AppendDebugLog(const char* text, const char* path)
{
    if (!path) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    diagnostics::AppendToLog(path, FormatDebugLogLine(local, text));
}

void AppendDebugLog(const std::string& text, const char* path)
{
    AppendDebugLog(text.c_str(), path);
}
