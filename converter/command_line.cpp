/*
 * Turns the arguments into a CommandLine and prints nothing itself; the caller acts on the action
 * it finds there. The parser walks the arguments once, splits each option into name and value,
 * then checks the value. The first fault ends the walk through Usage with a message. Help and
 * version end it too, so later arguments are not examined.
 */
#include "converter/command_line.h"

#include <cctype>
#include <cstdlib>

namespace {

// Accepts lower case only and leaves the target untouched on failure. TargetOfFileName lowers the
// suffix first, so "X.MP4" is recognised while "--to MP4" is refused.
bool ParseTarget(const std::string& text, ExportTarget* target)
{
    if (text == "avi") *target = ExportTarget::Avi;
    else if (text == "mp4") *target = ExportTarget::Mp4;
    else if (text == "gpx") *target = ExportTarget::Gpx;
    else return false;
    return true;
}

bool ParseJobs(const std::string& text, int* jobs)
{
    // At most four characters, so atoi cannot overflow. Leading zeros pass: "0004" gives 4. A sign
    // fails the digit test.
    if (text.empty() || text.size() > 4) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const int n = std::atoi(text.c_str());
    if (n < 1 || n > kMaxJobs) return false;
    *jobs = n;
    return true;
}

// Works on a copy of the line, so the result still carries the options read before the fault.
CommandLine Usage(CommandLine line, std::string error)
{
    line.action = CommandLine::Action::Usage;
    line.error = std::move(error);
    return line;
}

}  // namespace

const char* TargetName(ExportTarget target)
{
    switch (target) {
    case ExportTarget::Avi: return "avi";
    case ExportTarget::Mp4: return "mp4";
    case ExportTarget::Gpx: return "gpx";
    }
    // Reached only by a value outside the enumeration.
    return "avi";
}

bool TargetOfFileName(const std::string& path, ExportTarget* target)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "out.d/file" has no suffix.
    // "out.d/file.MP4" passes and gives "mp4", while a name ending in a dot gives an empty suffix,
    // which ParseTarget refuses.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string suffix = path.substr(dot + 1);
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ParseTarget(suffix, target);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // Without arguments the line keeps its default action and the check for missing records is not
    // reached.
    if (args.empty()) return line;
    line.action = CommandLine::Action::Export;
    bool outputGiven = false;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as records, as does everything after "--", so a
        // record name may begin with a dash.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            line.records.push_back(a);
            continue;
        }
        // The value of an option: "--to gpx", "--to=gpx", "-j4".
        std::string name = a, value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            // Splits at the first equals sign: "--output=a=b" gives the value "a=b". An empty
            // value, as in "--to=", still counts as given, so the next argument is not swallowed.
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        } else if (a.size() > 2) {
            // Whatever follows the letter is its value: "-j4" gives "4", but "-j=4" gives "=4" and
            // is refused. Short flags cannot be joined either: "-qV" reads as -q with the value
            // "V", an unknown option.
            name = a.substr(0, 2);
            value = a.substr(2);
            inlineValue = true;
        }
        const bool takesValue = name == "--to" || name == "-o" || name == "--output" || name == "-j" || name == "--jobs";
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return Usage(line, "option " + name + " needs a value");
            // Takes the next argument whatever it looks like, so "-o -q" names the output "-q".
            // Advancing the index keeps it from being read again as an option or record.
            value = args[++i];
        }
        if (name == "--") {
            if (inlineValue) return Usage(line, "unknown option " + a);
            optionsEnd = true;
        } else if (name == "-h" || name == "--help") {
            if (inlineValue) return Usage(line, "unknown option " + a);
            line.action = CommandLine::Action::Help;
            // Returns at once, so help needs no record, though a fault earlier on the line has
            // already won.
            return line;
        } else if (name == "-V" || name == "--version") {
            if (inlineValue) return Usage(line, "unknown option " + a);
            line.action = CommandLine::Action::Version;
            return line;
        } else if (name == "-q" || name == "--quiet") {
            if (inlineValue) return Usage(line, "unknown option " + a);
            line.quiet = true;
        } else if (name == "--to") {
            // A repeated --to simply replaces the earlier one, unlike -o, where a second use is an
            // error.
            if (!ParseTarget(value, &line.target)) return Usage(line, "--to takes avi, mp4 or gpx, not '" + value + "'");
            // Lets the caller tell a chosen format from the default, as the extension of an output
            // file counts only without --to.
            line.targetGiven = true;
        } else if (name == "-o" || name == "--output") {
            if (value.empty()) return Usage(line, "option -o needs a folder or a file name");
            if (outputGiven) return Usage(line, "option -o is given twice");
            line.output = value;
            outputGiven = true;
        } else if (name == "-j" || name == "--jobs") {
            if (!ParseJobs(value, &line.jobs))
                return Usage(line, "-j takes a number of records to convert at once, 1 to " + std::to_string(kMaxJobs) +
                                       ", not '" + value + "'");
        } else {
            return Usage(line, "unknown option " + a);
        }
    }
    // Checked after the walk, because records may stand before, between or after options; "-q"
    // alone ends here.
    if (line.records.empty()) return Usage(line, "no record given");
    return line;
}

// The text is not generated from the parser, so a change to an option in ParseCommandLine must be
// made here too.
std::string HelpText()
{
    return "Usage: kalvoexporter [OPTION]... RECORD...\n"
           "Converts record files (.kvz) of a bus video recorder. Without arguments the window opens.\n"
           "\n"
           "  --to avi|mp4|gpx  what to write (default avi): AVI (H.264 video, PCM sound), MP4 (H.264\n"
           "                    video, AAC sound), or the GPS track as GPX 1.1\n"
           "  -o DIR            write into the folder DIR (made when missing); the file is named after\n"
           "                    the record (yov00001.kvz gives yov00001.avi), with _1, _2 ... added where\n"
           "                    that name is taken. Default: the current folder\n"
           "  -o FILE           with one record: write exactly FILE (replaced when it exists); without\n"
           "                    --to, its extension .avi, .mp4 or .gpx chooses what is written\n"
           "  -j N              convert N records at once (default: one per core this program may use)\n"
           "  -q, --quiet       tell only of records that were not converted in full\n"
           "  -h, --help        show this text\n"
           "  -V, --version     show the version\n"
           "\n"
           "One line per record on standard error tells its outcome: done, partial (what was left out),\n"
           "or failed (why; nothing is written for it). While standard error is a terminal, a progress\n"
           "line runs. Ctrl-C stops at the next frame and removes the file of every record in hand.\n"
           "A GPX track holds the points the player's map draws; with table.txt in the current folder\n"
           "and ConvertGPS=1 in Collocate.dat they are corrected as the player corrects them.\n"
           "\n"
           "Exit status: 0 all records done, 1 some partial, 2 some failed, 64 wrong arguments.\n"
           "\n"
           "Example: kalvoexporter --to mp4 -j 4 -o /srv/depot/bus17 /media/card/*.kvz\n";
}
