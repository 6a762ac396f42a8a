// The XML form of Collocate.dat, shared by the player and the converter: root "XML", one
// "CollocateXML", one "Collocate" that carries the settings as attributes. No widgets here.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace configfile {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Attributes of every element at the third level of the file (whatever the element names), in
// document order; a later element's value of a name replaces an earlier one. A missing, empty or
// malformed file gives no attributes.
std::map<std::string, std::string> ReadThirdLevelAttributes(const std::string& path);

// Writes XML / CollocateXML / Collocate with the attributes in the given order. The document goes
// to a temporary file in the same folder that then replaces the target, so a failed write never
// leaves a cut-short settings file. False when the file could not be written.
bool WriteCollocate(const std::string& path, const AttributeList& attributes);

// Optional blanks, an optional sign, then decimal digits up to the first other character; no
// digits gives 0. Values beyond the 32-bit range stop at its ends.
int ParseInt(const std::string& text);

}  // namespace configfile
