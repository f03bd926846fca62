#pragma once
// Helpers for 8-bit Windows-1251 text, the encoding of every file and every wire byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

// The lower-case form of one Windows-1251 byte: Latin letters, А–Я and the other
// Cyrillic capitals of the code page (Ё, Ђ, Ѓ, Є, Ѕ, І, Ї, Ј, Љ, Њ, Ћ, Ќ, Ў, Џ, Ґ).
char FoldCase1251(char c);

// The whole text folded with FoldCase1251: the key for case-insensitive matching.
std::string FoldCase1251(std::string_view text);

// Leading and trailing characters with codes up to 32 removed.
std::string_view TrimBlanks(std::string_view text);

// Where `pattern` occurs in `text`, matched without regard to letter case, from left to
// right and without overlaps; nowhere for an empty pattern.
std::vector<std::size_t> FindAllNoCase(std::string_view text, std::string_view pattern);

} // namespace mdrv
