// The first window on a small screen at a large scale: the whole window, its status bar and
// the cancel button of a running command lie within the part of the screen that is free.
// A screen's size and scale are fixed when the application starts, so each screen is tried
// in a run of this program of its own, on an offscreen screen of that size.
#include "FakePrompts.h"
#include "common/TempDir.h"
#include "device/DeviceBench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace mdrv::test {
namespace {

// Run only in the child started below, on the screen it was given.
TEST(DISABLED_FirstWindowOnScreen, LiesWithinTheFreePartOfTheScreen) {
    ClearStoredSettings();
    FakePrompts prompts;
    DeviceBench bench;
    Tfm_ModemEdit window(prompts);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect free = window.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height()
        << " on " << free.width() << "x" << free.height();
    EXPECT_LE(window.minimumSizeHint().height(), free.height());
    const QRect bar(window.statusBar()->mapToGlobal(QPoint(0, 0)), window.statusBar()->size());
    EXPECT_TRUE(free.contains(bar));

    auto* cancel = window.findChild<QToolButton*>("btn_CancelActivity");
    QRect cancelShown;
    bench.answerDelay = [&](std::string_view) {
        if (cancel->isVisible()) {
            cancelShown = QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size());
        }
        return 0;
    };
    window.findChild<QTabWidget*>("pgc_MainPrm")->setCurrentIndex(1);
    QTest::mouseClick(window.findChild<QToolButton*>("btn_GetMdmData"), Qt::LeftButton);
    ASSERT_FALSE(cancelShown.isNull()) << "the read showed no cancel button";
    EXPECT_TRUE(free.contains(cancelShown));
}

TEST(FirstWindow, FitsSmallScreensAtLargeScales) {
    struct Screen {
        const char* scale;
        int width, height;
    };
    const Screen screens[] = {{"1.5", 1366, 768}, {"2", 1920, 1080}, {"1", 1024, 600}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE(std::string(screen.scale) + "x on " + std::to_string(screen.width) + "x" +
                     std::to_string(screen.height));
        TempDir dir("screen-fit");
        // The platform's options are split at colons: a relative name keeps a drive's out.
        QFile config(QString::fromStdString((dir / "screen.json").string()));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                                    "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                    "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                         .arg(screen.width)
                         .arg(screen.height)
                         .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
        environment.insert("QT_SCALE_FACTOR", screen.scale);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_filter=DISABLED_FirstWindowOnScreen.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
} // namespace mdrv::test
