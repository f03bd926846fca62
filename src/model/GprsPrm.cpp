#include "model/GprsPrm.h"

#include "model/Cp1251.h"

#include <exception>
#include <utility>

namespace mdrv {
namespace {

constexpr std::string_view SchedulerSection = "Scheduler";
constexpr std::string_view LinkSection = "Link";

struct TextField {
    std::string_view key;
    std::string Mdm28_GPRSPrm::*field;
};
constexpr TextField TextFields[] = {
    {"APN", &Mdm28_GPRSPrm::APN}, {"UID", &Mdm28_GPRSPrm::UID},   {"Pwd", &Mdm28_GPRSPrm::Pwd},
    {"IP", &Mdm28_GPRSPrm::IP},   {"Port", &Mdm28_GPRSPrm::Port},
};

struct ScheduleField {
    std::string_view key;
    std::uint8_t Mdm28_GPRSPrm::*field;
};
constexpr ScheduleField ScheduleFields[] = {
    {"GPRSConnTimeHour", &Mdm28_GPRSPrm::GPRSConnTimeHour},
    {"GPRSConnTimeMin", &Mdm28_GPRSPrm::GPRSConnTimeMin},
    {"GPRSPeriod", &Mdm28_GPRSPrm::GPRSPeriod},
    {"GPRSPeriodData", &Mdm28_GPRSPrm::GPRSPeriodData},
};

// The order matters: a text put in by an earlier step is searched by the later ones.
constexpr std::pair<std::string_view, std::string Mdm28_GPRSPrm::*> Placeholders[] = {
    {"<apn>", &Mdm28_GPRSPrm::APN}, {"<uid>", &Mdm28_GPRSPrm::UID},
    {"<pwd>", &Mdm28_GPRSPrm::Pwd}, {"<port>", &Mdm28_GPRSPrm::Port},
    {"<ip>", &Mdm28_GPRSPrm::IP},
};

// The texts may come from a device: one that the INI text cannot carry is refused, and the
// password is not repeated in the message.
std::string DescribeUnsafeGprsText(const Mdm28_GPRSPrm& prm) {
    for (const TextField& text : TextFields) {
        const std::string& value = prm.*text.field;
        if (!HasUnwritableControlChar(value)) {
            continue;
        }
        const std::string what = text.field == &Mdm28_GPRSPrm::Pwd
                                     ? std::string("пароль")
                                     : std::string(text.key) + " " + QuotedForUser(value);
        return "GPRS: " + what + " содержит управляющий символ";
    }
    return {};
}

} // namespace

void TrimGPRSTexts(Mdm28_GPRSPrm& prm) {
    for (const TextField& text : TextFields) {
        std::string& value = prm.*text.field;
        value = std::string(TrimBlanks(value));
    }
}

bool ReadGPRSPrm(Mdm28_GPRSPrm& prm, const IniDocument& document) {
    prm.ErrorText.clear();
    try {
        for (const TextField& text : TextFields) {
            prm.*text.field = document.ReadString(SchedulerSection, text.key);
        }
        TrimGPRSTexts(prm);
        for (const ScheduleField& number : ScheduleFields) {
            prm.*number.field =
                static_cast<std::uint8_t>(document.ReadInteger(LinkSection, number.key, 0));
        }
        return true;
    } catch (const std::exception& error) {
        prm.ErrorText = error.what();
        return false;
    }
}

bool WriteGPRSPrm(Mdm28_GPRSPrm& prm, IniDocument& document) {
    TrimGPRSTexts(prm);
    prm.ErrorText = DescribeUnsafeGprsText(prm);
    if (!prm.ErrorText.empty()) {
        return false;
    }
    try {
        for (const TextField& text : TextFields) {
            document.WriteString(SchedulerSection, text.key, prm.*text.field);
        }
        for (const ScheduleField& number : ScheduleFields) {
            document.WriteInteger(LinkSection, number.key, prm.*number.field);
        }
        return true;
    } catch (const std::exception& error) {
        prm.ErrorText = error.what();
        return false;
    }
}

void ApplyGPRSToModem(Mdm28_GPRSPrm& prm, MDMData& modem) {
    TrimGPRSTexts(prm);
    modem.GPRSConnTimeHour = prm.GPRSConnTimeHour;
    modem.GPRSConnTimeMin = prm.GPRSConnTimeMin;
    modem.GPRSPeriod = prm.GPRSPeriod;
    modem.GPRSPeriodData = prm.GPRSPeriodData;
    for (MDMSect& sect : modem.Sects) {
        for (MDMStr& str : sect.Strings) {
            for (const auto& [placeholder, field] : Placeholders) {
                str.Text = ReplaceAllNoCase(str.Text, placeholder, prm.*field);
            }
        }
    }
}

void TakeGPRSSchedule(Mdm28_GPRSPrm& prm, const MDMData& modem) {
    prm.GPRSConnTimeHour = modem.GPRSConnTimeHour;
    prm.GPRSConnTimeMin = modem.GPRSConnTimeMin;
    prm.GPRSPeriod = modem.GPRSPeriod;
    prm.GPRSPeriodData = modem.GPRSPeriodData;
}

} // namespace mdrv
