/*
 * Builds output names and finds free paths for them. BackupName joins a record's bus number,
 * channel and start text, then passes the result through SafeFileNamePart. TargetKindOf reads a
 * path's suffix. The two UniqueTargetPath overloads share one search: the whole-path form only
 * splits folder, name and extension and calls the other. A caller keeps one `taken` set for a
 * whole batch, as the search relies on it.
 */
#include "exports/backup_names.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/target_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string SafeFileNamePart(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    // An empty text stays empty; "..", which would name the parent folder, becomes "__".
    if (!out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        std::fill(out.begin(), out.end(), '_');
    return out;
}

std::string BackupName(const RecordItem& item)
{
    // The bus number is UTF-8 in the item; file names are in the system code page.
    const std::string bus = codepage::FromWide(codepage::ToWide(item.car, "UTF-8"));
    char channel[16];
    // The zero is literal, not padding: channel 2 gives CH02, channel 12 gives CH012.
    std::snprintf(channel, sizeof channel, "CH0%d", int(item.row.channel));
    std::string name = bus.empty() ? std::string() : bus + "_";
    name += channel;
    name += item.begintime;
    return SafeFileNamePart(name);
}

TargetKind TargetKindOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.kvz/file" has no suffix.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return TargetKind::None;
    std::string suffix = path.substr(dot + 1);
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == "kvz") return TargetKind::RecordFile;
    if (suffix == "avi") return TargetKind::Avi;
    if (suffix == "mp4") return TargetKind::Mp4;
    if (suffix == "gpx") return TargetKind::Gpx;
    return TargetKind::None;
}

bool HasRecordFileExtension(const std::string& path) { return TargetKindOf(path) == TargetKind::RecordFile; }

std::string UniqueTargetPath(const std::string& folder, const std::string& name, const std::string& extension,
                             std::set<std::string>& taken)
{
    std::string path = paths::Join(folder, name + extension);
    // `taken` covers targets that are chosen but have no entry on disk yet.
    for (int n = 1; taken.count(path) || targetfile::NameTaken(path); ++n)
        path = paths::Join(folder, name + "_" + std::to_string(n) + extension);
    taken.insert(path);
    return path;
}

std::string UniqueTargetPath(const std::string& wanted, std::set<std::string>& taken)
{
    const size_t slash = wanted.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : wanted.substr(0, slash);
    const std::string file = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    // A leading dot starts the name, not an extension, so a taken ".kvz" becomes ".kvz_1".
    if (dot == std::string::npos || dot == 0) return UniqueTargetPath(folder, file, "", taken);
    return UniqueTargetPath(folder, file.substr(0, dot), file.substr(dot), taken);
}
