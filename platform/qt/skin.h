// The skin: a Qt style sheet file ("Styles/zune.dat" in the program folder) applied to the whole
// application, and the fonts the pages ask for by their Windows names.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;

namespace skin {

// Reads the style sheet and applies it. False when the file is missing, unreadable, no regular file,
// larger than 1 MiB or empty; the application is then left unchanged.
bool LoadSkin(QApplication& app, const QString& path);

// Every picture of an icon file (.ico, .png, ...) read the same bounded way; a null icon when the
// file cannot be read or holds no picture.
QIcon LoadIconFile(const QString& path);

// Maps the Windows face names the pages use onto installed fonts ("Tahoma", "MS Sans Serif" -> DejaVu
// Sans; Chinese texts fall back to WenQuanYi Micro Hei).
void InstallFontSubstitutes();

// A font as a Windows font description gives it: `height` is the cell height in pixels (negative or
// positive alike), `weight` the Windows weight 0..1000, where weights below 400 are drawn as normal.
QFont MakeFont(const QString& face, int height, int weight, bool italic = false, bool underline = false);

// 0x00BBGGRR (a Windows colour value) to a QColor.
QColor FromColorRef(unsigned colorRef);

}  // namespace skin
