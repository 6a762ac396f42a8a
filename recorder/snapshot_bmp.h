// The pixels and headers of a snapshot file: a decoded YV12 picture as the rows of a 24-bit bottom-up
// BMP. (The playback page paints the overlay texts on the rows and writes the file.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kBmpHeaderBytes = 54;  // file header 14 + information header 40

// Bytes of one BMP row: width x 3 rounded up to a multiple of 4.
size_t BmpRowLength(int width);

// Converts a width x height YV12 picture (Y, then Cr at width x height, then Cb at width x height x 5/4)
// into BMP rows, the bottom row first, blue-green-red, each row padded with zeros to BmpRowLength. `out`
// holds BmpRowLength(width) x height bytes. Odd sizes read no chroma beyond its planes: the last column
// and row reuse the chroma sample before them.
void ConvertYuvToBgrRows(const uint8_t* picture, uint8_t* out, int width, int height);

// The whole file for a picture of `yv12Bytes` bytes: the 54 header bytes, then the rows. Empty when the
// size is not positive, the picture is shorter than width x height x 3 / 2 or the file would pass 2 GiB.
std::vector<uint8_t> MakeBmpFile(const uint8_t* yv12, size_t yv12Bytes, int width, int height);
