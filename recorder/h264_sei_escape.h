// Stored video frames as outside H.264 readers must get them, for every file written for other programs
// (AVI, MP4). The recorder stores its side-data unit raw, without emulation prevention: zero bytes in its
// payload (the two unread bytes of an item list, in front of an overlay item) make 00 00 01, which a
// reader takes as the start of another unit. Record files (.kvz) keep the frames byte for byte; only
// the exports pass them through here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The frame with the recorder's side-data unit made a valid SEI unit: emulation-prevention bytes (03 in
// front of any 00, 01, 02 or 03 that follows two zero bytes) inside it, and its closing byte the stop
// bit 0x80. Every other byte stays as stored. The result views `frame` itself when nothing had to
// change, else `scratch` (grown as needed; keep it across frames to avoid allocations).
std::span<const uint8_t> EscapeRecorderSei(const uint8_t* frame, int length, std::vector<uint8_t>& scratch);
