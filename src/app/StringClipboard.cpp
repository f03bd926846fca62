/*
 * Converts a section's strings to and from tab-separated clipboard text. StringsToText writes each
 * string's text, a tab, then the answer type's name or the decimal wait, and ends the line with CR
 * LF. StringsFromText splits the text into lines, skips blank ones and passes each line to
 * ReadLine, which fills a ClipString and returns the words for any problem. The first bad line
 * stops the parse, and the result then carries the error with that line's number and no strings at
 * all.
 */
#include "app/StringClipboard.h"

#include "app/ModemTables.h"
#include "model/MdmData.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace mdrv {
namespace {

// The int mask is cut to 16 bits before its type is looked up.
QString AnswerTypeName(int mask) {
    return AnswerTypeText(MaskToAnswerType(static_cast<std::uint16_t>(mask)));
}

// The mask of an answer type given by its name, or by the number the grid shows for a type
// beyond the names (a bit of 8..15); -1 for anything else.
int AnswerMaskOfName(const QString& name) {
    // Names are tried first, without regard to case, and a number is tried only after that.
    for (int type = 0; type < static_cast<int>(AnswerTypeTexts.size()); ++type) {
        if (name.compare(AnswerTypeText(type), Qt::CaseInsensitive) == 0) {
            return AnswerTypeToMask(type);
        }
    }
    bool number = false;
    const int type = name.toInt(&number);
    constexpr int FirstUnnamed = static_cast<int>(AnswerTypeTexts.size());
    constexpr int LastBit = 16;
    // Only whole numbers from the count of named types up to 16 are accepted. Type n becomes bit n
    // − 1, so 16 gives 1 << 15 = 32768.
    if (!number || type < FirstUnnamed || type > LastBit) {
        return -1;
    }
    return 1 << (type - 1);
}

int WaitOfText(const QString& text) {
    bool number = false;
    const int wait = text.toInt(&number);
    // "65535" is accepted, while "65536", "-1" and "5s" all give -1.
    return number && wait >= 0 && wait <= UINT16_MAX ? wait : -1;
}

bool HasControl(const QString& text) {
    // Any code unit below 32 counts, including tab, CR and LF.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; });
}

// One line into a string, or the words for what is wrong with it.
QString ReadLine(const QString& line, bool answerSection, ClipString& string) {
    // Because the value is split off at the last tab, an earlier tab stays in the text. For
    // "AT\tX\t5" the text is "AT\tX", which HasControl then refuses.
    const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
    const QString value = tab < 0 ? QString() : TrimControls(line.mid(tab + 1));
    string.text = TypedCommandText(tab < 0 ? line : line.left(tab));
    if (answerSection) {
        // A missing or empty value gives 0, which means no answer type.
        string.value = value.isEmpty() ? 0 : AnswerMaskOfName(value);
        if (string.value < 0) {
            return QStringLiteral("неизвестный тип ответа «%1»").arg(value);
        }
    } else {
        string.value = value.isEmpty() ? 0 : WaitOfText(value);
        if (string.value < 0) {
            return QStringLiteral("ожидание «%1» — не целое число от 0 до %2")
                .arg(value)
                .arg(UINT16_MAX);
        }
    }
    // The length is checked on the text after TypedCommandText has processed it.
    if (string.text.size() > StringTextMaxLength) {
        return QStringLiteral("текст длиннее %1 символов").arg(StringTextMaxLength);
    }
    if (HasControl(string.text)) {
        return QStringLiteral("в тексте управляющий символ (табуляция или другой)");
    }
    if (const QString outside = FirstCharOutsideCp1251(string.text); !outside.isEmpty()) {
        return QStringLiteral("символа «%1» нет в кодировке Windows-1251").arg(outside);
    }
    return {};
}

} // namespace

QString StringsToText(const std::vector<ClipString>& strings, bool answerSection) {
    QString text;
    for (const ClipString& string : strings) {
        // In the answer section the mask is written as its type's name; elsewhere the wait is
        // written as a decimal number.
        text += string.text + QLatin1Char('\t') +
                (answerSection ? AnswerTypeName(string.value) : QString::number(string.value)) +
                QStringLiteral("\r\n");
    }
    return text;
}

ClipParse StringsFromText(const QString& text, bool answerSection) {
    ClipParse parse;
    // Splitting on LF and then removing a trailing CR reads both LF and CR LF endings.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines[number];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        // Skipped lines still count, so number + 1 in an error message is the line's place in the
        // pasted text.
        if (TrimControls(line).isEmpty()) {
            continue;
        }
        ClipString string;
        if (const QString error = ReadLine(line, answerSection, string); !error.isEmpty()) {
            // An error returns no strings, so nothing from a refused text is pasted.
            return {
                {},
                QStringLiteral("Строки не вставлены: строка %1 — %2").arg(number + 1).arg(error)};
        }
        parse.strings.push_back(string);
    }
    return parse;
}

} // namespace mdrv
