// Free space of a file system, as the disk-space tests of the exports ask for it.
#pragma once

#include <cstdint>
#include <string>

namespace disk {

// The bytes available to this process on the file system that holds `path` (a folder or a file in
// it; a file that does not exist yet is looked up by its folder). False when that cannot be asked.
bool FreeBytesAvailable(const std::string& path, uint64_t& bytes);

}  // namespace disk
