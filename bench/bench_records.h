// The records the benchmarks work on, made once per run in a folder of their own, and the player's
// Save-as step that several of them time.
#pragma once

#include "bench/paired_timing.h"
#include "exports/backup_jobs.h"
#include "tests/support/converter_fixture.h"

#include <benchmark/benchmark.h>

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

// A benchmark run's folder with its record file, and the names of the other files the run makes there.
struct RecordFiles {
    std::filesystem::path dir;
    std::string record;    // "d1.kvz" in the folder
    double megabytes = 0;  // the record file's size
    bool ok = false;       // everything the benchmarks need was made

    std::string In(const char* name) const { return (dir / name).string(); }
};

// Makes the run's folder (MakeFolder) and writes `made` into it as the run's record. False when the
// record could not be made or written.
inline bool WriteRecordFile(const std::string& prefix, const converter_fixture::Made& made, RecordFiles& files)
{
    files.dir = MakeFolder(prefix);
    files.record = files.In("d1.kvz");
    if (made.videoFrames == 0 || !made.builder.WriteFile(files.record)) return false;
    files.megabytes = double(std::filesystem::file_size(files.record)) / 1e6;
    return true;
}

// Times `ours`, a step over the run's record, against FFmpeg's `command` (bench_pairs::TimeAgainstCommand)
// and reports the record's size and the rate; skipped, saying `missing`, when the run's files were not
// made.
template <class Ours>
void TimeAgainstFfmpeg(benchmark::State& state, const RecordFiles& files, const char* missing,
                       const std::string& command, Ours&& ours)
{
    if (!files.ok) {
        state.SkipWithError(missing);
        return;
    }
    if (!bench_pairs::TimeAgainstCommand(state, command, "ffmpeg", [] {}, ours)) return;
    state.counters["record_MB"] = files.megabytes;
    state.SetBytesProcessed(int64_t(files.megabytes * 1e6) * int64_t(state.iterations()));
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
