#include "pages/SnapshotBmp.h"

#include "pages/OverlayPainter.h"
#include "platform/fd_io.h"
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
    FILE* f = fdio::OpenRegularStream(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) == 0 && written) return true;
    std::remove(path.c_str());  // a cut-off bitmap is no snapshot
    return false;
}
