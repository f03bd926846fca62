#pragma once
// The device's GPRS settings: the data link's texts and the connection schedule, their
// INI sections "Scheduler" and "Link", and how they are applied to a modem driver.

#include "model/IniDocument.h"
#include "model/MdmData.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

struct Mdm28_GPRSPrm {
    std::string APN;
    std::string UID;
    std::string Pwd;
    std::string IP;
    std::string Port;
    std::string ErrorText;
    std::uint8_t GPRSConnTimeHour = 0;
    std::uint8_t GPRSConnTimeMin = 0;
    std::uint8_t GPRSPeriod = 0;
    std::uint8_t GPRSPeriodData = 0;
};

// The GPRS fields as the device settings page names them, by field number (UTF-8).
inline constexpr std::string_view GprsFieldNames[] = {"Имя точки доступа", "Имя пользователя",
                                                      "Пароль", "IP адрес", "IP порт"};

void TrimGPRSTexts(Mdm28_GPRSPrm& prm);

// False with ErrorText only on an internal failure; missing keys take their defaults.
bool ReadGPRSPrm(Mdm28_GPRSPrm& prm, const IniDocument& document);
// Also false with ErrorText, writing nothing, when a text holds a control character other
// than TAB.
bool WriteGPRSPrm(Mdm28_GPRSPrm& prm, IniDocument& document);

// A string whose placeholders ApplyGPRSToModem filled: where it is (indexes into Sects and
// that section's Strings), its text before, and the byte ranges [first, second) of its new
// text that came from the password.
struct PlaceholderFill {
    int sect = 0;
    int str = 0;
    std::string templateText;
    std::vector<std::pair<std::size_t, std::size_t>> password;
};

// Gives the modem the record's schedule bytes and replaces the placeholders <apn>, <uid>,
// <pwd>, <port> and <ip> (any letter case) in its strings, in that order. `fills`, when
// given, receives one entry per string that changed.
void ApplyGPRSToModem(Mdm28_GPRSPrm& prm, MDMData& modem,
                      std::vector<PlaceholderFill>* fills = nullptr);
// Puts the templates back into `modem` where a filled string of `filled` (the modem as
// ApplyGPRSToModem left it) is found unchanged at the same place; other strings stay.
void RestorePlaceholders(MDMData& modem, const MDMData& filled,
                         const std::vector<PlaceholderFill>& fills);
// The record takes the schedule bytes of a modem read from the device.
void TakeGPRSSchedule(Mdm28_GPRSPrm& prm, const MDMData& modem);
// The modem takes the record's schedule bytes.
void GiveGPRSSchedule(const Mdm28_GPRSPrm& prm, MDMData& modem);

} // namespace mdrv
