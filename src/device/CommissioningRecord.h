#pragma once
// The commissioning record of one write into a device ("Протокол записи"): which driver went
// into which device, when, and whether it read back as sent, in words an engineer signs. The
// GPRS password is masked in every text it holds; only `image`, which is hashed and never
// shown, is bytes of the write.

#include "device/DevCommand.h"
#include "device/DeviceExchange.h"
#include "model/DriverDiff.h"
#include "model/GprsPrm.h"

#include <ctime>
#include <string>
#include <vector>

namespace mdrv {

// One line of the record: a caption and what it shows (UTF-8).
struct RecordField {
    std::string label;
    std::string value;

    bool operator==(const RecordField&) const = default;
};

// A section as the driver page lists it, its strings as written: "\"ATE0\" 1".
struct RecordSection {
    std::string caption;
    std::vector<std::string> strings;
};

enum class RecordCheck { Verified, Differs, NotChecked };

// What a write sent: the whole driver, or only the parameters and the name (the quick write).
enum class WrittenParts { Driver, ParamsOnly };

struct CommissioningRecord {
    std::string time; // local time "2026-12-18 01:30:15"
    std::string port;
    WrittenParts parts = WrittenParts::Driver;
    std::vector<RecordField> device; // type code, firmware, date, then the answer's other fields
    std::string modemName;           // UTF-8
    std::vector<RecordField> parameters;
    std::vector<RecordSection> sections; // empty after a quick write, which sends no strings
    std::vector<RecordField> gprs;       // the password's value masked
    RecordCheck check = RecordCheck::NotChecked;
    std::string checkText; // "Проверка: записано без расхождений", or what differed and how often
    std::vector<std::string> differences; // in the form of `mdrv diff`, when the check differs
    std::string backupFile;               // the backup's file name; empty when none was made
    std::vector<std::string> notes;       // what else the write reported, as it was shown
    // The bodies of the driver's write requests in order (parameters with the name, section
    // table, string records), the password's places in the strings replaced by "<pwd>": its
    // SHA-256 identifies the driver written without letting the password be guessed from it.
    std::string image;
};

// What a write leaves, for its record.
struct WriteFacts {
    const ExchangeOutcome& outcome; // its messages, and the backup it made first
    const SentDriver& sent;         // the driver as sent, placeholders filled
    const Mdm28_GPRSPrm& gprs;      // the GPRS settings written with it
    const DriverComparison* check;  // the read-back check; nullptr when none was made
    const DevInfo& device;          // the identification the write's job made
    std::string port;
    std::time_t when;
    WrittenParts parts = WrittenParts::Driver;
};

CommissioningRecord MakeCommissioningRecord(const WriteFacts& facts);

inline constexpr const char* NotCheckedMessage = "Проверка: не проводилась";

// "2026-12-18 01:30:15" in local time.
std::string LocalTimeText(std::time_t when);

} // namespace mdrv
