/*
 * Builds the modem commands of the device protocol on the packet engine and uses them to move a
 * modem driver between the device and an MDMList slot, and also to move the GPRS parameters. A
 * read takes the parameter block with the name after it, then the section table, then the strings
 * page by page from index 0, and rebuilds the sections from that flat list. A write checks the
 * image limits and plans the string packets, then sends the parameters, the section table, the
 * string packets and the closing command in that order. The limit messages turn the problems found
 * into lines for the user.
 */
#include "device/MdmDevice.h"

#include "model/Cp1251.h"
#include "model/DeviceImage.h"
#include "model/ImageLimits.h"
#include "model/MdmText.h"

#include <algorithm>
#include <initializer_list>

namespace mdrv {
namespace {

namespace img = mdrv::image;

// A fresh request buffer with the command bytes written.
void StartRequest(TKxComPack& pack, TKxComPackData& request,
                  std::initializer_list<std::uint8_t> command) {
    // The engine prepares the buffer, which is then emptied, marked as a request and given the
    // command bytes.
    pack.PrepareTxData(request);
    request.Clear();
    request.Flags.Include(KxPackFlag::pfRequest);
    for (const std::uint8_t byte : command) {
        request.WriteByte(byte);
    }
}

bool Exchange(TKxComPack& pack, TKxComPackData& request, TKxComPackData* answer = nullptr) {
    // Without an answer buffer the reply lands in a local and is thrown away.
    TKxComPackData unused;
    return pack.SendReceive(request, answer != nullptr ? *answer : unused);
}

bool SendWithBody(TKxComPack& pack, std::initializer_list<std::uint8_t> command,
                  std::string_view body) {
    TKxComPackData request;
    StartRequest(pack, request, command);
    // A body that does not fit makes WriteText fail, and then nothing is sent.
    return request.WriteText(body) && Exchange(pack, request);
}

std::string Unread(TKxComPackData& answer) {
    std::string rest;
    answer.ReadRest(rest);
    return rest;
}

// Strings from index 0 on until an empty answer; false on a malformed answer or one that
// would take the index backwards or past 255.
bool ReadFlatStrings(TKxComPack& pack, std::vector<img::StringRecord>& flat, int expected,
                     const DeviceProgress& progress) {
    int next = 0;
    // Each answer continues from the last index it held plus one, so records 0–9 lead to a request
    // from 10. An answer that does not advance fails, and once next passes 255 the loop ends with
    // success.
    while (next <= 255) {
        // k is clipped to expected, so the progress never reads above the table's count.
        TellProgress(progress, DevicePhase::Strings, "чтение строк с " + std::to_string(next),
                     std::min(next, expected), expected);
        TKxComPackData answer;
        if (!MdmReadStrings(pack, static_cast<std::uint8_t>(next), answer)) {
            return false;
        }
        const std::string bytes = Unread(answer);
        // An empty answer means no strings remain.
        if (bytes.empty()) {
            return true;
        }
        if (!img::DecodeReadRecords(bytes, flat)) {
            return false;
        }
        const int after = flat.back().index + 1;
        if (after <= next) {
            return false;
        }
        next = after;
    }
    return true;
}

// The number of strings the section table announces.
int StringsInTable(const std::vector<img::SectEntry>& entries) {
    int total = 0;
    for (const img::SectEntry& entry : entries) {
        // The result is the largest end, not the sum: entries (0, 5) and (5, 3) give 8, and the
        // overlapping (0, 5) and (2, 2) give 5.
        total = std::max(total, entry.first + entry.count);
    }
    return total;
}

bool FillSections(MDMData& modem, const std::vector<img::SectEntry>& entries,
                  const std::vector<img::StringRecord>& flat) {
    for (const img::SectEntry& entry : entries) {
        // A section that reaches past the strings read fails the fill; for example, first 6 with
        // count 4 needs at least 10 strings.
        if (std::size_t(entry.first) + entry.count > flat.size()) {
            return false;
        }
        MDMSect sect;
        sect.FirstStr = entry.first;
        sect.StrCount = entry.count;
        sect.SectType = entry.type;
        for (int i = entry.first; i < entry.first + entry.count; ++i) {
            sect.Strings.push_back({flat[std::size_t(i)].mask, flat[std::size_t(i)].text});
        }
        modem.Sects.push_back(std::move(sect));
    }
    return true;
}

bool ReadSlotOne(MDMData& modem, TKxComPack& pack, const DeviceProgress& progress) {
    TellProgress(progress, DevicePhase::Params, "чтение параметров модема");
    TKxComPackData answer;
    if (!MdmReadParams(pack, answer)) {
        return false;
    }
    const std::string params = Unread(answer);
    if (!img::DecodeParamBlock(params, modem)) {
        return false;
    }
    // The name follows the fixed-size parameter block and ends at its first zero, or at the end of
    // the answer.
    const std::string_view name = std::string_view(params).substr(img::ParamBlockSize);
    modem.Name = std::string(name.substr(0, name.find('\0')));
    TellProgress(progress, DevicePhase::Sects, "чтение таблицы секций");
    TKxComPackData sects;
    std::vector<img::SectEntry> entries;
    if (!MdmReadSects(pack, sects) || !img::DecodeSectTable(Unread(sects), entries)) {
        return false;
    }
    std::vector<img::StringRecord> flat;
    // The table's count only scales the progress; reading still stops at an empty answer.
    const int expected = StringsInTable(entries);
    if (!ReadFlatStrings(pack, flat, expected, progress) || !FillSections(modem, entries, flat)) {
        return false;
    }
    TellProgress(progress, DevicePhase::Strings, "строки прочитаны", expected, expected);
    return true;
}

} // namespace

void TellProgress(const DeviceProgress& progress, DevicePhase phase, std::string_view text, int k,
                  int n) {
    if (progress) {
        progress(DeviceStep{phase, text, k, n});
    }
}

bool MdmReadParams(TKxComPack& pack, TKxComPackData& answer) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubRead, img::PartParams});
    return Exchange(pack, request, &answer);
}

bool MdmReadSects(TKxComPack& pack, TKxComPackData& answer) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubRead, img::PartSects});
    return Exchange(pack, request, &answer);
}

bool MdmReadStrings(TKxComPack& pack, std::uint8_t first, TKxComPackData& answer) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubRead, img::PartStrings, first});
    return Exchange(pack, request, &answer);
}

bool MdmWriteParams(TKxComPack& pack, const MDMData& modem) {
    return SendWithBody(pack, {img::CmdModem, img::SubWrite, img::PartParams},
                        img::EncodeParamBlock(modem) + modem.Name + std::string(1, '\0'));
}

bool MdmWriteSects(TKxComPack& pack, const MDMData& modem) {
    return SendWithBody(pack, {img::CmdModem, img::SubWrite, img::PartSects},
                        img::EncodeSectTable(modem));
}

bool MdmWriteStrings(TKxComPack& pack, std::string_view records) {
    return SendWithBody(pack, {img::CmdModem, img::SubWrite, img::PartStrings}, records);
}

bool MdmWriteEnd(TKxComPack& pack) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubWrite, img::PartEnd});
    // The closing command gets WriteEndExtraWaitMs added to the engine's next wait for its answer.
    pack.NextWaitTimeOut += WriteEndExtraWaitMs;
    return Exchange(pack, request);
}

bool GPRSRead(TKxComPack& pack, TKxComPackData& answer) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubGprsRead});
    return Exchange(pack, request, &answer);
}

bool GPRSWrite(TKxComPack& pack, const Mdm28_GPRSPrm& prm) {
    TKxComPackData request;
    StartRequest(pack, request, {img::CmdModem, img::SubGprsWrite});
    // Each field goes out as its number byte, its text and a closing zero, which is the layout the
    // exchange log masks from byte 2.
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        const std::string& text = *img::GprsField(prm, field);
        // A text that does not fit fails the request: left out, the device would store
        // the field empty.
        if (!request.WriteByte(std::uint8_t(field)) || !request.WriteText(text) ||
            !request.WriteByte(0)) {
            return false;
        }
    }
    return Exchange(pack, request);
}

std::vector<std::string> PlanStringPackets(const MDMData& modem, int roomPerPacket) {
    std::vector<std::string> packets;
    // index and offset run on across sections, so all strings are numbered and their texts placed
    // in one sequence. Each text takes its length plus one for the zero, so texts "ab" and "c" get
    // offsets 0 and 3.
    int index = 0;
    int offset = 0;
    for (const MDMSect& sect : modem.Sects) {
        std::size_t next = 0;
        // Each section starts a new packet, and the do-while gives an empty section one empty
        // packet. With room 100 and three records of 40 bytes each, a section takes two packets:
        // two records, then one.
        do {
            std::string packet;
            while (next < sect.Strings.size()) {
                const MDMStr& str = sect.Strings[next];
                if (int(packet.size() + img::WriteRecordSize(str.Text.size())) > roomPerPacket) {
                    break;
                }
                img::AppendWriteRecord(
                    packet, {std::uint8_t(index), str.ResMask, std::uint16_t(offset), str.Text});
                offset += int(str.Text.size()) + 1;
                ++index;
                ++next;
            }
            // A record larger than a whole packet would stop progress, so the plan is abandoned
            // and an empty list is returned.
            if (packet.empty() && next < sect.Strings.size()) {
                return {}; // this string can never be sent
            }
            packets.push_back(std::move(packet));
        } while (next < sect.Strings.size());
    }
    return packets;
}

bool ReadModemFromDevice(MDMList& list, TKxComPack& pack, const DeviceProgress& progress) {
    list.ErrorText.clear();
    // Read beside the database: a driver whose text the files cannot hold is refused
    // before it replaces anything.
    MDMData read = list.Modems[0];
    // The copy keeps the slot's other fields; the name and sections are cleared so that the read
    // fills them from scratch.
    read.Name.clear();
    read.Sects.clear();
    const bool ok = ReadSlotOne(read, pack, progress);
    if (ok) {
        const std::string problem = DescribeUnsafeText(read);
        // An unsafe text returns before ClearModems, so the list keeps its modems and only
        // ErrorText changes.
        if (!problem.empty()) {
            list.ErrorText = std::string(ReadModemError) + ":\n" + problem;
            return false;
        }
    }
    ClearModems(list);
    if (!ok) {
        list.ErrorText = ReadModemError;
        // A failed read stores the slot with its name and sections emptied, after the other modems
        // have been cleared.
        read.Name.clear();
        read.Sects.clear();
    }
    list.Modems[0] = std::move(read);
    return ok;
}

bool WriteModemToDevice(const MDMData& modem, TKxComPack& pack, const DeviceProgress& progress) {
    TKxComPackData probe;
    pack.PrepareTxData(probe);
    // The room per packet is the prepared buffer's capacity less the string request's head bytes.
    const std::vector<std::string> packets =
        PlanStringPackets(modem, probe.Capacity - StringRequestHeadBytes);
    // Both checks run before anything is sent, so an image that fails them leaves the device
    // untouched. An empty plan is accepted only when there are no sections.
    if (!FitsDeviceImage(modem) || (packets.empty() && !modem.Sects.empty())) {
        return false;
    }
    TellProgress(progress, DevicePhase::Params, "запись параметров модема");
    if (!MdmWriteParams(pack, modem)) {
        return false;
    }
    // With an empty name, only the parameters and the closing command are written.
    if (!modem.Name.empty()) {
        TellProgress(progress, DevicePhase::Sects, "запись таблицы секций");
        if (!MdmWriteSects(pack, modem)) {
            return false;
        }
        for (std::size_t k = 0; k < packets.size(); ++k) {
            TellProgress(progress, DevicePhase::Strings, "запись строк", int(k + 1),
                         int(packets.size()));
            if (!MdmWriteStrings(pack, packets[k])) {
                return false;
            }
        }
    }
    TellProgress(progress, DevicePhase::End, "завершение записи");
    return MdmWriteEnd(pack);
}

bool ReadGPRSFromDevice(Mdm28_GPRSPrm& prm, TKxComPack& pack) {
    prm.ErrorText.clear();
    // Every field and number is cleared first, so a failed read leaves empty values besides the
    // error text.
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        img::GprsField(prm, field)->clear();
    }
    prm.GPRSConnTimeHour = prm.GPRSConnTimeMin = prm.GPRSPeriod = prm.GPRSPeriodData = 0;
    TKxComPackData answer;
    if (!GPRSRead(pack, answer)) {
        prm.ErrorText = ReadGprsError;
        return false;
    }
    for (const img::GprsRecord& record : img::DecodeGprsRecords(Unread(answer))) {
        // A record whose field number GprsField does not map gives null and is skipped.
        if (std::string* text = img::GprsField(prm, record.field)) {
            *text = record.text;
        }
    }
    TrimGPRSTexts(prm);
    return true;
}

std::string GprsProblemWords(const GprsProblem& problem) {
    // problem.field indexes both GprsFieldNames and GprsTextLimits.
    return "поле \"" + std::string(GprsFieldNames[problem.field]) + "\" длиннее " +
           std::to_string(GprsTextLimits[problem.field]) + " символов (" +
           std::to_string(problem.length) + ")";
}

std::string GprsLimitsMessage(const Mdm28_GPRSPrm& prm) {
    std::string message;
    // Each problem becomes its own line, and the lines are joined by newlines; no problems give an
    // empty message.
    for (const GprsProblem& problem : FindGprsProblems(prm)) {
        message += (message.empty() ? "" : "\n") + std::string(WriteGprsError) + ": " +
                   GprsProblemWords(problem);
    }
    return message;
}

std::string ImageProblemWords(const MDMData& modem, const ImageProblem& problem) {
    const auto limit = [](std::size_t most) {
        return " (прибор принимает не более " + std::to_string(most) + ")";
    };
    const auto sect = [&modem](int index) {
        // The section is named by its kind's suffix, or by its 1-based number for an unknown type;
        // at() throws for an index outside the sections.
        const SectKindInfo* kind = FindSectKind(modem.Sects.at(std::size_t(index)).SectType);
        return "секция " +
               (kind != nullptr ? std::string(kind->Suffix) : "№" + std::to_string(index + 1));
    };
    const std::string value = std::to_string(problem.value);
    switch (problem.kind) {
    case ImageProblemKind::TooManyStrings:
        return "всего строк " + value + limit(MaxDeviceStrings);
    case ImageProblemKind::TooManyStringsInSection:
        return sect(problem.sect) + ": строк " + value + limit(MaxDeviceStrings);
    case ImageProblemKind::TextTooLong:
        // String numbers and positions are shown counting from 1.
        return sect(problem.sect) + ", строка " + std::to_string(problem.str + 1) + " длиной " +
               value + " символов" + limit(std::size_t(MaxDeviceTextLength()));
    case ImageProblemKind::TooManyTextBytes:
        return "байт текста строк " + value + limit(MaxDeviceTextBytes);
    case ImageProblemKind::NameTooLong:
        return "имя модема длиной " + value + " символов" +
               limit(std::size_t(MaxDeviceNameLength()));
    // Only where the character stands: the text may hold the password it was filled in with.
    case ImageProblemKind::ControlCharInName:
        return "имя модема: управляющий символ в позиции " + std::to_string(problem.value + 1);
    case ImageProblemKind::ControlCharInText:
        return sect(problem.sect) + ", строка " + std::to_string(problem.str + 1) +
               ": управляющий символ в позиции " + std::to_string(problem.value + 1);
    }
    return {};
}

std::string ImageLimitsMessage(const MDMData& modem) {
    std::string message;
    for (const ImageProblem& problem : FindImageProblems(modem)) {
        message += (message.empty() ? "" : "\n") + std::string(WriteModemError) + ": " +
                   ImageProblemWords(modem, problem);
    }
    return message;
}

bool WriteGPRSToDevice(Mdm28_GPRSPrm& prm, TKxComPack& pack) {
    prm.ErrorText.clear();
    // Trimming changes the caller's texts before the limits are checked, and no request goes out
    // while any problem remains.
    TrimGPRSTexts(prm);
    prm.ErrorText = GprsLimitsMessage(prm);
    if (!prm.ErrorText.empty()) {
        return false;
    }
    if (!GPRSWrite(pack, prm)) {
        // A failed exchange replaces the empty limit message with the generic write error.
        prm.ErrorText = WriteGprsError;
        return false;
    }
    return true;
}

} // namespace mdrv
