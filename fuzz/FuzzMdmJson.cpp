// The JSON form's reader, and the writer after it: whatever the reader takes, the writer
// writes a text that reads back to the same content and is written again unchanged.
#include "FuzzCheck.h"
#include "model/MdmJson.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using mdrv::fuzz::Require;

bool SameGprs(const mdrv::Mdm28_GPRSPrm& a, const mdrv::Mdm28_GPRSPrm& b) {
    return a.APN == b.APN && a.UID == b.UID && a.Pwd == b.Pwd && a.IP == b.IP && a.Port == b.Port &&
           a.GPRSConnTimeHour == b.GPRSConnTimeHour && a.GPRSConnTimeMin == b.GPRSConnTimeMin &&
           a.GPRSPeriod == b.GPRSPeriod && a.GPRSPeriodData == b.GPRSPeriodData;
}

std::string Write(const mdrv::MdmJsonContent& content) {
    return mdrv::WriteMdmJson(content.list ? &*content.list : nullptr,
                              content.gprs ? &*content.gprs : nullptr, !content.pwdOmitted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mdrv::MdmJsonContent first;
    try {
        first = mdrv::ReadMdmJson(text);
    } catch (const mdrv::JsonFormError&) {
        return 0;
    }
    // Every text the reader took came from UTF-8, so none holds 0x98: the writer cannot refuse.
    const std::string written = Write(first);
    const mdrv::MdmJsonContent second = mdrv::ReadMdmJson(written);
    Require(first.list.has_value() == second.list.has_value() &&
            first.gprs.has_value() == second.gprs.has_value() &&
            first.pwdOmitted == second.pwdOmitted);
    Require(!first.list || first.list->Modems == second.list->Modems);
    Require(!first.gprs || SameGprs(*first.gprs, *second.gprs));
    Require(Write(second) == written);
    return 0;
}
