/*
 * Answer dispatches on the first request byte. The type query returns the configured four-byte
 * code and the identification query a tab-separated text. A modem command is routed on its second
 * byte to driver reads, driver writes, or GPRS reads and writes; anything else gets an empty
 * answer. A driver write arrives in parts (parameters, section table, strings, end) that collect
 * in the pending members, and only the end part builds the new driver, replaces modem_ and fires
 * OnStateChanged. The configured ImageFault bends single answers or the committed driver.
 */
#include "sim/SimDevice.h"

#include "model/DeviceImage.h"

#include <algorithm>

namespace mdrv::sim {

namespace img = mdrv::image;

std::optional<ImageFault> ParseImageFault(std::string_view text) {
    static const std::pair<std::string_view, ImageFault> names[] = {
        {"none", ImageFault::None},
        {"sect-stray-byte", ImageFault::SectStrayByte},
        {"string-no-zero", ImageFault::StringWithoutZero},
        {"sect-past-list", ImageFault::SectPastList},
        {"alter-string-on-write", ImageFault::AlterStringOnWrite},
    };
    // An unknown text yields nullopt rather than None, so a caller can reject it.
    for (const auto& [name, fault] : names) {
        if (text == name) {
            return fault;
        }
    }
    return std::nullopt;
}

SimDevice::SimDevice(SimDeviceConfig config) : config_(std::move(config)) {}

void SimDevice::SetGprs(const Mdm28_GPRSPrm& gprs) {
    // Only the GprsFieldCount texts reachable through GprsField are copied.
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        *img::GprsField(gprs_, field) = *img::GprsField(gprs, field);
    }
}

std::string SimDevice::Answer(std::string_view request) {
    if (request.empty()) {
        return {};
    }
    const auto command = static_cast<std::uint8_t>(request[0]);
    if (command == CmdTypeCode) {
        return std::string(config_.typeCode.begin(), config_.typeCode.end());
    }
    if (command == CmdIdentification) {
        return IdentificationText();
    }
    // A modem request must carry a sub-byte after the command byte; a shorter one gets an empty
    // answer.
    if (command != img::CmdModem || request.size() < 2) {
        return {};
    }
    const auto sub = static_cast<std::uint8_t>(request[1]);
    const std::string_view args = request.substr(2);
    switch (sub) {
    case img::SubRead:
        return AnswerModemRead(args);
    case img::SubWrite:
        TakeModemWrite(args);
        return {};
    case img::SubGprsRead:
        return GprsAnswer();
    case img::SubGprsWrite:
        TakeGprsWrite(args);
        return {};
    default:
        return {};
    }
}

std::string SimDevice::IdentificationText() const {
    const std::string fields[IdentificationFieldCount] = {
        config_.version, config_.date, "5", "7", "1", "0", "0", "2", "12", "3"};
    // The clamp keeps the count inside the array: 12 gives all ten fields, and -1 gives an empty
    // text.
    const int count = std::clamp(config_.identificationFields, 0, IdentificationFieldCount);
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Tabs go only between fields, so nothing precedes the first field or follows the last
        // one.
        text += (i == 0 ? "" : "\t") + fields[i];
    }
    return text;
}

std::string SimDevice::AnswerModemRead(std::string_view args) const {
    if (args.empty()) {
        return {};
    }
    switch (static_cast<std::uint8_t>(args[0])) {
    case img::PartParams: {
        std::string answer = img::EncodeParamBlock(modem_) + modem_.Name;
        if (config_.nameEndsWithZero) {
            answer += '\0';
        }
        return answer;
    }
    case img::PartSects:
        return SectTableAnswer();
    case img::PartStrings: {
        // A strings request without a second byte starts from string 0.
        std::string answer =
            AnswerStrings(args.size() > 1 ? static_cast<std::uint8_t>(args[1]) : 0);
        if (config_.imageFault == ImageFault::StringWithoutZero && !answer.empty()) {
            answer.pop_back();
        }
        return answer;
    }
    default:
        return {};
    }
}

std::string SimDevice::SectTableAnswer() const {
    std::string answer = img::EncodeSectTable(modem_);
    if (config_.imageFault == ImageFault::SectStrayByte) {
        answer += '\x01';
    } else if (config_.imageFault == ImageFault::SectPastList) {
        // The extra entry is three bytes: the total string count capped at 255, then 1, then
        // skInit. With 7 strings it is 0x07, 0x01, skInit, which points just past the last string.
        std::size_t strings = 0;
        for (const MDMSect& sect : modem_.Sects) {
            strings += sect.Strings.size();
        }
        answer += static_cast<char>(std::min<std::size_t>(strings, 255));
        answer += '\x01';
        answer += static_cast<char>(skInit);
    }
    return answer;
}

// Strings are numbered across all sections in order, and records start at index `first`. A record
// is never split: the answer stops before the first record that would exceed MaxAnswerPayload. For
// example, first = 5 skips indexes 0 to 4.
std::string SimDevice::AnswerStrings(std::uint8_t first) const {
    std::string answer;
    int index = 0;
    for (const MDMSect& sect : modem_.Sects) {
        for (const MDMStr& str : sect.Strings) {
            if (index >= first) {
                std::string record;
                img::AppendReadRecord(record,
                                      {static_cast<std::uint8_t>(index), str.ResMask, str.Text});
                if (answer.size() + record.size() > MaxAnswerPayload) {
                    return answer;
                }
                answer += record;
            }
            ++index;
        }
    }
    return answer;
}

void SimDevice::TakeModemWrite(std::string_view args) {
    if (args.empty()) {
        return;
    }
    const std::string_view body = args.substr(1);
    switch (static_cast<std::uint8_t>(args[0])) {
    case img::PartParams:
        // A parameter part starts a new write, so anything pending from an unfinished earlier
        // write is dropped.
        pending_ = MDMData{};
        pendingHasSects_ = false;
        pendingSects_.clear();
        pendingStrings_.clear();
        if (img::DecodeParamBlock(body, pending_)) {
            const std::string_view name = body.substr(img::ParamBlockSize);
            // The name follows the fixed-size block and ends at its first zero byte, or at the end
            // of the body. If the block fails to decode, the name stays empty, and that matters
            // for the quick-write check at commit.
            pending_.Name = std::string(name.substr(0, name.find('\0')));
        }
        break;
    case img::PartSects:
        pendingHasSects_ = true;
        // The table is kept raw and decoded only at commit; an empty body still counts as a sent
        // table.
        pendingSects_ = std::string(body);
        break;
    case img::PartStrings: {
        std::vector<img::WriteRecord> records;
        img::DecodeWriteRecords(body, records);
        // Records are keyed by index, so a record sent twice keeps its last text.
        for (auto& record : records) {
            pendingStrings_[record.index] = {record.mask, std::move(record.text)};
        }
        break;
    }
    case img::PartEnd:
        CommitPendingDriver();
        break;
    default:
        break;
    }
}

namespace {

// The first string's last byte becomes another one; a driver without strings is kept as sent.
void AlterFirstString(MDMData& driver) {
    for (MDMSect& sect : driver.Sects) {
        for (MDMStr& str : sect.Strings) {
            if (!str.Text.empty()) {
                str.Text.back() = str.Text.back() == '0' ? '1' : '0';
                return;
            }
        }
    }
}

} // namespace

void SimDevice::CommitPendingDriver() {
    std::vector<img::SectEntry> entries;
    // Each section collects strings first to first+count-1 from the received records, and an index
    // never received is skipped. For example, first = 2 and count = 3 with only records 2 and 4
    // gives a section of two strings.
    img::DecodeSectTable(pendingSects_, entries);
    MDMData driver = pending_;
    for (const img::SectEntry& entry : entries) {
        MDMSect sect;
        sect.SectType = entry.type;
        for (int i = entry.first; i < entry.first + entry.count; ++i) {
            const auto found = pendingStrings_.find(static_cast<std::uint8_t>(i));
            if (found != pendingStrings_.end()) {
                sect.Strings.push_back({found->second.mask, found->second.text});
            }
        }
        driver.Sects.push_back(std::move(sect));
    }
    // Only a named driver written without a table keeps the sections already held; an unnamed one
    // keeps whatever the decoded table produced.
    if (!pendingHasSects_ && !driver.Name.empty()) {
        driver.Sects = modem_.Sects;
    }
    if (config_.imageFault == ImageFault::AlterStringOnWrite) {
        AlterFirstString(driver);
    }
    // The pending members are not cleared here; the next parameter part clears them.
    modem_ = std::move(driver);
    if (OnStateChanged) {
        OnStateChanged();
    }
}

std::string SimDevice::GprsAnswer() const {
    std::string answer;
    for (int field = 0; field < img::GprsFieldCount; ++field) {
        answer += static_cast<char>(field);
        // Each field is its index byte, its text and a zero byte, in field order.
        answer += *img::GprsField(gprs_, field);
        answer += '\0';
    }
    return answer;
}

void SimDevice::TakeGprsWrite(std::string_view records) {
    for (const img::GprsRecord& record : img::DecodeGprsRecords(records)) {
        // Records whose field GprsField does not resolve are ignored. OnStateChanged still fires,
        // even when nothing changed.
        if (std::string* text = img::GprsField(gprs_, record.field)) {
            *text = record.text;
        }
    }
    if (OnStateChanged) {
        OnStateChanged();
    }
}

} // namespace mdrv::sim
