#pragma once
// Readable UTF-8 listings of a database and of GPRS settings, and of what keeps a modem
// out of the device. Names and texts are shown with their control characters escaped: a
// name or string from a file or a device must not move the cursor or recolour the terminal.

#include "model/GprsPrm.h"
#include "model/ImageLimits.h"
#include "model/MdmData.h"

#include <string>

namespace mdrv::cli {

std::string ShowDatabase(const MDMList& list);
// The password is shown as asterisks: listings end up in terminals, logs and tickets.
// `pwdOmitted`: the settings came from a JSON file written without it.
std::string ShowGprs(const Mdm28_GPRSPrm& gprs, bool pwdOmitted = false);
std::string DescribeImageProblem(const MDMData& modem, const ImageProblem& problem);

} // namespace mdrv::cli
