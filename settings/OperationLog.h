// log.txt in the program folder: one dated line per finished operation (the cuts write to it).
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

class OperationLog {
public:
    OperationLog();
    ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    // Opens log.txt for appending, unless a file is open already. A failed open leaves the log closed.
    void Open();
    // Appends "text YYYY-MM-DD hh:mm:ss" and a line end and flushes; ignored while closed.
    // The text is in the system code page.
    void Write(const char* text);
    void Close();
    bool IsOpen() const;

    static std::string FilePath();
    static std::string FormatLine(const char* text, const std::tm& when);

private:
    mutable std::mutex m_lock;  // workers write while the user-interface thread may close
    std::FILE* m_file = nullptr;
};
