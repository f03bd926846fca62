/*
 * Tests the modem database model. MDMList holds 15 modem slots, each an MDMData with timing
 * parameters and sections of command strings. The tests cover clearing slots, dropping empty
 * sections, checking names for duplicates and reporting them, finding a clash when renaming,
 * converting answer types to bit masks and back, the section kind tables, and finding the flat
 * index of a section's first string.
 */
#include "model/MdmData.h"

#include <gtest/gtest.h>

using namespace mdrv;

namespace {

// Builds a section of `kind` holding `strings` commands "AT0", "AT1" and so on, each with ResMask
// 0. Zero strings makes a section that PruneEmptySects removes.
MDMSect Sect(std::uint8_t kind, int strings) {
    MDMSect sect;
    sect.SectType = kind;
    for (int i = 0; i < strings; ++i) {
        sect.Strings.push_back({0, "AT" + std::to_string(i)});
    }
    return sect;
}

} // namespace

TEST(MdmData, NewDatabaseHasFifteenFreeSlotsWithDefaults) {
    const MDMList list;
    // A new list starts with exactly 15 slots. Each is free, meaning it has an empty name and no
    // sections, and holds the default timings checked below.
    ASSERT_EQ(list.Modems.size(), 15u);
    for (const MDMData& m : list.Modems) {
        EXPECT_TRUE(m.Name.empty());
        EXPECT_TRUE(m.Sects.empty());
        EXPECT_EQ(std::tuple(m.InitDelay, m.DataTimeout, m.AnsTimeout, m.ConnectTimeout,
                             m.SpareTimeout, m.CmdDelay),
                  std::tuple(10, 60, 60, 60, 60, 5));
        EXPECT_EQ(std::tuple(m.GPRSInitDel, m.MdmType, m.GPRSConnTimeHour, m.GPRSConnTimeMin,
                             m.GPRSPeriod, m.GPRSPeriodData),
                  std::tuple(5, 0, 0, 0, 0, 0));
    }
    EXPECT_TRUE(list.ErrorText.empty());
}

TEST(MdmData, ClearModemsFreesSlotsButKeepsTheirParameters) {
    MDMList list;
    list.Modems[4].Name = "X";
    list.Modems[4].InitDelay = 99;
    list.Modems[4].GPRSPeriod = 3;
    list.Modems[4].Sects.push_back(Sect(skInit, 2));
    // A slot counts as free by its name and sections alone, so clearing leaves the timings and the
    // GPRS schedule of slot index 4 as they were.
    ClearModems(list);
    EXPECT_TRUE(list.Modems[4].Name.empty());
    EXPECT_TRUE(list.Modems[4].Sects.empty());
    EXPECT_EQ(list.Modems[4].InitDelay, 99);
    EXPECT_EQ(list.Modems[4].GPRSPeriod, 3);
}

TEST(MdmData, PruneEmptySectsKeepsTheOrderOfTheOthers) {
    MDMData m;
    m.Sects = {Sect(skInit, 0), Sect(skResult, 2), Sect(skAnswer, 0), Sect(skResetCall, 1)};
    // Sections with no strings are removed, and the rest keep their relative order: Result, then
    // ResetCall.
    PruneEmptySects(m);
    ASSERT_EQ(m.Sects.size(), 2u);
    EXPECT_EQ(m.Sects[0].SectType, skResult);
    EXPECT_EQ(m.Sects[1].SectType, skResetCall);
}

TEST(MdmData, PruneAndCheckModemNamesAndTheClashesItFinds) {
    struct Case {
        std::vector<std::pair<int, std::string>> names; // slot index, name (Windows-1251)
        const char* clashes; // the lines DuplicateNamesText adds; null when the names are unique
    };
    const std::string modem1251 = "\xCC\xEE\xE4\xE5\xEC"; // "Модем"
    // Slot indexes in `names` start at 0, while the message numbers slots from 1: indexes 0 and 14
    // are reported as 1 and 15. Names match after edge blanks are trimmed and without regard to
    // case, but inner blanks must match. The message quotes the name of the first slot in the
    // group as written, leading blank included. Groups are listed by their first slot, and three
    // slots are joined as "2, 6 и 12".
    const Case cases[] = {
        {{}, nullptr},
        {{{0, "A"}, {1, "B"}}, nullptr},
        // The file format finds sections without regard to case and to blanks at the edges.
        {{{0, "Modem"}, {14, "modem"}}, "\nМодемы 1 и 15: «Modem»"},
        {{{4, modem1251}, {6, "\xCC\xCE\xC4\xC5\xCC"}}, "\nМодемы 5 и 7: «Модем»"},
        {{{3, "Same"}, {9, "Same"}}, "\nМодемы 4 и 10: «Same»"},
        {{{0, "A"}, {14, "A"}}, "\nМодемы 1 и 15: «A»"},
        {{{0, " A"}, {1, "A\t"}}, "\nМодемы 1 и 2: « A»"},
        {{{0, "A B"}, {1, "AB"}, {2, "A  B"}}, nullptr}, // inner blanks count
        {{{1, "B"}, {2, modem1251}, {5, "B"}, {7, modem1251}, {11, "B"}},
         "\nМодемы 2, 6 и 12: «B»\nМодемы 3 и 8: «Модем»"},
    };
    for (const Case& c : cases) {
        MDMList list;
        // Fills only the listed slots, so the other slots stay free with empty names. Free slots
        // never count as a clash.
        for (const auto& [slot, name] : c.names) {
            list.Modems[slot].Name = name;
        }
        const std::string where = ::testing::PrintToString(c.names);
        // The test checks that FindNameClashes returns no clashes exactly when
        // PruneAndCheckModemNames reports success.
        EXPECT_EQ(FindNameClashes(list).empty(), c.clashes == nullptr) << where;
        EXPECT_EQ(PruneAndCheckModemNames(list), c.clashes == nullptr) << where;
        if (c.clashes != nullptr) {
            EXPECT_EQ(DuplicateNamesText(FindNameClashes(list)),
                      std::string(DuplicateNamesMessage) + c.clashes)
                << where;
        }
    }
}

TEST(MdmData, SlotWithSameNameSkipsTheRenamedSlotAndFreeOnes) {
    MDMList list;
    list.Modems[1].Name = "Siemens MC35i";
    list.Modems[4].Name = "Other";
    // The third argument is the 1-based slot being renamed, and the result is the 1-based slot
    // already holding that name, or 0. Passing 2 skips index 1's own name. A prefix such as
    // "Siemens" is not a match.
    EXPECT_EQ(SlotWithSameName(list, "SIEMENS MC35I", 1), 2);
    EXPECT_EQ(SlotWithSameName(list, " siemens mc35i ", 5), 2);
    EXPECT_EQ(SlotWithSameName(list, "siemens mc35i", 2), 0); // its own old name
    EXPECT_EQ(SlotWithSameName(list, "Siemens", 1), 0);
}

TEST(MdmData, PruneAndCheckModemNamesPrunesEverySlotTheLastIncluded) {
    MDMList list;
    list.Modems[0].Sects = {Sect(skInit, 0), Sect(skInit, 1)};
    list.Modems[14].Name = "Last";
    list.Modems[14].Sects = {Sect(skResult, 0)};
    list.Modems[3].Name = "Dup";
    list.Modems[5].Name = "Dup";
    list.Modems[5].Sects = {Sect(skAnswer, 0)};
    EXPECT_FALSE(PruneAndCheckModemNames(list)); // pruning happens before the comparison
    // Pruning reaches index 0, which has no name, and index 14, the last slot, and it still runs
    // when a duplicate makes the check fail.
    EXPECT_EQ(list.Modems[0].Sects.size(), 1u);
    EXPECT_TRUE(list.Modems[14].Sects.empty());
    EXPECT_TRUE(list.Modems[5].Sects.empty());
}

TEST(MdmData, AnswerTypeMasks) {
    struct Case {
        int type;
        std::uint16_t mask;
    };
    // Type n from 1 to 8 maps to the single bit 1 << (n - 1): type 5 gives 16 and type 8 gives
    // 128. Type 0 maps to mask 0 and back.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 16}, Case{8, 128}}) {
        EXPECT_EQ(AnswerTypeToMask(c.type), c.mask) << c.type;
        EXPECT_EQ(MaskToAnswerType(c.mask), c.type) << c.mask;
    }
    EXPECT_EQ(MaskToAnswerType(0x0006), 2); // the lowest set bit decides
    // For 0x8000 the lowest set bit is bit 15, which gives type 16 although AnswerTypeToMask only
    // maps types up to 8.
    EXPECT_EQ(MaskToAnswerType(0x8000), 16);
    EXPECT_EQ(AnswerTypeToMask(9), 0);
    EXPECT_EQ(AnswerTypeTexts[8], "Busy");
}

TEST(MdmData, SectKindTables) {
    // FindSectKind accepts exactly the values 1..6 and returns null for anything outside that
    // range.
    for (std::uint8_t v = 1; v <= 6; ++v) {
        ASSERT_NE(FindSectKind(v), nullptr);
        EXPECT_EQ(FindSectKind(v)->Value, v);
    }
    EXPECT_EQ(FindSectKind(0), nullptr);
    EXPECT_EQ(FindSectKind(7), nullptr);
    EXPECT_EQ(FindSectKind(skResetGPRS)->Suffix, "ResetGPRS");
    EXPECT_TRUE(FindSectKind(skInitGPRS)->Gprs);
    EXPECT_FALSE(FindSectKind(skResult)->Gprs);
    EXPECT_EQ(EditorSectOrder, (std::array<std::uint8_t, 6>{skInit, skResetCall, skAnswer, skResult,
                                                            skInitGPRS, skResetGPRS}));
}

TEST(MdmData, SectFirstIndexSumsTheStringsBefore) {
    MDMData m;
    m.Sects = {Sect(skInit, 2), Sect(skAnswer, 0), Sect(skResult, 3)};
    // The first index is the sum of the string counts of the sections before it. For counts 2, 0,
    // 3 that gives 0, 2, 2. An index outside 0..2 gives -1.
    EXPECT_EQ(SectFirstIndex(m, 0), 0);
    EXPECT_EQ(SectFirstIndex(m, 1), 2);
    EXPECT_EQ(SectFirstIndex(m, 2), 2);
    EXPECT_EQ(SectFirstIndex(m, 3), -1);
    EXPECT_EQ(SectFirstIndex(m, -1), -1);
}
