"""A figure measured in several runs. The machine is shared, so one run says little: the median
is the typical run and the range shows how far the others strayed from it."""
import statistics


def spread(values, decimals):
    """'18.6 [18.2, 18.9]': the median and the range, each with `decimals` places."""
    return "%.*f [%.*f, %.*f]" % (decimals, statistics.median(values), decimals, min(values),
                                  decimals, max(values))
