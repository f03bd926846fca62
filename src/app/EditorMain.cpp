#include "app/EditorMain.h"

#include "app/CompareDialog.h"
#include "app/ExchangeLogDock.h"
#include "app/FmModemEdit.h"
#include "app/Screenshot.h"
#include "device/Common.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"
#include "model/FileIO.h"
#include "support/CommandLine.h"

#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

namespace mdrv {
namespace {

void ShowCursorOnScreen(CursorKind cursor) {
    if (cursor == crHourGlass) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void ShowPage(Tfm_ModemEdit& window, int page) {
    auto* main = window.findChild<QTabWidget*>("pgc_MainPrm");
    auto* driver = window.findChild<QTabWidget*>("pgc_Mdm");
    if (page >= 2) {
        main->setCurrentIndex(1);
    } else {
        main->setCurrentIndex(0);
        driver->setCurrentIndex(page);
    }
}

void PrintError(const QString& text) {
    std::fprintf(stderr, "mdrv-editor: %s\n", qPrintable(text));
}

// A screenshot run has no one to answer a dialog, and a hidden one would wait forever:
// messages go to the error stream and fail the run, questions get No, dialogs Cancel.
class UnattendedPrompts final : public Prompts {
public:
    bool Failed() const { return failed_; }

    void ShowMessage(MessageKind, const QString& text) override { Fail(text); }
    void ShowStop(const QString& caption, const QString& text) override {
        Fail(caption + ": " + text);
    }
    bool AskYesNo(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&, int) override {
        return std::nullopt;
    }
    SaveAnswer AskSaveChanges(const QString&) override { return SaveAnswer::Discard; }
    std::optional<FileDialogAnswer> OpenFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<FileDialogAnswer> SaveFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<int> ChooseCopySource(const QStringList&) override { return std::nullopt; }

private:
    void Fail(const QString& text) {
        PrintError(text);
        failed_ = true;
    }

    bool failed_ = false;
};

int RunWindow(const EditorOptions& options) {
    // The data module comes first: the window's first show opens its device port.
    Tfm_Main dataModule;
    SetDataModule(&dataModule);
    SetCursorDisplay(ShowCursorOnScreen);

    const bool screenshot = !options.screenshot.empty();
    QtPrompts dialogs;
    UnattendedPrompts unattended;
    Tfm_ModemEdit window(screenshot ? static_cast<Prompts&>(unattended) : dialogs);
    dialogs.SetParent(&window);
    if (!options.port.isEmpty()) {
        window.AddCommandLinePort(options.port);
    }
    window.Store().SetReadOnly(screenshot);
    if (options.showLog) {
        window.LogDock()->show();
    }
    window.show();
    window.OpenAtStart(options.file);

    if (options.compare) {
        window.findChild<QAction*>("act_CompareWithDevice")->trigger();
    }

    int exitCode = 0;
    if (screenshot) {
        QTimer::singleShot(0, &window, [&] {
            QWidget* shown = options.compare ? window.ComparisonWindow() : nullptr;
            if (unattended.Failed() || (options.compare && shown == nullptr)) {
                exitCode = 1;
            } else {
                ShowPage(window, options.page);
                if (shown != nullptr) {
                    // The comparison window comes up active, its table focused, as on screen.
                    QCoreApplication::processEvents();
                }
                if (!SavePng(RenderLaidOut(shown != nullptr ? *shown : window),
                             options.screenshot)) {
                    PrintError("cannot write " +
                               QString::fromStdString(PathText(options.screenshot)));
                    exitCode = 1;
                }
            }
            window.close();
            // The run is over whether or not the close ended the loop: under Wine, started
            // from the Unix side, the offscreen window has no platform window, its close
            // sends no close event, and the last-window-closed quit never comes.
            QCoreApplication::exit(exitCode);
        });
    }
    const int loopCode = QApplication::exec();
    SetCursorDisplay(nullptr);
    SetDataModule(nullptr);
    return exitCode != 0 ? exitCode : loopCode;
}

} // namespace

bool InstallQtTranslations(QCoreApplication& app) {
    // Qt's standard buttons, file dialogs and context menus speak the program's language.
    // Debian keeps the texts with Qt; a Windows installation beside the program.
    auto* translator = new QTranslator(&app);
    const QString name = QStringLiteral("qtbase_ru");
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QCoreApplication::applicationDirPath() + "/translations"}) {
        if (translator->load(name, folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}

QString EditorUsage() {
    return QStringLiteral("usage: mdrv-editor [--port PORT] [FILE]\n"
                          "       mdrv-editor [--port PORT] [FILE] --screenshot OUT.png "
                          "[--page N] [--log] [--compare]\n"
                          "  FILE   a driver database (.mdrv, .cmdrv), device-data (.dmdrv, "
                          ".cdmdrv) or GPRS file (.gpdat, .cgpdat)\n"
                          "  --port PORT        add PORT to the COM port list and select it\n"
                          "  --screenshot OUT   render the window to a PNG file and exit\n"
                          "  --page N           0 \"Общие\", 1 \"Секции\", 2 \"Настройки "
                          "прибора\"\n"
                          "  --log              show the exchange log\n"
                          "  --compare          compare the first modem with the device at "
                          "start;\n"
                          "                     with --screenshot, render that window\n"
                          "  --help, --version\n");
}

std::optional<EditorOptions> ParseEditorOptions(const std::vector<std::string>& words,
                                                QString& error) {
    EditorOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--port" || word == "--screenshot" || word == "--page") {
            if (i + 1 >= words.size()) {
                error = QString::fromStdString(word) + " needs a value";
                return std::nullopt;
            }
            const std::string& value = words[++i];
            if (word == "--port") {
                options.port = QString::fromStdString(value);
            } else if (word == "--screenshot") {
                options.screenshot = PathFromWord(value);
            } else {
                bool ok = false;
                options.page = QString::fromStdString(value).toInt(&ok);
                if (!ok || options.page < 0 || options.page >= ScreenshotPageCount) {
                    error = "--page takes 0, 1 or 2";
                    return std::nullopt;
                }
            }
        } else if (word == "--log") {
            options.showLog = true;
        } else if (word == "--compare") {
            options.compare = true;
        } else if (word.starts_with("--")) {
            error = "unknown option " + QString::fromStdString(word);
            return std::nullopt;
        } else if (options.file.empty()) {
            options.file = PathFromWord(word);
        } else {
            error = "only one file can be opened";
            return std::nullopt;
        }
    }
    return options;
}

namespace {

// Without a window on screen (a screenshot run) a message box would never be seen.
void ReportFailure(const EditorOptions& options, const QString& text) {
    if (!options.screenshot.empty()) {
        PrintError(text);
    } else {
        QMessageBox::critical(nullptr, QStringLiteral("mdrv-editor"), text);
    }
}

} // namespace

int RunEditor(int argc, char** argv) {
    // Answered before the application object exists, which needs a display: these work on
    // a server without one. ASCII words read the same in every encoding of argv.
    const auto given = [argc, argv](std::string_view word) {
        return std::any_of(argv + 1, argv + argc, [word](const char* arg) { return arg == word; });
    };
    if (given("--help") || given("-h")) {
        std::fputs(qPrintable(EditorUsage()), stdout);
        return 0;
    }
    if (given("--version")) {
        std::printf("mdrv-editor %s\n", MDRV_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    // Numbers and dates in the program's own formats, whatever the user's locale.
    QLocale::setDefault(QLocale::c());

    const std::vector<std::string> words = CommandLineWords(argc, argv);
    QString error;
    const std::optional<EditorOptions> options = ParseEditorOptions(words, error);
    if (!options) {
        std::fprintf(stderr, "mdrv-editor: %s\n%s", qPrintable(error), qPrintable(EditorUsage()));
        return 2;
    }
    try {
        return RunWindow(*options);
    } catch (const std::exception& failure) {
        ReportFailure(*options, QString::fromUtf8(failure.what()));
    } catch (...) {
        ReportFailure(*options, QString());
    }
    return 1;
}

} // namespace mdrv
