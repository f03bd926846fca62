#pragma once
// Helpers for 8-bit Windows-1251 text, the encoding of every file and every wire byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

// Every conversion here goes through the system's converter (iconv, or the Windows code
// page API) and follows one rule on every platform: the byte 0x98, which the code page leaves
// undefined, is no character, and no character is ever replaced by a look-alike.

// The lower-case form of one Windows-1251 byte by Unicode's rules, whatever the user's
// locale: Latin letters, А–Я and the other Cyrillic capitals of the code page (Ё, Ђ, Ѓ, Є, Ѕ,
// І, Ї, Ј, Љ, Њ, Ћ, Ќ, Ў, Џ, Ґ). Other bytes stay as they are.
char FoldCase1251(char c);

// The whole text folded with FoldCase1251: the key for case-insensitive matching.
std::string FoldCase1251(std::string_view text);

// The text in UTF-8, for messages and listings. The undefined byte 0x98 becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view bytes);
// The same where a text must come back byte for byte: nullopt when it holds 0x98.
std::optional<std::string> Cp1251ToUtf8Exact(std::string_view bytes);
// UTF-8 text in Windows-1251; nullopt when it is not UTF-8 or holds a character the code
// page does not have, U+0098 included (nothing is replaced or approximated).
std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8);

// Bytes below 0x20 and 0x7F.
bool IsControlChar(char c);
// True when the text holds a control character other than TAB: CR and LF would end its line
// of the INI text and the others have no place in a name, an AT command or a GPRS text. TAB
// is a blank to the INI reader, trimmed at the ends like a space, and cannot end a line.
bool HasUnwritableControlChar(std::string_view text);
// Every control character written as an escape (\r, \n, \t, otherwise \xHH), so that a
// text can be shown in a message or on a terminal without acting on it.
std::string EscapeControlChars(std::string_view text);
// A text as a message or a listing shows it: UTF-8 in double quotes, controls escaped.
std::string QuotedForUser(std::string_view cp1251);

// Leading and trailing characters with codes up to 32 removed.
std::string_view TrimBlanks(std::string_view text);

// Where `pattern` occurs in `text`, matched without regard to letter case, from left to
// right and without overlaps; nowhere for an empty pattern.
std::vector<std::size_t> FindAllNoCase(std::string_view text, std::string_view pattern);

} // namespace mdrv
