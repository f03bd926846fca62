/*
 * Tests IniDocument, which parses INI text into sections of key/value entries, answers ReadString
 * and ReadInteger lookups with a caller's default, updates entries through WriteString and
 * WriteInteger, and writes everything back out with Serialize. The tests pin down the parsing
 * rules: the accepted line ends, trimming, comments, stray lines, lookups that ignore case, which
 * duplicate wins, and the number formats that ReadInteger accepts.
 */
#include "model/IniDocument.h"

#include <gtest/gtest.h>

#include <string>

using mdrv::IniDocument;

namespace {

// Ends every line with `eol`, the last one included, so Lines({"a"}) is "a\r\n". An empty last
// element adds the blank line that Serialize writes after each section.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view eol = "\r\n") {
    std::string text;
    for (auto line : lines) {
        text += line;
        text += eol;
    }
    return text;
}

} // namespace

TEST(IniDocument, AcceptsEveryLineEnding) {
    for (std::string_view eol : {"\r\n", "\n", "\r"}) {
        const auto doc = IniDocument::Parse(Lines({"[S]", "a=1", "b=2"}, eol));
        // The failure message prints the code of the last line-end character, so a failing run
        // tells which of the three endings broke.
        EXPECT_EQ(doc.ReadString("S", "a"), "1") << "line end " << int(eol.back());
        EXPECT_EQ(doc.ReadString("S", "b"), "2");
    }
    // CR, LF and CRLF mixed in one text all split lines, and a last line without any line end is
    // still read.
    const auto mixed = IniDocument::Parse("[S]\ra=1\nb=2\r\nc=3");
    EXPECT_EQ(mixed.ReadString("S", "a") + mixed.ReadString("S", "b") + mixed.ReadString("S", "c"),
              "123");
}

TEST(IniDocument, TrimsLinesAndSkipsCommentsAndStrayLines) {
    // A key line before any section is dropped. Blanks, tabs and control bytes at the edges of a
    // line are trimmed. Lines starting with ';' are comments. A line without '=' is kept for
    // output but is never a key.
    const auto doc = IniDocument::Parse(Lines({
        "orphan=before any section",
        "\t [ Sect ] \x01",
        "; a=comment",
        "",
        "  key \t=\t value with  inner  blanks \x1f",
        "noequals",
        "; between two stray lines",
        "\t second stray ",
        "k2==x",
    }));
    EXPECT_FALSE(doc.SectionExists("orphan"));
    EXPECT_EQ(doc.ReadString("", "orphan", "none"), "none");
    EXPECT_EQ(doc.ReadString("Sect", "key"), "value with  inner  blanks");
    EXPECT_EQ(doc.ReadString("Sect", "; a", "none"), "none");
    EXPECT_EQ(doc.ReadString("Sect", "noequals", "none"), "none");
    EXPECT_EQ(doc.ReadString("Sect", "k2"), "=x"); // the key ends at the first '='
    EXPECT_EQ(doc.ReadString("Sect", "second stray", "none"), "none");
    // Stray lines in a row are kept one by one, trimmed, without the comment between them.
    EXPECT_EQ(doc.Serialize(), Lines({"[Sect]", "key=value with  inner  blanks", "noequals",
                                      "second stray", "k2==x", ""}));
}

TEST(IniDocument, MatchesSectionsAndKeysWithoutRegardToCase) {
    struct Case {
        const char* written;
        const char* looked_up;
    };
    const Case cases[] = {
        {"Modem.Init", "mODEM.iNIT"},
        {"\xCC\xEE\xE4\xE5\xEC", "\xEC\xCE\xC4\xC5\xCC"},                 // Модем / мОДЕМ
        {"\xA8\xEB\xEA\xE0", "\xB8\xCB\xCA\xC0"},                         // Ёлка / ёЛКА
        {"\xAF\xB2\xAA\xA5\xA1\x80\x8A", "\xBF\xB3\xBA\xB4\xA2\x90\x9A"}, // ЇІЄҐЎЂЉ / їієґўђљ
    };
    for (const Case& c : cases) {
        IniDocument doc;
        // Names are written in one case and looked up in the other, including the single-byte
        // non-Latin letters.
        doc.WriteString(c.written, c.written, "v");
        EXPECT_EQ(doc.ReadString(c.looked_up, c.looked_up), "v") << c.written;
        doc.WriteString(c.looked_up, c.looked_up, "w"); // replaces, does not add
        EXPECT_EQ(doc.Serialize(),
                  Lines({std::string("[") + c.written + "]", std::string(c.written) + "=w", ""}));
    }
}

TEST(IniDocument, LaterSectionAndKeyAreReadAndWritten) {
    // Sections "[A]" and "[a]" are the same section, and the later one wins: reading gives 3.
    // Writing updates "k" there and adds "new" there, while the earlier [A] stays untouched.
    auto doc = IniDocument::Parse(Lines({"[A]", "k=1", "k=2", "[B]", "x=1", "[a]", "k=3"}));
    EXPECT_EQ(doc.ReadString("A", "k"), "3");
    doc.WriteString("A", "k", "4");
    doc.WriteString("A", "new", "5");
    EXPECT_EQ(doc.Serialize(),
              Lines({"[A]", "k=1", "k=2", "", "[B]", "x=1", "", "[a]", "k=4", "new=5", ""}));

    // Within a section the later of "k" and "K" is the one replaced, and it keeps its own spelling
    // "K".
    auto keys = IniDocument::Parse(Lines({"[S]", "k=1", "K=2"}));
    keys.WriteString("s", "k", "9");
    EXPECT_EQ(keys.Serialize(), Lines({"[S]", "k=1", "K=9", ""}));
}

TEST(IniDocument, WritesSectionsAndEntriesInCreationOrder) {
    IniDocument doc;
    doc.WriteString("Second", "b", "");
    doc.WriteInteger("First", "n", -42);
    doc.WriteString("Second", "a", "x");
    // A value written into an existing section joins it at the end rather than starting a new one.
    // A document with no sections serializes to an empty text.
    EXPECT_EQ(doc.Serialize(), Lines({"[Second]", "b=", "a=x", "", "[First]", "n=-42", ""}));
    EXPECT_EQ(IniDocument().Serialize(), "");
}

TEST(IniDocument, ReadsIntegersWithHexPrefixesAndDefaults) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    constexpr std::int32_t D = 12345; // the caller's default
    // The whole value must be a number. Decimal is read with an optional sign; hex is read after
    // 0x, 0X or $ with the sign before the prefix. "007" reads as decimal 7. Decimal stays within
    // int32, while hex up to 0xFFFFFFFF wraps, so 0xFFFFFFFF gives -1. Anything else gives the
    // default D.
    const Case cases[] = {
        {"31", 31},
        {"-7", -7},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"-$10", -16},
        {"0x", D},
        {"$", D},
        {"abc", D},
        {"12abc", D},
        {"1 2", D},
        {"", D},
        {"2147483647", 2147483647},
        {"2147483648", D},
        {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"0x100000000", D},
        {"007", 7},
        {"0x-1", D},
    };
    for (const Case& c : cases) {
        const auto doc = IniDocument::Parse(std::string("[S]\nk=") + c.value);
        EXPECT_EQ(doc.ReadInteger("S", "k", D), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(IniDocument().ReadInteger("S", "k", 77), 77);
}
