#pragma once
// The command strings of a section as plain text, for the clipboard: one line per string, its
// text, a tab, then its wait in seconds or, in the answer section, its answer type's name. The
// text form travels between modems and to and from any text editor, so reading it checks
// everything a typed string would be refused for.

#include <QString>

#include <vector>

namespace mdrv {

// A string as the grid holds it: `value` is the wait in seconds, or the answer mask in the
// answer section.
struct ClipString {
    QString text;
    int value = 0;

    bool operator==(const ClipString&) const = default;
};

// One line per string, each ended by CR LF, as Windows programs expect to paste it.
QString StringsToText(const std::vector<ClipString>& strings, bool answerSection);

// The strings read from the text, or why the text is refused (then no string at all).
struct ClipParse {
    std::vector<ClipString> strings;
    QString error;
};

// Lines end with LF or CR LF; blank lines are skipped. The value follows the last tab of a line;
// a line without one, or with nothing after it, takes value 0, which the grid stores as the
// default wait or "no answer type". Texts are taken as typed (TypedCommandText).
ClipParse StringsFromText(const QString& text, bool answerSection);

} // namespace mdrv
