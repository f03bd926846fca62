#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "support/CommandLine.h"
#include "support/CommissioningReport.h"

#include <QCoreApplication>

#include <iostream>
#include <memory>
#include <string_view>

namespace {

// A PDF report is drawn with Qt's GUI part, on a platform that needs no screen; every other
// command keeps the core application, which starts faster and needs no platform plugin.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--report") {
            return mdrv::MakeScreenlessApplication(argc, argv);
        }
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
    // Holds nothing outside Windows.
    [[maybe_unused]] const mdrv::cli::StandardStreams streams;
    return mdrv::cli::RunMdrv(mdrv::CommandLineWords(argc, argv), std::cout, std::cerr);
}
