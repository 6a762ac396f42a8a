// A snapshot file: a window's last picture as a 24-bit BMP with the overlay texts that were drawn on it.
#pragma once

#include "recorder/local_thread.h"

#include <cstdint>
#include <string>
#include <vector>

// The whole file, the overlay texts painted as on the screen. Empty for an empty or inconsistent picture.
std::vector<uint8_t> MakeSnapshotBmp(const PlayWindowPicture& picture);

// Writes MakeSnapshotBmp to `path`; false when there is nothing to write or the file cannot be written
// (a file begun and not finished is removed).
bool SaveSnapshotBmp(const std::string& path, const PlayWindowPicture& picture);
