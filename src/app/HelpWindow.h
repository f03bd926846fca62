#pragma once
// The user's guide on F1: a window over docs/guide.md (built into the program), opened at the
// part that describes the page in view, and the help menu's other items.

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QTextBrowser;
class QTextDocument;
class QUrl;

namespace mdrv {

// The pages the guide describes each in a part of its own.
enum class HelpPage { DriverCommon, DriverSections, DeviceSettings };

// The anchor of the guide's heading that describes `page`.
QString HelpTopicOf(HelpPage page);

// The anchor a heading gets, as the code server makes it for the guide's file: lower case,
// blanks to hyphens, punctuation dropped. The guide's own links are written that way, so that
// they work both in the help window and where the file is read on its own.
QString HeadingAnchor(const QString& heading);

// The guide as Markdown.
QString GuideText();

// Gives every heading of `document` its anchor; a repeated heading gets "-1", "-2"...
void AnchorHeadings(QTextDocument& document);

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the window in front, its text scrolled to the heading of `anchor`.
    void ShowTopic(const QString& anchor);
    QTextBrowser* Browser() const { return browser_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Lays the guide out again in the current palette: the links' colour is fixed when the
    // text is read.
    void LoadGuide();
    void FollowLink(const QUrl& url);

    QTextBrowser* browser_ = nullptr;
};

// "Руководство пользователя" (F1) into `menu`: one help window for `owner`, opened at the topic
// of the page `currentPage` names.
QAction* AddGuideAction(QMenu* menu, QWidget* owner, std::function<HelpPage()> currentPage);

// "О Qt" into `menu`: Qt's own box about its version and licence.
QAction* AddAboutQtAction(QMenu* menu, QWidget* owner);

} // namespace mdrv
