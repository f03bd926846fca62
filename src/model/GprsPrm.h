#pragma once
// The device's GPRS settings: the data link's texts and the connection schedule, their
// INI sections "Scheduler" and "Link", and how they are applied to a modem driver.

#include "model/IniDocument.h"
#include "model/MdmData.h"

#include <string>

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

void TrimGPRSTexts(Mdm28_GPRSPrm& prm);

// False with ErrorText only on an internal failure; missing keys take their defaults.
bool ReadGPRSPrm(Mdm28_GPRSPrm& prm, const IniDocument& document);
// Also false with ErrorText, writing nothing, when a text holds a control character other
// than TAB.
bool WriteGPRSPrm(Mdm28_GPRSPrm& prm, IniDocument& document);

// Gives the modem the record's schedule bytes and replaces the placeholders <apn>, <uid>,
// <pwd>, <port> and <ip> (any letter case) in its strings, in that order.
void ApplyGPRSToModem(Mdm28_GPRSPrm& prm, MDMData& modem);
// The record takes the schedule bytes of a modem read from the device.
void TakeGPRSSchedule(Mdm28_GPRSPrm& prm, const MDMData& modem);

} // namespace mdrv
