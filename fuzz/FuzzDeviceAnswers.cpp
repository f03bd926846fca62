// The device's answers to the driver and GPRS reads. A device on an in-memory line answers each
// request with the next answer payload of the input, framed as the simulator frames its
// answers; when the input runs out it stays silent and the command ends on its time-out, which
// the virtual clock makes instant. The first byte picks the command:
//  - (byte & 0x7F) % 3 == 0: the read command of the editor (identification, GPRS texts, then
//    the driver into slot 1); 1: the driver read alone; 2: the GPRS read alone;
//  - bit 0x80 clear: the type and identification queries get the simulator's own answers (a
//    device fit for the command), so that the input goes to the driver and GPRS answers;
//    set: they take their answers from the input like every other request.
// The rest is the answer payloads, each a length byte and that many bytes.
// Whatever the answers, the database and the GPRS record must be left in a consistent state
// and the port released.
#include "FuzzLine.h"
#include "device/Common.h"
#include "device/DeviceExchange.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "device/MdmDevice.h"
#include "link/MemoryPort.h"
#include "model/DeviceImage.h"
#include "model/GprsPrm.h"
#include "model/MdmData.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using mdrv::fuzz::Line;
using mdrv::fuzz::Require;
using mdrv::fuzz::TakeChunk;
namespace img = mdrv::image;

// One request and what the device answered, nullopt when it stayed silent.
struct Exchange {
    std::string request;
    std::optional<std::string> reply;
};

const Exchange* FindExchange(const std::vector<Exchange>& exchanges, std::string_view request) {
    const auto found = std::find_if(exchanges.begin(), exchanges.end(),
                                    [&](const Exchange& e) { return e.request == request; });
    return found == exchanges.end() ? nullptr : &*found;
}

const std::string ParamsRead{char(img::CmdModem), char(img::SubRead), char(img::PartParams)};
const std::string GprsRead{char(img::CmdModem), char(img::SubGprsRead)};

// Every slot taken, so that a read has something to clear.
mdrv::MDMList FilledList() {
    mdrv::MDMList list;
    for (std::size_t i = 0; i < list.Modems.size(); ++i) {
        mdrv::MDMData& modem = list.Modems[i];
        modem.Name = "modem " + std::to_string(i + 1);
        modem.Sects.push_back({0, 1, {{0, "AT"}}, mdrv::skInit});
    }
    list.ErrorText = "stale";
    return list;
}

mdrv::Mdm28_GPRSPrm FilledGprs() {
    mdrv::Mdm28_GPRSPrm prm;
    prm.APN = "apn";
    prm.UID = "user";
    prm.Pwd = "password";
    prm.IP = "10.0.0.1";
    prm.Port = "4000";
    prm.GPRSConnTimeHour = 7;
    prm.GPRSConnTimeMin = 8;
    prm.GPRSPeriod = 1;
    prm.GPRSPeriodData = 2;
    prm.ErrorText = "stale";
    return prm;
}

bool IsTrimmed(std::string_view text) {
    return text.empty() || (std::uint8_t(text.front()) > ' ' && std::uint8_t(text.back()) > ' ');
}

// A driver whose text the files could not hold is refused before it replaces anything.
bool RefusedAsUnsafe(const mdrv::MDMList& list) {
    return list.ErrorText.starts_with(std::string(mdrv::ReadModemError) + ":\n");
}

// After a driver read, successful or not: slot 1 holds what the answers gave and nothing else
// is left in the list, unless the driver read was refused for its text and the list is as it
// was before.
void CheckDriverRead(const mdrv::MDMList& list, bool ok, const std::vector<Exchange>& exchanges,
                     const mdrv::MDMList& before) {
    if (RefusedAsUnsafe(list)) {
        Require(!ok && list.Modems == before.Modems);
        return;
    }
    for (std::size_t i = 1; i < list.Modems.size(); ++i) {
        Require(list.Modems[i].Name.empty() && list.Modems[i].Sects.empty());
    }
    const mdrv::MDMData& slot = list.Modems[0];
    if (!ok) {
        Require(list.ErrorText == mdrv::ReadModemError);
        Require(slot.Name.empty() && slot.Sects.empty());
        return;
    }
    Require(list.ErrorText.empty());
    // The parameter block and the name are the answer's bytes.
    const Exchange* params = FindExchange(exchanges, ParamsRead);
    Require(params != nullptr && params->reply && params->reply->size() >= img::ParamBlockSize);
    const std::string_view reply = *params->reply;
    Require(img::EncodeParamBlock(slot) == reply.substr(0, img::ParamBlockSize));
    const std::string_view name = reply.substr(img::ParamBlockSize);
    Require(slot.Name == name.substr(0, name.find('\0')));
    // Each section holds exactly its range of the device's one list of strings, so where two
    // ranges overlap they hold the same strings.
    std::vector<const mdrv::MDMStr*> flat;
    for (const mdrv::MDMSect& sect : slot.Sects) {
        Require(sect.FirstStr >= 0 && sect.StrCount >= 0);
        Require(sect.Strings.size() == std::size_t(sect.StrCount));
        const std::size_t end = std::size_t(sect.FirstStr) + std::size_t(sect.StrCount);
        if (flat.size() < end) {
            flat.resize(end, nullptr);
        }
        for (std::size_t k = 0; k < sect.Strings.size(); ++k) {
            const mdrv::MDMStr*& seen = flat[std::size_t(sect.FirstStr) + k];
            Require(seen == nullptr || *seen == sect.Strings[k]);
            seen = &sect.Strings[k];
        }
    }
}

// After a GPRS read: the texts came from the answer, trimmed; a failure leaves them empty.
void CheckGprsRead(const mdrv::Mdm28_GPRSPrm& prm, bool ok,
                   const std::vector<Exchange>& exchanges) {
    const Exchange* read = FindExchange(exchanges, GprsRead);
    Require(read != nullptr);
    Require(ok == read->reply.has_value());
    Require(prm.ErrorText == (ok ? std::string_view() : mdrv::ReadGprsError));
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        const std::string& text = *img::GprsField(prm, field);
        Require(IsTrimmed(text) && text.find('\0') == std::string::npos);
        Require(ok ? read->reply->find(text) != std::string::npos : text.empty());
    }
}

void CheckReleased(const Line& line) {
    Require(line.module.FOpenCount == 0 && !line.module.JobActive());
    Require(mdrv::CurrentCursor() == mdrv::crDefault);
}

void CheckProgress(const mdrv::DeviceStep& step) {
    Require(step.k >= 0 && step.k <= step.n);
}

void ReadCommand(Line& line, const std::vector<Exchange>& exchanges) {
    mdrv::MDMList list = FilledList();
    const mdrv::MDMList before = list;
    mdrv::Mdm28_GPRSPrm gprs = FilledGprs();
    const mdrv::ExchangeOutcome outcome = mdrv::GetMdmData(list, gprs, CheckProgress);
    CheckReleased(line);
    Require(outcome.started);
    Require(outcome.ok == outcome.messages.empty());
    Require(line.module.JobResult() == (outcome.ok ? 1 : -1));
    Require(mdrv::JobMessages().empty() == outcome.ok);
    if (FindExchange(exchanges, GprsRead) != nullptr) {
        CheckGprsRead(gprs, gprs.ErrorText.empty(), exchanges);
    }
    if (FindExchange(exchanges, ParamsRead) != nullptr) {
        const bool read = list.ErrorText.empty();
        CheckDriverRead(list, read, exchanges, before);
        Require(outcome.ok == read);
    } else {
        // Refused before the driver read: the database is as it was.
        Require(!outcome.ok && list.Modems == before.Modems && list.ErrorText == before.ErrorText);
    }
    if (outcome.ok) {
        const mdrv::MDMData& slot = list.Modems[0];
        Require(gprs.GPRSConnTimeHour == slot.GPRSConnTimeHour &&
                gprs.GPRSConnTimeMin == slot.GPRSConnTimeMin &&
                gprs.GPRSPeriod == slot.GPRSPeriod && gprs.GPRSPeriodData == slot.GPRSPeriodData);
    }
}

void DriverRead(Line& line, const std::vector<Exchange>& exchanges) {
    mdrv::MDMList list = FilledList();
    const mdrv::MDMList before = list;
    Require(mdrv::BeginJob());
    const bool ok = mdrv::ReadModemFromDevice(list, line.module.FDevPack(), CheckProgress);
    mdrv::EndJob();
    CheckReleased(line);
    CheckDriverRead(list, ok, exchanges, before);
}

void GprsReadAlone(Line& line, const std::vector<Exchange>& exchanges) {
    mdrv::Mdm28_GPRSPrm prm = FilledGprs();
    Require(mdrv::BeginJob());
    const bool ok = mdrv::ReadGPRSFromDevice(prm, line.module.FDevPack());
    mdrv::EndJob();
    CheckReleased(line);
    CheckGprsRead(prm, ok, exchanges);
    Require(prm.GPRSConnTimeHour == 0 && prm.GPRSConnTimeMin == 0 && prm.GPRSPeriod == 0 &&
            prm.GPRSPeriodData == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static mdrv::sim::SimDevice fitDevice;
    const bool identificationFromInput = (data[0] & 0x80) != 0;
    std::string_view answers(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<Exchange> exchanges;
    Line line([&](std::string_view request) -> std::optional<std::string> {
        const bool identification =
            request == std::string_view("\x02", 1) || request == std::string_view("\x11", 1);
        if (identification && !identificationFromInput) {
            return fitDevice.Answer(request);
        }
        exchanges.push_back({std::string(request), TakeChunk(answers)});
        return exchanges.back().reply;
    });
    switch ((data[0] & 0x7F) % 3) {
    case 0:
        ReadCommand(line, exchanges);
        break;
    case 1:
        DriverRead(line, exchanges);
        break;
    default:
        GprsReadAlone(line, exchanges);
        break;
    }
    return 0;
}
