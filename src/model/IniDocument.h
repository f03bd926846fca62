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
    // The same, keeping the text itself instead of a copy: a document read from a file then
    // costs little more than its text.
    static IniDocument ParseOwned(std::string text);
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
    // Every name, key and value lives in text_: the parsed text, then what was written after
    // it. Sections and entries refer to it by offset, which keeps each of them a few bytes
    // however many a hostile text holds.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Entry {
        std::uint32_t section = 0;
        Span key;   // size NoKey: a line without '=', which never matches a key
        Span value; // the whole line when it has no key
    };
    static constexpr std::uint32_t NoKey = 0xFFFFFFFFu;

    std::string_view View(Span span) const { return {text_.data() + span.offset, span.size}; }
    Span Append(std::string_view text);
    // Where the name or key is in a table, or the free slot where it would go.
    std::size_t SectionSlot(const std::vector<std::uint32_t>& slots, std::string_view name) const;
    std::size_t EntrySlot(const std::vector<std::uint32_t>& slots, std::uint32_t section,
                          std::string_view key) const;
    std::optional<std::uint32_t> FindSection(std::string_view name) const;
    std::optional<std::uint32_t> FindEntry(std::uint32_t section, std::string_view key) const;
    std::uint32_t SectionForWriting(std::string_view name);
    void AddSection(Span name);
    void AddEntry(const Entry& entry);
    void ReserveIndexes(std::size_t sections, std::size_t entries);

    std::string text_;
    std::vector<Span> sections_; // names, in the order of the text and of writing
    std::vector<Entry> entries_; // in the order of the text and of writing
    // Open-addressing tables of an index plus one (0: a free slot): folded section name ->
    // the later section; section and folded key -> the later entry.
    std::vector<std::uint32_t> sectionSlots_;
    std::vector<std::uint32_t> keySlots_;
};

// Integer reading rules of the document, for values taken apart by callers.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace mdrv
