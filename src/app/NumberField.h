#pragma once
// Edit fields that take whole numbers of a range only: a key that would leave the range is
// refused as it is typed, and a tip at the field says what the field takes, so a letter is
// never stored as a number the user did not see.

class QLineEdit;
class QString;

namespace mdrv {

// The device keeps its timing words in 16 bits.
inline constexpr int TimingFieldMax = 65535;
inline constexpr int ByteFieldMax = 255;
inline constexpr int IpPortMin = 1;
inline constexpr int IpPortMax = 65535;

// Restricts `edit` to minimum..maximum, written without leading zeros when the range starts
// above 0; the field may still be left empty.
void MakeNumberField(QLineEdit* edit, int maximum, int minimum = 0);
// What a number field refuses, in the words its tip shows.
QString NumberFieldRange(int maximum, int minimum = 0);
// True when `text` is a number the field would take as typed.
bool IsFieldNumber(const QString& text, int maximum, int minimum = 0);

// For a field whose page keeps the old number when the field is left empty: once the field
// loses the focus empty, it shows the number it last held again, so that the screen never
// shows a blank the page does not store.
void KeepNumberWhenEmptied(QLineEdit* edit);
// The number in the field; an empty field shows `kept`, the number stored instead.
int StoredNumber(QLineEdit* edit, int kept);

} // namespace mdrv
