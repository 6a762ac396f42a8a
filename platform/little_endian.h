// Little-endian byte helpers: every on-disk format of the recorder is packed little-endian.
// Reading and writing goes through these, never through casts of packed structs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace le {

inline uint8_t  u8(const uint8_t* p)  { return p[0]; }
inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint64_t u64(const uint8_t* p) { return uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32); }
inline int16_t  i16(const uint8_t* p) { return int16_t(u16(p)); }
inline int32_t  i32(const uint8_t* p) { return int32_t(u32(p)); }

inline void put8(uint8_t* p, uint8_t v)   { p[0] = v; }
inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v)); put16(p + 2, uint16_t(v >> 16)); }
inline void put64(uint8_t* p, uint64_t v) { put32(p, uint32_t(v)); put32(p + 4, uint32_t(v >> 32)); }

// Sequential cursor over a byte buffer; used by the record, index, log and event parsers.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool ok = true;  // false once a read ran past the end; reads then return 0

    Reader(const void* data, size_t size) : p(static_cast<const uint8_t*>(data)), n(size) {}
    bool need(size_t k) { if (!ok || n - pos < k || pos > n) { ok = false; return false; } return true; }
    uint8_t  r8()  { if (!need(1)) return 0; uint8_t v = u8(p + pos); pos += 1; return v; }
    uint16_t r16() { if (!need(2)) return 0; uint16_t v = u16(p + pos); pos += 2; return v; }
    uint32_t r32() { if (!need(4)) return 0; uint32_t v = u32(p + pos); pos += 4; return v; }
    uint64_t r64() { if (!need(8)) return 0; uint64_t v = u64(p + pos); pos += 8; return v; }
    void bytes(void* out, size_t k);
    void skip(size_t k) { if (need(k)) pos += k; }
};

// Sequential cursor that writes into a byte buffer of known size.
struct Writer {
    uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool ok = true;

    Writer(void* data, size_t size) : p(static_cast<uint8_t*>(data)), n(size) {}
    bool need(size_t k) { if (!ok || n - pos < k || pos > n) { ok = false; return false; } return true; }
    void w8(uint8_t v)   { if (need(1)) { put8(p + pos, v); pos += 1; } }
    void w16(uint16_t v) { if (need(2)) { put16(p + pos, v); pos += 2; } }
    void w32(uint32_t v) { if (need(4)) { put32(p + pos, v); pos += 4; } }
    void w64(uint64_t v) { if (need(8)) { put64(p + pos, v); pos += 8; } }
    void bytes(const void* in, size_t k);
    void zeros(size_t k);
};

}  // namespace le
