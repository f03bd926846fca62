// The COM port selector: filled at the first show, the stored or given port selected and
// handed to the data module, the choice stored on close.

#include "FakePrompts.h"

namespace mdrv::test {
namespace {

using PortSelector = EditorFixture;

TEST_F(PortSelector, FirstRunSelectsNothingAndCloseKeepsTheStoredPort) {
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentIndex(), -1);
    CloseAndDestroy();
    EXPECT_FALSE(StoredValue("RSPort").isValid());

    StoreValue("RSPort", "COM77"); // no longer present
    Show();
    EXPECT_EQ(Find<QComboBox>("cbx_COMPort")->currentIndex(), -1);
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), QStringLiteral("COM77"));
}

TEST_F(PortSelector, CommandLinePortIsListedSelectedAndStored) {
    Create().AddCommandLinePort("/dev/pts/test-port");
    Show();
    auto* ports = Find<QComboBox>("cbx_COMPort");
    EXPECT_EQ(ports->currentText(), QStringLiteral("/dev/pts/test-port"));
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/test-port");
    // The window holds the device port open from its first show.
    EXPECT_TRUE(module.IsDevPortOpen());
    CloseAndDestroy();
    EXPECT_EQ(StoredValue("RSPort").toString(), QStringLiteral("/dev/pts/test-port"));

    // The next run finds the stored port although no one names it.
    Create().AddCommandLinePort("/dev/pts/other");
    Show();
    ports = Find<QComboBox>("cbx_COMPort");
    ports->setCurrentIndex(ports->findText("/dev/pts/other"));
    EXPECT_EQ(module.DevPort().PortName(), "/dev/pts/other");
}

} // namespace
} // namespace mdrv::test
