// Lets files of this process grow only to a given size: a few bytes, as on a full or failing medium, or
// just the room one large test file needs. Writes beyond the limit fail (the signal they would raise is
// ignored). The old limit and signal handler come
// back with Lift() or when the object goes away, also after a failed assertion.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace fixture {

class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return m_active; }
    void Lift();

private:
    bool m_active = false;
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace fixture
