#pragma once
// What the simulated ОРМИ-28 answers: the type query, the identification query and every
// driver and GPRS request. It holds one modem driver and the five GPRS texts, like the
// device. Payload in, payload out; framing and the line are elsewhere.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mdrv::sim {

inline constexpr std::uint8_t CmdTypeCode = 0x02;
inline constexpr std::uint8_t CmdIdentification = 0x11;
// The largest answer payload the PC accepts in a short frame.
inline constexpr std::size_t MaxAnswerPayload = 255;

// Malformed driver answers, for the PC's read error paths, and a device that keeps something
// other than what it was sent, for the checks after a write.
enum class ImageFault {
    None,
    SectStrayByte,      // the section table answer carries one byte after its last entry
    StringWithoutZero,  // the last string record of each string answer lacks its zero byte
    SectPastList,       // the section table ends with an entry whose string is not in the list
    AlterStringOnWrite, // a written driver is kept with the last byte of its first string changed
};

// "none", "sect-stray-byte", "string-no-zero", "sect-past-list", "alter-string-on-write".
std::optional<ImageFault> ParseImageFault(std::string_view text);

// The fields of the identification answer in order; the device sends the first nine.
inline constexpr int IdentificationFieldCount = 10;

struct SimDeviceConfig {
    std::array<std::uint8_t, 4> typeCode{0, 3, 1, 0};
    std::string version = "1.028";
    std::string date = "15/03/2009 12:30";
    // Whether the name in the parameter answer ends with a zero byte.
    bool nameEndsWithZero = true;
    // How many tab-separated fields the identification answer carries, 0 to 10.
    int identificationFields = 9;
    ImageFault imageFault = ImageFault::None;
};

class SimDevice {
public:
    explicit SimDevice(SimDeviceConfig config = {});

    // The answer payload to one request payload.
    std::string Answer(std::string_view request);

    const MDMData& Modem() const { return modem_; }
    const Mdm28_GPRSPrm& Gprs() const { return gprs_; }
    void SetModem(MDMData modem) { modem_ = std::move(modem); }
    void SetGprs(const Mdm28_GPRSPrm& gprs);

    // Called after a driver write was completed and after a GPRS write.
    std::function<void()> OnStateChanged;

private:
    std::string IdentificationText() const;
    std::string AnswerModemRead(std::string_view args) const;
    std::string SectTableAnswer() const;
    std::string AnswerStrings(std::uint8_t first) const;
    void TakeModemWrite(std::string_view args);
    void CommitPendingDriver();
    void TakeGprsWrite(std::string_view records);
    std::string GprsAnswer() const;

    SimDeviceConfig config_;
    MDMData modem_;
    Mdm28_GPRSPrm gprs_;

    // A driver write in progress; it replaces the driver when its end request arrives.
    struct PendingString {
        std::uint16_t mask = 0;
        std::string text;
    };
    MDMData pending_;
    // Whether the write sent a section table; a named driver written without one (the
    // quick write) keeps the sections and strings the device held.
    bool pendingHasSects_ = false;
    std::string pendingSects_;
    std::map<std::uint8_t, PendingString> pendingStrings_;
};

} // namespace mdrv::sim
