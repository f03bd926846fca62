/*
 * Splits a command's words into positional words, value options and flags, checked against the
 * command's OptionSpec. The constructor fills the three containers, and the lookups only read
 * them. Every malformed or unknown option becomes a UsageError, both while splitting and when an
 * integer value is read.
 */
#include "cli/Args.h"

#include <charconv>

namespace mdrv::cli {

Args::Args(const std::vector<std::string>& words, const OptionSpec& spec) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Anything not starting with "--" stays positional, so "-v" and "-" are positional words.
        // After a bare "--", even "--modem" is taken as a positional word.
        if (optionsEnded || word.size() < 2 || word.rfind("--", 0) != 0) {
            positional_.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == HelpOption || spec.flags.count(word) != 0) {
            flags_.insert(word);
        } else if (spec.withValue.count(word) != 0) {
            // A value option given as the last word has nothing to take.
            if (i + 1 >= words.size()) {
                throw UsageError(word + " needs a value");
            }
            // The next word is consumed whatever it looks like: "--modem --gprs" gives --modem the
            // value "--gprs". A repeated option appends to its list.
            values_[word].push_back(words[++i]);
        } else {
            throw UsageError("unknown option " + word);
        }
    }
}

void Args::ExpectPositional(std::size_t count) const {
    if (positional_.size() != count) {
        throw UsageError("expected " + std::to_string(count) + " argument(s), got " +
                         std::to_string(positional_.size()));
    }
}

std::optional<std::string> Args::Value(const std::string& name) const {
    const std::vector<std::string>& given = Values(name);
    return given.empty() ? std::nullopt : std::optional<std::string>(given.back());
}

const std::vector<std::string>& Args::Values(const std::string& name) const {
    // A static empty list lets an absent option still be returned by reference.
    static const std::vector<std::string> none;
    const auto found = values_.find(name);
    return found == values_.end() ? none : found->second;
}

int Args::IntValue(const std::string& name, int fallback, int min, int max) const {
    const auto text = Value(name);
    if (!text) {
        return fallback;
    }
    int value = 0;
    // from_chars takes a leading '-' but not '+' or spaces, and reports out-of-range numbers as an
    // error.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The end check rejects trailing text such as "7x". With min 1 and max 9, "--level 10" fails
    // here.
    if (error != std::errc() || end != text->data() + text->size() || value < min || value > max) {
        throw UsageError(name + " takes a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return value;
}

} // namespace mdrv::cli
