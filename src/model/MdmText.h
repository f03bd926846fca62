#pragma once
// The driver database as INI text: the "ModemList" section, then per occupied slot a
// section of parameters and one section per kind of command strings.

#include "model/IniDocument.h"
#include "model/MdmData.h"

namespace mdrv {

// At most this many strings of a section are read back; the writer writes them all.
inline constexpr int MaxStringsPerTextSection = 100;

// Fills the list from the document; false with ErrorText on an internal failure.
bool ReadModemList(MDMList& list, const IniDocument& document);
// Writes the whole list into the document; false with ErrorText on an internal failure or
// when a modem's text cannot be written (DescribeUnsafeText), and then nothing is written.
bool WriteModemList(MDMList& list, IniDocument& document);

// What in the modem's name or strings the text format cannot carry, for the user (UTF-8),
// or empty. A control character other than TAB (CR or LF above all) would split its line
// into other lines, sections and slots of the file, and a name of blanks only would read
// back as a free slot.
std::string DescribeUnsafeText(const MDMData& modem);

// One occupied slot: parameters and six sections in kind order.
void ReadModem(MDMData& modem, const IniDocument& document);
// Nothing for a free slot.
void WriteModem(const MDMData& modem, IniDocument& document);

// The strings of one section, up to the first missing or empty key.
MDMSect ReadSection(const IniDocument& document, std::string_view sectionName, std::uint8_t kind);
void WriteSection(const MDMSect& sect, std::string_view sectionName, IniDocument& document);

// One "String%u" value: the text between the first and the last double quote and the
// number after the first comma behind it. False when the value holds no usable text.
bool ParseStringValue(std::string_view value, MDMStr& out);
std::string FormatStringValue(const MDMStr& str);

} // namespace mdrv
