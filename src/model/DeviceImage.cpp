/*
 * Packs and unpacks the byte forms declared in the header: a modem's numeric parameters, its
 * section table, string records in the read and the write layout, and GPRS field records. Each
 * encoder appends its fields in a fixed order with two-byte little-endian words, and the matching
 * decoder reads that order back. The section and string decoders report cut-short input as false,
 * while the GPRS decoder takes whatever bytes it gets. GprsField maps a GPRS record's field number
 * to the matching text of Mdm28_GPRSPrm.
 */
#include "model/DeviceImage.h"

#include "model/CmpEndian.h"

namespace mdrv::image {
namespace {

// Writes only the low 16 bits, low byte first: 0x12345 becomes 0x45, 0x23, and the 1 is dropped.
// Every word in these layouts is therefore two bytes.
void PutWord(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

std::uint8_t GetByte(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

// The text from `at` up to a zero byte; false when the bytes end first.
bool TakeZeroText(std::string_view bytes, std::size_t& at, std::string& text) {
    const std::size_t zero = bytes.find('\0', at);
    if (zero == std::string_view::npos) {
        return false;
    }
    text = std::string(bytes.substr(at, zero - at));
    at = zero + 1;
    return true;
}

} // namespace

// Six two-byte words at offsets 0 to 11, then six single bytes at 12 to 17, which makes the 18
// bytes of ParamBlockSize. DecodeParamBlock reads the fields back in this same order, so the two
// lists must change together.
std::string EncodeParamBlock(const MDMData& modem) {
    std::string out;
    for (const std::int32_t word : {modem.InitDelay, modem.DataTimeout, modem.AnsTimeout,
                                    modem.ConnectTimeout, modem.SpareTimeout, modem.CmdDelay}) {
        PutWord(out, static_cast<std::uint32_t>(word));
    }
    for (const std::uint8_t byte :
         {modem.GPRSInitDel, modem.MdmType, modem.GPRSConnTimeHour, modem.GPRSConnTimeMin,
          modem.GPRSPeriod, modem.GPRSPeriodData}) {
        out += static_cast<char>(byte);
    }
    return out;
}

bool DecodeParamBlock(std::string_view bytes, MDMData& modem) {
    // Bytes past the first 18 are ignored, and a short input leaves modem untouched.
    if (bytes.size() < ParamBlockSize) {
        return false;
    }
    std::int32_t* const words[] = {&modem.InitDelay,      &modem.DataTimeout,  &modem.AnsTimeout,
                                   &modem.ConnectTimeout, &modem.SpareTimeout, &modem.CmdDelay};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        *words[i] = LoadLE16(bytes.data() + i * 2);
    }
    std::uint8_t* const narrow[] = {&modem.GPRSInitDel,      &modem.MdmType,
                                    &modem.GPRSConnTimeHour, &modem.GPRSConnTimeMin,
                                    &modem.GPRSPeriod,       &modem.GPRSPeriodData};
    for (std::size_t i = 0; i < std::size(narrow); ++i) {
        *narrow[i] = GetByte(bytes, 12 + i);
    }
    return true;
}

// Three bytes per section, in Sects order. The first-string index and the string count keep only
// their low byte, so a count of 300 goes out as 44.
std::string EncodeSectTable(const MDMData& modem) {
    std::string out;
    for (std::size_t i = 0; i < modem.Sects.size(); ++i) {
        out += static_cast<char>(SectFirstIndex(modem, static_cast<int>(i)) & 0xFF);
        out += static_cast<char>(modem.Sects[i].Strings.size() & 0xFF);
        out += static_cast<char>(modem.Sects[i].SectType);
    }
    return out;
}

bool DecodeSectTable(std::string_view bytes, std::vector<SectEntry>& entries) {
    // The size is checked before clearing, so a malformed table leaves entries as they were. An
    // empty input gives no entries and true.
    if (bytes.size() % 3 != 0) {
        return false;
    }
    entries.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        entries.push_back({GetByte(bytes, at), GetByte(bytes, at + 1), GetByte(bytes, at + 2)});
    }
    return true;
}

void AppendReadRecord(std::string& out, const StringRecord& record) {
    out += static_cast<char>(record.index);
    PutWord(out, record.mask);
    out += record.text;
    out += '\0';
}

// Appends to records without clearing them. Records decoded before a cut-short one stay in the
// vector when false is returned; DecodeWriteRecords does the same.
bool DecodeReadRecords(std::string_view bytes, std::vector<StringRecord>& records) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 3) {
            return false;
        }
        StringRecord record;
        record.index = GetByte(bytes, at);
        record.mask = LoadLE16(bytes.data() + at + 1);
        at += 3;
        if (!TakeZeroText(bytes, at, record.text)) {
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

// Seven bytes besides the text, matching WriteRecordSize. The length byte counts the closing zero,
// so "AT" gives 3.
void AppendWriteRecord(std::string& out, const WriteRecord& record) {
    out += static_cast<char>(record.index);
    PutWord(out, record.mask);
    PutWord(out, record.offset);
    out += static_cast<char>((record.text.size() + 1) & 0xFF);
    out += record.text;
    out += '\0';
}

bool DecodeWriteRecords(std::string_view bytes, std::vector<WriteRecord>& records) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 6) {
            return false;
        }
        WriteRecord record;
        record.index = GetByte(bytes, at);
        record.mask = LoadLE16(bytes.data() + at + 1);
        record.offset = LoadLE16(bytes.data() + at + 3);
        const std::size_t lengthPlusOne = GetByte(bytes, at + 5);
        at += 6;
        // The length byte must count at least the zero, the text and its zero must fit in the
        // rest, and the last byte it covers must be that zero. For "AT" the length is 3 and the
        // bytes at at, at+1 and at+2 are 'A', 'T' and 0.
        if (lengthPlusOne == 0 || bytes.size() - at < lengthPlusOne ||
            bytes[at + lengthPlusOne - 1] != '\0') {
            return false;
        }
        record.text = std::string(bytes.substr(at, lengthPlusOne - 1));
        at += lengthPlusOne;
        records.push_back(std::move(record));
    }
    return true;
}

std::vector<GprsRecord> DecodeGprsRecords(std::string_view bytes) {
    std::vector<GprsRecord> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        GprsRecord record;
        // Never fails: a field byte with no zero after it takes the rest of the bytes as its text,
        // and a field byte at the very end gives an empty text. The bytes 00 'a' 00 01 decode to
        // field 0 "a" and field 1 "".
        record.field = GetByte(bytes, at++);
        const std::size_t zero = bytes.find('\0', at);
        const std::size_t end = zero == std::string_view::npos ? bytes.size() : zero;
        record.text = std::string(bytes.substr(at, end - at));
        at = zero == std::string_view::npos ? bytes.size() : zero + 1;
        records.push_back(std::move(record));
    }
    return records;
}

// Numbers outside 0..4 give nullptr, so a caller must check before writing through the pointer.
std::string* GprsField(Mdm28_GPRSPrm& prm, int field) {
    switch (field) {
    case 0:
        return &prm.APN;
    case 1:
        return &prm.UID;
    case 2:
        return &prm.Pwd;
    case 3:
        return &prm.IP;
    case 4:
        return &prm.Port;
    default:
        return nullptr;
    }
}

const std::string* GprsField(const Mdm28_GPRSPrm& prm, int field) {
    return GprsField(const_cast<Mdm28_GPRSPrm&>(prm), field);
}

} // namespace mdrv::image
