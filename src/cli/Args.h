#pragma once
// Command-line words taken apart: positional words and "--name value" / "--flag" options.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace mdrv::cli {

// Wrong usage: the tool prints the message and the usage text and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::set<std::string> withValue; // "--modem N"
    std::set<std::string> flags;     // "--verbose"
};

// Known to every command: the tool prints its usage instead of running the command.
inline const std::string HelpOption = "--help";

class Args {
public:
    Args(const std::vector<std::string>& words, const OptionSpec& spec);

    const std::vector<std::string>& Positional() const { return positional_; }
    // Exactly `count` positional words, or a usage error.
    void ExpectPositional(std::size_t count) const;
    // The option's value; the last one when it was given more than once.
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of an option that may be given more than once ("--port A --port B"), in
    // the order given.
    const std::vector<std::string>& Values(const std::string& name) const;
    bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
    // An integer option within [min, max], or `fallback` when absent.
    int IntValue(const std::string& name, int fallback, int min, int max) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
    std::set<std::string> flags_;
};

} // namespace mdrv::cli
