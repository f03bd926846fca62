#include "cli/Commands.h"
#include "cli/Terminal.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

namespace {

// The words after the program name. On Windows they come through Qt, which has them as
// Unicode whatever the console's code page; elsewhere they are taken byte for byte, so that
// a file name in another encoding than UTF-8 still names its file.
std::vector<std::string> ArgumentWords(int argc, char** argv) {
    std::vector<std::string> words;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        words.push_back(arguments[i].toStdString());
    }
#else
    words.assign(argv + 1, argv + argc);
#endif
    return words;
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    mdrv::cli::UseUtf8Console();
    return mdrv::cli::RunMdrv(ArgumentWords(argc, argv), std::cout, std::cerr);
}
