// The program's bitmap resources by their numbers (button strips 139, 142, 143; bars 140, 141; icon 132).
#pragma once

#include <QImage>

// A null image when there is no bitmap of that number.
QImage LoadSkinBitmap(int id);
