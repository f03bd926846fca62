#pragma once
// An INI document held in memory: the text form of driver databases and GPRS settings.
//
// Rules: 8-bit text; lines end in CR LF, LF or CR on reading and CR LF on writing; lines are
// trimmed of codes up to 32; empty lines, lines starting with ';' and lines before the first
// section are ignored. Section names and keys match without regard to letter case
// (Windows-1251); of two equal sections or keys the later one is read and written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mdrv {

// Hash and equality of section names and keys without regard to letter case; they take
// string views, so lookups need no folded copy of the name.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class IniDocument {
public:
    IniDocument() = default;

    static IniDocument Parse(std::string_view text);
    // Every section as "[name]", its entries, then an empty line; lines end in CR LF.
    std::string Serialize() const;

    bool SectionExists(std::string_view section) const;
    std::optional<std::string_view> ReadValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // Decimal, or hexadecimal after "0x"/"0X" or "$"; anything else gives the fallback.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
    struct Entry {
        std::string key; // empty and unmatched for a line without '='
        std::string value;
        bool hasKey = false;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual>
            keyIndex; // key -> the later entry
    };

    const Section* FindSection(std::string_view name) const;
    Section& SectionForWriting(std::string_view name);
    Section& AppendSection(std::string_view name);
    static void AppendEntry(Section& section, std::string_view line);

    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual>
        sectionIndex_; // name -> the later section
};

// Integer reading rules of the document, for values taken apart by callers.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace mdrv
