// What the fuzz targets share: a scratch folder of their own (in memory where the system has one) for
// the parsers that read files, whole-file writes and reads, and the check that stops a run when a
// property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// A folder made once per process and removed at its end.
const std::string& ScratchFolder();
// Writes the bytes as the file `name` in the scratch folder and gives its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// The same into `bytes`, whose memory is kept from one input to the next (a target that reads large
// files several times per input spends its time in fresh allocations otherwise). Empty when it cannot.
void ReadWholeFileInto(const std::string& path, std::vector<uint8_t>& bytes);
// Whether the file holds exactly `bytes`, read into a buffer kept between calls.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes);

// Prints what did not hold and aborts, so the fuzzer (or the replay) reports the input.
void Check(bool holds, const char* what);

}  // namespace fuzzsupport

// The libFuzzer entry point each target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The set-up before the first input, shared by every target (libFuzzer and the replay call it once).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
