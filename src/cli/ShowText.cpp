/*
 * Builds the plain-text listings the commands print. ShowDatabase walks every slot in order,
 * marking free ones and listing the parameters and each section with its numbered strings for the
 * rest. ShowGprs prints the GPRS settings as one block. DescribeImageProblem turns one
 * device-limit problem into a sentence that numbers strings and positions from 1.
 */
#include "cli/ShowText.h"

#include "model/Cp1251.h"

#include <iomanip>
#include <sstream>

namespace mdrv::cli {
namespace {

void ShowParameters(std::ostream& out, const MDMData& modem) {
    // int() makes GPRSInitDel print as a number even if the field has a character type. CmdDelay
    // is the only value shown in milliseconds.
    out << "    InitDelay " << modem.InitDelay << " s, DataTimeout " << modem.DataTimeout
        << " s, AnsTimeout " << modem.AnsTimeout << " s, ConnectTimeout " << modem.ConnectTimeout
        << " s, CmdDelay " << modem.CmdDelay << " ms, GPRSInitDel " << int(modem.GPRSInitDel)
        << " s, GPRS modem: " << (modem.MdmType != 0 ? "yes" : "no") << '\n';
}

std::string StringAttribute(const MDMSect& sect, const MDMStr& str) {
    // Outside result sections the same ResMask field holds a wait in seconds. In result sections
    // it is a mask that is first turned into an answer type.
    if (sect.SectType != skResult) {
        return "wait " + std::to_string(str.ResMask) + " s";
    }
    const int type = MaskToAnswerType(str.ResMask);
    // Type 0 means the mask names no answer type. A type that is negative or past the end of
    // AnswerTypeTexts is shown as "?", so the table is never indexed out of range.
    if (type == 0) {
        return "no answer type";
    }
    const std::string text = type > 0 && type < int(AnswerTypeTexts.size())
                                 ? std::string(AnswerTypeTexts[static_cast<std::size_t>(type)])
                                 : "?";
    return "answer " + text + " (mask " + std::to_string(str.ResMask) + ")";
}

void ShowSection(std::ostream& out, const MDMSect& sect) {
    const SectKindInfo* kind = FindSectKind(sect.SectType);
    // A section of an unknown kind shows its numeric type and no suffix, so unexpected data is
    // still listed.
    out << "    [" << (kind ? std::string(kind->Caption) : "kind " + std::to_string(sect.SectType))
        << (kind ? " / " + std::string(kind->Suffix) : std::string()) << "] " << sect.Strings.size()
        << " string(s)\n";
    for (std::size_t i = 0; i < sect.Strings.size(); ++i) {
        // Strings are numbered from 1, right-aligned in three columns.
        out << "      " << std::setw(3) << i + 1 << ". " << QuotedForUser(sect.Strings[i].Text)
            << "  " << StringAttribute(sect, sect.Strings[i]) << '\n';
    }
}

} // namespace

std::string ShowDatabase(const MDMList& list) {
    std::ostringstream out;
    for (int slot = 1; slot <= ModemSlotCount; ++slot) {
        const MDMData& modem = ModemInSlot(list, slot);
        out << "Slot " << std::setw(2) << slot << ": ";
        // An empty name alone marks the slot free here, even if the modem still has sections.
        if (modem.Name.empty()) {
            out << "(free)\n";
            continue;
        }
        out << QuotedForUser(modem.Name) << '\n';
        ShowParameters(out, modem);
        for (const MDMSect& sect : modem.Sects) {
            ShowSection(out, sect);
        }
    }
    return out.str();
}

std::string ShowGprs(const Mdm28_GPRSPrm& gprs, bool pwdOmitted) {
    std::ostringstream out;
    // "Not in the file" takes precedence over an empty password. Otherwise the password shows as
    // one asterisk per byte, which reveals its length but not its text.
    out << "GPRS settings:\n"
        << "    APN " << QuotedForUser(gprs.APN) << ", user " << QuotedForUser(gprs.UID)
        << ", password "
        << (pwdOmitted         ? "(not in the file)"
            : gprs.Pwd.empty() ? "(none)"
                               : std::string(gprs.Pwd.size(), '*'))
        << '\n'
        << "    server " << QuotedForUser(gprs.IP) << ", port " << QuotedForUser(gprs.Port) << '\n'
        << "    schedule: hour " << int(gprs.GPRSConnTimeHour) << ", minute "
        << int(gprs.GPRSConnTimeMin) << ", period " << int(gprs.GPRSPeriod) << ", data "
        << int(gprs.GPRSPeriodData) << '\n';
    return out.str();
}

std::string DescribeImageProblem(const MDMData& modem, const ImageProblem& problem) {
    // at() throws std::out_of_range when the problem's section index is outside the modem's
    // sections.
    auto sectName = [&](int index) {
        const SectKindInfo* kind =
            FindSectKind(modem.Sects.at(static_cast<std::size_t>(index)).SectType);
        return kind ? std::string(kind->Suffix) : "kind " + std::to_string(index);
    };
    // `value` means something different for each kind: a count, a length, or a 0-based position.
    // `str` and positions are 0-based, so 1 is added for display.
    switch (problem.kind) {
    case ImageProblemKind::TooManyStrings:
        return std::to_string(problem.value) + " strings in all (the device takes " +
               std::to_string(MaxDeviceStrings) + ")";
    case ImageProblemKind::TooManyStringsInSection:
        return "section " + sectName(problem.sect) + " has " + std::to_string(problem.value) +
               " strings (the device takes " + std::to_string(MaxDeviceStrings) + ")";
    case ImageProblemKind::TextTooLong:
        return "section " + sectName(problem.sect) + ", string " + std::to_string(problem.str + 1) +
               " is " + std::to_string(problem.value) + " characters long (the device takes " +
               std::to_string(MaxDeviceTextLength()) + ")";
    case ImageProblemKind::TooManyTextBytes:
        return std::to_string(problem.value) + " bytes of text (the device takes " +
               std::to_string(MaxDeviceTextBytes) + ")";
    case ImageProblemKind::NameTooLong:
        return "the name is " + std::to_string(problem.value) +
               " characters long (the device takes " + std::to_string(MaxDeviceNameLength()) + ")";
    case ImageProblemKind::ControlCharInName:
        return "the name holds a control character at position " +
               std::to_string(problem.value + 1) + " (the device takes none)";
    case ImageProblemKind::ControlCharInText:
        return "section " + sectName(problem.sect) + ", string " + std::to_string(problem.str + 1) +
               " holds a control character at position " + std::to_string(problem.value + 1) +
               " (the device takes none)";
    }
    // A kind not handled in the switch yields an empty description.
    return {};
}

} // namespace mdrv::cli
