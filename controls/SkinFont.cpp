/*
 * Turns font descriptions into Qt fonts once, at construction, so drawing code can use the stored
 * QFont directly.
 */
#include "controls/SkinFont.h"

#include "platform/qt/skin.h"

QFont FontDescription::ToQFont() const
{
    // faceName is a public field, so the 31-character limit is applied again here.
    return skin::MakeFont(faceName.left(31), height, weight, italic, underline);
}

FontDescription ShellPageFont()
{
    FontDescription d;
    d.faceName = "Tahoma";
    d.height = 15;
    d.weight = 200;
    d.charSet = DEFAULT_CHARSET;
    d.quality = ANTIALIASED_QUALITY;
    return d;
}

SkinFont::SkinFont(const QString& faceName)
{
    m_description.faceName = faceName.left(31);
    m_font = m_description.ToQFont();
}

SkinFont::SkinFont(const FontDescription& description) : m_description(description)
{
    m_font = m_description.ToQFont();
}
