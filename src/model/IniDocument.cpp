#include "model/IniDocument.h"

#include "model/Cp1251.h"

#include <charconv>
#include <limits>

namespace mdrv {
namespace {

// Calls `onLine` for every line; a line ends at CR LF, LF or a lone CR.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            onLine(text.substr(start));
            return;
        }
        onLine(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

bool IsSectionHeader(std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::optional<std::uint32_t> ParseDigits(std::string_view digits, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::size_t NoCaseHash::operator()(std::string_view text) const {
    std::size_t hash = 14695981039346656037ull; // FNV-1a over the folded bytes
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(FoldCase1251(c))) * 1099511628211ull;
    }
    return hash;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase1251(a[i]) != FoldCase1251(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    const bool hexPrefix0x =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexPrefix0x) {
        const auto value = ParseDigits(text.substr(2), 16);
        return value ? std::optional<std::int32_t>(static_cast<std::int32_t>(*value))
                     : std::nullopt;
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const bool hexDollar = !text.empty() && text[0] == '$';
    const auto magnitude = hexDollar ? ParseDigits(text.substr(1), 16) : ParseDigits(text, 10);
    if (!magnitude) {
        return std::nullopt;
    }
    if (hexDollar) { // hexadecimal spells the bit pattern, so it may reach into the sign bit
        const auto bits = static_cast<std::int32_t>(*magnitude);
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
    }
    const std::int64_t value = negative ? -std::int64_t(*magnitude) : std::int64_t(*magnitude);
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    Section* current = nullptr;
    ForEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = TrimBlanks(rawLine);
        if (line.empty() || line.front() == ';') {
            return;
        }
        if (IsSectionHeader(line)) {
            current = &document.AppendSection(TrimBlanks(line.substr(1, line.size() - 2)));
        } else if (current != nullptr) {
            AppendEntry(*current, line);
        }
    });
    return document;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const Section& section : sections_) {
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const Entry& entry : section.entries) {
            if (entry.hasKey) {
                out += entry.key;
                out += '=';
            }
            out += entry.value;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

bool IniDocument::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::optional<std::string_view> IniDocument::ReadValue(std::string_view section,
                                                       std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return std::nullopt;
    }
    const auto entry = found->keyIndex.find(key);
    if (entry == found->keyIndex.end()) {
        return std::nullopt;
    }
    return std::string_view(found->entries[entry->second].value);
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    return std::string(ReadValue(section, key).value_or(fallback));
}

std::int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t fallback) const {
    const auto value = ReadValue(section, key);
    if (!value) {
        return fallback;
    }
    return ParseIniInteger(*value).value_or(fallback);
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    Section& target = SectionForWriting(section);
    const auto entry = target.keyIndex.find(key);
    if (entry != target.keyIndex.end()) {
        target.entries[entry->second].value = value;
        return;
    }
    target.keyIndex.emplace(std::string(key), target.entries.size());
    target.entries.push_back(Entry{std::string(key), std::string(value), true});
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    const auto found = sectionIndex_.find(name);
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

IniDocument::Section& IniDocument::SectionForWriting(std::string_view name) {
    const auto found = sectionIndex_.find(name);
    return found == sectionIndex_.end() ? AppendSection(name) : sections_[found->second];
}

IniDocument::Section& IniDocument::AppendSection(std::string_view name) {
    sectionIndex_.insert_or_assign(std::string(name), sections_.size());
    sections_.push_back(Section{std::string(name), {}, {}});
    return sections_.back();
}

void IniDocument::AppendEntry(Section& section, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        section.entries.push_back(Entry{{}, std::string(line), false});
        return;
    }
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    section.keyIndex.insert_or_assign(std::string(key), section.entries.size());
    section.entries.push_back(
        Entry{std::string(key), std::string(TrimBlanks(line.substr(equals + 1))), true});
}

} // namespace mdrv
