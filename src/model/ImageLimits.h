#pragma once
// What a modem driver and the GPRS texts must fit to be written into the device: string
// indexes and counts are bytes, text offsets are 16-bit, the name and every string record
// must fit one request, and the five GPRS texts together fit the one GPRS write request.

#include "model/DeviceImage.h"
#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstddef>
#include <vector>

namespace mdrv {

inline constexpr int DevicePayloadCapacity = 245;
inline constexpr int MaxDeviceStrings = 255;
inline constexpr std::size_t MaxDeviceTextBytes = 65535;
// Command bytes before the string records, and a record's bytes besides its text.
inline constexpr int StringRequestHeadBytes = 3;
inline constexpr int StringRecordOverhead = 7;

// Command bytes and parameter block before the name, and the zero byte after it.
inline constexpr int ParamsRequestBytes = 3 + int{image::ParamBlockSize} + 1;

constexpr int MaxDeviceTextLength(int payloadCapacity = DevicePayloadCapacity) {
    return payloadCapacity - StringRequestHeadBytes - StringRecordOverhead;
}
constexpr int MaxDeviceNameLength(int payloadCapacity = DevicePayloadCapacity) {
    return payloadCapacity - ParamsRequestBytes;
}

enum class ImageProblemKind {
    TooManyStrings,          // value: strings of the modem
    TooManyStringsInSection, // value: strings of section `sect`
    TextTooLong,             // value: length of string `str` of section `sect`
    TooManyTextBytes,        // value: sum of (length + 1) over all strings
    NameTooLong,             // value: length of the name
    // A control character other than TAB: the device ends a text at a zero byte, and what it
    // reads back after a CR or LF no file can hold. value: the character's position.
    ControlCharInName,
    ControlCharInText, // in string `str` of section `sect`
};

struct ImageProblem {
    ImageProblemKind kind;
    int sect = -1; // index into Sects
    int str = -1;  // index into that section's Strings
    std::size_t value = 0;

    bool operator==(const ImageProblem&) const = default;
};

std::vector<ImageProblem> FindImageProblems(const MDMData& modem,
                                            int payloadCapacity = DevicePayloadCapacity);

inline bool FitsDeviceImage(const MDMData& modem) {
    return FindImageProblems(modem).empty();
}

// The longest text of each GPRS field, by field number (0 APN, 1 user, 2 password,
// 3 address, 4 port). Each field costs its number and a zero byte besides its text, after
// the two command bytes; at these lengths all five fill one request exactly.
inline constexpr int GprsTextLimits[image::GprsFieldCount] = {100, 32, 32, 61, 8};
static_assert(2 + image::GprsFieldCount * 2 + 100 + 32 + 32 + 61 + 8 == DevicePayloadCapacity);

struct GprsProblem {
    int field = 0;          // the field number
    std::size_t length = 0; // of the trimmed text
    bool operator==(const GprsProblem&) const = default;
};

// The GPRS texts, trimmed as they are sent, that are longer than their field takes.
std::vector<GprsProblem> FindGprsProblems(const Mdm28_GPRSPrm& prm);

} // namespace mdrv
