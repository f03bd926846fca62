// One QApplication for the whole test binary, on the offscreen platform, with the settings
// in a folder of its own so that no test sees the user's stored values: Qt's configuration
// folder on Linux, and the editor's settings hook for the INI file that replaces the registry
// on Windows (inherited by the programs the tests start), and on Windows the system's fonts.
// The data folder, where a device write keeps its backups, is the test's own as well.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
#ifdef _WIN32
        // On Windows the offscreen platform reads fonts only from the folder QT_QPA_FONTDIR
        // names, by default one inside Qt that no installation has: without the system's
        // fonts every letter is a box as wide as the font is high, and the windows are laid
        // out for text far wider than the Tahoma the engineer sees.
        qputenv("QT_QPA_FONTDIR", (qEnvironmentVariable("WINDIR") + "/Fonts").toUtf8());
#endif
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        qputenv("XDG_CONFIG_HOME", folder_->filePath("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", folder_->path().toUtf8());
        qputenv("MDRV_SETTINGS_FOLDER", folder_->filePath("settings").toUtf8());
        qputenv("XDG_DATA_HOME", folder_->filePath("data").toUtf8());
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(folder_->filePath("data")).toUtf8());
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        folder_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "mdrv_qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

} // namespace
