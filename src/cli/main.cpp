#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "support/CommandLine.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    // Holds nothing outside Windows.
    [[maybe_unused]] const mdrv::cli::StandardStreams streams;
    return mdrv::cli::RunMdrv(mdrv::CommandLineWords(argc, argv), std::cout, std::cerr);
}
