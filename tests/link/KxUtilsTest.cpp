/*
 * Checks the link helpers against expectations worked out by hand. The CRC-16 table is checked
 * against a bit-by-bit reference, and whole-string CRCs against catalogue values. Field splitting,
 * saturating integer parsing, four-part dotted parsing and dotted version matching each run from a
 * value-parameterised table. Every case struct has a PrintTo that prints only its name, so
 * failures and generated test names stay readable. No test depends on another or on the order they
 * run in.
 */
#include "link/KxUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {
namespace {

// The polynomial's definition, one bit at a time, as an independent reference for the table.
std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::size_t count, std::uint16_t crc) {
    // MSB-first register with no reflection and no final XOR: each byte goes into the high byte,
    // then eight shifts, and polynomial 0x1021 is applied whenever a 1 falls out of bit 15.
    // Example: byte 0x01 from 0 gives 0x0100, seven plain shifts give 0x8000, and the eighth shift
    // carries, leaving 0x0000 ^ 0x1021 = 0x1021.
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            // The top bit has to be read before the shift, because the shift discards it.
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) {
                crc ^= 0x1021;
            }
        }
    }
    return crc;
}

// Reinterprets the text's bytes as unsigned and passes the explicit size, so embedded NULs and an
// empty view are handled.
std::uint16_t Crc16Of(std::string_view text, std::uint16_t initial) {
    return Crc16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), initial);
}

// All 256 byte values are tried one at a time, so every entry of the table is reached exactly
// once.
TEST(Crc16Test, EveryTableEntryMatchesTheBitwiseRegister) {
    // From a zero register a single byte b yields table entry b unchanged.
    for (int entry = 0; entry < 256; ++entry) {
        // The cast keeps entries 128..255 as the same unsigned byte values, with no sign issues.
        const auto byte = static_cast<std::uint8_t>(entry);
        EXPECT_EQ(Crc16(&byte, 1, 0), BitwiseCrc16(&byte, 1, 0)) << "entry " << entry;
    }
}

// One CRC vector: input text, starting register and the expected final register.
struct Crc16Case {
    const char* name;
    std::string_view data;
    std::uint16_t initial;
    std::uint16_t expected;
    // Without this, gtest would try to print the whole struct, including raw string_view bytes, in
    // failure messages.
    friend void PrintTo(const Crc16Case& c, std::ostream* os) { *os << c.name; }
};

class Crc16VectorTest : public testing::TestWithParam<Crc16Case> {};

// The empty-input rows show that the initial value comes back untouched when there are no bytes.
TEST_P(Crc16VectorTest, GivesPublishedValue) {
    const Crc16Case& c = GetParam();
    EXPECT_EQ(Crc16Of(c.data, c.initial), c.expected);
}

// Catalogue check values of the same polynomial with other initial values pin down that the
// initial value is used as given.
INSTANTIATE_TEST_SUITE_P(Vectors, Crc16VectorTest,
                         testing::Values(Crc16Case{"CheckValue", "123456789", 0xFFFF, 0x29B1},
                                         Crc16Case{"SingleLetter", "A", 0xFFFF, 0xB915},
                                         Crc16Case{"ZeroInitial", "123456789", 0x0000, 0x31C3},
                                         Crc16Case{"AugmentedInitial", "123456789", 0x1D0F, 0xE5CC},
                                         Crc16Case{"NoBytesKeepsFFFF", "", 0xFFFF, 0xFFFF},
                                         Crc16Case{"NoBytesKeepsAnyInitial", "", 0x1234, 0x1234}),
                         [](const auto& info) { return std::string(info.param.name); });

// The `fields` vector is the exact expected list, so both its contents and its size are checked.
struct SplitCase {
    const char* name;
    std::string_view text;
    std::string_view delimiters;
    std::vector<std::string> fields;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, ReplacesListWithFields) {
    const SplitCase& c = GetParam();
    // Pre-filling the list with a stale entry makes the equality check prove that SplitText
    // replaces the list rather than appending to it.
    std::vector<std::string> list{"left over from before"};
    // The return value must equal the number of fields produced, which is 0 for empty or
    // delimiter-only text.
    EXPECT_EQ(SplitText(&list, c.text, c.delimiters), c.fields.size());
    EXPECT_EQ(list, c.fields);
}

// The name generator turns each case's name into the test name, so every name must be unique and
// made of letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    testing::Values(
        SplitCase{"DelimiterRunGivesNoEmptyField", "a\t\tb", "\t", {"a", "b"}},
        SplitCase{"OnlyDelimiters", "\t\t\t", "\t", {}}, SplitCase{"EmptyText", "", "\t", {}},
        SplitCase{"LeadingAndTrailingDelimitersIgnored", "\tab\tcd\t", "\t", {"ab", "cd"}},
        SplitCase{"AnyOfSeveralDelimiters", "1.028\t0 3,x", "\t ,", {"1.028", "0", "3", "x"}},
        SplitCase{"TextWithoutDelimiter", "abc", "\t", {"abc"}},
        SplitCase{"NoDelimitersGiven", "a b", "", {"a b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A null list is not dereferenced; the call simply reports zero fields.
TEST(SplitTextMissingListTest, GivesZero) {
    EXPECT_EQ(SplitText(nullptr, "a\tb", "\t"), 0u);
}

// `saturated` is expected true only when the digits overflow int and `value` has been clamped to
// INT_MAX or INT_MIN.
struct LeadingIntCase {
    const char* name;
    std::string_view text;
    int value;
    bool saturated;
    friend void PrintTo(const LeadingIntCase& c, std::ostream* os) { *os << c.name; }
};

class ParseLeadingIntTest : public testing::TestWithParam<LeadingIntCase> {};

// The cases show the rules: spaces and tabs are skipped but a carriage return is not, one optional
// sign is allowed, parsing stops at the first non-digit, and no digits gives 0. Overflow clamps
// even past the range of long long.
TEST_P(ParseLeadingIntTest, SaturatesAtTheRangeOfInt) {
    const LeadingIntCase& c = GetParam();
    const LeadingInt number = ParseLeadingInt(c.text);
    EXPECT_EQ(number.Value, c.value);
    EXPECT_EQ(number.Saturated, c.saturated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLeadingIntTest,
    testing::Values(LeadingIntCase{"Digits", "42", 42, false},
                    LeadingIntCase{"BlanksAndSign", " \t-17x", -17, false},
                    LeadingIntCase{"PlusSign", "+8", 8, false},
                    LeadingIntCase{"NoDigits", "x1", 0, false},
                    LeadingIntCase{"SignAlone", "-", 0, false},
                    LeadingIntCase{"LineBreakIsNoBlank", "\r5", 0, false},
                    LeadingIntCase{"LargestFits", "2147483647", INT_MAX, false},
                    LeadingIntCase{"OnePastLargest", "2147483648", INT_MAX, true},
                    LeadingIntCase{"SmallestFits", "-2147483648", INT_MIN, false},
                    LeadingIntCase{"OnePastSmallest", "-2147483649", INT_MIN, true},
                    LeadingIntCase{"BeyondLongLong", "99999999999999999999999", INT_MAX, true}),
    [](const auto& info) { return std::string(info.param.name); });

// In `parts`, -1 marks a piece that was missing or empty, while a present piece with no leading
// digits reads as 0.
struct DottedCase {
    const char* name;
    std::string_view text;
    DottedParts parts;
    friend void PrintTo(const DottedCase& c, std::ostream* os) { *os << c.name; }
};

class ParseDottedTest : public testing::TestWithParam<DottedCase> {};

// The cases show the rules: the whole text is trimmed, at most four dot-separated pieces are read,
// and a trailing dot adds no piece. Each piece goes through the leading-int rules, including
// saturation.
TEST_P(ParseDottedTest, GivesParts) {
    const DottedCase& c = GetParam();
    EXPECT_EQ(ParseDotted(c.text), c.parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDottedTest,
    testing::Values(
        DottedCase{"AllFour", "0.3.1.0", {0, 3, 1, 0}}, DottedCase{"Empty", "", {-1, -1, -1, -1}},
        DottedCase{"Blank", "  \t ", {-1, -1, -1, -1}},
        DottedCase{"EmptyPieceStaysMissing", "1..2", {1, -1, 2, -1}},
        DottedCase{"ShortTextStopsEarly", "0.3", {0, 3, -1, -1}},
        DottedCase{"TrimmedAndLeadingZeros", " 1.028 ", {1, 28, -1, -1}},
        DottedCase{"TrailingDotGivesNoPart", "1.2.3.", {1, 2, 3, -1}},
        DottedCase{"LoneDot", ".", {-1, -1, -1, -1}},
        DottedCase{"LastPartStopsAtFurtherDot", "1.2.3.4.5", {1, 2, 3, 4}},
        DottedCase{"LeadingDigitsOnly", "12x.3", {12, 3, -1, -1}},
        DottedCase{"NoDigitsGiveZero", "x.y.z.w", {0, 0, 0, 0}},
        DottedCase{"SignsAndInnerBlanks", "+7. -8", {7, -8, -1, -1}},
        // A Windows-1251 letter is above 0x7F and must not be trimmed as a control character.
        DottedCase{"EightBitLetterIsNotTrimmed", "1.2.3.\xC0", {1, 2, 3, 0}},
        DottedCase{"OverlongNumberSaturates", "99999999999.1", {INT_MAX, 1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// `code` is the four version bytes that the dotted text is compared with.
struct MatchCase {
    const char* name;
    std::array<std::uint8_t, 4> code;
    std::string_view text;
    bool matches;
    friend void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }
};

class MatchDottedVersionTest : public testing::TestWithParam<MatchCase> {};

// Parts that are missing or negative match any byte, and each given part is compared by its low
// byte only (259 = 256 + 3 matches 3, 258 does not). If no part is given at all, the result is no
// match.
TEST_P(MatchDottedVersionTest, ComparesGivenParts) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchDottedVersion(c.code, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchDottedVersionTest,
    testing::Values(MatchCase{"LastPartDiffers", {0, 3, 1, 1}, "0.3.1.0", false},
                    MatchCase{"AllPartsEqual", {0, 3, 1, 1}, "0.3.1.1", true},
                    MatchCase{"MissingPartsMatchAnything", {0, 3, 1, 1}, "0.3", true},
                    MatchCase{"OnlyThirdPartGiven", {0, 3, 1, 1}, "..1", true},
                    MatchCase{"OnlyThirdPartGivenDiffers", {0, 3, 1, 1}, "..2", false},
                    MatchCase{"NegativePartMatchesAnything", {0, 3, 1, 1}, "-1.3", true},
                    MatchCase{"EmptyText", {0, 3, 1, 1}, "", false},
                    MatchCase{"NoPartGiven", {0, 3, 1, 1}, ".", false},
                    MatchCase{"OnlyNegativePart", {0, 3, 1, 1}, "-1", false},
                    MatchCase{"LowByteOfLargePart", {3, 0, 0, 0}, "259", true},
                    MatchCase{"LowByteOfLargePartDiffers", {3, 0, 0, 0}, "258", false},
                    MatchCase{"TopByteValue", {255, 0, 0, 0}, "255.0", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mdrv
