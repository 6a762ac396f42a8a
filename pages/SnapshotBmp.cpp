#include "pages/SnapshotBmp.h"

#include "pages/OverlayPainter.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "recorder/snapshot_bmp.h"

#include <QImage>

#include <algorithm>
#include <cstdio>

std::vector<uint8_t> MakeSnapshotBmp(const PlayWindowPicture& picture)
{
    std::vector<uint8_t> file = MakeBmpFile(picture.yv12.data(), picture.yv12.size(), picture.width, picture.height);
    if (file.empty() || picture.texts.empty()) return file;

    // The texts are painted top-down on a copy of the rows, which then goes back row by row.
    const int w = picture.width, h = picture.height;
    const size_t rowLength = BmpRowLength(w);
    uint8_t* rows = file.data() + kBmpHeaderBytes;
    QImage image = QImage(rows, w, h, int(rowLength), QImage::Format_BGR888).mirrored();
    PaintOverlay(image, picture.texts, w, h);
    for (int y = 0; y < h; ++y)
        std::copy_n(image.constScanLine(h - 1 - y), size_t(w) * 3, rows + size_t(y) * rowLength);
    return file;
}

bool SaveSnapshotBmp(const std::string& path, const PlayWindowPicture& picture)
{
    if (path.size() <= 1) return false;
    const std::vector<uint8_t> file = MakeSnapshotBmp(picture);
    if (file.empty()) return false;
    // The save dialog asked before it named an existing file; a cut-off bitmap never takes the name.
    targetfile::PendingFile out;
    if (!out.Create(path, targetfile::Replace::Agreed)) return false;
    if (fdio::WriteAll(out.Fd(), file.data(), file.size())) return out.Commit();
    out.Discard();
    return false;
}
