// Counts the write calls the byte layer makes while an object of this lives, to show that many small
// frames reach a file in a few large writes.
#pragma once

#include "platform/fd_io.h"

#include <unistd.h>

#include <atomic>

namespace fixture {

class CountedWrites {
public:
    CountedWrites() : m_before(fdio::SetWriteFunction(&Write)) { Calls() = 0; }
    ~CountedWrites() { Stop(); }
    CountedWrites(const CountedWrites&) = delete;
    CountedWrites& operator=(const CountedWrites&) = delete;

    // Puts back the write the byte layer had; the count stays.
    void Stop()
    {
        if (m_before != nullptr) fdio::SetWriteFunction(m_before);
        m_before = nullptr;
    }
    int Count() const { return Calls().load(); }

private:
    static std::atomic<int>& Calls()
    {
        static std::atomic<int> calls{0};
        return calls;
    }
    static ssize_t Write(int fd, const void* buf, size_t n)
    {
        ++Calls();
        return ::write(fd, buf, n);
    }
    fdio::WriteFunction m_before;
};

}  // namespace fixture
