// The window's settings in their own place on Windows, the registry: the other window tests
// keep them in a private file. Under Wine the registry is the build's own prefix, so this test
// may clear the editor's key.
#include "FakePrompts.h"
#include "app/FormStorage.h"
#include "common/UnderWine.h"

#include <QFile>
#include <QProcess>
#include <QTabBar>

namespace mdrv::test {
namespace {

constexpr const char* EditorKey = R"(HKCU\Software\Korvex\ORMI28_Modem\MdmDrvEdit)";

// What reg.exe answers, as the user would see it from cmd.exe.
QString Reg(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("reg.exe", args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromLocal8Bit(process.readAll());
}

// The line of `name` in a `reg query` answer; empty when it has none.
QString ValueLine(const QString& answer, const QString& name) {
    for (const QString& line : answer.split('\n')) {
        if (line.trimmed().startsWith(name + ' ')) {
            return line.simplified();
        }
    }
    return {};
}

class RegistrySettings : public EditorFixture {
protected:
    void SetUp() override {
        // On a real PC the key is the engineer's own, which the test clears.
        if (!UnderWine()) {
            GTEST_SKIP() << "clears HKCU\\Software\\Korvex: runs only in the Wine prefix of "
                            "./test --windows";
        }
        EditorFixture::SetUp();
        hook_ = qgetenv(FormStorage::TestFolderVariable);
        qunsetenv(FormStorage::TestFolderVariable);
        Reg({"delete", R"(HKCU\Software\Korvex)", "/f"});
    }
    void TearDown() override {
        if (!UnderWine()) {
            return;
        }
        EditorFixture::TearDown();
        qputenv(FormStorage::TestFolderVariable, hook_);
    }

    QByteArray hook_;
};

TEST_F(RegistrySettings, TheWindowKeepsItsPagesAndPlacementInTheUsersKey) {
    Show();
    ASSERT_TRUE(FormStorage::Location().contains(R"(Software\Korvex\ORMI28_Modem)"))
        << FormStorage::Location().toStdString();
    auto* main = Find<QTabWidget>("pgc_MainPrm");
    auto* driver = Find<QTabWidget>("pgc_Mdm");
    QTest::mouseClick(driver->tabBar(), Qt::LeftButton, {}, driver->tabBar()->tabRect(1).center());
    QTest::mouseClick(main->tabBar(), Qt::LeftButton, {}, main->tabBar()->tabRect(1).center());
    ASSERT_EQ(main->currentIndex(), 1);
    // Ctrl+Q, as the user leaves; the window then goes and writes what it keeps.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }));
    window.reset();

    const QString answer = Reg({"query", EditorKey});
    EXPECT_EQ(ValueLine(answer, "MainPage"), "MainPage REG_DWORD 0x1") << answer.toStdString();
    EXPECT_EQ(ValueLine(answer, "MdmPage"), "MdmPage REG_DWORD 0x1") << answer.toStdString();
    EXPECT_FALSE(ValueLine(answer, "Geometry").isEmpty()) << answer.toStdString();
    EXPECT_FALSE(QFile::exists(PrivateSettingsFile())) << "the registry, not the tests' file";

    // The next run reads them back from there.
    Show();
    EXPECT_EQ(Find<QTabWidget>("pgc_MainPrm")->currentIndex(), 1);
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(0);
    EXPECT_EQ(Find<QTabWidget>("pgc_Mdm")->currentIndex(), 1);
}

} // namespace
} // namespace mdrv::test
