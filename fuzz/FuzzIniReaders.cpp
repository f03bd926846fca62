// The INI document with the database and GPRS readers behind it, and the writer after them:
// whatever the readers take, the writer either refuses with a reason or writes a text that
// reads back to itself. Writing, reading and writing again is a fixed point.
#include "FuzzCheck.h"
#include "model/GprsPrm.h"
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using mdrv::fuzz::Require;

// The database and GPRS settings read from `text` and written again, or nullopt when the
// writer refuses what was read (a control character the format cannot carry).
std::optional<std::string> ReadAndWrite(std::string_view text) {
    const mdrv::IniDocument document = mdrv::IniDocument::Parse(text);
    mdrv::MDMList list;
    mdrv::Mdm28_GPRSPrm gprs;
    Require(mdrv::ReadModemList(list, document) && mdrv::ReadGPRSPrm(gprs, document));
    mdrv::IniDocument written;
    if (!mdrv::WriteModemList(list, written)) {
        Require(!list.ErrorText.empty());
        return std::nullopt;
    }
    if (!mdrv::WriteGPRSPrm(gprs, written)) {
        Require(!gprs.ErrorText.empty());
        return std::nullopt;
    }
    return written.Serialize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> first = ReadAndWrite(text);
    if (!first) {
        return 0;
    }
    // What the writer wrote it must take back without a refusal and write unchanged.
    const std::optional<std::string> second = ReadAndWrite(*first);
    Require(second.has_value() && *second == *first);
    return 0;
}
