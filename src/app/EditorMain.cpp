#include "app/EditorMain.h"

#include "app/ExchangeLogDock.h"
#include "app/FmModemEdit.h"
#include "device/Common.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace mdrv {
namespace {

void ShowCursorOnScreen(TCursor cursor) {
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

int RunWindow(const EditorOptions& options) {
    // The data module comes first: the window's first show opens its device port.
    Tfm_Main dataModule;
    SetDataModule(&dataModule);
    SetCursorDisplay(ShowCursorOnScreen);

    TQtPrompts prompts;
    Tfm_ModemEdit window(prompts);
    prompts.SetParent(&window);
    if (!options.port.isEmpty()) {
        window.AddCommandLinePort(options.port);
    }
    window.Store().SetReadOnly(!options.screenshot.isEmpty());
    if (options.showLog) {
        window.LogDock()->show();
    }
    window.show();
    if (!options.file.isEmpty()) {
        window.OpenDataFile(options.file);
    }

    int exitCode = 0;
    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(0, &window, [&] {
            ShowPage(window, options.page);
            if (!window.grab().save(options.screenshot, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(options.screenshot));
                exitCode = 1;
            }
            window.close();
        });
    }
    const int loopCode = QApplication::exec();
    SetCursorDisplay(nullptr);
    SetDataModule(nullptr);
    return exitCode != 0 ? exitCode : loopCode;
}

} // namespace

QString EditorUsage() {
    return QStringLiteral("usage: mdrv-editor [--port PORT] [FILE]\n"
                          "       mdrv-editor [--port PORT] [FILE] --screenshot OUT.png "
                          "[--page N] [--log]\n"
                          "  FILE   a driver database (.mdrv, .cmdrv), device-data (.dmdrv, "
                          ".cdmdrv) or GPRS file (.gpdat, .cgpdat)\n"
                          "  --port PORT        add PORT to the COM port list and select it\n"
                          "  --screenshot OUT   render the window to a PNG file and exit\n"
                          "  --page N           0 \"Общие\", 1 \"Секции\", 2 \"Настройки "
                          "прибора\"\n"
                          "  --log              show the exchange log\n");
}

std::optional<EditorOptions> ParseEditorOptions(const QStringList& arguments, QString& error) {
    EditorOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--port" || argument == "--screenshot" || argument == "--page") {
            if (!hasValue) {
                error = argument + " needs a value";
                return std::nullopt;
            }
            const QString& value = arguments[++i];
            if (argument == "--port") {
                options.port = value;
            } else if (argument == "--screenshot") {
                options.screenshot = value;
            } else {
                bool ok = false;
                options.page = value.toInt(&ok);
                if (!ok || options.page < 0 || options.page >= ScreenshotPageCount) {
                    error = "--page takes 0, 1 or 2";
                    return std::nullopt;
                }
            }
        } else if (argument == "--log") {
            options.showLog = true;
        } else if (argument.startsWith("--")) {
            error = "unknown option " + argument;
            return std::nullopt;
        } else if (options.file.isEmpty()) {
            options.file = argument;
        } else {
            error = "only one file can be opened";
            return std::nullopt;
        }
    }
    return options;
}

int RunEditor(int argc, char** argv) {
    QApplication app(argc, argv);
    // Numbers and dates in the program's own formats, whatever the user's locale.
    QLocale::setDefault(QLocale::c());

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (arguments.contains("--help") || arguments.contains("-h")) {
        std::fputs(qPrintable(EditorUsage()), stdout);
        return 0;
    }
    QString error;
    const std::optional<EditorOptions> options = ParseEditorOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "mdrv-editor: %s\n%s", qPrintable(error), qPrintable(EditorUsage()));
        return 2;
    }
    try {
        return RunWindow(*options);
    } catch (const std::exception& failure) {
        QMessageBox::critical(nullptr, QStringLiteral("mdrv-editor"),
                              QString::fromUtf8(failure.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("mdrv-editor"), QString());
    }
    return 1;
}

} // namespace mdrv
