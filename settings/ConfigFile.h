// The XML settings files next to the programs (Collocate.dat, shared by the player and the converter;
// Equalizer.dat and Sound.dat) and the number parsing of their attributes. No widgets here.
//
// A file is read whole, up to kMaxXmlFileSize bytes, and handed to the XML parser as that buffer. A file
// that is too large, holds a zero byte or does not parse is damaged: it gives nothing, as a missing
// file does, and a line in the operation log says so.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace configfile {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

// One element of a settings document: its name, its attributes in document order, its child elements.
// Text, comments and declarations are not kept.
struct XmlElement {
    std::string name;
    AttributeList attributes;
    std::vector<XmlElement> children;
};

// Settings files are a few hundred bytes; anything beyond this is not one.
constexpr size_t kMaxXmlFileSize = 64 * 1024;

enum class XmlFile { Missing, Read, Damaged };

// Reads the document's root element into `root`. Missing: there is no such file. Damaged: the file
// could not be read, is larger than kMaxXmlFileSize, holds a zero byte or does not parse; a line naming
// the file goes to the operation log. In both cases `root` is left empty.
XmlFile ReadXmlFile(const std::string& path, XmlElement& root);

// Writes `root` as a document: one element per line, nested elements indented by four blanks, empty
// elements closed with " />", attribute values escaped. The document goes to a temporary file in the
// same folder that then replaces the target, so a failed write never leaves a cut-short settings file.
// False when the file could not be written (a read-only settings file stays as it is).
bool WriteXmlFile(const std::string& path, const XmlElement& root);

// Attributes of every element at the third level of the file (whatever the element names), in
// document order; a later element's value of a name replaces an earlier one. A missing, empty or
// damaged file gives no attributes.
std::map<std::string, std::string> ReadThirdLevelAttributes(const std::string& path);

// Writes XML / CollocateXML / Collocate with the attributes in the given order (WriteXmlFile).
bool WriteCollocate(const std::string& path, const AttributeList& attributes);

// Optional blanks, an optional sign, then decimal digits up to the first other character; no
// digits gives 0. Values beyond the 32-bit range stop at its ends.
int ParseInt(const std::string& text);

}  // namespace configfile
