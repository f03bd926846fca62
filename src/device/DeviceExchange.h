#pragma once
// The two device commands as the editor and mdrv run them: read the device's GPRS settings
// and driver into the database, and write one modem with the GPRS settings into the device
// and read it back. Each runs as one device job of the data module.

#include "device/DeviceBackup.h"
#include "device/MdmDevice.h"
#include "model/DriverDiff.h"
#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mdrv {

inline constexpr double MinModemFirmware = 1.028;
inline constexpr const char* NoDeviceMessage = "Прибор не подключен";
inline constexpr const char* NoModemSupportMessage =
    "Этот прибор не поддерживает работу с модемами";
inline constexpr const char* NoModemSelectedMessage = "Не выбран модем";

// What the user is told when he stops a command while it waits on the device: that it was
// stopped, and what the device and the editor hold now.
inline constexpr const char* ReadCancelledMessage =
    "Чтение из прибора отменено; данные в редакторе не изменены.";
// The device replaces its driver only on the end-of-write request.
inline constexpr const char* WriteCancelledKeptMessage =
    "Запись в прибор отменена; прибор сохранил прежний драйвер.";
inline constexpr const char* WriteCancelledAfterEndMessage =
    "Запись в прибор отменена после запроса завершения записи: прибор, скорее всего, принял "
    "новый драйвер, но он не прочитан обратно. Прочитайте параметры из прибора, чтобы проверить.";
inline constexpr const char* GprsWriteCancelledMessage =
    "Запись GPRS параметров в прибор отменена: новый драйвер записан, GPRS параметры в приборе "
    "могли остаться прежними.";
inline constexpr const char* ReadBackCancelledMessage =
    "Запись в прибор отменена при чтении обратно: новый драйвер записан в прибор, данные в "
    "редакторе не изменены.";
// The quick write stopped while it read its driver back: the parameters are in, unchecked.
inline constexpr const char* QuickReadBackCancelledMessage =
    "Запись параметров модема в прибор отменена при чтении обратно: параметры записаны в "
    "прибор, но не проверены. Прочитайте параметры из прибора, чтобы проверить.";

// What a failed write adds about the device: before its end request the device kept its
// driver; without the answer to it the device may hold either.
inline constexpr const char* WriteFailedKeptAdvice = " Прибор сохранил прежний драйвер.";
inline constexpr const char* WriteEndUnansweredAdvice =
    " Прибор не ответил на запрос завершения записи: он мог принять новый драйвер или сохранить "
    "прежний. Прочитайте параметры из прибора, чтобы проверить.";
// Before the message of a read-back that failed after a complete write.
inline constexpr const char* WrittenNotReadBackMessage =
    "Новый драйвер записан в прибор, но не прочитан обратно; прочитайте параметры из прибора, "
    "чтобы проверить. ";

// The check after a write: what the device holds read back against what was sent.
inline constexpr const char* WriteVerifiedMessage = "Проверка: записано без расхождений";

// What a command leaves for the user: the messages to show, in order, and its outcome.
struct ExchangeOutcome {
    bool started = false; // false: the device job could not begin (the port could not open)
    bool ok = false;
    std::vector<std::string> messages;
    bool cancelled = false; // the user stopped it; the messages say what the device holds
    std::filesystem::path backupFile{}; // the backup a write made of the device; empty when none
};

// "Прибор не подключен" with the port and what to check, after an identification that
// found no fit device; the reason the identification gave decides the hint.
std::string NoDeviceText();
// "Этот прибор не поддерживает работу с модемами" with the version the device reported.
std::string NoModemSupportText();
// A failed device request's message with the port, the line's reason and what to check;
// the message alone when the line did not fail (the answer came but could not be used).
std::string WithLineFailure(std::string message);

// The driver as a write sent it: the selected modem with the GPRS settings applied, and
// the strings whose placeholders were filled.
struct SentDriver {
    MDMData modem;
    std::vector<PlaceholderFill> fills;
};

// Inside a running job: identification, driver read into slot 1, schedule into the record.
bool ReadDeviceDriver(MDMList& list, Mdm28_GPRSPrm& gprs, std::string& messageText,
                      const DeviceProgress& progress = {});
// Inside a running job: identification, then a copy of slot `slot` (0-based) with the GPRS
// settings applied goes to the device. `sent` receives that copy; the data module keeps
// where the password went, for the exchange log.
bool WriteDeviceDriver(const MDMList& list, int slot, Mdm28_GPRSPrm& gprs, std::string& messageText,
                       SentDriver* sent = nullptr, const DeviceProgress& progress = {});

// "Читать параметры модемов из прибора".
ExchangeOutcome GetMdmData(MDMList& list, Mdm28_GPRSPrm& gprs, const DeviceProgress& progress = {});
// "Записать параметры модемов в прибор" for slot `slot` (0-based). The caller has stored its
// pages. GPRS texts longer than their fields are refused before anything is sent. Strings
// read back as they were sent show their placeholders again, so the password stays out of
// the database; `sent` receives the driver written. With `check`, the driver read back is
// compared with the one sent into it, and a difference fails the command. With `backup`, the
// device's driver and GPRS settings are first read and saved as a backup in the same job; when
// that fails nothing is sent and the outcome says why (BackupFailedText).
ExchangeOutcome PutMdmData(MDMList& list, int slot, Mdm28_GPRSPrm& gprs, SentDriver* sent = nullptr,
                           const DeviceProgress& progress = {}, DriverComparison* check = nullptr,
                           const BackupRequest* backup = nullptr);
// The quick write of one modem: its parameter block with the GPRS record's schedule, and its
// name, then the end of the write. Its sections and strings are not sent and the device is
// not identified. The modem takes the record's schedule when the device has taken it; a
// modem without a name is refused before anything is sent, as its empty name would free the
// device's driver. With `check`, the device's GPRS texts and driver are read first, in the
// same job, and the whole driver read back after the write is compared with the one held
// before with the name and parameters sent: a device that lost or changed its strings
// fails the command. With `backup`, the device is identified (for the backup's name) and that
// same read is saved as a backup before anything is sent; when it fails nothing is sent.
ExchangeOutcome QuickWriteModem(MDMData& modem, const Mdm28_GPRSPrm& gprs,
                                const DeviceProgress& progress = {},
                                DriverComparison* check = nullptr,
                                const BackupRequest* backup = nullptr);

// "Проверка: прочитанное из прибора отличается от записанного: 2 различия".
std::string ReadBackMismatchText(const DriverComparison& check);
// A write that went through fails when what was read back differs from what was sent: its
// outcome then starts with ReadBackMismatchText.
void ApplyReadBackCheck(ExchangeOutcome& outcome, const DriverComparison& check);

// Where a driver read back differs from the one sent, one line each in the form of
// `mdrv diff`; empty when they agree.
std::vector<std::string> CompareDrivers(const MDMData& sent, const MDMData& readBack);
// The same for a read-back that PutMdmData keeps with its placeholders shown again; the
// password the write filled in is shown as "<pwd>".
std::vector<std::string> CompareWithSent(const SentDriver& sent, const MDMData& readBack);
// Those differences as rows, the equal ones too.
DriverComparison CompareSentWithReadBack(const SentDriver& sent, const MDMData& readBack);

} // namespace mdrv
