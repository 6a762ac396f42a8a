// The records the benchmarks work on, made once per run in a folder of their own, and the player's
// Save-as step that several of them time.
#pragma once

#include "exports/backup_jobs.h"
#include "tests/support/converter_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace bench_records {

// A new folder for this run's files under the system's temporary folder: `prefix` + the process id.
inline std::filesystem::path MakeFolder(const std::string& prefix)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A recorder's record: 25 fps H.264 with a key frame every second and 40 ms voice-codec sound frames;
// `minVideoBytes` a picture sets the bit rate (16000: about 3.2 Mbit/s).
inline converter_fixture::Spec VoiceRecordSpec(int width, int height, int videoFrames, int minVideoBytes)
{
    converter_fixture::Spec spec;
    spec.audio = converter_fixture::Audio::Adpb;
    spec.width = width;
    spec.height = height;
    spec.gop = 25;
    spec.distinctFrames = 100;
    spec.videoFrames = videoFrames;
    spec.minVideoBytes = minVideoBytes;
    spec.audioStepMs = 40;
    return spec;
}

// The D1 record of the conversion benchmarks: about 100 MB in 250 s, in segments of 100 s as a recorder
// writes them.
inline converter_fixture::Spec D1RecordSpec()
{
    converter_fixture::Spec spec = VoiceRecordSpec(720, 576, 6250, 16000);
    spec.videoFramesPerSegment = 2500;
    return spec;
}

// The player's Save-as of the stand-alone record `record` into `target` (its type by its ending), with
// the progress counter and the cancel and pause checks of its worker; true when it was done.
inline bool SaveAs(const std::string& record, const std::string& target)
{
    RecordItem item;
    item.filename = record;
    item.row.size = uint32_t(std::filesystem::file_size(record));
    item.nWindow = 0;
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, SaveAsTotal(item, target));
    SaveAsWorkerThread(op, item, target);
    return op->Outcome().done == 1;
}

}  // namespace bench_records
