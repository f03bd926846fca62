// The text form of command strings on the clipboard, both ways.

#include "app/StringClipboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace mdrv {
// Printed by gtest when a case fails.
void PrintTo(const ClipString& string, std::ostream* out) {
    *out << '{' << string.text.toStdString() << ", " << string.value << '}';
}
} // namespace mdrv

namespace mdrv::test {
namespace {

// Answer-type masks used by the cases below; the writer names a mask it knows and writes any other
// as a number.
constexpr std::uint16_t OkMask = 0x0001;
constexpr std::uint16_t ErrorMask = 0x0002;
constexpr std::uint16_t NoCarrierMask = 0x0010;

// Each string becomes its text, a tab, its value and CRLF. Command lines write the wait in
// decimal; answer lines write a known type's name, nothing for 0, and a number otherwise, as
// 0x0100 gives "9". An empty list gives an empty text.
TEST(StringClipboard, WritesOneLinePerStringWithItsWaitOrAnswerType) {
    EXPECT_EQ(StringsToText({{"ATZ", 5}, {"+CSQ", 65535}}, false),
              QStringLiteral("ATZ\t5\r\n+CSQ\t65535\r\n"));
    EXPECT_EQ(StringsToText({{"OK", OkMask}, {"RING", 0}, {"X", 0x0100}}, true),
              QStringLiteral("OK\tOK\r\nRING\t\r\nX\t9\r\n"));
    EXPECT_EQ(StringsToText({}, false), QString());
}

// Each case is read as command lines with no error expected. Text and wait are trimmed, and a
// leading AT is dropped in any case of letters, as "  at+cgatt=1 \t 7 " gives "+cgatt=1" with wait
// 7. A missing or blank wait gives 0.
TEST(StringClipboard, ReadsCommandLines) {
    struct Case {
        const char* name;
        QString text;
        std::vector<ClipString> strings;
    };
    const Case cases[] = {
        {"CR LF", "ATZ\t5\r\nATE0\t3\r\n", {{"Z", 5}, {"E0", 3}}},
        {"LF, no last line end", "ATZ\t5\nATE0\t3", {{"Z", 5}, {"E0", 3}}},
        {"blank lines skipped", "\r\n \r\n+CSQ\t1\r\n\t\r\n\n", {{"+CSQ", 1}}},
        {"no tab: the default wait", "+CSQ\r\n", {{"+CSQ", 0}}},
        {"nothing after the tab: the default wait", "+CSQ\t \r\n", {{"+CSQ", 0}}},
        {"trimmed, AT dropped as typed", "  at+cgatt=1 \t 7 \r\n", {{"+cgatt=1", 7}}},
        {"AT alone, as typed", "AT\t2", {{"", 2}}},
        {"wait at both ends", "A\t0\nB\t65535", {{"A", 0}, {"B", 65535}}},
        {"letters of Windows-1251", QStringLiteral("+ТЕСТ€№\t4"), {{QStringLiteral("+ТЕСТ€№"), 4}}},
        {"200 characters", "AT" + QString(200, 'x') + "\t1", {{QString(200, 'x'), 1}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // false selects command lines, whose second field is a wait.
        const ClipParse parse = StringsFromText(c.text, false);
        EXPECT_EQ(parse.error, QString());
        EXPECT_EQ(parse.strings, c.strings);
    }
}

// Type names match regardless of case ("Error", "nocarrier"); a line with no tab or an empty type
// gives 0; "9" gives 0x0100, the reverse of the writer.
TEST(StringClipboard, ReadsAnswerLinesByTypeName) {
    const ClipParse parse = StringsFromText(
        "OK\tOK\r\nERROR\tError\r\nNO CARRIER\tnocarrier\r\nRING\r\nX\t\r\nHIGH\t9\r\n", true);
    EXPECT_EQ(parse.error, QString());
    EXPECT_EQ(parse.strings, (std::vector<ClipString>{{"OK", OkMask},
                                                      {"ERROR", ErrorMask},
                                                      {"NO CARRIER", NoCarrierMask},
                                                      {"RING", 0},
                                                      {"X", 0},
                                                      {"HIGH", 0x0100}}));
}

TEST(StringClipboard, RefusesTheWholeTextForOneBadLine) {
    struct Case {
        const char* name;
        QString text;
        bool answers;
        QString said;
    };
    // The length limit applies after AT is dropped: "+" and 200 characters make 201 and are
    // refused, while "AT" with 200 characters reads as 200. A character outside the basic plane is
    // quoted whole.
    const Case cases[] = {
        {"wait not a number", "ATZ\t1\r\n\r\nATE0\tfive", false, "строка 3"},
        {"wait not a number", "ATZ\t1a", false, "«1a»"},
        {"wait below 0", "ATZ\t-1", false, "от 0 до 65535"},
        {"wait beyond 16 bits", "ATZ\t65536", false, "от 0 до 65535"},
        {"unknown answer type", "OK\tFine", true, "тип ответа «Fine»"},
        {"answer type beyond the bits", "OK\t17", true, "«17»"},
        {"a wait in the answer section", "OK\t5", true, "«5»"},
        {"a type name in a command section", "ATZ\tOK", false, "«OK»"},
        {"201 characters", "+" + QString(200, 'x') + "\t1", false, "длиннее 200"},
        {"a tab inside the text", "AT+A\tB\t5", false, "управляющий"},
        {"outside Windows-1251", QStringLiteral("AT+✓\t5"), false, "«✓»"},
        {"outside the basic plane", QStringLiteral("AT+😀\t5"), false, QStringLiteral("«😀»")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipParse parse = StringsFromText(c.text, c.answers);
        // Each case is checked only for an empty result and an error containing the expected
        // phrase.
        EXPECT_TRUE(parse.strings.empty());
        EXPECT_TRUE(parse.error.contains(c.said)) << parse.error.toStdString();
    }
}

// For both kinds, the writer's output is fed straight to the reader and must come back unchanged,
// including wait 65535 and answer mask 0x8000.
TEST(StringClipboard, WhatIsWrittenReadsBack) {
    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "answers" : "commands");
        const std::vector<ClipString> strings =
            answers ? std::vector<ClipString>{{"OK", OkMask}, {"RING", 0}, {"X", 0x8000}}
                    : std::vector<ClipString>{{"Z", 1}, {"+CSQ", 65535}, {"&W", 0}};
        const ClipParse parse = StringsFromText(StringsToText(strings, answers), answers);
        EXPECT_EQ(parse.error, QString());
        EXPECT_EQ(parse.strings, strings);
    }
}

} // namespace
} // namespace mdrv::test
