#include "device/DeviceExchange.h"

#include "device/Common.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "model/MdmData.h"

namespace mdrv {
namespace {

// Identification and version check of a command; a message when the device is not fit.
const char* DeviceRefusal(const DeviceProgress& progress) {
    TellProgress(progress, DevicePhase::Identification, "идентификация прибора");
    RefreshDevInfo();
    if (CurrentDevInfo().NoDevice) {
        return NoDeviceMessage;
    }
    if (CurrentDevInfo().Version < MinModemFirmware) {
        return NoModemSupportMessage;
    }
    return nullptr;
}

std::string Words(const char* what, long long sent, long long back) {
    return std::string(what) + ": " + std::to_string(sent) + " -> " + std::to_string(back);
}

void CompareParameters(const MDMData& a, const MDMData& b, std::vector<std::string>& out) {
    const std::pair<const char*, std::pair<long long, long long>> fields[] = {
        {"InitDelay", {a.InitDelay & 0xFFFF, b.InitDelay}},
        {"DataTimeout", {a.DataTimeout & 0xFFFF, b.DataTimeout}},
        {"AnsTimeout", {a.AnsTimeout & 0xFFFF, b.AnsTimeout}},
        {"ConnectTimeout", {a.ConnectTimeout & 0xFFFF, b.ConnectTimeout}},
        {"SpareTimeout", {a.SpareTimeout & 0xFFFF, b.SpareTimeout}},
        {"CmdDelay", {a.CmdDelay & 0xFFFF, b.CmdDelay}},
        {"GPRSInitDel", {a.GPRSInitDel, b.GPRSInitDel}},
        {"MdmType", {a.MdmType, b.MdmType}},
        {"GPRSConnTimeHour", {a.GPRSConnTimeHour, b.GPRSConnTimeHour}},
        {"GPRSConnTimeMin", {a.GPRSConnTimeMin, b.GPRSConnTimeMin}},
        {"GPRSPeriod", {a.GPRSPeriod, b.GPRSPeriod}},
        {"GPRSPeriodData", {a.GPRSPeriodData, b.GPRSPeriodData}},
    };
    for (const auto& [name, values] : fields) {
        if (values.first != values.second) {
            out.push_back(Words(name, values.first, values.second));
        }
    }
}

void CompareSection(const MDMSect& a, const MDMSect& b, std::size_t index,
                    std::vector<std::string>& out) {
    const std::string where = "section " + std::to_string(index + 1);
    if (a.SectType != b.SectType) {
        out.push_back(Words((where + " kind").c_str(), a.SectType, b.SectType));
    }
    if (a.Strings.size() != b.Strings.size()) {
        out.push_back(
            Words((where + " strings").c_str(), long(a.Strings.size()), long(b.Strings.size())));
    }
    for (std::size_t i = 0; i < std::min(a.Strings.size(), b.Strings.size()); ++i) {
        if (a.Strings[i] != b.Strings[i]) {
            out.push_back(where + ", string " + std::to_string(i + 1) + " differs");
        }
    }
}

bool ReadGprsThenDriver(MDMList& list, Mdm28_GPRSPrm& gprs, std::vector<std::string>& messages,
                        const DeviceProgress& progress) {
    TellProgress(progress, DevicePhase::Gprs, "чтение GPRS параметров");
    if (!ReadGPRSFromDevice(gprs, DevicePack())) {
        messages.push_back(gprs.ErrorText);
        return false;
    }
    DataModule().DriverPasswordPlaces().readPassword = gprs.Pwd;
    std::string messageText;
    if (ReadDeviceDriver(list, gprs, messageText, progress)) {
        return true;
    }
    if (!messageText.empty()) {
        messages.push_back(messageText);
    }
    return false;
}

} // namespace

bool ReadDeviceDriver(MDMList& list, Mdm28_GPRSPrm& gprs, std::string& messageText,
                      const DeviceProgress& progress) {
    messageText.clear();
    TellProgress(progress, DevicePhase::Identification, "проверка связи с прибором");
    RefreshDevInfo();
    bool ok = false;
    if (CurrentDevInfo().NoDevice) {
        // The device went away since the command's own identification: say so, or the
        // command would carry on as if the driver had been read.
        messageText = NoDeviceMessage;
    } else {
        ok = ReadModemFromDevice(list, DevicePack(), progress);
        if (ok) {
            TakeGPRSSchedule(gprs, list.Modems[0]);
        } else {
            messageText = list.ErrorText;
        }
    }
    SetJobResult(ok ? 1 : -1);
    return ok;
}

bool WriteDeviceDriver(const MDMList& list, int slot, Mdm28_GPRSPrm& gprs, std::string& messageText,
                       SentDriver* sent, const DeviceProgress& progress) {
    messageText.clear();
    const ScopedCursor hourglass(crHourGlass);
    TellProgress(progress, DevicePhase::Identification, "проверка связи с прибором");
    RefreshDevInfo();
    bool ok = false;
    if (CurrentDevInfo().NoDevice) {
        messageText = NoDeviceMessage;
    } else {
        SentDriver copy{list.Modems.at(std::size_t(slot)), {}};
        ApplyGPRSToModem(gprs, copy.modem, &copy.fills);
        DataModule().DriverPasswordPlaces() = PasswordPlacesOf(copy.modem, copy.fills);
        ok = WriteModemToDevice(copy.modem, DevicePack(), progress);
        if (!ok) {
            // The database's error text belongs to an earlier read, not to this write.
            messageText = WriteModemError;
        }
        if (sent != nullptr) {
            *sent = std::move(copy);
        }
    }
    SetJobResult(ok ? 1 : -1);
    return ok;
}

ExchangeOutcome GetMdmData(MDMList& list, Mdm28_GPRSPrm& gprs, const DeviceProgress& progress) {
    ExchangeOutcome outcome;
    const DeviceJob job;
    if (!job.Began()) {
        return outcome;
    }
    outcome.started = true;
    if (const char* refusal = DeviceRefusal(progress)) {
        outcome.messages.push_back(refusal);
    } else {
        outcome.ok = ReadGprsThenDriver(list, gprs, outcome.messages, progress);
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

ExchangeOutcome PutMdmData(MDMList& list, int slot, Mdm28_GPRSPrm& gprs, SentDriver* sent,
                           const DeviceProgress& progress) {
    ExchangeOutcome outcome;
    if (!CheckModemNames(list)) {
        outcome.messages.push_back(DuplicateNamesMessage);
        return outcome;
    }
    if (slot < 0 || slot >= ModemSlotCount || list.Modems[std::size_t(slot)].Name.empty()) {
        outcome.messages.push_back(NoModemSelectedMessage);
        return outcome;
    }
    TrimGPRSTexts(gprs);
    if (const std::string tooLong = GprsLimitsMessage(gprs); !tooLong.empty()) {
        outcome.messages.push_back(tooLong);
        return outcome;
    }
    const DeviceJob job;
    if (!job.Began()) {
        return outcome;
    }
    outcome.started = true;
    std::string messageText;
    if (const char* refusal = DeviceRefusal(progress)) {
        outcome.messages.push_back(refusal);
    } else {
        const ScopedCursor hourglass(crHourGlass);
        SentDriver unused;
        SentDriver& written = sent != nullptr ? *sent : unused;
        if (WriteDeviceDriver(list, slot, gprs, messageText, &written, progress) &&
            ReadDeviceDriver(list, gprs, messageText, progress)) {
            RestorePlaceholders(list.Modems[0], written.modem, written.fills);
            outcome.ok = true;
            TellProgress(progress, DevicePhase::Gprs, "запись GPRS параметров");
            if (!WriteGPRSToDevice(gprs, DevicePack())) {
                outcome.messages.push_back(gprs.ErrorText);
            }
        } else if (!messageText.empty()) {
            outcome.messages.push_back(messageText);
        }
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

ExchangeOutcome QuickWriteModem(MDMData& modem, const Mdm28_GPRSPrm& gprs,
                                const DeviceProgress& progress) {
    ExchangeOutcome outcome;
    if (modem.Name.empty()) {
        outcome.messages.push_back(NoModemSelectedMessage);
        return outcome;
    }
    const DeviceJob job;
    if (!job.Began()) {
        return outcome;
    }
    outcome.started = true;
    const ScopedCursor hourglass(crHourGlass);
    // The placeholders are filled in a copy only, so the device's password never lands in
    // the modem's strings; the parameter request carries none of them anyway.
    Mdm28_GPRSPrm record = gprs;
    MDMData sent = modem;
    ApplyGPRSToModem(record, sent);
    TellProgress(progress, DevicePhase::Params, "запись параметров модема");
    outcome.ok = MdmWriteParams(DevicePack(), sent);
    if (outcome.ok) {
        TellProgress(progress, DevicePhase::End, "завершение записи");
        outcome.ok = MdmWriteEnd(DevicePack());
    }
    if (outcome.ok) {
        GiveGPRSSchedule(record, modem);
    } else {
        outcome.messages.emplace_back(WriteModemError);
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

std::vector<std::string> CompareWithSent(const SentDriver& sent, const MDMData& readBack) {
    MDMData kept = sent.modem;
    RestorePlaceholders(kept, sent.modem, sent.fills);
    return CompareDrivers(kept, readBack);
}

std::vector<std::string> CompareDrivers(const MDMData& sent, const MDMData& readBack) {
    std::vector<std::string> differences;
    if (sent.Name != readBack.Name) {
        differences.push_back("name differs");
    }
    CompareParameters(sent, readBack, differences);
    if (sent.Sects.size() != readBack.Sects.size()) {
        differences.push_back(
            Words("sections", long(sent.Sects.size()), long(readBack.Sects.size())));
    }
    for (std::size_t i = 0; i < std::min(sent.Sects.size(), readBack.Sects.size()); ++i) {
        CompareSection(sent.Sects[i], readBack.Sects[i], i, differences);
    }
    return differences;
}

} // namespace mdrv
