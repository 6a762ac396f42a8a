/*
 * A block moves whole or not at all: a short buffer clears ok and leaves pos, and a failed read
 * zeroes the output.
 */
#include "platform/little_endian.h"

#include <cstring>

namespace le {

void Reader::bytes(void* out, size_t k)
{
    if (!need(k)) {
        std::memset(out, 0, k);
        return;
    }
    std::memcpy(out, p + pos, k);
    pos += k;
}

void Writer::bytes(const void* in, size_t k)
{
    if (!need(k)) return;
    std::memcpy(p + pos, in, k);
    pos += k;
}

void Writer::zeros(size_t k)
{
    if (!need(k)) return;
    std::memset(p + pos, 0, k);
    pos += k;
}

}  // namespace le
