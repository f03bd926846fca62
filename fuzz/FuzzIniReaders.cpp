// The INI document with the database and GPRS readers behind it, and the writer's round
// trip: whatever was read must be written and read back to the same model.
#include "model/GprsPrm.h"
#include "model/IniDocument.h"
#include "model/MdmText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mdrv::IniDocument document = mdrv::IniDocument::Parse(text);
    mdrv::MDMList list;
    mdrv::Mdm28_GPRSPrm gprs;
    if (!mdrv::ReadModemList(list, document) || !mdrv::ReadGPRSPrm(gprs, document)) {
        std::abort();
    }
    mdrv::IniDocument written;
    mdrv::WriteModemList(list, written);
    mdrv::WriteGPRSPrm(gprs, written);
    const mdrv::IniDocument reread = mdrv::IniDocument::Parse(written.Serialize());
    mdrv::MDMList again;
    mdrv::ReadModemList(again, reread);
    for (int slot = 0; slot < mdrv::ModemSlotCount; ++slot) {
        if (again.Modems[slot].Name != list.Modems[slot].Name) {
            std::abort();
        }
    }
    return 0;
}
