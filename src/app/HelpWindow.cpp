/*
 * Loads the Markdown guide from the built-in resource into a text browser, gives each heading an
 * anchor, and scrolls to a page's heading when the help action fires. HelpTopicOf turns a page's
 * heading text into an anchor through HeadingAnchor, the same function AnchorHeadings uses, so
 * both produce the same name for that heading. The window reads the guide again on every palette
 * change, because link colours are fixed when the text is read, and it keeps the reader's scroll
 * position. AddGuideAction keeps one window per action and creates it only when none exists or the
 * last one was deleted.
 */
#include "app/HelpWindow.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <utility>

// The resource lives in a static library, whose initialiser the linker would drop.
static void InitHelpResources() {
    // The static local runs the lambda once, on the first call, so the resource is registered only
    // once however often the guide is read.
    static const bool done = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)done;
}

namespace mdrv {
namespace {

// A window wide enough for the guide's tables, in lines of the window's font.
constexpr int WidthInChars = 90;
constexpr int HeightInLines = 36;
// The window takes at most this share of the screen's available width and of its height.
constexpr double ScreenShare = 0.9;

// Pairs a page with the text of its heading, held as UTF-8.
struct PageTopic {
    HelpPage page;
    const char* heading;
};

// The headings as the guide writes them.
constexpr PageTopic PageTopics[] = {
    {HelpPage::DriverCommon, "Вкладка «Общие»"},
    {HelpPage::DriverSections, "Вкладка «Секции»"},
    {HelpPage::DeviceSettings, "Страница «Настройки прибора»"},
};

} // namespace

// The anchor matches the first heading with this text; AnchorHeadings gives a repeat of the same
// heading a suffix. A page without an entry gets an empty anchor.
QString HelpTopicOf(HelpPage page) {
    for (const PageTopic& topic : PageTopics) {
        if (topic.page == page) {
            return HeadingAnchor(QString::fromUtf8(topic.heading));
        }
    }
    return {};
}

QString HeadingAnchor(const QString& heading) {
    QString anchor;
    // Example: "Вкладка «Общие»" becomes "вкладка-общие". The text is lowered, the blank turns
    // into a hyphen and the guillemets are dropped. Other whitespace, such as a tab, is dropped
    // rather than hyphenated, and two blanks give two hyphens.
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_') {
            anchor += c;
        } else if (c == u' ') {
            anchor += u'-';
        }
    }
    return anchor;
}

QString GuideText() {
    InitHelpResources();
    QFile file(QStringLiteral(":/help/guide.md"));
    // When the resource cannot be opened the guide is an empty text, and the browser shows
    // nothing.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void AnchorHeadings(QTextDocument& document) {
    QHash<QString, int> seen;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0) {
            continue;
        }
        QString anchor = HeadingAnchor(block.text());
        // operator[] starts a new anchor at 0 and the post-increment returns the earlier count.
        // For two "Пример" headings, the first keeps "пример" and the second gets "пример-1".
        const int repeats = seen[anchor]++;
        if (repeats > 0) {
            anchor += QStringLiteral("-%1").arg(repeats);
        }
        // The cursor selects the whole heading block. Merging the format adds the anchor name and
        // keeps the heading's own font.
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({anchor});
        cursor.mergeCharFormat(format);
    }
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle(QStringLiteral("Руководство пользователя"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("txt_Guide");
    // The guide's links lead to its own headings: followed here, without loading anything.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::FollowLink);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // Esc closes it, as it does a dialog.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    const QFontMetrics metrics(font());
    QSize size(metrics.averageCharWidth() * WidthInChars, metrics.lineSpacing() * HeightInLines);
    // A small screen at a large scale gets the window inside it.
    if (const QScreen* shown = screen()) {
        // Example: a 7-pixel average character and 16-pixel lines give 630×576. On an available
        // area of 600×500 this is bounded to 540×450, because each dimension takes the smaller
        // value.
        size = size.boundedTo(shown->availableGeometry().size() * ScreenShare);
    }
    resize(size);
    // LoadGuide needs browser_, so it runs after the browser is created.
    LoadGuide();
}

void HelpWindow::ShowTopic(const QString& anchor) {
    show();
    raise();
    activateWindow();
    // Focus goes to the text so that the keyboard scrolls it at once.
    browser_->setFocus();
    browser_->scrollToAnchor(anchor);
}

void HelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        LoadGuide();
    }
}

void HelpWindow::LoadGuide() {
    // The position is read before the text is replaced and restored afterwards. With the same
    // guide laid out again, the reader stays where they were.
    const int shown = browser_->verticalScrollBar()->value();
    QTextDocument* document = browser_->document();
    document->setMarkdown(GuideText());
    AnchorHeadings(*document);
    // The text takes the palette's colour by itself; the links take the palette's too.
    QTextCharFormat link;
    link.setForeground(palette().color(QPalette::Link));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            // Only fragments that carry a link target are recoloured. The merge keeps their anchor
            // properties.
            if (!fragment.fragment().charFormat().anchorHref().isEmpty()) {
                QTextCursor cursor(document);
                cursor.setPosition(fragment.fragment().position());
                cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(),
                                   QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(link);
            }
        }
    }
    browser_->verticalScrollBar()->setValue(shown);
}

void HelpWindow::FollowLink(const QUrl& url) {
    // The URL's fragment is the heading anchor: "#вкладка-общие" scrolls to "вкладка-общие".
    browser_->scrollToAnchor(url.fragment());
}

QAction* AddGuideAction(QMenu* menu, QWidget* owner, std::function<HelpPage()> currentPage) {
    QAction* action = menu->addAction(QStringLiteral("&Руководство пользователя"));
    action->setObjectName("act_Help");
    action->setShortcut(QKeySequence::HelpContents);
    action->setToolTip(QStringLiteral("Руководство пользователя: о странице, которая открыта"));
    action->setStatusTip(action->toolTip());
    // The lambda's copies share this one pointer. QPointer becomes null when the window is
    // deleted, for instance together with `owner`, its parent.
    auto window = std::make_shared<QPointer<HelpWindow>>();
    QObject::connect(action, &QAction::triggered, owner,
                     [owner, window, currentPage = std::move(currentPage)] {
                         if (window->isNull()) {
                             *window = new HelpWindow(owner);
                         }
                         (*window)->ShowTopic(HelpTopicOf(currentPage()));
                     });
    return action;
}

QAction* AddAboutQtAction(QMenu* menu, QWidget* owner) {
    QAction* action = menu->addAction(QStringLiteral("О &Qt"));
    action->setObjectName("act_AboutQt");
    // This role lets Qt place the item where the platform expects it, such as the application menu
    // on macOS.
    action->setMenuRole(QAction::AboutQtRole);
    action->setToolTip(
        QStringLiteral("Версия и лицензия библиотеки Qt, на которой сделан редактор"));
    action->setStatusTip(action->toolTip());
    QObject::connect(action, &QAction::triggered, owner,
                     [owner] { QMessageBox::aboutQt(owner, QStringLiteral("О Qt")); });
    return action;
}

} // namespace mdrv
