#include "device/CommissioningRecord.h"

#include "device/Common.h"
#include "model/Cp1251.h"
#include "model/DeviceImage.h"
#include "model/FileIO.h"

#include <climits>
#include <cstdio>
#include <string_view>

namespace mdrv {
namespace {

namespace img = mdrv::image;

// What stands for the GPRS password's value: the same whatever its length.
constexpr std::string_view HiddenPassword = "********";

std::vector<RecordField> DeviceFields(const DevInfo& info) {
    const auto& code = info.TypeCode;
    std::vector<RecordField> fields = {
        {"Код типа", std::to_string(code[0]) + '.' + std::to_string(code[1]) + '.' +
                         std::to_string(code[2]) + '.' + std::to_string(code[3])}};
    if (info.Variant1) {
        // This type answers no identification text: there is no version or date to show.
        fields.push_back({"Идентификация", "прибор не сообщает версию"});
        return fields;
    }
    fields.push_back({"Версия ПО", VersionText(info)});
    fields.push_back({"Дата версии", VersionDateText(info.VersionDate)});
    // The answer's fields 3 to 10 by their place in it, as the device gives no names.
    const long long rest[] = {info.Item2, info.Item3, info.Item4 ? 1 : 0, info.Item5,
                              info.Item6, info.Item7, info.Item8,         info.Item9};
    for (std::size_t i = 0; i < std::size(rest); ++i) {
        fields.push_back({"Поле " + std::to_string(i + 3), std::to_string(rest[i])});
    }
    return fields;
}

// The driver with the password's places in its strings replaced by the mask.
MDMData WithPasswordMasked(const SentDriver& sent) {
    MDMData masked = sent.modem;
    for (const PlaceholderFill& fill : sent.fills) {
        if (!fill.password.empty()) {
            std::string& text =
                masked.Sects[std::size_t(fill.sect)].Strings[std::size_t(fill.str)].Text;
            text = MaskRanges(text, fill.password);
        }
    }
    return masked;
}

std::string DriverImage(const MDMData& modem, WrittenParts parts) {
    std::string image = img::EncodeParamBlock(modem) + modem.Name + std::string(1, '\0');
    if (parts == WrittenParts::ParamsOnly) {
        return image;
    }
    image += img::EncodeSectTable(modem);
    // The records do not depend on how they are cut into packets, so one without a limit
    // gives the bytes any packet size sends.
    for (const std::string& packet : PlanStringPackets(modem, INT_MAX)) {
        image += packet;
    }
    return image;
}

// The parameter rows and the section strings of the driver as the comparison shows it, which
// masks the password where the write filled it in. Only there: the same characters elsewhere
// are the driver's own text, and a short password such as "1" would otherwise blank out every
// number that holds it.
// The parameters are shown as the device keeps them.
void TakeDriverRows(const SentDriver& sent, CommissioningRecord& record) {
    MDMData kept = sent.modem;
    CutToDeviceWidths(kept);
    const DriverComparison rows = CompareModems(kept, kept, {sent.fills, {}});
    for (const DiffRow& row : rows.rows) {
        const std::string_view key = row.key;
        const std::string_view suffix = key.substr(0, key.find(' '));
        const SectKindInfo* kind = nullptr;
        for (const SectKindInfo& each : SectKinds) {
            kind = each.Suffix == suffix && suffix != key ? &each : kind;
        }
        if (kind == nullptr) {
            if (key != "Name") {
                const bool flag = key == "MdmType";
                record.parameters.push_back(
                    {row.caption, flag ? (row.left == "0" ? "нет" : "да") : row.left});
            }
            continue;
        }
        if (record.parts == WrittenParts::ParamsOnly) {
            continue;
        }
        const std::string caption(kind->Caption);
        if (record.sections.empty() || record.sections.back().caption != caption) {
            record.sections.push_back({caption, {}});
        }
        record.sections.back().strings.push_back(row.left);
    }
}

std::vector<RecordField> GprsFields(const Mdm28_GPRSPrm& gprs) {
    std::vector<RecordField> fields;
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        const std::string& text = *img::GprsField(gprs, field);
        const bool password = field == 2;
        std::string shown = password ? (text.empty() ? "не задан" : std::string(HiddenPassword))
                                     : Cp1251ToUtf8(text);
        fields.push_back({std::string(GprsFieldNames[field]), std::move(shown)});
    }
    return fields;
}

} // namespace

std::string LocalTimeText(std::time_t when) {
    const std::tm local = LocalTime(when);
    char text[80]; // room for any int the fields may hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

CommissioningRecord MakeCommissioningRecord(const WriteFacts& facts) {
    CommissioningRecord record;
    record.time = LocalTimeText(facts.when);
    record.port = facts.port;
    record.parts = facts.parts;
    record.device = DeviceFields(facts.device);
    record.modemName = Cp1251ToUtf8(facts.sent.modem.Name);
    TakeDriverRows(facts.sent, record);
    record.gprs = GprsFields(facts.gprs);
    record.checkText = NotCheckedMessage;
    if (facts.check != nullptr) {
        const bool same = facts.check->Same();
        record.check = same ? RecordCheck::Verified : RecordCheck::Differs;
        record.checkText = same ? WriteVerifiedMessage : ReadBackMismatchText(*facts.check);
        record.differences = DifferenceLines(*facts.check);
    }
    record.backupFile = PathText(facts.outcome.backupFile.filename());
    for (const std::string& message : facts.outcome.messages) {
        // The check has its own part; the rest (a GPRS write that failed) is noted.
        if (facts.check == nullptr || message != ReadBackMismatchText(*facts.check)) {
            record.notes.push_back(message);
        }
    }
    record.image = DriverImage(WithPasswordMasked(facts.sent), facts.parts);
    return record;
}

} // namespace mdrv
