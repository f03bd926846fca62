// The user's guide on F1, opened at the part about the page in view, its links, its colours in
// a dark palette, and the help menu's "О программе" and "О Qt".
#include "FakePrompts.h"

#include "app/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace mdrv::test {
namespace {

// The guide as the help window lays it out, with its headings' anchors.
struct LaidOutGuide {
    // The anchors are added after setMarkdown because AnchorHeadings names the heading blocks that
    // the markdown produced; Anchors() and Links() only read this finished document.
    LaidOutGuide() {
        document.setMarkdown(GuideText());
        AnchorHeadings(document);
    }
    // Every anchor name on any fragment of any block goes into a set, so a name carried by several
    // fragments counts once.
    QSet<QString> Anchors() const {
        QSet<QString> names;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                for (const QString& name : it.fragment().charFormat().anchorNames()) {
                    names.insert(name);
                }
            }
        }
        return names;
    }
    // Each non-empty href is kept once per fragment, in document order, so a link whose text has
    // mixed formatting appears several times.
    QStringList Links() const {
        QStringList hrefs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QString href = it.fragment().charFormat().anchorHref();
                if (!href.isEmpty()) {
                    hrefs.push_back(href);
                }
            }
        }
        return hrefs;
    }
    QTextDocument document;
};

TEST(HelpTopics, HeadingsGetTheAnchorsTheGuidesLinksUse) {
    // Going by the expectations, anchors are lower-cased, punctuation such as «», colons, plus
    // signs, backticks and dots is dropped, outer spaces are trimmed and inner spaces become
    // hyphens: "  Ctrl+S и F1 " gives "ctrls-и-f1".
    const struct {
        const char* heading;
        const char* anchor;
    } cases[] = {
        {"Вкладка «Общие»", "вкладка-общие"},
        {"Файлы: виды и пароль", "файлы-виды-и-пароль"},
        {"  Ctrl+S и F1 ", "ctrls-и-f1"},
        {"Отмена и повтор", "отмена-и-повтор"},
        {"Где хранится `.gpdat`", "где-хранится-gpdat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadingAnchor(QString::fromUtf8(c.heading)), QString::fromUtf8(c.anchor))
            << c.heading;
    }
}

TEST(HelpTopics, ARepeatedHeadingGetsANumberedAnchor) {
    QTextDocument document;
    // Headings of levels 1 and 2 share one count, so the expected anchors are "файлы", "файлы-1"
    // and "файлы-2", in document order.
    document.setMarkdown(QStringLiteral("# Файлы\n\ntext\n\n## Файлы\n\n## Файлы\n"));
    AnchorHeadings(document);
    QStringList anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Only heading blocks are read, and only their first fragment, which is where the expected
        // anchor sits.
        if (block.blockFormat().headingLevel() > 0) {
            anchors += block.begin().fragment().charFormat().anchorNames();
        }
    }
    EXPECT_EQ(anchors, QStringList({"файлы", "файлы-1", "файлы-2"}));
}

// A heading renamed in the guide would leave F1 or a link going nowhere.
TEST(HelpTopics, EveryPageTopicAndEveryLinkOfTheGuideLeadsToAHeading) {
    const LaidOutGuide guide;
    const QSet<QString> anchors = guide.Anchors();
    // An empty set means the guide text produced no anchors at all, so the checks below would
    // prove nothing.
    ASSERT_FALSE(anchors.isEmpty()) << "the guide is not in the program";
    QSet<QString> topics;
    for (const HelpPage page :
         {HelpPage::DriverCommon, HelpPage::DriverSections, HelpPage::DeviceSettings}) {
        const QString topic = HelpTopicOf(page);
        EXPECT_TRUE(anchors.contains(topic)) << topic.toStdString();
        // Collecting the topics in a set lets the size check below catch two pages sharing one
        // heading.
        topics.insert(topic);
    }
    EXPECT_EQ(topics.size(), 3) << "each page has a topic of its own";
    const QStringList links = guide.Links();
    EXPECT_GT(links.size(), 10) << "the contents";
    for (const QString& link : links) {
        // Only links inside the guide start with '#'; mid(1) strips it to give the anchor name
        // that must exist.
        if (link.startsWith('#')) {
            EXPECT_TRUE(anchors.contains(link.mid(1))) << link.toStdString();
        }
    }
}

// The relative luminance and contrast ratio of the web's accessibility rules.
double Luminance(const QColor& color) {
    // Each channel in 0..1 is linearised; for example 0.5 gives ((0.5+0.055)/1.055)^2.4 ≈ 0.214.
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The ratio does not depend on argument order and runs from 1 for equal colours to 21 for
    // white on black: (1+0.05)/(0+0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Light text on a dark base: 0xe0 text on the 0x20 base gives luminances of about 0.745 and 0.015,
// a contrast of about 12.3.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x6e, 0xb4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

class HelpWindowKeys : public EditorFixture {
protected:
    void Start() {
        OpenFixture();
        // The main window must be active so that key clicks reach its focus widget.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The palette is application-wide, so the dark one set by a test would otherwise carry
        // over into the tests that follow in the same process.
        QApplication::setPalette(QPalette());
        EditorFixture::TearDown();
    }
    // F1 pressed where the engineer is, in the main window.
    HelpWindow* PressF1() {
        // F1 goes to the focused widget, as a real key press would, or to the window when nothing
        // has focus.
        QWidget* at =
            QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
        QTest::keyClick(at, Qt::Key_F1);
        QCoreApplication::processEvents();
        // The help window is looked up as a child of the main window and is null when F1 opened
        // none; waiting for exposure lets its scroll position settle before it is read.
        HelpWindow* help = window->findChild<HelpWindow*>();
        if (help != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
        }
        return help;
    }
    void ClickTab(QTabWidget* tabs, int index) {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCoreApplication::processEvents();
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    // The heading whose block is at the top of the browser's view.
    static QString TopHeading(const QTextBrowser* browser) {
        // The scroll bar's value is the document's y at the top of the view. The first block whose
        // bottom lies below it is the block in view; a block spanning 480..520 is found when the
        // value is 500. Its text is returned only if it is a heading.
        const int top = browser->verticalScrollBar()->value();
        const QTextDocument* document = browser->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QRectF rect = document->documentLayout()->blockBoundingRect(block);
            if (rect.bottom() > top) {
                return block.blockFormat().headingLevel() > 0 ? block.text() : QString();
            }
        }
        return {};
    }
};

TEST_F(HelpWindowKeys, F1OpensTheGuideAtThePartAboutThePageInView) {
    Start();
    auto* pages = Find<QTabWidget>("pgc_MainPrm");
    auto* driverTabs = Find<QTabWidget>("pgc_Mdm");
    struct Case {
        int page;
        int driverTab;
        const char* heading;
    };
    // The cases move to the sections tab, then to the device page, then back to the common tab, so
    // each press must scroll away from the last topic.
    const Case cases[] = {
        {0, 1, "Вкладка «Секции»"},
        {1, 0, "Страница «Настройки прибора»"},
        {0, 0, "Вкладка «Общие»"},
    };
    // A QPointer becomes null if the help window is deleted, so a window destroyed and rebuilt
    // between presses is not compared against a dangling pointer.
    QPointer<HelpWindow> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // The previous F1 left the help window active, so the main window is activated again
        // before its tabs are clicked.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ClickTab(pages, c.page);
        if (c.page == 0) {
            ClickTab(driverTabs, c.driverTab);
        }
        HelpWindow* help = PressF1();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->windowTitle(), QStringLiteral("Руководство пользователя"));
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(TopHeading(help->Browser()).toStdString(), c.heading);
        if (first.isNull()) {
            first = help;
        }
        EXPECT_EQ(help, first.data()) << "one help window, reused";
        EXPECT_EQ(window->findChildren<HelpWindow*>().size(), 1);
    }
}

TEST_F(HelpWindowKeys, ALinkOfTheContentsMovesToItsTopic) {
    Start();
    HelpWindow* help = PressF1();
    ASSERT_NE(help, nullptr);
    QTextBrowser* browser = help->Browser();
    QApplication::setActiveWindow(help);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    ASSERT_TRUE(browser->hasFocus());

    // By the keyboard: to the top, Tab from link to link up to "Файлы", Enter.
    QTest::keyClick(browser, Qt::Key_Home);
    // The loop stops after 30 presses, so a missing link ends in the failed assertion below
    // instead of an endless loop.
    for (int tabs = 0; tabs < 30 && browser->textCursor().charFormat().anchorHref() != "#файлы";
         ++tabs) {
        QTest::keyClick(browser, Qt::Key_Tab);
    }
    ASSERT_EQ(browser->textCursor().charFormat().anchorHref(), "#файлы");
    QTest::keyClick(browser, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(TopHeading(browser).toStdString(), "Файлы");

    // By the mouse: a link of the contents, back at the top.
    QTest::keyClick(browser, Qt::Key_Home);
    QCoreApplication::processEvents();
    // The view must be back at the top so the click below starts from the contents, not from the
    // heading reached by the keyboard.
    ASSERT_EQ(browser->verticalScrollBar()->value(), 0);
    const QTextCursor link = browser->document()->find(QStringLiteral("Работа с прибором"));
    ASSERT_FALSE(link.isNull());
    // find selects the first occurrence of the text, which must be the contents link rather than
    // the heading itself; the href check proves this.
    ASSERT_EQ(link.charFormat().anchorHref(), "#работа-с-прибором");
    QTextCursor inside(browser->document());
    // Two characters in, the click point lies inside the link rather than on its boundary with the
    // text before it.
    inside.setPosition(link.selectionStart() + 2);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      browser->cursorRect(inside).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(TopHeading(browser).toStdString(), "Работа с прибором");
}

TEST_F(HelpWindowKeys, TheGuideFollowsADarkPalette) {
    Start();
    HelpWindow* help = PressF1();
    ASSERT_NE(help, nullptr);
    // The engineer turns the system's dark scheme on while the guide is open.
    QApplication::setPalette(DarkPalette());
    QCoreApplication::processEvents();
    const QTextBrowser* browser = help->Browser();
    const QColor base = browser->palette().color(QPalette::Base);
    const QColor text = browser->palette().color(QPalette::Text);
    ASSERT_EQ(base, DarkPalette().color(QPalette::Base));
    int links = 0;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A fragment without its own brush is drawn with the palette's base and text colours,
            // so those stand in for it.
            const QColor background =
                format.background().style() == Qt::NoBrush ? base : format.background().color();
            const QColor foreground =
                format.foreground().style() == Qt::NoBrush ? text : format.foreground().color();
            links += format.anchorHref().isEmpty() ? 0 : 1;
            // 4.5 is the minimum contrast those rules set for body text; the message names the
            // fragment and both colours.
            EXPECT_GE(Contrast(foreground, background), 4.5)
                << it.fragment().text().left(40).toStdString() << " in "
                << foreground.name().toStdString() << " on " << background.name().toStdString();
        }
    }
    // At least one link must have been checked, since links carry colours of their own.
    EXPECT_GT(links, 0);
}

TEST_F(HelpWindowKeys, AboutNamesTheLicenceAndQtIsOffered) {
    Start();
    ClickMenu("mnu_Help", {Find<QAction>("act_About")});
    // "О программе" goes through the prompts' ShowMessage, so exactly one message is recorded.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("Лицензия: не определена")));
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("Korvex")));

    // "О Qt" shows Qt's own box; Esc closes it, as the engineer would.
    QString title;
    QString text;
    // The "О Qt" box is modal, and the menu click does not return while it is open. A 20 ms timer
    // finds the active QMessageBox, records its title and text and presses Escape so that
    // ClickMenu can finish.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        title = box->windowTitle();
        text = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start(20);
    ClickMenu("mnu_Help", {Find<QAction>("act_AboutQt")});
    // The timer is stopped so it cannot close a later modal widget.
    poll.stop();
    EXPECT_EQ(title, QStringLiteral("О Qt"));
    EXPECT_TRUE(text.contains(QStringLiteral("Qt"))) << text.toStdString();
}

} // namespace
} // namespace mdrv::test
