/*
 * Appends dated lines to a log file that is opened on construction and closed on destruction at
 * the latest. One mutex guards the stream pointer, so a line is written and flushed before another
 * thread can close the stream.
 */
#include "settings/OperationLog.h"

#include "platform/fd_io.h"
#include "platform/paths.h"

OperationLog::OperationLog()
{
    Open();
}

OperationLog::~OperationLog()
{
    Close();
}

std::string OperationLog::FilePath()
{
    return paths::Join(paths::ProgramFolder(), "log.txt");
}

void OperationLog::Open()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file) return;
    m_file = fdio::OpenRegularStream(FilePath().c_str(), "a");
}

std::string OperationLog::FormatLine(const char* text, const std::tm& when)
{
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d:%02d:%02d\r\n", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return std::string(text) + stamp;
}

void OperationLog::Write(const char* text)
{
    if (!text) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = FormatLine(text, local);
    std::lock_guard<std::mutex> hold(m_lock);
    // Checked under the lock, since Close may have run while the line was being formatted.
    if (!m_file) return;
    // One write and a flush per line, so each line is on disk even if the program ends abnormally.
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

void OperationLog::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

bool OperationLog::IsOpen() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_file != nullptr;
}
