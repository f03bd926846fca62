#include "app/NumberField.h"

#include "app/PageFields.h"

#include <QEvent>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QToolTip>

namespace mdrv {
namespace {

// QIntValidator lets a number above the top through as "intermediate" while it has no more
// digits than the top; here it is refused at once, so what the field shows it can keep.
class RangeValidator final : public QIntValidator {
public:
    RangeValidator(int minimum, int maximum, QObject* parent)
        : QIntValidator(minimum, maximum, parent) {
        // Digits only: a group separator would pass "1,5" as 15.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        setLocale(plain);
    }

    State validate(QString& input, int& position) const override {
        // A range above 0 has no number that starts with 0: "0" or "080" can never become one
        // the field takes as it stands.
        if (bottom() > 0 && input.startsWith(QLatin1Char('0'))) {
            return Invalid;
        }
        const State state = QIntValidator::validate(input, position);
        if (state != Intermediate || input.isEmpty()) {
            return state;
        }
        bool number = false;
        const long long value = input.toLongLong(&number);
        return number && value > top() ? Invalid : state;
    }
};

// Remembers the last number the field held and shows it again when the field is left empty.
class KeptNumber final : public QObject {
public:
    explicit KeptNumber(QLineEdit* edit) : QObject(edit), edit_(edit) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!text.isEmpty()) {
                kept_ = text;
            }
        });
        edit->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the field's own focus-out, so that it finishes the edit with the number shown.
        if (watched == edit_ && event->type() == QEvent::FocusOut && edit_->text().isEmpty() &&
            !kept_.isEmpty()) {
            edit_->setText(kept_);
        }
        return false;
    }

private:
    QLineEdit* edit_;
    QString kept_;
};

} // namespace

QString NumberFieldRange(int maximum, int minimum) {
    return QStringLiteral("Целое число от %1 до %2").arg(minimum).arg(maximum);
}

bool IsFieldNumber(const QString& text, int maximum, int minimum) {
    const RangeValidator validator(minimum, maximum, nullptr);
    QString input = text;
    int position = 0;
    return validator.validate(input, position) == QValidator::Acceptable;
}

void MakeNumberField(QLineEdit* edit, int maximum, int minimum) {
    edit->setValidator(new RangeValidator(minimum, maximum, edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, maximum, minimum] {
        QToolTip::showText(edit->mapToGlobal(edit->rect().bottomLeft()),
                           NumberFieldRange(maximum, minimum), edit);
    });
}

void KeepNumberWhenEmptied(QLineEdit* edit) {
    new KeptNumber(edit);
}

int StoredNumber(QLineEdit* edit, int kept) {
    // The validator lets nothing but digits in: a field without a number is an empty one.
    if (edit->text().trimmed().isEmpty()) {
        edit->setText(QString::number(kept));
    }
    return NumberOr(edit, kept);
}

} // namespace mdrv
