// The cut of a marked range: which records of a cut give an output and which part of each, the names
// of the outputs, the progress total, and the worker that writes them into the chosen folder as record
// files or AVI files. A record lying wholly inside the marks is copied (or converted) whole, a record
// cut by a mark is written for the covered part. Runs on the worker of a ProgressOperation and ends
// with op->Finish(outcome); it never touches a widget.
#pragma once

#include "exports/progress_protocol.h"
#include "recorder/record_item.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class CutFormat { RecordFile, Avi };

// How the outputs are named: the record of the selected window, the same for a file opened from disk,
// or the records of synchronised playback.
enum class CutNaming { SingleWindow, OpenedFile, List };

struct CutRequest {
    std::vector<RecordItem> items;  // the records, in list order
    uint32_t cutStart = 0;          // the marks, earlier first (seconds since 1970)
    uint32_t cutEnd = 0;
    std::string folder;             // system code page
    CutFormat format = CutFormat::RecordFile;
    CutNaming naming = CutNaming::List;
    int window = 0;                 // the selected window, for single-window names
    std::function<void(const std::string& line)> log;  // operation log lines; may be empty
};

// The part of one record that a cut writes.
struct CutPiece {
    enum Kind { None, Whole, Range } kind = None;
    uint32_t start = 0;  // Range: the piece's times, kRecordStart / kRecordEnd where the record's own
    uint32_t end = 0;
    uint32_t nameTime = 0;  // the start of the written piece, for the output name
};

// Every record that overlaps the marks gives a piece, marks included: a record inside [cutStart,
// cutEnd] (its ends may touch the marks) is whole; one that a mark falls inside is a range. A record
// that only touches a mark from outside, or whose start is not before its end, gives none.
CutPiece PlanCutPiece(uint32_t recordStart, uint32_t recordEnd, uint32_t cutStart, uint32_t cutEnd);

// The file name (no folder) of the output of record `index` of the request, whose piece starts at
// `pieceStart`. In the system code page; the bus number is made safe for a file name.
std::string CutOutputName(const CutRequest& request, size_t index, uint32_t pieceStart);

// The number of records of the request that give an output.
size_t CutPieceCount(const CutRequest& request);

// The total of the progress dialog: the number of records that give an output when there are several;
// for one, its seconds (a range), twice its bytes (a whole record file) or its frames (a whole AVI).
int64_t CutProgressTotal(const CutRequest& request);

// The bytes of a whole copy: the row's size, clamped to what the file holds after the record's offset.
uint64_t CutCopySize(const RecordItem& item);

// The worker. Each record is written in turn; one that fails is logged, counted and skipped, and the
// cut goes on. The outcome names the failures. Too little space before a record ends the cut.
void CutWorkerThread(const std::shared_ptr<ProgressOperation>& op, const CutRequest& request);
