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

// Restricts `edit` to 0..maximum.
void MakeNumberField(QLineEdit* edit, int maximum);
// What a number field refuses, in the words its tip shows.
QString NumberFieldRange(int maximum);

} // namespace mdrv
