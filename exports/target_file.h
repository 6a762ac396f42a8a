// Small rules for the files an export writes: what a failed one leaves behind, and when a target would
// overwrite its own source.
#pragma once

#include <string>

// Removes what a failed or cancelled export left, but never a device or anything else that is no
// plain file.
void RemovePartialTarget(const std::string& path);

// True when both paths name one existing file: writing the target would destroy the source.
bool SameFile(const std::string& a, const std::string& b);
