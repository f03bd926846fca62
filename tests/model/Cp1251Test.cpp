// The code page's conversions and case folding against a committed table, so that Linux
// (iconv) and Windows (the code page API) agree on every byte and every character.
#include "model/Cp1251.h"
#include "model/Cp1251Table.h"

#include <gtest/gtest.h>

#include <map>

using namespace mdrv;
using mdrv::testing::LoadCp1251Table;
using mdrv::testing::Utf8Of;

namespace {

const std::string Replacement = "\xEF\xBF\xBD";

TEST(Cp1251, EveryByteConvertsAndFoldsAsTheTableSays) {
    const auto table = LoadCp1251Table();
    std::string all;
    std::string allFolded;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const auto& entry = table[static_cast<std::size_t>(byte)];
        all += one;
        allFolded += static_cast<char>(entry.folded);
        EXPECT_EQ(static_cast<unsigned char>(FoldCase1251(one[0])), entry.folded) << byte;
        if (!entry.character) {
            EXPECT_EQ(Cp1251ToUtf8(one), Replacement) << byte;
            EXPECT_EQ(Cp1251ToUtf8Exact(one), std::nullopt) << byte;
            continue;
        }
        const std::string utf8 = Utf8Of(*entry.character);
        EXPECT_EQ(Cp1251ToUtf8(one), utf8) << byte;
        EXPECT_EQ(Cp1251ToUtf8Exact(one), utf8) << byte;
        EXPECT_EQ(Utf8ToCp1251Exact(utf8), one) << byte;
    }
    EXPECT_EQ(FoldCase1251(all), allFolded);
}

TEST(Cp1251, NoCharacterOutsideTheCodePageIsApproximated) {
    const auto table = LoadCp1251Table();
    std::map<char32_t, char> byteOf;
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        if (table[byte].character) {
            byteOf[*table[byte].character] = static_cast<char>(byte);
        }
    }
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue; // not characters; the invalid UTF-8 below has one
        }
        const auto found = byteOf.find(c);
        const std::optional<std::string> expected =
            found == byteOf.end() ? std::nullopt
                                  : std::optional<std::string>(std::in_place, 1, found->second);
        ASSERT_EQ(Utf8ToCp1251Exact(Utf8Of(c)), expected) << "U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(Utf8ToCp1251Exact(Utf8Of(0x1F600)), std::nullopt);
}

TEST(Cp1251, ConvertsWholeTextsAndRefusesWhatIsNotUtf8) {
    const std::pair<std::string, std::string> decoded[] = {
        {"", ""},
        {"A\x98"
         "B",
         "A" + Replacement + "B"},
        {"\x88\xB9\xA8\xB8\x98", "€№Ёё" + Replacement},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, utf8] : decoded) {
        EXPECT_EQ(Cp1251ToUtf8(bytes), utf8) << bytes;
    }
    EXPECT_EQ(Cp1251ToUtf8Exact("A\x98"
                                "B"),
              std::nullopt);

    const std::pair<std::string, std::optional<std::string>> encoded[] = {
        {"", ""},
        {"AT+CGDCONT=1,\"€№Ёё\"", "AT+CGDCONT=1,\"\x88\xB9\xA8\xB8\""},
        {"caf\xC3\xA9", std::nullopt},  // é: not "e"
        {"x\xC2\x98y", std::nullopt},   // U+0098, the C1 control that would be 0x98
        {Replacement, std::nullopt},    // U+FFFD is no character of the page either
        {"Ok\xC3", std::nullopt},       // cut short
        {"\xFF", std::nullopt},         // never UTF-8
        {"\x80", std::nullopt},         // a continuation byte alone
        {"\xC0\xAF", std::nullopt},     // an overlong "/"
        {"\xED\xA0\x80", std::nullopt}, // a surrogate
    };
    for (const auto& [utf8, bytes] : encoded) {
        EXPECT_EQ(Utf8ToCp1251Exact(utf8), bytes) << utf8;
    }
}

} // namespace
