#include "support/CommandLine.h"

#ifdef _WIN32
#include <QCoreApplication>
#include <QStringList>
#endif

namespace mdrv {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
    std::vector<std::string> words;
#ifdef _WIN32
    // argv holds the words in the console's code page, which cannot carry every name.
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

std::filesystem::path PathFromWord(const std::string& word) {
    // On POSIX a u8string is taken byte for byte; on Windows it is decoded from UTF-8.
    return std::filesystem::path(std::u8string(word.begin(), word.end()));
}

} // namespace mdrv
