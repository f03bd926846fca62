#pragma once
// Reading and writing the device's modem driver and GPRS texts with the 0x3A requests.

#include "link/KxComPack.h"
#include "model/GprsPrm.h"
#include "model/ImageLimits.h"
#include "model/MdmData.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mdrv {

// The stages of a device command, in the order a command goes through them; a write's backup
// of the device comes before all of them.
enum class DevicePhase { Backup, Identification, Gprs, Params, Sects, Strings, End };

// Told before each request of a long operation: its stage, what it does in words, and for
// strings how far it is: k of n strings read, or packet k of n written (0 of 0 otherwise).
struct DeviceStep {
    DevicePhase phase = DevicePhase::Identification;
    std::string_view text;
    int k = 0;
    int n = 0;
};
using DeviceProgress = std::function<void(const DeviceStep& step)>;

// Calls `progress` when there is one.
void TellProgress(const DeviceProgress& progress, DevicePhase phase, std::string_view text,
                  int k = 0, int n = 0);

// Single requests. The answer buffer is filled where the request has an answer.
bool MdmReadParams(TKxComPack& pack, TKxComPackData& answer);
bool MdmReadSects(TKxComPack& pack, TKxComPackData& answer);
bool MdmReadStrings(TKxComPack& pack, std::uint8_t first, TKxComPackData& answer);
bool MdmWriteParams(TKxComPack& pack, const MDMData& modem);
bool MdmWriteSects(TKxComPack& pack, const MDMData& modem);
bool MdmWriteStrings(TKxComPack& pack, std::string_view records);
bool MdmWriteEnd(TKxComPack& pack);
bool GPRSRead(TKxComPack& pack, TKxComPackData& answer);
bool GPRSWrite(TKxComPack& pack, const Mdm28_GPRSPrm& prm);

// The record bytes of each MdmWriteStrings packet, in order: a packet never mixes sections
// and a section without strings still gets one (empty) packet. Empty when a string cannot
// fit an empty packet.
std::vector<std::string> PlanStringPackets(const MDMData& modem, int roomPerPacket);

// Fills slot 1 from the device; every other slot loses its name and sections.
bool ReadModemFromDevice(MDMList& list, TKxComPack& pack, const DeviceProgress& progress = {});
// False before anything is sent when the modem does not fit the device image.
bool WriteModemToDevice(const MDMData& modem, TKxComPack& pack,
                        const DeviceProgress& progress = {});
bool ReadGPRSFromDevice(Mdm28_GPRSPrm& prm, TKxComPack& pack);
// Refuses before anything is sent when a text is longer than its field takes, with the
// field named in ErrorText.
bool WriteGPRSToDevice(Mdm28_GPRSPrm& prm, TKxComPack& pack);
// "поле "Имя точки доступа" длиннее 100 символов (101)".
std::string GprsProblemWords(const GprsProblem& problem);
// The write refusal for over-long GPRS texts, one line per field; empty when they all fit.
std::string GprsLimitsMessage(const Mdm28_GPRSPrm& prm);
// "секция Init, строка 3 длиной 240 символов (прибор принимает не более 235)".
std::string ImageProblemWords(const MDMData& modem, const ImageProblem& problem);
// The write refusal for a driver the device image cannot hold, one line per problem; empty
// when it fits.
std::string ImageLimitsMessage(const MDMData& modem);
inline constexpr std::string_view ReadModemError = "Ошибка чтения параметров модемов из прибора";
// WriteModemToDevice leaves no text of its own; the device commands show this one.
inline constexpr std::string_view WriteModemError = "Ошибка записи параметров модемов в прибор";
inline constexpr std::string_view ReadGprsError = "Ошибка чтения GPRS параметров из прибора";
inline constexpr std::string_view WriteGprsError = "Ошибка записи GPRS параметров в прибор";
// Extra answer time the device needs to store a written driver.
inline constexpr int WriteEndExtraWaitMs = 1500;

} // namespace mdrv
