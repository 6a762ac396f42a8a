// Records into MP4 files that phones, browsers and mail programs play: the H.264 video copied (not
// re-encoded), each picture at its own time stamp from the record (counted from the record's first
// frame), the sound decoded and encoded as AAC-LC and kept in step with the pictures (SoundTimeline),
// the index at the front of the file. Written through platform/mp4mux. No widgets here.
//
// Outcomes as the AVI conversion's (record_to_avi.h), through the same hooks and result: every result
// but Done and Partial leaves no file behind, and none leaves a half file under the name (it is written
// under a hidden temporary one). A name that is taken (a file, a link, a pipe) is TargetFailed at once
// unless `replace` says the user agreed to replace it; nothing is ever written through it.
#pragma once

#include "exports/export_result.h"
#include "exports/record_to_avi.h"

#include <cstdint>
#include <string>

// Converts the whole record at byte offset `base` of `recordPath` into `mp4Path` (paths are bytes in
// the system code page).
//
// Video frames whose structure is impossible, and pictures before the first key frame (no player can
// show them), are left out and make the result Partial; a picture whose time stamp does not come after
// the one before it is given the next millisecond and makes it Partial too. A record with video frames
// but no key frame that carries its parameter sets cannot be described: SourceFailed. Sound that AAC
// cannot carry (another sample size than 8 or 16 bits, a rate outside AAC's table) is left out and
// reported through soundDropped, as in the AVI conversion.
ExportResult ConvertRecordToMp4(const std::string& recordPath, const std::string& mp4Path,
                                const ConversionHooks& hooks, int32_t base = 0,
                                targetfile::Replace replace = targetfile::Replace::Never);
