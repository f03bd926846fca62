#pragma once
// The JSON form of a driver database and of GPRS settings, for scripts and version control
// (docs/json.md). Texts are Windows-1251 bytes in memory and UTF-8 in the JSON text.
//
// The form carries what the INI text carries, in the same order, so a text file written from
// what a JSON text holds is the file the JSON text was made from. Reading is strict: anything
// that is not the documented form is refused with the place of the fault and what was
// expected there.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mdrv {

// A JSON text that is not the documented form, or a text the form cannot carry. what() names
// the place (as a path such as modems[2].sections[0].kind) and what was expected (UTF-8).
class JsonFormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a JSON text holds: a database, GPRS settings, or both.
struct MdmJsonContent {
    std::optional<MDMList> list;
    std::optional<Mdm28_GPRSPrm> gprs;
    // The settings were written without their password ("PwdOmitted"); gprs->Pwd is empty.
    bool pwdOmitted = false;
};

// The JSON text of the database and of the settings (either may be null), ending in a line
// break. The password is written only `withPwd`; otherwise "PwdOmitted": true stands in its
// place, and "<pwd>" wherever it stands in a string. Throws JsonFormError for a text with
// the byte 0x98, which has no character.
std::string WriteMdmJson(const MDMList* list, const Mdm28_GPRSPrm* gprs, bool withPwd);

// Throws JsonFormError; texts up to MaxDocumentSize bytes are read.
MdmJsonContent ReadMdmJson(std::string_view text);

} // namespace mdrv
