// The font object of the skinned controls: a Windows-style font description, the Qt font made from it,
// and the colour a button draws its text in.
#pragma once

#include <QFont>
#include <QString>

using COLORREF = unsigned;  // 0x00BBGGRR

// The fields of a Windows font description that matter for drawing here.
struct FontDescription {
    int height = -12;  // pixels; negative: character height, positive: cell height
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 1;  // DEFAULT_CHARSET
    int quality = 2;  // PROOF_QUALITY
    QString faceName;  // at most 31 characters

    // The description as Qt draws it ("Tahoma" and friends are substituted by installed fonts).
    QFont ToQFont() const;
};

constexpr int ANTIALIASED_QUALITY = 4;
constexpr int DEFAULT_CHARSET = 1;

// The page font of the common dialogs: Tahoma, height 15, weight 200, antialiased.
FontDescription ShellPageFont();

class SkinFont {
public:
    // Height -12, normal weight, proof quality, the given face.
    explicit SkinFont(const QString& faceName);
    explicit SkinFont(const FontDescription& description);

    const FontDescription& Description() const { return m_description; }
    const QFont& Font() const { return m_font; }
    COLORREF GetTextColor() const { return m_textColor; }
    void SetTextColor(COLORREF color) { m_textColor = color; }

private:
    FontDescription m_description;
    QFont m_font;
    COLORREF m_textColor = 0;
};
