#include "cli/Commands.h"
#include "cli/Terminal.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

int main(int argc, char** argv) {
    // Arguments through Qt: on Windows they arrive as Unicode whatever the console's code page.
    const QCoreApplication app(argc, argv);
    mdrv::cli::UseUtf8Console();
    std::vector<std::string> args;
    const QStringList words = QCoreApplication::arguments();
    for (qsizetype i = 1; i < words.size(); ++i) {
        args.push_back(words[i].toStdString());
    }
    return mdrv::cli::RunMdrv(args, std::cout, std::cerr);
}
