// mdrv_editor_save IN OUT: opens the database file IN in the editor's window and saves it as
// OUT with the window's own save command, the save dialog answered with OUT (".mdrv" plain,
// anything else compressed). The window runs offscreen and leaves the stored settings alone.
// Exit status 0 when the window saved without a message, 1 otherwise (the messages go to
// standard error), 2 on wrong arguments.
#include "app/FmModemEdit.h"
#include "app/Prompts.h"
#include "device/DmMain.h"
#include "device/MainFmFunctions.h"

#include <QAction>
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Answers the save dialog with the target and agrees to replace it; every other question is
// cancelled, and every message is kept.
class SavePrompts final : public mdrv::Prompts {
public:
    explicit SavePrompts(QString target) : target_(std::move(target)) {}

    void ShowMessage(mdrv::MessageKind, const QString& text) override { messages.push_back(text); }
    void ShowStop(const QString& caption, const QString& text) override {
        messages.push_back(caption + ": " + text);
    }
    // The only question of a save: whether the existing target may be replaced.
    bool AskYesNo(const QString&, const QString&, const QString&) override { return true; }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&, int) override {
        return std::nullopt;
    }
    mdrv::SaveAnswer AskSaveChanges(const QString&) override { return mdrv::SaveAnswer::Cancel; }
    std::optional<mdrv::FileDialogAnswer> OpenFile(const mdrv::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<mdrv::FileDialogAnswer> SaveFile(const mdrv::FileDialogRequest&) override {
        saveAsked = true;
        return mdrv::FileDialogAnswer{target_, target_.endsWith(".mdrv") ? 1 : 2};
    }
    std::optional<int> ChooseCopySource(const QStringList&) override { return std::nullopt; }

    std::vector<QString> messages;
    bool saveAsked = false;

private:
    QString target_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: mdrv_editor_save IN OUT\n");
        return 2;
    }
    mdrv::Tfm_Main module;
    mdrv::SetDataModule(&module);
    SavePrompts prompts(args[2]);
    bool saved = false;
    {
        mdrv::Tfm_ModemEdit window(prompts);
        window.Store().SetReadOnly(true);
        window.show();
        QCoreApplication::processEvents();
        const QByteArray in = args[1].toUtf8();
        window.OpenDataFile(std::filesystem::path(std::u8string(in.begin(), in.end())));
        if (prompts.messages.empty()) {
            window.findChild<QAction*>("act_WriteFile")->trigger();
            saved = prompts.saveAsked && prompts.messages.empty();
        }
    }
    mdrv::SetDataModule(nullptr);
    for (const QString& message : prompts.messages) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
    return saved ? 0 : 1;
}
