// The picture cards: every listed picture lies wholly inside the card, the count returned is the count
// listed, and an exported picture holds exactly the card's bytes of that picture. The first 8 input
// bytes are the search range; the rest is the card.
#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"
#include "recorder/picture_card.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    const int32_t start = int32_t(le::u32(data)), end = int32_t(le::u32(data + 4));
    const uint8_t* file = data + 8;
    const size_t fileSize = size - 8;
    const std::string path = fuzzsupport::WriteScratchFile("1_vekkosta", file, fileSize);
    static const std::string out = [] {
        const std::string folder = fuzzsupport::ScratchFolder() + "/out";
        ::mkdir(folder.c_str(), 0755);
        return folder;
    }();

    std::vector<PictureEntry> entries;
    const int n = ReadPictureCardFile(path, start, end, entries);
    Check(n == -1 ? entries.empty() : size_t(n) == entries.size(), "the count returned is the count listed");
    if (n <= 0) return 0;
    uint64_t previousEnd = kPictureCardHeaderSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        PictureEntry& e = entries[i];
        Check(e.data_offset >= previousEnd + kPictureEntryHeaderSize, "pictures follow their headers in order");
        Check(e.data_offset + e.picture_size <= fileSize, "a listed picture lies inside the card");
        previousEnd = e.data_offset + e.picture_size;
        if (i >= 4) continue;  // a few exports are enough for the property, and keep the target fast
        e.index = int(i) + 1;
        Check(ExportPictureEntry(e, out), "a listed picture exports");
        const std::string target = PictureExportPath(out, e);
        const std::vector<uint8_t> bytes = fuzzsupport::ReadWholeFile(target);
        Check(bytes.size() == e.picture_size && std::equal(bytes.begin(), bytes.end(), file + e.data_offset),
              "exported bytes equal the card's bytes");
        ::unlink(target.c_str());
    }
    return 0;
}
