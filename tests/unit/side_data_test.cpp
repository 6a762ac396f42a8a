/*
 * Checks how side data is found in a video frame, taken apart into items, and turned into overlay
 * lines and GPS positions. Most parser tests build a unit with the fixture helpers, place it among
 * filler bytes and run it through Parse, which gathers the return value, offset, total size and
 * items. A result of -1 means no unit was found, 0 a unit that yields no items, and a positive
 * value is the payload size. The later tests call the text splitter and the GPS helpers directly,
 * on the kind of text those items carry.
 */
#include "recorder/side_data.h"
#include "tests/support/side_data_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes run from 0x41 to 0x57, so filler can hold neither part of the start pattern nor a 0xFF
// size byte. A unit found in a test is the one placed there.
Bytes Filler(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x41 + i % 23);  // never a zero run
    return b;
}

// The start value -99 is not a result any test expects, so an output the parser failed to set
// shows up in the checks.
struct Parsed {
    int result = -99;
    int offset = -99;
    int total = -99;
    std::vector<SeiItem> items;
};

Parsed Parse(const Bytes& frame)
{
    Parsed p;
    p.items.resize(3);  // must be emptied whenever the search runs
    p.result = ParseSeiItems(frame.data(), int(frame.size()), &p.offset, &p.total, &p.items);
    return p;
}

std::string Text(const SeiItem& item) { return std::string(item.data); }

}  // namespace

TEST(SeiSearch, FindsTheUnitOnlyWhenItsStartPatternLiesWithinTheSearchedBytes)
{
    const Bytes unit = fixture::SeiUnit(fixture::TextPayload("HELLO"));
    struct Case { size_t frameSize; size_t at; bool found; };
    // The five-byte start pattern has to end within the first 100 bytes: at 95 it fills bytes 95
    // to 99, at 96 it would need byte 100. In a 12-byte frame the last offset that is found is 4.
    for (const Case& c : {Case{400, 0, true}, Case{400, 95, true}, Case{400, 96, false},
                          Case{12, 4, true}, Case{12, 5, false}}) {
        Bytes frame = Filler(c.frameSize);
        // Only the start pattern and payload type have to fit a 12-byte frame.
        std::memcpy(frame.data() + c.at, unit.data(), std::min(unit.size(), c.frameSize - c.at));
        const Parsed p = Parse(frame);
        SCOPED_TRACE(testing::Message() << c.frameSize << " bytes, unit at " << c.at);
        if (c.found) {
            EXPECT_EQ(p.offset, int(c.at));
            // Only the finding is checked here: in the 12-byte frame the unit is cut off, so the
            // result differs from that of the whole unit.
            EXPECT_NE(p.result, -1);
        } else {
            EXPECT_EQ(p.result, -1);
            EXPECT_EQ(p.offset, 0);
            EXPECT_TRUE(p.items.empty());
        }
    }

    const Bytes shortFrame = Filler(11);
    Parsed p = Parse(shortFrame);
    EXPECT_EQ(p.result, -1);
    // Frames under 12 bytes are turned away before the item list is cleared, so a caller's old
    // items survive and the return value has to be looked at first.
    EXPECT_EQ(p.items.size(), 3u);  // no search ran
    std::vector<SeiItem> items;
    int offset = 0, total = 0;
    EXPECT_EQ(ParseSeiItems(nullptr, 100, &offset, &total, &items), -1);
    EXPECT_EQ(ParseSeiItems(shortFrame.data(), 100, nullptr, &total, &items), -1);
}

TEST(SeiSearch, KmpFindsThePatternAfterAPartialMatch)
{
    int table[5];
    BuildKmpTable(g_abSeiStartCode, 5, table);
    EXPECT_EQ(table[0], 0);
    // Three zeros begin and end with the same two zeros, hence 2. In the data below the fourth
    // zero stands where 0x01 is expected; the search falls back by this table instead of starting
    // over, and finds the match at 1.
    EXPECT_EQ(table[2], 2);
    const Bytes data = {0x00, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00};
    EXPECT_EQ(KmpSearch(data.data(), int(data.size()), g_abSeiStartCode, 5, table), 1);
    // With only 5 bytes to search, the 0x06 that completes the pattern lies outside.
    EXPECT_EQ(KmpSearch(data.data(), 5, g_abSeiStartCode, 5, table), -1);
}

TEST(SeiUnitSize, SizeRunAndUnitLength)
{
    // Each 0xFF adds 255; the first byte below 0xFF adds its value and ends the run (n bytes).
    struct Case { size_t payload; int n; };
    // The sizes sit around the steps of the run: 254 fits one byte, 255 needs 0xFF and 0x00, and
    // 1019 is 3 * 255 + 254, the largest size four bytes can give without being refused.
    for (const Case& c : {Case{5, 1}, Case{254, 1}, Case{255, 2}, Case{270, 2}, Case{1019, 4}}) {
        Bytes payload = fixture::TextPayload(std::string(c.payload, 'a'));
        Bytes frame = fixture::InsertUnit(Filler(64), fixture::SeiUnit(payload));
        const Parsed p = Parse(frame);
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(p.result, int(c.payload));
        // Besides payload and size run a unit has 7 bytes, 6 of them ahead of the run. A payload
        // of 270 gives 270 + 2 + 7 = 279.
        EXPECT_EQ(p.total, int(c.payload) + c.n + 7);
        ASSERT_EQ(p.items.size(), 1u);
        EXPECT_EQ(p.items[0].length, std::min<size_t>(c.payload, 255));  // a text item holds 255 bytes
    }
    const Parsed p = Parse(fixture::InsertUnit(Filler(400), fixture::SeiUnitRaw(0xF0, {0xFF, 0x10}, Filler(271))));
    // The run 0xFF, 0x10 means 255 + 16 = 271, and the whole unit is 271 + 2 + 7 = 280 bytes.
    EXPECT_EQ(p.result, 271);
    EXPECT_EQ(p.total, 280);
}

TEST(SeiUnitSize, RefusesFourFullSizeBytesAndUnitsLargerThanTheFrame)
{
    testing::internal::CaptureStdout();
    Parsed p = Parse(fixture::InsertUnit(Filler(2000), fixture::SeiUnitRaw(0xF0, {0xFF, 0xFF, 0xFF, 0xFF}, Filler(1100))));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "data len is too large!\n");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.total, 0);
    EXPECT_TRUE(p.items.empty());

    // A unit that claims 600 payload bytes in a 100-byte frame: nothing is copied from beyond the frame.
    Bytes unit = fixture::SeiUnit(fixture::ItemListPayload({fixture::OverlayTextItem("A", "B")}));
    // The size run starts at byte 6 of the unit. These three bytes claim 255 + 255 + 90 = 600 and
    // overwrite the real size and the start of the payload.
    unit[6] = 0xFF;
    unit[7] = 0xFF;
    unit[8] = 90;
    Bytes frame = fixture::InsertUnit(Filler(60), unit);
    frame.resize(100);
    p = Parse(frame);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.total, 0);
    EXPECT_TRUE(p.items.empty());

    // The size run itself cut off by the frame's end (frame of 12 bytes, unit at 4).
    Bytes tiny = Filler(12);
    const Bytes head = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0, 0xFF, 0xFF};
    // The eight bytes fill the frame to its very end, so the run has two 0xFF and no closing byte.
    // The parser must stop there instead of reading on.
    std::memcpy(tiny.data() + 4, head.data(), head.size());
    p = Parse(tiny);
    EXPECT_EQ(p.result, 0);
    EXPECT_TRUE(p.items.empty());
}

TEST(SeiUnitType, EmptyMarkerAndForeignTypes)
{
    Parsed p = Parse(fixture::InsertUnit(Filler(40), fixture::EmptyMarkerUnit(), 7));
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.offset, 7);
    // The marker is recognised and measured although it has no items; a refused unit also returns
    // 0 but leaves the total at 0.
    EXPECT_EQ(p.total, 9);
    EXPECT_TRUE(p.items.empty());

    p = Parse(fixture::InsertUnit(Filler(40), fixture::SeiUnit(fixture::TextPayload("abc"), 0x05), 7));
    // The start pattern is present at 7, but payload type 0x05 is not accepted, so the outcome is
    // the same as if nothing had been found, offset included.
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.offset, 0);
    EXPECT_TRUE(p.items.empty());
}

TEST(SeiItems, ItemListAndPlainText)
{
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
    Parsed p = Parse(fixture::InsertUnit(Filler(80), fixture::OverlayAndGpsUnit("A", "B", sentence)));
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].type, 1);
    EXPECT_EQ(Text(p.items[0]), "A^B");
    EXPECT_EQ(p.items[0].length, 3);
    EXPECT_EQ(p.items[1].type, 2);
    EXPECT_EQ(Text(p.items[1]), sentence);

    // Not an item list: the payload up to its first zero byte is one text item.
    Bytes payload = fixture::TextPayload("LINE1^LINE2");
    // The zero ends the text, so the Z behind it must not appear: the length is 5 + 1 + 5 = 11.
    payload.push_back(0);
    payload.push_back('Z');
    p = Parse(fixture::InsertUnit(Filler(80), fixture::SeiUnit(payload)));
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].type, 0xFF);
    EXPECT_EQ(Text(p.items[0]), "LINE1^LINE2");
    EXPECT_EQ(p.items[0].length, 11);
}

TEST(SeiItems, ItemsAreBoundedByThePayload)
{
    // The count claims five items but two are present; the second claims 200 bytes but has 4.
    Bytes payload = fixture::ItemListPayload({fixture::OverlayTextItem("A", "B")}, 5);
    const Bytes lying = {2, 200, 'a', 'b', 'c', 'd'};
    payload.insert(payload.end(), lying.begin(), lying.end());
    const Parsed p = Parse(fixture::InsertUnit(Filler(300), fixture::SeiUnit(payload)));
    ASSERT_EQ(p.items.size(), 2u);
    // The claimed 200 is cut to the 4 bytes left in the payload. The filler after the unit must
    // not leak into the item, and the three missing items are dropped.
    EXPECT_EQ(p.items[1].length, 4);
    EXPECT_EQ(Text(p.items[1]), "abcd");
}

TEST(OverlayText, SplitAtCaret)
{
    struct Case { std::string text; std::string line1; std::string line2; };
    for (const Case& c : {Case{"A^B", "A", "B"}, Case{"ABC", "", ""}, Case{"^tail", "", "tail"},
                          Case{"head^", "head", ""}, Case{"x^y^z", "x", "y^z"}}) {
        char text[256] = {};
        std::memcpy(text, c.text.data(), c.text.size());
        char line1[256] = {}, line2[256] = {};
        SplitAtCaret(text, line1, line2);
        EXPECT_EQ(std::string(line1), c.line1) << c.text;
        EXPECT_EQ(std::string(line2), c.line2) << c.text;
    }
    // A full 256-byte text without a terminating zero: line 2 ends at byte 255.
    char text[256];
    std::memset(text, 'q', sizeof(text));
    text[0] = '^';
    char line1[256] = {}, line2[256] = {};
    SplitAtCaret(text, line1, line2);
    // The caret takes byte 0, leaving 255 characters, which with the closing zero just fill the
    // 256-byte line buffer.
    EXPECT_EQ(std::strlen(line2), 255u);
}

TEST(GpsFieldsTest, ReadsFieldsThreeToSevenAndCutsLongOnes)
{
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10.5");
    GpsFields f;
    ASSERT_EQ(ParseGpsFields(sentence.c_str(), int(sentence.size()), &f), 0);
    EXPECT_STREQ(f.latitude, "2233.1234");
    EXPECT_STREQ(f.northSouth, "N");
    EXPECT_STREQ(f.longitude, "11403.5678");
    EXPECT_STREQ(f.eastWest, "E");
    EXPECT_STREQ(f.speed, "10.5");

    const std::string longField(80, '7');
    const std::string odd = fixture::GpsSentence(longField, "N", "", "E", "1");
    ASSERT_EQ(ParseGpsFields(odd.c_str(), int(odd.size()), &f), 0);
    // A field keeps at most 31 characters plus its closing zero; the rest of the 80 is dropped
    // without an error.
    EXPECT_EQ(std::string(f.latitude), std::string(31, '7'));
    // The struct still held a longitude from the first call, so an empty field has to overwrite
    // the old value.
    EXPECT_STREQ(f.longitude, "");

    // The length bounds the walk: the sentence cut after "N" has no longitude.
    const size_t cut = sentence.find(",N,") + 2;
    ASSERT_EQ(ParseGpsFields(sentence.c_str(), int(cut), &f), 0);
    EXPECT_STREQ(f.northSouth, "N");
    EXPECT_STREQ(f.longitude, "");

    EXPECT_EQ(ParseGpsFields(nullptr, 10, &f), -1);
    EXPECT_EQ(ParseGpsFields(sentence.c_str(), 0, &f), -1);
}

TEST(GpsFieldsTest, DegreesFromDegreesAndMinutes)
{
    // The last two digits before the point are minutes: 22 + 33.1234 / 60 = 22.552057. The
    // tolerance is half a unit of the sixth decimal.
    EXPECT_NEAR(GpsDegrees("2233.1234"), 22.552057, 5e-7);
    EXPECT_NEAR(GpsDegrees("11403.5678"), 114.059463, 5e-7);
    EXPECT_DOUBLE_EQ(GpsDegrees("0"), 0.0);
    EXPECT_DOUBLE_EQ(PowerOfTwo(-2), 0.25);
    EXPECT_DOUBLE_EQ(PowerOfTwo(5), 32.0);
}
