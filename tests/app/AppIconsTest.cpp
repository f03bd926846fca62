// The editor's icons: drawn in the palette's text colour, faded when disabled, and rendered
// only when a picture of them is shown.

#include "FakePrompts.h"

#include "app/AppIcons.h"

#include <QImage>
#include <QToolButton>

#include <algorithm>

namespace mdrv::test {
namespace {

constexpr int IconSize = 24;

QPalette TextColours(const QColor& normal, const QColor& disabled) {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, normal);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return palette;
}

int MostOpaque(const QImage& image) {
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            alpha = std::max(alpha, image.pixelColor(x, y).alpha());
        }
    }
    return alpha;
}

bool HasOpaque(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

TEST(AppIcons, UnknownNameGivesNullIcon) {
    EXPECT_TRUE(AppIcon("no-such-icon", QPalette()).isNull());
    EXPECT_FALSE(AppIcon("save", QPalette()).isNull());
}

TEST(AppIcons, DrawnInTheTextColourAndFadedWhenDisabled) {
    const QColor normal(0x12, 0x34, 0x56);
    const QColor disabled(0x65, 0x43, 0x21);
    const QIcon icon = AppIcon("save", TextColours(normal, disabled));
    for (const int size : {16, IconSize, 32}) {
        SCOPED_TRACE(size);
        const QImage shown = icon.pixmap(size, QIcon::Normal).toImage();
        EXPECT_EQ(shown.size(), QSize(size, size));
        EXPECT_TRUE(HasOpaque(shown, normal));
        // A hovered button shows the same picture.
        EXPECT_EQ(icon.pixmap(size, QIcon::Active).toImage(), shown);

        const QImage greyed = icon.pixmap(size, QIcon::Disabled).toImage();
        EXPECT_EQ(greyed.size(), QSize(size, size));
        EXPECT_FALSE(HasOpaque(greyed, normal));
        EXPECT_GT(MostOpaque(greyed), 0);
        EXPECT_LE(MostOpaque(greyed), 110);
    }
}

using AppIconsInWindow = EditorFixture;

TEST_F(AppIconsInWindow, BuildingTheWindowRendersNoIconAndShowingItOnlyThoseOnScreen) {
    const int before = AppIconRenderCount();
    Create();
    EXPECT_EQ(AppIconRenderCount(), before);

    Show();
    (void)window->grab();
    int buttonsWithIcons = 0;
    for (const QToolButton* button : window->findChildren<QToolButton*>()) {
        buttonsWithIcons += button->isVisible() && !button->icon().isNull() ? 1 : 0;
    }
    EXPECT_GT(AppIconRenderCount(), before);
    EXPECT_LE(AppIconRenderCount() - before, buttonsWithIcons);
}

} // namespace
} // namespace mdrv::test
