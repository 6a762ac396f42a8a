/*
 * Reads and writes settings as XML attributes, and parses their numbers. Reading flattens the
 * third level into one map; writing builds a three-level document and swaps it in through a
 * temporary file.
 */
#include "shell/ConfigFile.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace configfile {

std::map<std::string, std::string> ReadThirdLevelAttributes(const std::string& path)
{
    std::map<std::string, std::string> values;
    TiXmlDocument document;
    document.LoadFile(path.c_str(), TIXML_DEFAULT_ENCODING);  // failure leaves the document empty
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) return values;
    for (const TiXmlElement* middle = root->FirstChildElement(); middle; middle = middle->NextSiblingElement())
        for (const TiXmlElement* leaf = middle->FirstChildElement(); leaf; leaf = leaf->NextSiblingElement())
            for (const TiXmlAttribute* a = leaf->FirstAttribute(); a; a = a->Next())
                values[a->Name()] = a->Value();
    return values;
}

bool WriteCollocate(const std::string& path, const AttributeList& attributes)
{
    TiXmlDocument document;
    auto* xml = new TiXmlElement("XML");
    auto* middle = new TiXmlElement("CollocateXML");
    auto* leaf = new TiXmlElement("Collocate");
    for (const auto& [name, value] : attributes) leaf->SetAttribute(name, value);
    // LinkEndChild hands ownership to the parent, so the document frees the whole tree on every
    // return.
    middle->LinkEndChild(leaf);
    xml->LinkEndChild(middle);
    document.LinkEndChild(xml);

    // A settings file the user made read-only stays as it is.
    struct stat existing;
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && ::access(path.c_str(), W_OK) != 0) return false;

    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the X's in place and creates the file for its owner alone, hence the
    // explicit mode that follows.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::fchmod(fd, exists ? (existing.st_mode & 07777) : 0644);
    // Once this succeeds the stream owns fd, and fclose closes it.
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool written = document.SaveFile(file);
    // Each call stands left of "&& written" so that it runs even after an earlier failure; fclose
    // must run to release the stream. Flushing comes before fsync, which sees just what has left
    // the stdio buffer.
    written = std::fflush(file) == 0 && written;
    written = ::fsync(fd) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

int ParseInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    // One sign at most is taken, so "+-5" stops at the minus and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is 2147483648, one above INT_MAX, so that "-2147483648" still reaches INT_MIN.
        // Capping at each digit also keeps the next multiplication by ten within long long.
        if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return int(value);
}

}  // namespace configfile
