#include "device/DeviceExchange.h"

#include "device/Common.h"
#include "device/DmMain.h"
#include "device/ExchangeLog.h"
#include "device/MainFmFunctions.h"
#include "link/PortFault.h"
#include "model/DriverDiff.h"
#include "model/MdmData.h"
#include "model/MdmText.h"

#include <algorithm>
#include <cstdio>

namespace mdrv {
namespace {

// Whether the user has stopped the command's wait on the device.
bool WaitCancelled() {
    return DataModule().DevPort().Cancelled();
}

std::string VersionText(double version) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", version);
    return text;
}

// "порт COM3", with `detail` after the name; just the detail when no port is named.
std::string PortPlace(const std::string& detail = {}) {
    const std::string port = DevPortName();
    if (port.empty()) {
        return detail;
    }
    return "порт " + port + (detail.empty() ? "" : ": " + detail);
}

// Identification and version check of a command; a message when the device is not fit.
std::string DeviceRefusal(const DeviceProgress& progress) {
    TellProgress(progress, DevicePhase::Identification, "идентификация прибора");
    RefreshDevInfo();
    if (CurrentDevInfo().NoDevice) {
        return NoDeviceText();
    }
    if (CurrentDevInfo().Version < MinModemFirmware) {
        return NoModemSupportText();
    }
    return {};
}

// A progress that passes every step on and notes whether the end-of-write request was
// started before the user cancelled: from then on the device may have taken the new driver.
DeviceProgress WatchWriteEnd(const DeviceProgress& progress, bool& endRequested) {
    return [&progress, &endRequested](const DeviceStep& step) {
        TellProgress(progress, step.phase, step.text, step.k, step.n);
        if (step.phase == DevicePhase::End) {
            endRequested = !WaitCancelled();
        }
    };
}

// A failed write's message with what the device holds now: it replaces its driver only on
// the end-of-write request, and a lost answer to that request leaves the user not knowing.
std::string WithDeviceState(const std::string& message, bool wrote, bool endRequested) {
    if (wrote) {
        return std::string(WrittenNotReadBackMessage) + message;
    }
    return message + (endRequested ? WriteEndUnansweredAdvice : WriteFailedKeptAdvice);
}

// The selected modem as a write would send it.
MDMData AsSent(const MDMList& list, int slot, const Mdm28_GPRSPrm& gprs) {
    Mdm28_GPRSPrm record = gprs;
    MDMData modem = list.Modems.at(std::size_t(slot));
    ApplyGPRSToModem(record, modem);
    return modem;
}

const char* WriteCancelledText(bool endRequested) {
    return endRequested ? WriteCancelledAfterEndMessage : WriteCancelledKeptMessage;
}

// The password as a write filled it into the driver's strings; empty when none took it.
std::string SentPassword(const SentDriver& sent) {
    for (const PlaceholderFill& fill : sent.fills) {
        if (!fill.password.empty()) {
            const auto [from, to] = fill.password.front();
            const MDMStr& str =
                sent.modem.Sects[std::size_t(fill.sect)].Strings[std::size_t(fill.str)];
            return str.Text.substr(from, to - from);
        }
    }
    return {};
}

// What the device holds before a quick write, for its check: the driver, and the GPRS
// password, which the driver's strings may hold and the check must not show.
struct HeldBefore {
    MDMData driver;
    std::string password;
};

bool ReadHeldDriver(HeldBefore& held, const DeviceProgress& progress, std::string& failure) {
    TellProgress(progress, DevicePhase::Gprs, "чтение GPRS параметров");
    Mdm28_GPRSPrm deviceGprs;
    if (!ReadGPRSFromDevice(deviceGprs, DevicePack())) {
        failure = deviceGprs.ErrorText;
        return false;
    }
    MDMList device;
    if (!ReadModemFromDevice(device, DevicePack(), progress)) {
        failure = device.ErrorText;
        return false;
    }
    held = {std::move(device.Modems[0]), deviceGprs.Pwd};
    return true;
}

// With a backup asked for, inside the job and the device identified: what the device holds
// read into `device` and `gprs` and saved. False, with the outcome failed and saying why, when
// the backup could not be made: then nothing may be sent.
bool BackUpBeforeWrite(const BackupRequest* backup, ExchangeOutcome& outcome, MDMList& device,
                       Mdm28_GPRSPrm& gprs, const DeviceProgress& progress) {
    if (backup == nullptr || backup->folder.empty()) {
        return true;
    }
    std::string why;
    if (BackUpDevice(*backup, device, gprs, outcome.backupFile, why, progress)) {
        return true;
    }
    outcome.cancelled = WaitCancelled();
    outcome.messages.emplace_back(outcome.cancelled ? WriteCancelledKeptMessage
                                                    : BackupFailedText(why));
    return false;
}

// Before a quick write: the device's driver for the check, and its backup; a backup is named
// by the firmware, so the device is identified for it, and its read serves the check too. False
// with the outcome failed when either could not be had: then nothing may be sent.
bool HoldBeforeQuickWrite(HeldBefore& held, ExchangeOutcome& outcome, bool checked,
                          const BackupRequest* backup, const DeviceProgress& progress) {
    if (backup != nullptr && !backup->folder.empty()) {
        if (const std::string refusal = DeviceRefusal(progress); !refusal.empty()) {
            outcome.cancelled = WaitCancelled();
            outcome.messages.push_back(outcome.cancelled ? WriteCancelledKeptMessage : refusal);
            return false;
        }
        MDMList device;
        Mdm28_GPRSPrm deviceGprs;
        if (!BackUpBeforeWrite(backup, outcome, device, deviceGprs, progress)) {
            return false;
        }
        held = {std::move(device.Modems[0]), deviceGprs.Pwd};
        return true;
    }
    std::string failure;
    if (checked && !ReadHeldDriver(held, progress, failure)) {
        outcome.cancelled = WaitCancelled();
        outcome.messages.push_back(outcome.cancelled ? WriteCancelledKeptMessage
                                                     : WithLineFailure(failure));
        return false;
    }
    return true;
}

// After a quick write: the whole driver read back against the one the device held before,
// with the name and parameters sent. The write sends no sections, so the device must have
// kept every string.
bool ReadBackWholeDriver(const MDMData& sent, const HeldBefore& held, const std::string& pagePwd,
                         DriverComparison& check, const DeviceProgress& progress) {
    MDMList device;
    if (!ReadModemFromDevice(device, DevicePack(), progress)) {
        return false;
    }
    MDMData expected = sent;
    expected.Sects = held.driver.Sects;
    CutToDeviceWidths(expected);
    check = CompareModems(expected, device.Modems[0], {{}, {held.password, pagePwd}});
    return true;
}

bool ReadGprsThenDriver(MDMList& list, Mdm28_GPRSPrm& gprs, std::vector<std::string>& messages,
                        const DeviceProgress& progress) {
    TellProgress(progress, DevicePhase::Gprs, "чтение GPRS параметров");
    if (!ReadGPRSFromDevice(gprs, DevicePack())) {
        messages.push_back(WithLineFailure(gprs.ErrorText));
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

// A name or string with a control character would leave the device holding what no read
// takes back: refused before anything is sent, naming the text as the user wrote it (the
// GPRS settings are not filled in, so the password is never shown).
std::string UnsendableTextMessage(const MDMData& modem) {
    const std::string problem = DescribeUnsafeText(modem);
    return problem.empty() ? problem : std::string(WriteModemError) + ":\n" + problem;
}

} // namespace

std::string NoDeviceText() {
    const std::vector<std::string>& reasons = JobMessages();
    const bool otherDevice =
        std::find(reasons.begin(), reasons.end(), WrongDeviceMessage) != reasons.end();
    const std::string place = PortPlace();
    return std::string(NoDeviceMessage) + (place.empty() ? "" : " (" + place + ")") + "." +
           (otherDevice ? " На запрос ответил прибор другого типа: проверьте, что к порту "
                          "подключён ОРМИ-28."
                        : " Проверьте кабель, питание прибора и выбор порта.");
}

std::string NoModemSupportText() {
    const double version = CurrentDevInfo().Version;
    return std::string(NoModemSupportMessage) + " (" +
           (version > 0 ? "версия программы прибора " + VersionText(version)
                        : std::string("прибор не сообщает версию программы")) +
           ", нужна " + VersionText(MinModemFirmware) + " или новее).";
}

std::string WithLineFailure(std::string message) {
    // A port held for the job but closed under it lost its line: the adapter went, which
    // says more than the time-out the exchange saw.
    if (IsDevPortOpen() && !DevPortIsOpen()) {
        return message + " (" + PortPlace(PortFaultText(PortFault::Gone)) +
               "). Подключите адаптер и повторите команду.";
    }
    const int lastError = DevicePack().LastError;
    if (lastError == kxeNone) {
        return message;
    }
    return message + " (" + PortPlace(DescribeFailure(lastError, false)) +
           "). Проверьте кабель и питание прибора и повторите команду.";
}

bool ReadDeviceDriver(MDMList& list, Mdm28_GPRSPrm& gprs, std::string& messageText,
                      const DeviceProgress& progress) {
    messageText.clear();
    TellProgress(progress, DevicePhase::Identification, "проверка связи с прибором");
    RefreshDevInfo();
    bool ok = false;
    if (CurrentDevInfo().NoDevice) {
        // The device went away since the command's own identification: say so, or the
        // command would carry on as if the driver had been read.
        messageText = NoDeviceText();
    } else {
        ok = ReadModemFromDevice(list, DevicePack(), progress);
        if (ok) {
            TakeGPRSSchedule(gprs, list.Modems[0]);
        } else {
            messageText = WithLineFailure(list.ErrorText);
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
        messageText = NoDeviceText();
    } else {
        SentDriver copy{list.Modems.at(std::size_t(slot)), {}};
        ApplyGPRSToModem(gprs, copy.modem, &copy.fills);
        DataModule().DriverPasswordPlaces() = PasswordPlacesOf(copy.modem, copy.fills);
        ok = WriteModemToDevice(copy.modem, DevicePack(), progress);
        if (!ok) {
            // The database's error text belongs to an earlier read, not to this write.
            messageText = WithLineFailure(std::string(WriteModemError));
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
    if (const std::string refusal = DeviceRefusal(progress); !refusal.empty()) {
        outcome.messages.push_back(refusal);
    } else {
        outcome.ok = ReadGprsThenDriver(list, gprs, outcome.messages, progress);
    }
    if (!outcome.ok && WaitCancelled()) {
        outcome.cancelled = true;
        outcome.messages = {ReadCancelledMessage};
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

ExchangeOutcome PutMdmData(MDMList& list, int slot, Mdm28_GPRSPrm& gprs, SentDriver* sent,
                           const DeviceProgress& progress, DriverComparison* check,
                           const BackupRequest* backup) {
    ExchangeOutcome outcome;
    if (!PruneAndCheckModemNames(list)) {
        outcome.messages.push_back(DuplicateNamesText(FindNameClashes(list)));
        return outcome;
    }
    if (slot < 0 || slot >= ModemSlotCount || list.Modems[std::size_t(slot)].Name.empty()) {
        outcome.messages.push_back(NoModemSelectedMessage);
        return outcome;
    }
    if (const std::string refusal = UnsendableTextMessage(list.Modems[std::size_t(slot)]);
        !refusal.empty()) {
        outcome.messages.push_back(refusal);
        return outcome;
    }
    TrimGPRSTexts(gprs);
    if (const std::string tooLong = GprsLimitsMessage(gprs); !tooLong.empty()) {
        outcome.messages.push_back(tooLong);
        return outcome;
    }
    if (const std::string tooLarge = ImageLimitsMessage(AsSent(list, slot, gprs));
        !tooLarge.empty()) {
        outcome.messages.push_back(tooLarge);
        return outcome;
    }
    const DeviceJob job;
    if (!job.Began()) {
        return outcome;
    }
    outcome.started = true;
    std::string messageText;
    MDMList held;
    Mdm28_GPRSPrm heldGprs;
    if (const std::string refusal = DeviceRefusal(progress); !refusal.empty()) {
        outcome.cancelled = WaitCancelled();
        outcome.messages.push_back(outcome.cancelled ? WriteCancelledKeptMessage : refusal);
    } else if (BackUpBeforeWrite(backup, outcome, held, heldGprs, progress)) {
        const ScopedCursor hourglass(crHourGlass);
        SentDriver unused;
        SentDriver& written = sent != nullptr ? *sent : unused;
        bool endRequested = false;
        const bool wrote = WriteDeviceDriver(list, slot, gprs, messageText, &written,
                                             WatchWriteEnd(progress, endRequested));
        if (wrote && ReadDeviceDriver(list, gprs, messageText, progress)) {
            RestorePlaceholders(list.Modems[0], written.modem, written.fills);
            outcome.ok = true;
            TellProgress(progress, DevicePhase::Gprs, "запись GPRS параметров");
            if (!WriteGPRSToDevice(gprs, DevicePack())) {
                outcome.cancelled = WaitCancelled();
                outcome.messages.push_back(outcome.cancelled ? GprsWriteCancelledMessage
                                                             : WithLineFailure(gprs.ErrorText));
            }
            if (check != nullptr) {
                *check = CompareSentWithReadBack(written, list.Modems[0]);
                ApplyReadBackCheck(outcome, *check);
            }
        } else if (WaitCancelled()) {
            outcome.cancelled = true;
            outcome.messages.push_back(wrote ? ReadBackCancelledMessage
                                             : WriteCancelledText(endRequested));
        } else if (!messageText.empty()) {
            outcome.messages.push_back(WithDeviceState(messageText, wrote, endRequested));
        }
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

ExchangeOutcome QuickWriteModem(MDMData& modem, const Mdm28_GPRSPrm& gprs,
                                const DeviceProgress& progress, DriverComparison* check,
                                const BackupRequest* backup) {
    ExchangeOutcome outcome;
    if (modem.Name.empty()) {
        outcome.messages.push_back(NoModemSelectedMessage);
        return outcome;
    }
    // Only the name goes out with the parameters; the strings stay as the device holds them.
    MDMData sentHead = modem;
    sentHead.Sects.clear();
    if (const std::string refusal = UnsendableTextMessage(sentHead); !refusal.empty()) {
        outcome.messages.push_back(refusal);
        return outcome;
    }
    const DeviceJob job;
    if (!job.Began()) {
        return outcome;
    }
    outcome.started = true;
    const ScopedCursor hourglass(crHourGlass);
    HeldBefore held;
    if (!HoldBeforeQuickWrite(held, outcome, check != nullptr, backup, progress)) {
        SetJobResult(-1);
        return outcome;
    }
    // The placeholders are filled in a copy only, so the device's password never lands in
    // the modem's strings; the parameter request carries none of them anyway.
    Mdm28_GPRSPrm record = gprs;
    MDMData sent = modem;
    ApplyGPRSToModem(record, sent);
    bool endRequested = false;
    const DeviceProgress watched = WatchWriteEnd(progress, endRequested);
    TellProgress(watched, DevicePhase::Params, "запись параметров модема");
    outcome.ok = MdmWriteParams(DevicePack(), sent);
    if (outcome.ok) {
        TellProgress(watched, DevicePhase::End, "завершение записи");
        outcome.ok = MdmWriteEnd(DevicePack());
    }
    bool readBack = true;
    if (outcome.ok) {
        GiveGPRSSchedule(record, modem);
        if (check != nullptr) {
            readBack = ReadBackWholeDriver(sent, held, record.Pwd, *check, progress);
            outcome.ok = readBack;
        }
    }
    if (outcome.ok) {
        if (check != nullptr) {
            ApplyReadBackCheck(outcome, *check);
        }
    } else if (WaitCancelled()) {
        outcome.cancelled = true;
        outcome.messages.emplace_back(readBack ? WriteCancelledText(endRequested)
                                               : QuickReadBackCancelledMessage);
    } else {
        outcome.messages.push_back(
            readBack ? WithDeviceState(WithLineFailure(std::string(WriteModemError)), false,
                                       endRequested)
                     : WithLineFailure(std::string(ReadModemError)));
    }
    SetJobResult(outcome.ok ? 1 : -1);
    return outcome;
}

std::string ReadBackMismatchText(const DriverComparison& check) {
    return "Проверка: прочитанное из прибора отличается от записанного: " +
           ComparisonSummary(check);
}

void ApplyReadBackCheck(ExchangeOutcome& outcome, const DriverComparison& check) {
    if (!outcome.ok || check.Same()) {
        return;
    }
    outcome.ok = false;
    outcome.messages.insert(outcome.messages.begin(), ReadBackMismatchText(check));
}

DriverComparison CompareSentWithReadBack(const SentDriver& sent, const MDMData& readBack) {
    MDMData kept = sent.modem;
    RestorePlaceholders(kept, sent.modem, sent.fills);
    CutToDeviceWidths(kept);
    return CompareModems(kept, readBack, {{}, {SentPassword(sent)}});
}

std::vector<std::string> CompareWithSent(const SentDriver& sent, const MDMData& readBack) {
    return DifferenceLines(CompareSentWithReadBack(sent, readBack));
}

std::vector<std::string> CompareDrivers(const MDMData& sent, const MDMData& readBack) {
    MDMData kept = sent;
    CutToDeviceWidths(kept);
    return DifferenceLines(CompareModems(kept, readBack));
}

} // namespace mdrv
