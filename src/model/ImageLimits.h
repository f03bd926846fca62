#pragma once
// What a modem driver must fit to be written into the device: string indexes and counts
// are bytes, text offsets are 16-bit, and every string record must fit one request.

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

constexpr int MaxDeviceTextLength(int payloadCapacity = DevicePayloadCapacity) {
    return payloadCapacity - StringRequestHeadBytes - StringRecordOverhead;
}

enum class ImageProblemKind {
    TooManyStrings,          // value: strings of the modem
    TooManyStringsInSection, // value: strings of section `sect`
    TextTooLong,             // value: length of string `str` of section `sect`
    TooManyTextBytes,        // value: sum of (length + 1) over all strings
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

} // namespace mdrv
