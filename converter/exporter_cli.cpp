/*
 * Plans a target file for each record, converts the records on a pool of threads and turns their
 * outcomes into lines on standard error and an exit status. The entry point settles the target
 * format and the action before it hands over to the export. Workers draw record numbers from one
 * shared counter and publish their frame counts in slots of their own, which a separate thread
 * sums into the progress line. A stop signal only sets a flag; the conversions and the worker
 * loops poll it, and the export ends the process once all threads are joined.
 */
#include "converter/exporter_cli.h"

#include "converter/ConverterConfig.h"
#include "exports/backup_names.h"
#include "exports/record_to_avi.h"
#include "exports/record_to_gpx.h"
#include "exports/record_to_mp4.h"
#include "platform/diagnostics.h"
#include "platform/paths.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Set by Ctrl-C (and a termination request); every conversion looks at it before each frame.
std::atomic<int> g_stopSignal{0};
// A signal handler may touch an atomic only if it takes no lock, so a platform where this fails
// must not build.
static_assert(std::atomic<int>::is_always_lock_free);

// Keeps the signal's number, not just a yes: zero means go on, and the number is raised again at
// the end of the export.
void OnStopSignal(int signal) { g_stopSignal.store(signal); }

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;  // reads and writes in hand go on; the frame loops look at the flag
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The record's file name without its extension.
std::string StemOf(const std::string& record)
{
    std::string name = FileNameOf(record);
    // Only the last extension goes: "/d/a.b.kvz" gives "a.b". A leading dot is no extension, so
    // ".trip" stays whole. For ".." the cut leaves ".", which the next test turns into "record",
    // as it does the empty name of a path ending in '/'.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() || name == "." || name == ".." ? "record" : name;
}

// One record being converted: what the progress line shows.
struct alignas(64) InHand {
    // Written by the worker that owns the slot while the progress thread reads it. The 64-byte
    // alignment keeps one worker's counting off its neighbours' cache lines.
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<bool> busy{false};
};

struct Outcome {
    ExportResult result = ExportResult::SourceFailed;
    int64_t total = 0;
    int64_t done = 0;
    bool withoutSound = false;
};

// Runs one conversion to its end on the calling thread. The hooks hold references to `slot` and to
// the local outcome, so they must not be used after this returns.
Outcome ConvertOne(ExportTarget target, const ExportJob& job, InHand& slot)
{
    Outcome o;
    ConversionHooks hooks;
    hooks.started = [&slot](int64_t total) { slot.total = total; };
    // Relaxed order is enough, since the count guards no other data.
    hooks.frameDone = [&slot] { slot.done.fetch_add(1, std::memory_order_relaxed); };
    hooks.stopRequested = [] { return g_stopSignal.load() != 0; };
    hooks.soundDropped = [&o] { o.withoutSound = true; };
    const targetfile::Replace replace = job.replace ? targetfile::Replace::Agreed : targetfile::Replace::Never;
    switch (target) {
    case ExportTarget::Avi: o.result = ConvertRecordToAvi(job.record, job.target, hooks, 0, replace); break;
    case ExportTarget::Gpx:
        o.result = ConvertRecordToGpx(job.record, job.target, hooks, 0, replace, std::string(), "Kalvo Exporter");
        break;
    case ExportTarget::Mp4: o.result = ConvertRecordToMp4(job.record, job.target, hooks, 0, replace); break;
    }
    o.total = slot.total.load();
    o.done = slot.done.load();
    return o;
}

// The line that tells a record's outcome.
std::string OutcomeLine(ExportTarget target, const ExportJob& job, const Outcome& o)
{
    // A GPX export counts video frames only, so its message says so.
    const std::string frames = target == ExportTarget::Gpx ? " video frames" : " frames";
    const std::string noSound = std::string("without sound: its sound format cannot go into an ") +
                                (target == ExportTarget::Mp4 ? "MP4" : "AVI") + " file";
    std::string line = job.record + ": ";
    switch (o.result) {
    case ExportResult::Done:
        line += "done: " + job.target;
        if (o.withoutSound) line += " (" + noSound + ")";
        break;
    case ExportResult::Partial:
        line += "partial: " + job.target + " (";
        // The counts tell the two kinds of partial apart: 90 of 100 means the record broke off,
        // while 100 of 100 means that it was read to the end and damaged frames were skipped.
        if (o.done < o.total)
            line += "the record breaks off after " + std::to_string(o.done) + " of " + std::to_string(o.total) +
                    frames + "; the rest is left out";
        else
            line += "damaged frames were left out";
        if (o.withoutSound) line += "; " + noSound;
        line += ")";
        break;
    case ExportResult::SourceFailed:
        line += "failed: the record cannot be read, or holds nothing that can be written";
        break;
    case ExportResult::TargetFailed: line += "failed: " + job.target + " cannot be written"; break;
    case ExportResult::DiskFull: line += "failed: the disk of " + job.target + " is full"; break;
    case ExportResult::TooLarge: line += "failed: " + job.target + " is too large for its disk"; break;
    case ExportResult::NoGps: line += "failed: the record holds no GPS points; nothing written"; break;
    case ExportResult::Stopped: line += "stopped; nothing written"; break;
    }
    return line + "\n";
}

// Standard error, shared by the workers' outcome lines and the progress line.
class Reporter {
public:
    Reporter(bool quiet, bool progress) : m_quiet(quiet), m_progress(progress) {}
    void Line(const std::string& text, bool problem)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Quiet drops only good news; failures, partial files, stops and lost sound are still
        // told.
        if (m_quiet && !problem) return;
        // The progress line has no newline of its own, so without this the outcome would be
        // printed onto its end.
        ClearProgress();
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    void Progress(const std::string& text)
    {
        if (!m_progress) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Goes back to the line's start, overwrites it and erases what a longer earlier text left
        // behind.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    void EndProgress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearProgress();
    }

private:
    // The caller holds m_mutex, which guards m_shown too; locking it again here would deadlock.
    void ClearProgress()
    {
        if (!m_shown) return;
        std::fputs("\r\033[K", stderr);
        m_shown = false;
    }
    std::mutex m_mutex;
    const bool m_quiet;
    const bool m_progress;
    bool m_shown = false;
};

// Standard output and error belong to the user here: the reader's and the codec's diagnostic lines are
// not for them (the window's conversion shows none either); errors of the system still reach standard
// error.
void QuietDiagnostics()
{
    diagnostics::SetSink([](diagnostics::Channel channel, const char*, std::string_view text) {
        // The length is passed because a string_view need not end in a zero byte.
        if (channel == diagnostics::Channel::Error) std::fwrite(text.data(), 1, text.size(), stderr);
    });
}

int Export(const CommandLine& line)
{
    std::vector<ExportJob> jobs;
    std::string error;
    if (!PlanJobs(line, &jobs, &error)) {
        std::fprintf(stderr, "kalvoexporter: %s\n", error.c_str());
        return kExitFailed;
    }
    QuietDiagnostics();
    if (line.target == ExportTarget::Gpx) {
        // Set before any thread starts, so that this write cannot run alongside a worker.
        converter_settings::g_strCollocatePath = paths::Join(paths::ProgramFolder(), "Collocate.dat");
        LoadGpsCorrectionSetting();
    }

    // Never more threads than records: -j 8 with 3 records starts 3, and -j 0 with 10 records on 4
    // cores starts 4.
    const int workers = std::max(1, std::min(line.jobs > 0 ? line.jobs : UsableCores(), int(jobs.size())));
    Reporter reporter(line.quiet, !line.quiet && ::isatty(STDERR_FILENO) == 1);
    // Made at its final size and never resized: the atomics cannot be moved, and the workers keep
    // references to their slots.
    std::vector<InHand> inHand(static_cast<size_t>(workers));
    std::atomic<size_t> next{0};
    std::atomic<int> finished{0}, partial{0}, failed{0};

    CatchStopSignals();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            InHand& slot = inHand[size_t(w)];
            for (;;) {
                if (g_stopSignal.load() != 0) return;
                // Each number goes to exactly one worker. A worker that draws one past the end
                // simply leaves.
                const size_t i = next.fetch_add(1);
                if (i >= jobs.size()) return;
                // Cleared before `busy` is set, so that the progress line does not count the
                // previous record's frames for this one.
                slot.total = 0;
                slot.done = 0;
                slot.busy = true;
                const Outcome o = ConvertOne(line.target, jobs[i], slot);
                slot.busy = false;
                const ItemResult r = ItemResultOf(o.result);
                if (r == ItemResult::Partial) ++partial;
                if (r == ItemResult::Failed) ++failed;
                reporter.Line(OutcomeLine(line.target, jobs[i], o), r != ItemResult::Done || o.withoutSound);
                // Counts stopped records as well, since each has had its own outcome line by now.
                ++finished;
            }
        });

    // The progress line, while the workers run.
    std::atomic<bool> allDone{false};
    std::thread progress([&] {
        while (!allDone.load()) {
            int64_t total = 0, done = 0;
            int busy = 0;
            for (InHand& s : inHand)
                if (s.busy.load()) {
                    ++busy;
                    // The percentage covers only the records in hand: 50 of 200 and 150 of 200
                    // frames show 50%. It can fall when a record ends and another begins.
                    total += s.total.load();
                    done += s.done.load();
                }
            char text[160];
            std::snprintf(text, sizeof text, "kalvoexporter: %d of %zu records finished, %d in hand (%d%%)",
                          finished.load(), jobs.size(), busy, total > 0 ? int(done * 100 / total) : 0);
            reporter.Progress(text);
            // Redraws about every 200 ms, but in 10 ms naps, so that the end of the work is
            // noticed quickly.
            for (int k = 0; k < 20 && !allDone.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // The order matters: workers first, then the flag, then the progress thread. Only then can the
    // line be cleared without being drawn again.
    for (std::thread& t : threads) t.join();
    allDone = true;
    progress.join();
    reporter.EndProgress();

    if (const int signal = g_stopSignal.load()) {
        // With 10 records and 4 finished or stopped, 6 are reported as not converted.
        const size_t untouched = jobs.size() - size_t(finished.load());
        if (untouched > 0)
            std::fprintf(stderr, "kalvoexporter: interrupted; %zu record(s) not converted\n", untouched);
        std::fflush(stderr);
        // Ends as the signal would have, so that a calling shell sees the interruption.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // Reached only if the raised signal did not end the process; shells use the same number
        // for a death by signal.
        return 128 + signal;
    }
    // One failure outweighs any number of partial files.
    if (failed.load() > 0) return kExitFailed;
    if (partial.load() > 0) return kExitPartial;
    return kExitDone;
}

}  // namespace

int UsableCores()
{
    // The affinity mask comes first because it respects a limit set on this process; the fallback
    // may report 0 when the count is unknown, hence the 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

bool PlanJobs(const CommandLine& line, std::vector<ExportJob>* jobs, std::string* error)
{
    const std::string& out = line.output;
    const bool single = line.records.size() == 1;
    // With one record, -o names the file unless it is a folder or ends in '/'.
    const bool outputIsFile = single && !out.empty() && out.back() != '/' && !paths::FolderExists(out);
    if (outputIsFile) {
        // The only job with `replace` set, because the user named this very file.
        jobs->push_back({line.records[0], out, true});
        return true;
    }
    if (!out.empty() && !paths::FolderExists(out) && !paths::MakeFolder(out)) {
        *error = "cannot make the folder " + out;
        return false;
    }
    // Shared by the whole loop, so a/x.kvz and b/x.kvz become x.avi and x_1.avi. All names are
    // settled before any worker starts.
    std::set<std::string> taken;
    const std::string extension = std::string(".") + TargetName(line.target);
    for (const std::string& record : line.records)
        jobs->push_back({record, UniqueTargetPath(out, StemOf(record), extension, taken)});
    return true;
}

int RunExporterCommandLine(const std::vector<std::string>& args)
{
    CommandLine line = ParseCommandLine(args);
    // -o FILE of one record chooses the target by its extension when --to is not given; given, they agree.
    ExportTarget byName;
    // The same test for "-o names a file" as in PlanJobs; the two must stay in step.
    // TargetOfFileName comes last, and `byName` is read only when it returned true.
    if (line.action == CommandLine::Action::Export && line.records.size() == 1 && !line.output.empty() &&
        line.output.back() != '/' && !paths::FolderExists(line.output) && TargetOfFileName(line.output, &byName)) {
        // "-o trip.gpx" alone selects GPX; with "--to mp4" it is a usage error. An unknown
        // extension leaves the target as parsed.
        if (!line.targetGiven) line.target = byName;
        else if (byName != line.target) {
            line.action = CommandLine::Action::Usage;
            line.error = "-o " + line.output + " does not end in ." + TargetName(line.target) + " as --to asks";
        }
    }
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(HelpText().c_str(), stdout); return kExitDone;
    case CommandLine::Action::Version: std::fputs("Kalvo Exporter 1.0\n", stdout); return kExitDone;
    case CommandLine::Action::Usage:
        std::fprintf(stderr, "kalvoexporter: %s\nTry 'kalvoexporter --help'.\n", line.error.c_str());
        return kExitUsage;
    case CommandLine::Action::Window: return kExitUsage;  // the window is not the command line's
    case CommandLine::Action::Export: break;
    }
    return Export(line);
}
