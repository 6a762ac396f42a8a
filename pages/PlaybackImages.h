// The playback page's pictures by their resource numbers: the slider's channel bitmaps (144 right of the
// thumb, 146 left of it), its thumb strip (145, three 6 x 12 frames: normal, mouse over, pressed), the
// cut bar's strip (175, 2000 x 20) and marker (176, 12 x 12, key colour at pixel 1, 1) and the
// icons of the button row (147 to 220). They are drawn once on first use; other numbers come from the
// controls' bitmaps (for instance 141, the bar behind the buttons).
#pragma once

#include <QImage>

// A null image when there is no bitmap of that number.
QImage LoadPageBitmap(int id);
// A null image when there is no icon of that number. Icons are 24 x 24 pixels; 147 and 148 are 36 x 36.
QImage LoadPageIcon(int id);
