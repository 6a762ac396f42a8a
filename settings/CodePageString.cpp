#include "settings/CodePageString.h"

#include "platform/codepage.h"

#include <algorithm>

void CCodePageString::SetWide(const char16_t* text)
{
    m_bSet = false;
    m_wide.clear();
    m_multi.clear();
    if (!text) return;
    m_wide = text;
    m_multi = codepage::FromWide(m_wide);
    m_bSet = true;
}

void CCodePageString::SetWide(const QString& text)
{
    // A QString is never "no text": a null QString is held as an empty one.
    std::u16string wide = text.toStdU16String();
    SetWide(wide.c_str());
}

void CCodePageString::SetMultiByte(const char* text)
{
    m_bSet = false;
    m_wide.clear();
    m_multi.clear();
    if (!text) return;
    m_multi = text;
    m_wide = codepage::ToWide(m_multi);
    m_bSet = true;
}

void CCodePageString::CopyWideTo(char16_t* destination) const
{
    if (!destination) return;
    std::copy(m_wide.c_str(), m_wide.c_str() + m_wide.size() + 1, destination);
}

std::string ToCodePage(const QString& text)
{
    CCodePageString s;
    s.SetWide(text);
    return s.GetMultiByte();  // never null: a QString always sets a text
}

QString FromCodePage(const std::string& bytes)
{
    CCodePageString s;
    s.SetMultiByte(bytes.c_str());
    return s.GetQString();
}
