#pragma once
// Windows-1251 <-> Unicode, used only where text meets the user (widgets, terminal).

#include <QString>

#include <string>
#include <string_view>

namespace mdrv {

QString FromCp1251(std::string_view bytes);
// Characters the code page lacks become '?'.
std::string ToCp1251(const QString& text);

// The shorthand for text typed on the terminal, which speaks UTF-8.
std::string Utf8ToCp1251(std::string_view utf8);

} // namespace mdrv
