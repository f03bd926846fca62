/*
 * Records, for each placeholder fill with a password in a section the modem has, its password
 * entry under the string's index over the whole modem.
 */
#include "device/PasswordPlaces.h"

namespace mdrv {

PasswordPlaces PasswordPlacesOf(const MDMData& filled, const std::vector<PlaceholderFill>& fills) {
    PasswordPlaces places;
    for (const PlaceholderFill& fill : fills) {
        const int first = SectFirstIndex(filled, fill.sect);
        if (first >= 0 && !fill.password.empty()) {
            // Section start plus in-section offset: a section starting at 5 with string 2 gives
            // index 7; a later fill for that string replaces it.
            places.byString[first + fill.str] = fill.password;
        }
    }
    return places;
}

} // namespace mdrv
