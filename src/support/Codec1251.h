#pragma once
// Windows-1251 <-> Unicode, used only where text meets the user (widgets, terminal).

#include <QString>

#include <string>
#include <string_view>

namespace mdrv {

// One character per byte. The byte 0x98, undefined in the code page, becomes U+0098 here and
// U+0098 becomes 0x98 again in ToCp1251, so that a field hands back the bytes it was given.
QString FromCp1251(std::string_view bytes);
// One byte per character: each character the code page lacks is one '?', never a look-alike.
std::string ToCp1251(const QString& text);

// The shorthand for text typed on the terminal, which speaks UTF-8; each sequence that is
// not UTF-8 becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);

} // namespace mdrv
