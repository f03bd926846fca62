#pragma once
// The driver database as INI text: the "ModemList" section, then per occupied slot a
// section of parameters and one section per kind of command strings.

#include "model/IniDocument.h"
#include "model/MdmData.h"

namespace mdrv {

// At most this many strings of a section are read back, so no more are written.
inline constexpr int MaxStringsPerTextSection = 100;

// The section every driver database and device-data text holds.
inline constexpr std::string_view ModemListSection = "ModemList";

// Fills the list from the document; false with ErrorText on an internal failure. What the
// document holds but the list cannot take from it (a listed modem without its section,
// strings past the limit of a section) is added to `warnings` (UTF-8), one line each.
bool ReadModemList(MDMList& list, const IniDocument& document,
                   std::vector<std::string>* warnings = nullptr);
// Writes the whole list into the document; false with ErrorText on an internal failure or
// when a modem would not read back as it is (DescribeUnsafeText, DescribeUnreadableText),
// and then nothing is written.
bool WriteModemList(MDMList& list, IniDocument& document);

// What in the modem's name or strings the text format cannot carry, for the user (UTF-8),
// or empty. A control character other than TAB (CR or LF above all) would split its line
// into other lines, sections and slots of the file, and a name of blanks only would read
// back as a free slot.
std::string DescribeUnsafeText(const MDMData& modem);

// What of the modem the text format would not read back as it is, for the user (UTF-8), or
// empty: a section of more than MaxStringsPerTextSection strings, an empty string (the
// reader skips it) or one with blanks at its edges (the reader trims them).
std::string DescribeUnreadableText(const MDMData& modem);

// One occupied slot: parameters and six sections in kind order.
void ReadModem(MDMData& modem, const IniDocument& document,
               std::vector<std::string>* warnings = nullptr);
// Nothing for a free slot.
void WriteModem(const MDMData& modem, IniDocument& document);

// The strings of one section, up to the first missing or empty key or the limit; `cut`
// tells whether a string past the limit was left unread.
MDMSect ReadSection(const IniDocument& document, std::string_view sectionName, std::uint8_t kind,
                    bool* cut = nullptr);
void WriteSection(const MDMSect& sect, std::string_view sectionName, IniDocument& document);

// One "String%u" value: the text between the first and the last double quote and the
// number after the first comma behind it. False when the value holds no usable text.
bool ParseStringValue(std::string_view value, MDMStr& out);
std::string FormatStringValue(const MDMStr& str);

} // namespace mdrv
