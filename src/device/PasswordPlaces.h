#pragma once
// Where the GPRS password sits in the driver strings that a write sent to the device: the
// exchange log hides those bytes in the string requests and in the answers that read them
// back, besides the password field of the GPRS requests.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mdrv {

using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>; // [first, second)

struct PasswordPlaces {
    // By string index over the whole modem, as the string requests number the strings:
    // the ranges of that string's text that hold the password.
    std::map<int, ByteRanges> byString;
    // The device's password as a read found it. Where the strings were filled in is not
    // known then, so every occurrence of it in a string text read is hidden.
    std::string readPassword;
};

// The places of the password in `filled`, the modem as ApplyGPRSToModem left it.
PasswordPlaces PasswordPlacesOf(const MDMData& filled, const std::vector<PlaceholderFill>& fills);

} // namespace mdrv
