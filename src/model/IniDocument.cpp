/*
 * Parses INI text into one owned buffer that sections and entries point into by offset. Lookups
 * ignore letter case and go through two open-addressing hash tables; writes append to the buffer.
 * ParseOwned counts sections and entries first, sizes the tables once, then fills them through
 * AddSection and AddEntry. WriteString finds or creates the section through SectionForWriting,
 * then either repoints an existing entry's value or adds a new entry. The tables hold an index
 * plus one, so a later equal name overwrites an earlier one's slot and lookups see the later one.
 */
#include "model/IniDocument.h"

#include "model/Cp1251.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace mdrv {
namespace {

// Calls `onLine` for every line; a line ends at CR LF, LF or a lone CR.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            // The last line needs no end mark. A text ending in a line break gives no empty line
            // after it, and an empty text gives no call at all.
            onLine(text.substr(start));
            return;
        }
        onLine(text.substr(start, end - start));
        start = end + 1;
        // CR followed by LF counts as one end, so "a\r\nb" gives two lines, while "a\n\rb" gives
        // three, the middle one empty.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

bool IsSectionHeader(std::string_view line) {
    // "[]" counts as a header and makes a section with an empty name.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::optional<std::uint32_t> ParseDigits(std::string_view digits, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // from_chars into uint32 takes no sign and no "0x" prefix, and reports values past 4294967295
    // as an error, so such text gives nothing.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Digits followed by anything else, as in "12a", give nothing rather than 12.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::size_t NoCaseHash::operator()(std::string_view text) const {
    // Each byte is folded before hashing, so names that NoCaseEqual calls equal get equal hashes;
    // the tables rely on this to find a name in any letter case.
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
    // "0x" alone has size 2 and falls through to the decimal parse, where it fails. A sign before
    // "0x" is not taken: "-0x10" reaches the decimal parse as "0x10" and gives nothing.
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
        // The negation wraps in unsigned arithmetic: "-$10" gives -16, and "-$80000000" gives the
        // lowest int32 again.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
    }
    // The magnitude fits in 32 unsigned bits, so neither it nor its negation can overflow 64 bits.
    // "-2147483648" passes the range check below; "2147483648" fails it.
    const std::int64_t value = negative ? -std::int64_t(*magnitude) : std::int64_t(*magnitude);
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

namespace {

bool IsIgnoredLine(std::string_view line) {
    // Lines arrive trimmed, so ';' marks a comment only as the first non-blank character; a ';'
    // later in a line stays part of the key or value.
    return line.empty() || line.front() == ';';
}

// The slot of a table where `same` holds, or the free slot where such an item would go.
template <typename Same>
std::size_t ProbeSlot(const std::vector<std::uint32_t>& slots, std::size_t hash, Same same) {
    // SlotsFor makes the size a power of two, so the mask wraps the probe. Its load limit always
    // leaves a free slot, which ends the loop when a name is absent.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        // Slots hold an index plus one, hence the minus one before comparing; a 0 slot ends the
        // probe chain.
        if (slots[at] == 0 || same(slots[at] - 1)) {
            return at;
        }
    }
}

// Room for `count` items at a load of at most three quarters; a power of two.
std::size_t SlotsFor(std::size_t count) {
    std::size_t size = 8;
    // The size is the least power of two, from 8 up, with size·3 ≥ count·4 + 4: 5 items fit in 8
    // slots, while 6 items need 16.
    while (size * 3 < count * 4 + 4) {
        size *= 2;
    }
    return size;
}

std::size_t MixSection(std::size_t hash, std::uint32_t section) {
    // Mixing the section index into the key's hash spreads the same key in different sections over
    // different slots.
    return (hash ^ section) * 0x9E3779B97F4A7C15ull;
}

} // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    return ParseOwned(std::string(text));
}

IniDocument IniDocument::ParseOwned(std::string text) {
    // Offsets and sizes are 32-bit, and size NoKey marks a keyless line, so the text must stay
    // below 4294967295 bytes.
    if (text.size() >= NoKey) {
        throw std::length_error("an INI text is limited to 4 GiB");
    }
    IniDocument document;
    document.text_ = std::move(text);
    const std::string_view all = document.text_;
    // Counted first, as the parse below makes them, so that the tables are made once at
    // their final size.
    std::size_t sections = 0;
    std::size_t entries = 0;
    // Tracks whether the previous kept line was keyless, so a run of keyless lines counts as one
    // entry, just as the second pass merges them. Ignored lines leave this flag unchanged, as they
    // also leave the run open below.
    bool afterStrayLine = false;
    ForEachLine(all, [&](std::string_view rawLine) {
        const std::string_view line = TrimBlanks(rawLine);
        if (IsIgnoredLine(line)) {
            return;
        }
        const bool header = IsSectionHeader(line);
        const bool stray = !header && line.find('=') == std::string_view::npos;
        if (header) {
            ++sections;
        } else if (sections > 0 && !(stray && afterStrayLine)) {
            ++entries;
        }
        afterStrayLine = stray;
    });
    document.sections_.reserve(sections);
    document.entries_.reserve(entries);
    // Sizing the tables to the final counts means AddSection and AddEntry below never rebuild
    // them.
    document.ReserveIndexes(sections, entries);

    auto spanOf = [&](std::string_view part) {
        // The part is a view into text_, so its distance from the start is its offset. text_ is
        // not changed while parsing, so the views stay valid.
        return Span{static_cast<std::uint32_t>(part.data() - all.data()),
                    static_cast<std::uint32_t>(part.size())};
    };
    ForEachLine(all, [&](std::string_view rawLine) {
        const std::string_view line = TrimBlanks(rawLine);
        if (IsIgnoredLine(line)) {
            return;
        }
        if (IsSectionHeader(line)) {
            // The name inside the brackets is trimmed as well, so "[ Link ]" names the section
            // Link.
            document.AddSection(spanOf(TrimBlanks(line.substr(1, line.size() - 2))));
            return;
        }
        if (document.sections_.empty()) {
            return;
        }
        const auto section = static_cast<std::uint32_t>(document.sections_.size() - 1);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            // Key and value are trimmed separately around the first '=', so "a = b=c" gives key
            // "a" and value "b=c".
            document.AddEntry(Entry{section, spanOf(TrimBlanks(line.substr(0, equals))),
                                    spanOf(TrimBlanks(line.substr(equals + 1)))});
            return;
        }
        // Lines without '=' in a row make one entry, which Serialize splits again: a text of
        // such lines costs no more than its size.
        if (!document.entries_.empty() && document.entries_.back().section == section &&
            document.entries_.back().key.size == NoKey) {
            // The run's value is stretched to the end of this line. It then takes in the line
            // breaks and any ignored lines in between, which Serialize drops when it splits the
            // run again.
            Span& run = document.entries_.back().value;
            run.size =
                static_cast<std::uint32_t>(line.data() + line.size() - all.data()) - run.offset;
            return;
        }
        // Key size NoKey keeps the entry out of lookups, and its key offset is never read.
        document.AddEntry(Entry{section, Span{0, NoKey}, spanOf(line)});
    });
    return document;
}

std::string IniDocument::Serialize() const {
    // The entries of each section, in their order.
    std::vector<std::uint32_t> first(sections_.size() + 1, 0);
    for (const Entry& entry : entries_) {
        ++first[entry.section + 1];
    }
    for (std::size_t i = 1; i < first.size(); ++i) {
        first[i] += first[i - 1];
    }
    std::vector<std::uint32_t> order(entries_.size());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        order[next[entries_[i].section]++] = i;
    }

    std::string out;
    for (std::uint32_t section = 0; section < sections_.size(); ++section) {
        // Sections with the same name are written separately, each with its own entries, as they
        // were parsed.
        out += '[';
        out += View(sections_[section]);
        out += "]\r\n";
        for (std::uint32_t i = first[section]; i < first[section + 1]; ++i) {
            const Entry& entry = entries_[order[i]];
            if (entry.key.size == NoKey) {
                // A keyless run is split back into its lines, each trimmed, and the blank and ';'
                // lines it spanned are left out.
                ForEachLine(View(entry.value), [&out](std::string_view rawLine) {
                    const std::string_view line = TrimBlanks(rawLine);
                    if (!IsIgnoredLine(line)) {
                        out += line;
                        out += "\r\n";
                    }
                });
                continue;
            }
            out += View(entry.key);
            out += '=';
            out += View(entry.value);
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

bool IniDocument::SectionExists(std::string_view section) const {
    return FindSection(section).has_value();
}

std::optional<std::string_view> IniDocument::ReadValue(std::string_view section,
                                                       std::string_view key) const {
    const std::optional<std::uint32_t> found = FindSection(section);
    if (!found) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> entry = FindEntry(*found, key);
    if (!entry) {
        return std::nullopt;
    }
    return View(entries_[*entry].value);
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    // A key present with an empty value gives that empty value, not the fallback.
    return std::string(ReadValue(section, key).value_or(fallback));
}

std::int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t fallback) const {
    const auto value = ReadValue(section, key);
    if (!value) {
        return fallback;
    }
    // A value that does not parse, such as "12a" or an out-of-range decimal, gives the fallback,
    // just as an absent key does.
    return ParseIniInteger(*value).value_or(fallback);
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::uint32_t target = SectionForWriting(section);
    if (const std::optional<std::uint32_t> entry = FindEntry(target, key)) {
        // The new value is appended to text_ and the old bytes stay, so text_ grows with every
        // write.
        entries_[*entry].value = Append(value);
        return;
    }
    // A new key goes after the section's existing entries, since Serialize orders each section's
    // entries by index.
    const Span keySpan = Append(key);
    AddEntry(Entry{target, keySpan, Append(value)});
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

IniDocument::Span IniDocument::Append(std::string_view text) {
    // Keeping every offset and size in 32 bits and below NoKey means a keyed span can never look
    // like a keyless one.
    if (text_.size() + text.size() >= NoKey) {
        throw std::length_error("an INI document is limited to 4 GiB");
    }
    const Span span{static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(text.size())};
    text_ += text;
    return span;
}

std::size_t IniDocument::SectionSlot(const std::vector<std::uint32_t>& slots,
                                     std::string_view name) const {
    return ProbeSlot(slots, NoCaseHash{}(name), [&](std::uint32_t section) {
        return NoCaseEqual{}(View(sections_[section]), name);
    });
}

std::size_t IniDocument::EntrySlot(const std::vector<std::uint32_t>& slots, std::uint32_t section,
                                   std::string_view key) const {
    return ProbeSlot(slots, MixSection(NoCaseHash{}(key), section), [&](std::uint32_t index) {
        const Entry& entry = entries_[index];
        // Keyless entries never enter the table, and this check also keeps them from matching. The
        // section must match as well, because the keys of all sections share one table.
        return entry.section == section && entry.key.size != NoKey &&
               NoCaseEqual{}(View(entry.key), key);
    });
}

std::optional<std::uint32_t> IniDocument::FindSection(std::string_view name) const {
    // An empty table would give ProbeSlot a mask of all ones, so a document with nothing added
    // answers here instead.
    if (sectionSlots_.empty()) {
        return std::nullopt;
    }
    const std::uint32_t slot = sectionSlots_[SectionSlot(sectionSlots_, name)];
    return slot == 0 ? std::nullopt : std::optional<std::uint32_t>(slot - 1);
}

std::optional<std::uint32_t> IniDocument::FindEntry(std::uint32_t section,
                                                    std::string_view key) const {
    if (keySlots_.empty()) {
        return std::nullopt;
    }
    const std::uint32_t slot = keySlots_[EntrySlot(keySlots_, section, key)];
    return slot == 0 ? std::nullopt : std::optional<std::uint32_t>(slot - 1);
}

std::uint32_t IniDocument::SectionForWriting(std::string_view name) {
    if (const std::optional<std::uint32_t> found = FindSection(name)) {
        return *found;
    }
    // A missing section is appended at the end of the document, so Serialize writes it last.
    AddSection(Append(name));
    return static_cast<std::uint32_t>(sections_.size() - 1);
}

void IniDocument::AddSection(Span name) {
    sections_.push_back(name);
    // The table is grown before the slot is sought, so it still keeps a free slot. When it grows,
    // the rebuild already places the new section, and the line below writes the same value again.
    ReserveIndexes(sections_.size(), entries_.size());
    // The probe stops at an equal name, so a later section with the same name takes over the slot
    // and lookups find it.
    sectionSlots_[SectionSlot(sectionSlots_, View(name))] =
        static_cast<std::uint32_t>(sections_.size());
}

void IniDocument::AddEntry(const Entry& entry) {
    entries_.push_back(entry);
    ReserveIndexes(sections_.size(), entries_.size());
    if (entry.key.size != NoKey) {
        // In the same way, a later equal key in the same section replaces the earlier one in the
        // table. The earlier entry stays in entries_ and is still serialized.
        keySlots_[EntrySlot(keySlots_, entry.section, View(entry.key))] =
            static_cast<std::uint32_t>(entries_.size());
    }
}

// Grows a table that would pass three quarters full, putting its items back in new slots.
void IniDocument::ReserveIndexes(std::size_t sections, std::size_t entries) {
    if (sectionSlots_.size() < SlotsFor(sections)) {
        sectionSlots_.assign(SlotsFor(sections), 0);
        // Reinserting in index order places earlier equal names first, so the later one still ends
        // up in the slot.
        for (std::uint32_t i = 0; i < sections_.size(); ++i) {
            sectionSlots_[SectionSlot(sectionSlots_, View(sections_[i]))] = i + 1;
        }
    }
    if (keySlots_.size() < SlotsFor(entries)) {
        keySlots_.assign(SlotsFor(entries), 0);
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key.size != NoKey) {
                keySlots_[EntrySlot(keySlots_, entries_[i].section, View(entries_[i].key))] = i + 1;
            }
        }
    }
}

} // namespace mdrv
