// The stored settings as the editor finds them: whatever they hold, the window starts in a
// shape that fits the screens, at once, with no more recent files than the menu promises.
#include "FakePrompts.h"

#include "app/DocumentCommands.h"
#include "app/FormStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

namespace mdrv::test {
namespace {

using StoredSettings = EditorFixture;

// A placement another window of `size` at `at` stored.
QByteArray PlacementOf(QPoint at, QSize size) {
    // The probe is never shown; saveGeometry records the geometry just set, so the bytes match
    // what a window of that size at that place would have stored.
    QWidget probe;
    probe.setGeometry(QRect(at, size));
    return probe.saveGeometry();
}

// A first run gives the window's usual size, which the later runs are measured against.
TEST_F(StoredSettings, APlacementIsRestoredOnlyWhereItFitsTheScreens) {
    Show();
    const QSize usual = window->size();
    CloseAndDestroy();
    std::cerr << usual.width() << "x" << usual.height() << " min "
              << "\n";

    // One that fits keeps its place.
    StoreValue("Geometry", PlacementOf({40, 50}, usual));
    Show();
    EXPECT_EQ(window->geometry(), QRect(QPoint(40, 50), usual));
    CloseAndDestroy();

    // A 5000x5000 placement does not fit the test screens, so the window must open at its usual
    // size instead.
    const QByteArray huge = PlacementOf({0, 0}, {5000, 5000});
    StoreValue("Geometry", huge);
    Show();
    EXPECT_EQ(window->size(), usual);
    CloseAndDestroy();
    // On closing, the placement actually shown is stored over the huge one.
    EXPECT_NE(StoredValue("Geometry").toByteArray(), huge) << "the placement shown is kept";
}

TEST_F(StoredSettings, AnOversizedSettingsFileIsNeitherReadNorWrittenAndTheBarSaysSo) {
    const QString file = PrivateSettingsFile();
    // A valid group followed by a Padding value of MaxFileBytes bytes, so the file is over the
    // limit by the length of its other lines.
    QByteArray content = "[MdmDrvEdit]\nMainPage=1\nPadding=";
    content += QByteArray(FormStorage::MaxFileBytes, 'x') + "\n";
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    Show();
    // Had the file been read, MainPage=1 would have opened the second page; index 0 shows it was
    // not.
    EXPECT_EQ(Find<QTabWidget>("pgc_MainPrm")->currentIndex(), 0);
    QString bar;
    // The message is looked for in the text of every label on the status bar.
    for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        bar += label->text();
    }
    EXPECT_TRUE(bar.contains(QStringLiteral("Файл настроек %1 больше %2 байт")
                                 .arg(QDir::toNativeSeparators(file))
                                 .arg(FormStorage::MaxFileBytes)))
        << bar.toStdString();
    // Changing the page gives the window something to write on close; the unchanged bytes read
    // back show that nothing was written.
    Find<QTabWidget>("pgc_MainPrm")->setCurrentIndex(1);
    CloseAndDestroy();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), content);
}

// Twenty paths are stored, more than twice what the menu may show.
TEST_F(StoredSettings, TheRecentFilesMenuHoldsAtMostEightWhateverIsStored) {
    QStringList stored;
    for (int i = 0; i < 20; ++i) {
        stored << QStringLiteral("/data/f%1.mdrv").arg(i);
    }
    StoreValue(RecentFilesKey, stored.join('\n'));
    Show();
    auto* recent = window->menuBar()->findChild<QMenu*>("mnu_Recent");
    ASSERT_NE(recent, nullptr);
    ClickMenu("mnu_File", {recent->menuAction()});
    QStringList shown;
    for (const QAction* action : recent->actions()) {
        // Only items whose tooltip is one of the stored paths are counted; any other items of the
        // menu are skipped.
        if (action->toolTip().startsWith("/data/")) {
            shown << action->toolTip();
        }
    }
    recent->close();
    // The menu keeps the first RecentFilesMax paths in their stored order and drops the rest.
    EXPECT_EQ(shown, stored.mid(0, RecentFilesMax));
}

} // namespace
} // namespace mdrv::test
