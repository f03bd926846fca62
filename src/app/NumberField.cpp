#include "app/NumberField.h"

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
    RangeValidator(int maximum, QObject* parent) : QIntValidator(0, maximum, parent) {
        // Digits only: a group separator would pass "1,5" as 15.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        setLocale(plain);
    }

    State validate(QString& input, int& position) const override {
        const State state = QIntValidator::validate(input, position);
        if (state != Intermediate || input.isEmpty()) {
            return state;
        }
        bool number = false;
        const long long value = input.toLongLong(&number);
        return number && value > top() ? Invalid : state;
    }
};

} // namespace

QString NumberFieldRange(int maximum) {
    return QStringLiteral("Целое число от 0 до %1").arg(maximum);
}

void MakeNumberField(QLineEdit* edit, int maximum) {
    edit->setValidator(new RangeValidator(maximum, edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, maximum] {
        QToolTip::showText(edit->mapToGlobal(edit->rect().bottomLeft()), NumberFieldRange(maximum),
                           edit);
    });
}

} // namespace mdrv
