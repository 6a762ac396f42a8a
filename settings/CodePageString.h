// One text held in both forms: wide (UTF-16) for the user interface and 8-bit in the system code
// page for the byte-oriented file, XML and AVI functions. A local helper at that border.
#pragma once

#include <QString>

#include <string>

class CCodePageString {
public:
    CCodePageString() = default;
    CCodePageString(const CCodePageString&) = delete;
    CCodePageString& operator=(const CCodePageString&) = delete;

    // A null text leaves the holder empty; an empty text gives an empty text in both forms.
    void SetWide(const char16_t* text);
    void SetWide(const QString& text);
    void SetMultiByte(const char* text);

    // The forms, valid until the next set; null when nothing is held.
    const char* GetMultiByte() const { return m_bSet ? m_multi.c_str() : nullptr; }
    const char16_t* GetWide() const { return m_bSet ? m_wide.c_str() : nullptr; }
    QString GetQString() const { return QString::fromStdU16String(m_wide); }

    // Copies the wide text with its terminator; the caller provides room for all of it.
    void CopyWideTo(char16_t* destination) const;

private:
    bool m_bSet = false;
    std::u16string m_wide;
    std::string m_multi;
};

// A user-interface text (a path, a setting) in the system code page, and back.
std::string ToCodePage(const QString& text);
QString FromCodePage(const std::string& bytes);
