#pragma once
// The user's words for the errors the operating system reports: the editor's messages are
// Russian, the system's texts are English (and differ between systems).

#include <string>
#include <string_view>
#include <system_error>

namespace mdrv {

// The Russian phrase (UTF-8) for an error; the system's own text for one the table does not
// name. Codes of the system's own category are taken by the portable error they stand for.
std::string SystemErrorText(const std::error_code& code);
// The same for an errno value.
std::string SystemErrorText(int error);

// A system's text as our sentences take it in: without the white space and the one full stop
// it ends with (Windows ends its texts with ".\r\n").
std::string TrimSystemText(std::string_view text);

} // namespace mdrv
