/*
 * Builds a 24-bit BMP file in memory from a decoded picture. MakeBmpFile checks the sizes, lets
 * ConvertYuvToBgrRows fill the pixels behind the space kept for the headers, and then writes the
 * headers; both take the row length from BmpRowLength, so pixels and header sizes agree.
 */
#include "recorder/snapshot_bmp.h"

#include "platform/little_endian.h"

#include <algorithm>

namespace {

uint8_t Clamp255(double v)
{
    const int i = int(v);  // toward zero, then into 0..255
    return uint8_t(std::clamp(i, 0, 255));
}

}  // namespace

// Width 5 needs 15 bytes and gets 16; width 4 needs 12 and gets 12.
size_t BmpRowLength(int width) { return (size_t(std::max(width, 0)) * 3 + 3) / 4 * 4; }

void ConvertYuvToBgrRows(const uint8_t* picture, uint8_t* out, int width, int height)
{
    if (!picture || !out || width <= 0 || height <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    const size_t rowLength = BmpRowLength(width);
    const uint8_t* luma = picture;
    const uint8_t* cr = picture + w * h;
    const uint8_t* cb = picture + w * h * 5 / 4;
    const size_t chromaWidth = w / 2, chromaHeight = h / 2;
    for (size_t k = 0; k < h; ++k) {
        const size_t r = h - 1 - k;
        uint8_t* row = out + k * rowLength;
        for (size_t i = 0; i < w; ++i) {
            // With neutral chroma, luma 16 gives 0 and luma 235 gives 254.916, cut to 254.
            const double c = 1.164 * (int(luma[r * w + i]) - 16);
            int u = 0, v = 0;  // neutral chroma where a picture has none (a width or height of 1)
            if (chromaWidth > 0 && chromaHeight > 0) {
                // One chroma sample serves 2 x 2 pixels. At width 5 a chroma row has 2 samples, so
                // column 4 would ask for index 2 and is held at 1.
                const size_t at = std::min(r / 2, chromaHeight - 1) * chromaWidth + std::min(i / 2, chromaWidth - 1);
                u = int(cb[at]) - 128;
                v = int(cr[at]) - 128;
            }
            row[3 * i] = Clamp255(c + 2.018 * u);
            row[3 * i + 1] = Clamp255(c - 0.38 * u - 0.813 * v);
            row[3 * i + 2] = Clamp255(c + 1.159 * v);
        }
        std::fill(row + 3 * w, row + rowLength, uint8_t(0));
    }
}

std::vector<uint8_t> MakeBmpFile(const uint8_t* yv12, size_t yv12Bytes, int width, int height)
{
    if (!yv12 || width <= 0 || height <= 0) return {};
    if (yv12Bytes < size_t(width) * size_t(height) * 3 / 2) return {};
    const size_t imageBytes = BmpRowLength(width) * size_t(height);
    // Checked before the allocation; it also keeps both sizes within the header's 32-bit fields.
    if (imageBytes > 0x7FFFFFFFu - kBmpHeaderBytes) return {};
    std::vector<uint8_t> file(kBmpHeaderBytes + imageBytes);
    ConvertYuvToBgrRows(yv12, file.data() + kBmpHeaderBytes, width, height);

    le::Writer header(file.data(), kBmpHeaderBytes);
    header.w16(0x4D42);  // "BM"
    header.w32(uint32_t(file.size()));
    header.w32(0);       // two reserved words
    header.w32(uint32_t(kBmpHeaderBytes));
    header.w32(40);
    header.w32(uint32_t(width));
    header.w32(uint32_t(height));  // positive: rows bottom-up
    header.w16(1);
    header.w16(24);
    header.w32(0);  // BI_RGB
    header.w32(uint32_t(imageBytes));
    // The last four fields of the information header, resolution and palette counts, which bring
    // it to 40 bytes.
    header.zeros(16);
    return file;
}
