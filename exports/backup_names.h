// The names and places of backup files: the backup name of a record, made safe for a file name, the
// kind of target a chosen path asks for, and a target path that does not overwrite an earlier one.
#pragma once

#include "recorder/record_item.h"

#include <set>
#include <string>

// [{bus}_]CH0{channel}{start text}, e.g. "1234_CH0220120506070809". The bus number comes from the
// medium: characters a file name may not hold become '_'. In the system code page.
std::string BackupName(const RecordItem& item);

// `text` with '/', '\', control characters and the characters Windows file names refuse (: * ? " < > |)
// replaced by '_'; a name of only dots becomes underscores, so the result never leaves its folder.
std::string SafeFileNamePart(const std::string& text);

enum class TargetKind { RecordFile, Avi, Mp4, Gpx, None };
// What a target path asks for, from its final suffix without regard to case: ".kvz" a record file,
// ".avi" an AVI file, ".mp4" an MP4 file, ".gpx" the GPS track, anything else nothing.
TargetKind TargetKindOf(const std::string& path);
// True when the path ends in ".kvz" (any case).
bool HasRecordFileExtension(const std::string& path);

// folder/name.extension, or folder/name_1.extension, _2 ... when the folder holds an entry of that name
// (of any kind: a file, a folder, a link even if it leads nowhere) or it is in `taken` (the targets of
// the same batch). The path returned is added to `taken`.
std::string UniqueTargetPath(const std::string& folder, const std::string& name, const std::string& extension,
                             std::set<std::string>& taken);
// The same for a whole path: `wanted`, or it with _1, _2 ... before its extension.
std::string UniqueTargetPath(const std::string& wanted, std::set<std::string>& taken);
