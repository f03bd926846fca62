// The widgets' conversions against the committed table of the code page, on every platform.
#include "support/Codec1251.h"
#include "model/Cp1251Table.h"

#include <gtest/gtest.h>

#include <map>

using namespace mdrv;
using mdrv::testing::LoadCp1251Table;

namespace {

TEST(Codec1251, EveryByteComesBackFromAFieldAsItself) {
    const auto table = LoadCp1251Table();
    std::string all;
    // Each byte is checked alone, then all 256 together as one text.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        all += one;
        const QString shown = FromCp1251(one);
        ASSERT_EQ(shown.size(), 1) << byte;
        // The undefined byte is carried as the C1 control of the same number.
        const char32_t expected = table[static_cast<std::size_t>(byte)].character.value_or(0x98);
        EXPECT_EQ(shown[0].unicode(), expected) << byte;
        EXPECT_EQ(ToCp1251(shown), one) << byte;
    }
    EXPECT_EQ(ToCp1251(FromCp1251(all)), all);
}

TEST(Codec1251, EachCharacterThePageLacksIsOneQuestionMark) {
    const auto table = LoadCp1251Table();
    // The map is seeded with 0x98 so the C1 control that carries the undefined byte maps back to
    // that byte, as in the test above.
    std::map<char32_t, char> byteOf{{0x98, '\x98'}};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        if (table[byte].character) {
            byteOf[*table[byte].character] = static_cast<char>(byte);
        }
    }
    // The surrogate range D800 to DFFF is skipped, because a lone surrogate is not a character.
    for (char16_t c = 0; c < 0xD800; ++c) {
        const auto found = byteOf.find(c);
        const std::string expected(1, found == byteOf.end() ? '?' : found->second);
        ASSERT_EQ(ToCp1251(QString(QChar(c))), expected) << "U+" << std::hex << unsigned(c);
    }
    // The counter is char32_t because a char16_t could never reach 0x10000, so the loop would
    // never end.
    for (char32_t c = 0xE000; c < 0x10000; ++c) {
        const auto found = byteOf.find(c);
        const std::string expected(1, found == byteOf.end() ? '?' : found->second);
        ASSERT_EQ(ToCp1251(QString(QChar(static_cast<char16_t>(c)))), expected)
            << "U+" << std::hex << unsigned(c);
    }
}

TEST(Codec1251, ConvertsWholeTexts) {
    const std::pair<QString, std::string> encoded[] = {
        {QString(), ""},
        {QStringLiteral("café"), "caf?"},
        {QStringLiteral("€№Ёё"), "\x88\xB9\xA8\xB8"},
        {QString::fromUcs4(U"a\U0001F600b", 3), "a?b"},  // beyond 16 bits: one character
        {QString(QChar(char16_t(0xD800))) + u'z', "?z"}, // a lone surrogate
        {QString::fromUtf16(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [text, bytes] : encoded) {
        EXPECT_EQ(ToCp1251(text), bytes) << text.toStdString();
    }
    const std::pair<std::string, std::string> typed[] = {
        {"", ""},
        {"\xE2\x82\xAC\xE2\x84\x96", "\x88\xB9"}, // €№
        {"Ok\xC3", "Ok?"},
        {"\xFF"
         "A",
         "?A"},
    };
    for (const auto& [utf8, bytes] : typed) {
        EXPECT_EQ(Utf8ToCp1251(utf8), bytes) << utf8;
    }
}

} // namespace
