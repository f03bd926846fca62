#pragma once
// Start-up of the editor: command line, data module, main window, message loop.

#include <QString>

class QCoreApplication;

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mdrv {

struct EditorOptions {
    QString port;                     // listed and selected in the COM port selector
    std::filesystem::path file;       // opened after start-up by its kind
    std::filesystem::path screenshot; // render the window to this PNG and exit
    // 0 "Общие", 1 "Секции", 2 "Настройки прибора".
    int page = 0;
    bool showLog = false; // the exchange log dock is shown
    // "Сравнить с прибором" runs after start-up; a screenshot then shows its window.
    bool compare = false;
};

inline constexpr int ScreenshotPageCount = 3;

// nullopt with `error` set when the words after the program name (CommandLineWords) are not
// usable.
std::optional<EditorOptions> ParseEditorOptions(const std::vector<std::string>& words,
                                                QString& error);

QString EditorUsage();

// Loads Qt's own Russian texts; false when they are not installed (the program then runs
// with Qt's English buttons).
bool InstallQtTranslations(QCoreApplication& app);

// The whole program; returns its exit code.
int RunEditor(int argc, char** argv);

} // namespace mdrv
