// The editor's window draws its icons only when they are shown.

#include "FakePrompts.h"

#include "app/AppIcons.h"

#include <QToolButton>

namespace mdrv::test {
namespace {

using AppIconsInWindow = EditorFixture;

TEST_F(AppIconsInWindow, BuildingTheWindowRendersNoIconAndShowingItOnlyThoseOnScreen) {
    const int before = AppIconRenderCount();
    Create();
    EXPECT_EQ(AppIconRenderCount(), before);

    // Grabbing the shown window paints it, which is what makes on-screen icons get drawn.
    Show();
    (void)window->grab();
    // Counts visible buttons that carry an icon; this bounds how many renders showing may cause.
    int buttonsWithIcons = 0;
    for (const QToolButton* button : window->findChildren<QToolButton*>()) {
        buttonsWithIcons += button->isVisible() && !button->icon().isNull() ? 1 : 0;
    }
    EXPECT_GT(AppIconRenderCount(), before);
    // At most one render for each visible button with an icon, so icons of hidden buttons add
    // none.
    EXPECT_LE(AppIconRenderCount() - before, buttonsWithIcons);
}

} // namespace
} // namespace mdrv::test
