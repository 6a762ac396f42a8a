/*
 * Reads and writes small XML settings files through a tree of plain XmlElement values, with the
 * XML library used just at the border. Reading checks the bytes, parses them and copies the result
 * into the tree; writing builds a document from the tree, prints it and swaps it in through a
 * temporary file. ReadThirdLevelAttributes and WriteCollocate work on top of this with a fixed
 * three-level layout.
 */
#include "settings/ConfigFile.h"

#include "platform/fd_io.h"
#include "settings/OperationLog.h"

#include <tinyxml2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>

namespace configfile {

namespace {

XmlFile Damaged(const std::string& path)
{
    OperationLog log;
    log.Write((path + " is damaged; its settings keep their defaults").c_str());
    return XmlFile::Damaged;
}

// Takes names, attributes and child elements; text and XML comments are not copied, so reading and
// rewriting a file drops them.
void CopyElement(const tinyxml2::XMLElement& from, XmlElement& to)
{
    to.name = from.Name();
    for (const tinyxml2::XMLAttribute* a = from.FirstAttribute(); a; a = a->Next())
        to.attributes.emplace_back(a->Name(), a->Value());
    for (const tinyxml2::XMLElement* child = from.FirstChildElement(); child; child = child->NextSiblingElement()) {
        // The child is added empty and filled in place; the recursion grows just the child's own
        // list, so the reference stays valid.
        to.children.emplace_back();
        CopyElement(*child, to.children.back());
    }
}

// The document owns the returned element and frees it, so it must not be used after the document
// is gone.
tinyxml2::XMLElement* MakeElement(tinyxml2::XMLDocument& document, const XmlElement& from)
{
    tinyxml2::XMLElement* element = document.NewElement(from.name.c_str());
    for (const auto& [name, value] : from.attributes) element->SetAttribute(name.c_str(), value.c_str());
    for (const XmlElement& child : from.children) element->InsertEndChild(MakeElement(document, child));
    return element;
}

// The library's standard printer, with empty elements closed as " />": the form the settings files
// have always had, so a file written now is byte for byte the file written before.
class SettingsPrinter : public tinyxml2::XMLPrinter {
public:
    void CloseElement(bool compactMode) override
    {
        if (_elementJustOpened) Write(" ", 1);
        XMLPrinter::CloseElement(compactMode);
    }
};

}  // namespace

XmlFile ReadXmlFile(const std::string& path, XmlElement& root)
{
    root = XmlElement{};
    // An unreadable file counts as missing: nothing to repair, nothing to say.
    std::string bytes;
    // errno is looked at before another call can change it: a file over the size limit counts as
    // damaged, other failures as missing.
    if (!fdio::ReadWholeFile(path.c_str(), kMaxXmlFileSize, bytes)) return errno == EFBIG ? Damaged(path) : XmlFile::Missing;
    const size_t got = bytes.size();
    // The parser stops at a zero byte; whatever follows it would be taken for the end of the file.
    if (std::memchr(bytes.data(), 0, got)) return Damaged(path);
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), got) != tinyxml2::XML_SUCCESS || !document.RootElement()) return Damaged(path);
    CopyElement(*document.RootElement(), root);
    return XmlFile::Read;
}

bool WriteXmlFile(const std::string& path, const XmlElement& root)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(MakeElement(document, root));
    SettingsPrinter printer;
    document.Print(&printer);
    const size_t size = size_t(printer.CStrSize() - 1);  // without the terminating zero

    // A settings file the user made read-only stays as it is.
    struct stat existing;
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && ::access(path.c_str(), W_OK) != 0) return false;

    // The temporary file lies in the target's folder because rename replaces a file in one step
    // just within one file system.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file for its owner alone, so the old file's permissions are carried
    // over, or 0644 is given to a new one.
    bool written = ::fchmod(fd, exists ? (existing.st_mode & 07777) : 0644) == 0;
    written = written && fdio::WriteAll(fd, printer.CStr(), size);
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    written = written && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::map<std::string, std::string> ReadThirdLevelAttributes(const std::string& path)
{
    std::map<std::string, std::string> values;
    XmlElement root;
    // The result can be ignored: a missing or damaged file leaves root empty, and the map then
    // stays empty too.
    ReadXmlFile(path, root);
    // Element names are not checked, and when a name occurs twice the later value wins.
    for (const XmlElement& middle : root.children)
        for (const XmlElement& leaf : middle.children)
            for (const auto& [name, value] : leaf.attributes) values[name] = value;
    return values;
}

bool WriteCollocate(const std::string& path, const AttributeList& attributes)
{
    const XmlElement root{"XML", {}, {XmlElement{"CollocateXML", {}, {XmlElement{"Collocate", attributes, {}}}}}};
    return WriteXmlFile(path, root);
}

int ParseInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX, so that "-2147483648" still comes out exactly, and it
        // keeps the next multiplication from overflowing. "99999999999" stops at 2147483648 and is
        // then lowered to INT_MAX.
        if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return int(value);
}

}  // namespace configfile
