// A cheap look at the byte-stream structure of one stored H.264 frame, for the exports: a frame whose
// NAL units cannot exist is damaged and is left out of an AVI file instead of being copied into it.
// Nothing here decodes: a frame that passes may still be damaged inside its units.
#pragma once

#include <cstdint>

// False when the frame's structure is impossible: it does not begin with a start code (zero bytes
// ending in 00 00 01), or a unit after a start code has its forbidden bit set, is of type 0, or is
// missing (a start code at the very end). The recorder's side-data unit is walked over by its length.
bool H264FrameStructurePossible(const uint8_t* data, int length);
