#pragma once
// A figure measured in several runs. The machine is shared, so one run says little: the
// median is the typical run and the range shows how far the others strayed from it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace mdrv::bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

// "18.6 [18.2, 18.9]": the median and the range, each with `decimals` places.
inline std::string SpreadText(const Spread& spread, int decimals) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f, %.*f]", decimals, spread.median, decimals,
                  spread.min, decimals, spread.max);
    return text;
}

inline std::string SpreadText(const std::vector<double>& values, int decimals) {
    return SpreadText(SpreadOf(values), decimals);
}

} // namespace mdrv::bench
