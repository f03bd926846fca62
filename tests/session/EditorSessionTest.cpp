/*
 * Checks EditorSession, which holds a modem database and GPRS parameters together with an
 * undo/redo history, a per-part unsaved state, a file name and file commands. Each edit returns
 * whether it made a step, and Undo and Redo report which part they touched, or PartNone when there
 * is nothing to do. Reading a file, NewDatabase and Replace start from or record a saved state,
 * and the modified flags follow the position in the history rather than a simple dirty bit.
 * Failing file commands must leave the document and its unsaved state as they were. MaySetAside
 * asks the caller about each unsaved part in turn before that part is replaced.
 */
#include "session/EditorSession.h"

#include "common/TempDir.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

namespace mdrv::test {
namespace {

// Path built from the MDRV_FIXTURES compile definition; several tests rely on its slot 0 holding a
// modem named "Siemens MC35i", and on that name appearing in the file's bytes.
const std::filesystem::path Fixture = std::filesystem::path(MDRV_FIXTURES) / "ModemData_28.mdrv";

// One skInit section with a single string at index 3, so two modems built here differ by name or
// command and count as a real change.
MDMData NamedModem(const std::string& name, const std::string& command = "Z") {
    MDMData modem;
    modem.Name = name;
    modem.Sects.push_back({0, 0, {{3, command}}, skInit});
    return modem;
}

// Binary mode keeps line endings as given; the temporary stream is flushed and closed at the end
// of the statement, so the file is complete before the next line reads it.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// --- edits and history ----------------------------------------------------------------------

TEST(SessionHistory, EditsUndoAndRedoWithTheModifiedState) {
    EditorSession session;
    EXPECT_FALSE(session.Modified());
    EXPECT_FALSE(session.CanUndo());

    // A change returns true only when it alters the slot, and the label becomes the text Undo and
    // Redo show.
    ASSERT_TRUE(session.ChangeModem(2, NamedModem("A"), "Изменение модема"));
    EXPECT_TRUE(session.DatabaseModified());
    EXPECT_FALSE(session.GprsModified());
    EXPECT_EQ(session.UndoText(), "Изменение модема");

    EXPECT_EQ(session.Undo(), PartDatabase);
    EXPECT_TRUE(session.Modem(2).Name.empty());
    // Modified follows the history position: undoing back to the opened state clears it, not just
    // a save.
    EXPECT_FALSE(session.Modified()) << "back where the files are";
    EXPECT_EQ(session.RedoText(), "Изменение модема");
    EXPECT_EQ(session.Redo(), PartDatabase);
    EXPECT_EQ(session.Modem(2).Name, "A");

    // A new step after an undo drops what redo could have done again.
    session.Undo();
    ASSERT_TRUE(session.ChangeModem(3, NamedModem("B"), "Изменение модема"));
    EXPECT_FALSE(session.CanRedo());
    // With nothing to redo, Redo changes nothing and reports PartNone.
    EXPECT_EQ(session.Redo(), PartNone);
}

TEST(SessionHistory, AChangeThatChangesNothingIsNoStep) {
    EditorSession session;
    // Passing a slot's own value, or a name that trims to empty for an already empty slot, is
    // refused and adds no step.
    EXPECT_FALSE(session.ChangeModem(0, session.Modem(0), "Изменение модема"));
    EXPECT_FALSE(session.ChangeGprs(session.Gprs(), "Изменение GPRS параметров"));
    EXPECT_FALSE(session.RenameModem(0, "  "));
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.Modified());
}

TEST(SessionHistory, OnlyTheLastStepsAreKept) {
    EditorSession session;
    // Example: with a depth of N, the renames write M0 through M(N+4); only N steps can be undone,
    // so undoing all of them stops at the state after M4.
    for (std::size_t i = 0; i < HistoryDepth + 5; ++i) {
        session.RenameModem(0, "M" + std::to_string(i));
    }
    std::size_t undone = 0;
    while (session.Undo() != PartNone) {
        ++undone;
    }
    EXPECT_EQ(undone, HistoryDepth);
    EXPECT_EQ(session.Modem(0).Name, "M4");
}

TEST(SessionEdits, RenameEmptyAndCopy) {
    EditorSession session;
    session.ChangeModem(0, NamedModem("Source", "E0"), "Изменение модема");
    MDMData target = NamedModem("Target");
    target.InitDelay = 33;
    session.ChangeModem(1, target, "Изменение модема");

    // Trimmed and cut to the editor's 20 characters, as the list then shows it.
    EXPECT_TRUE(session.RenameModem(2, "\t 12345678901234567890123456789 "));
    EXPECT_EQ(session.Modem(2).Name, "12345678901234567890");

    // The copy takes the source's sections and settings, so the target's InitDelay of 33 gives way
    // to the source's value, which is expected to be 10, while the target keeps its own name.
    EXPECT_TRUE(session.CopyModem(0, 1));
    EXPECT_EQ(session.Modem(1).Name, "Target") << "the copy keeps its own name";
    EXPECT_EQ(session.Modem(1).Sects, session.Modem(0).Sects);
    EXPECT_EQ(session.Modem(1).InitDelay, 10);
    // Copying a slot onto itself is no change and is refused.
    EXPECT_FALSE(session.CopyModem(1, 1));

    EXPECT_TRUE(session.EmptyModem(1));
    EXPECT_TRUE(session.Modem(1).Name.empty());
    EXPECT_TRUE(session.Modem(1).Sects.empty());
    EXPECT_EQ(session.UndoText(), "Удаление модема");
    session.Undo();
    EXPECT_EQ(session.Modem(1).Name, "Target");
    // ModemSlotCount is one past the last slot, so Modem throws rather than reading out of range.
    EXPECT_THROW(session.Modem(ModemSlotCount), std::out_of_range);
}

// --- files ------------------------------------------------------------------------------------

TEST(SessionFiles, OpenSaveAndTheFileName) {
    TempDir dir("session");
    EditorSession session;
    session.ChangeModem(0, NamedModem("Unsaved"), "Изменение модема");

    // The open itself does not ask about the unsaved edit; asking is MaySetAside's job and is left
    // to the caller.
    ASSERT_TRUE(session.OpenDatabase(Fixture).ok);
    EXPECT_EQ(session.Modem(0).Name, "Siemens MC35i");
    EXPECT_FALSE(session.Modified());
    EXPECT_EQ(session.FileName(), Fixture);
    // A file read starts a new history: the edits before it are not brought back.
    EXPECT_FALSE(session.CanUndo());
    EXPECT_EQ(session.Undo(), PartNone);
    EXPECT_EQ(session.Modem(0).Name, "Siemens MC35i");

    MDMData changed = session.Modem(0);
    changed.InitDelay = 77;
    session.ChangeModem(0, changed, "Изменение модема");
    ASSERT_TRUE(session.DatabaseModified());
    const auto copy = dir / "copy.mdrv";
    // Saving under a new path adopts that path as the file name and marks the database saved.
    ASSERT_TRUE(session.SaveDatabase(copy).ok);
    EXPECT_FALSE(session.Modified());
    EXPECT_EQ(session.FileName(), copy);

    // A separate session reads the copy, so the check comes from the bytes on disk and not from
    // memory.
    EditorSession reread;
    ASSERT_TRUE(reread.OpenDatabase(copy).ok);
    EXPECT_EQ(reread.Modem(0).InitDelay, 77);
}

TEST(SessionFiles, ANewDatabaseIsFreeSlotsWithoutAFileOrHistoryAndKeepsTheGprsSettings) {
    EditorSession session;
    ASSERT_TRUE(session.OpenDatabase(Fixture).ok);
    session.RenameModem(0, "Renamed");
    Mdm28_GPRSPrm gprs = session.Gprs();
    gprs.APN = "internet";
    session.ChangeGprs(gprs, "Изменение GPRS параметров");

    // Only the database part is reset: every slot becomes a default MDMData, the file name and
    // history are cleared, and the GPRS part is kept.
    session.NewDatabase();
    for (const MDMData& modem : session.Database().Modems) {
        EXPECT_EQ(modem, MDMData{});
    }
    EXPECT_TRUE(session.FileName().empty());
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.CanRedo());
    EXPECT_FALSE(session.DatabaseModified());
    // Only the database was set aside: the GPRS edit is still there and still unsaved.
    EXPECT_EQ(session.Gprs().APN, "internet");
    EXPECT_TRUE(session.GprsModified());

    // A change of the new database is unsaved, and undo takes it back to the free slots.
    session.RenameModem(1, "First");
    EXPECT_TRUE(session.DatabaseModified());
    EXPECT_EQ(session.Undo(), PartDatabase);
    EXPECT_FALSE(session.DatabaseModified());
}

TEST(SessionFiles, AFailedCommandLeavesTheDocumentAsItWas) {
    TempDir dir("session");
    {
        // A real container with one byte of its compressed data changed.
        EditorSession source;
        ASSERT_TRUE(source.OpenDatabase(Fixture).ok);
        // Saved under another extension to get the container form, whose content is damaged below.
        ASSERT_TRUE(source.SaveDatabase(dir / "damaged.cmdrv").ok);
        std::fstream file(dir / "damaged.cmdrv", std::ios::in | std::ios::out | std::ios::binary);
        // Overwriting one byte inside the stream keeps the size but makes the content unreadable.
        file.seekp(200);
        file.put('\x5A');
    }
    WriteText(dir / "names.mdrv", "[ModemList]\nItem1=A\nItem2=A\n");

    struct Case {
        const char* name;
        std::function<FileOutcome(EditorSession&)> command;
    };
    // Each case fails differently: a missing source file, unreadable content, or a target folder
    // that does not exist.
    const Case cases[] = {
        {"missing database", [&](EditorSession& s) { return s.OpenDatabase(dir / "none.mdrv"); }},
        {"damaged container",
         [&](EditorSession& s) { return s.OpenDatabase(dir / "damaged.cmdrv"); }},
        {"missing device data",
         [&](EditorSession& s) { return s.OpenDeviceData(dir / "none.dmdrv"); }},
        {"missing GPRS file", [&](EditorSession& s) { return s.OpenGprs(dir / "none.gpdat"); }},
        {"save into a missing folder",
         [&](EditorSession& s) { return s.SaveDatabase(dir / "no" / "x.mdrv"); }},
        {"device data into a missing folder",
         [&](EditorSession& s) { return s.SaveDeviceData(dir / "no" / "x.dmdrv", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session per case with both parts edited, so both modified flags start out true
        // and any reset would show.
        EditorSession session;
        session.ChangeModem(0, NamedModem("Kept"), "Изменение модема");
        Mdm28_GPRSPrm gprs;
        gprs.APN = "apn";
        session.ChangeGprs(gprs, "Изменение GPRS параметров");
        // A copy of the whole document taken before the command, to compare afterwards.
        const EditorDocument before = session.Document();
        FileOutcome outcome;
        // Whether a command reports failure or throws, the check after it is the same: the
        // document and both unsaved flags are unchanged.
        try {
            outcome = c.command(session);
        } catch (const std::exception&) {
            outcome.ok = false; // file-system and container errors arrive as exceptions
        }
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(SameDatabase(session.Database(), before.database));
        EXPECT_TRUE(SameGprs(session.Gprs(), before.gprs));
        EXPECT_TRUE(session.DatabaseModified());
        EXPECT_TRUE(session.GprsModified());
    }
}

TEST(SessionFiles, AChangeByAnotherProgramIsToldByContentNotByATouch) {
    TempDir dir("session");
    const auto file = dir / "db.mdrv";
    // Moves only the modification time an hour ahead; the bytes stay as they were.
    const auto later = [&file] {
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                                   std::chrono::hours(1));
    };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool changed;
    };
    // Only a content difference counts: a touch alone or a removed file gives false, while growth
    // or one changed byte of the same size gives true.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"touched", later, false},
        {"grown", [&] { std::ofstream(file, std::ios::app | std::ios::binary) << "x"; }, true},
        {"same size, another byte",
         [&] {
             std::string bytes = ReadFileBytes(file);
             // Replaces the first letter of the name with 'Z', keeping the size, and the later
             // touch rules out the timestamp as the signal.
             bytes[bytes.find("Siemens")] = 'Z';
             WriteText(file, bytes);
             later();
         },
         true},
        {"removed", [&] { std::filesystem::remove(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, because earlier cases altered or removed the file.
        std::filesystem::copy_file(Fixture, file,
                                   std::filesystem::copy_options::overwrite_existing);
        EditorSession session;
        ASSERT_TRUE(session.OpenDatabase(file).ok);
        c.meanwhile();
        EXPECT_EQ(session.ChangedOnDisk(file), c.changed);
        // A path other than the document's own file is never reported as changed.
        EXPECT_FALSE(session.ChangedOnDisk(Fixture)) << "not the document's file";
        // Saved over, the file holds the document's own bytes again.
        ASSERT_TRUE(session.SaveDatabase(file).ok);
        EXPECT_FALSE(session.ChangedOnDisk(file));
    }
}

TEST(SessionFiles, DuplicateNamesAreRefusedBeforeWriting) {
    TempDir dir("session");
    EditorSession session;
    session.ChangeModem(0, NamedModem("Same"), "Изменение модема");
    session.ChangeModem(4, NamedModem("Same"), "Изменение модема");
    // Two slots share the name "Same", so the save must stop before any file is created and keep
    // the database unsaved.
    const FileOutcome outcome = session.SaveDatabase(dir / "x.mdrv");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, DuplicateNamesMessage);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mdrv"));
    EXPECT_TRUE(session.DatabaseModified());
}

TEST(SessionFiles, DeviceDataRoundTripLeavesTheDocumentAsItWas) {
    TempDir dir("session");
    EditorSession session;
    ASSERT_TRUE(session.OpenDatabase(Fixture).ok);
    Mdm28_GPRSPrm gprs;
    gprs.APN = "internet";
    gprs.GPRSPeriod = 3;
    session.ChangeGprs(gprs, "Изменение GPRS параметров");
    ASSERT_TRUE(session.GprsModified());

    const auto file = dir / "one.dmdrv";
    const EditorDocument before = session.Document();
    // Exports one slot together with the GPRS parameters; the file name, the saved state and the
    // history stay as they were.
    ASSERT_TRUE(session.SaveDeviceData(file, 1).ok);
    EXPECT_TRUE(SameDatabase(session.Database(), before.database));
    EXPECT_TRUE(SameGprs(session.Gprs(), before.gprs));
    EXPECT_EQ(session.FileName(), Fixture);
    EXPECT_FALSE(session.DatabaseModified());
    EXPECT_EQ(session.UndoText(), "Изменение GPRS параметров") << "an export is no step";

    EditorSession reread;
    // Reading the export puts the exported modem in slot 0 and counts as a saved state.
    ASSERT_TRUE(reread.OpenDeviceData(file).ok);
    EXPECT_EQ(reread.Modem(0).Name, "Wavecom Fastrack");
    EXPECT_EQ(reread.Gprs().APN, "internet");
    EXPECT_FALSE(reread.Modified());

    const auto gprsFile = dir / "link.cgpdat";
    gprs.UID = "user";
    reread.ChangeGprs(gprs, "Изменение GPRS параметров");
    // Saving GPRS only clears the GPRS modified flag, and a third session reads the file back to
    // confirm the change.
    ASSERT_TRUE(reread.SaveGprs(gprsFile).ok);
    EXPECT_FALSE(reread.GprsModified());
    EditorSession third;
    ASSERT_TRUE(third.OpenGprs(gprsFile).ok);
    EXPECT_EQ(third.Gprs().UID, "user");
}

// --- replacing and setting aside --------------------------------------------------------------

TEST(SessionReplace, OnlyASuccessfulFillReplacesAndItsPartsAreSaved) {
    EditorSession session;
    session.ChangeModem(0, NamedModem("Edited"), "Изменение модема");
    Mdm28_GPRSPrm gprs;
    gprs.IP = "10.0.0.1";
    session.ChangeGprs(gprs, "Изменение GPRS параметров");

    // Replace hands the fill a copy of the document; when the fill returns false, the partial
    // change it made is dropped.
    EXPECT_FALSE(session.Replace(PartDatabase, "Загрузка", [](EditorDocument& next) {
        next.database.Modems[0].Name = "half done";
        return false;
    }));
    EXPECT_EQ(session.Modem(0).Name, "Edited");

    EXPECT_TRUE(session.Replace(PartDatabase, "Загрузка", [](EditorDocument& next) {
        next.database.Modems[0] = NamedModem("Downloaded");
        return true;
    }));
    EXPECT_EQ(session.Modem(0).Name, "Downloaded");
    // The replaced part counts as saved and the file name is cleared, while the other part keeps
    // its unsaved state.
    EXPECT_FALSE(session.DatabaseModified());
    EXPECT_TRUE(session.GprsModified()) << "the GPRS edits were not replaced";
    EXPECT_TRUE(session.FileName().empty());
}

TEST(SessionReplace, UndoAndRedoBringBackTheFileNameAndTheSavedStateWithTheData) {
    TempDir dir("session");
    const auto file = dir / "edited.mdrv";
    std::filesystem::copy_file(Fixture, file);
    EditorSession session;
    ASSERT_TRUE(session.OpenDatabase(file).ok);
    const auto fromDevice = [](EditorDocument& next) {
        next.database.Modems[0] = NamedModem("Device");
        return true;
    };
    // The replace is an undo step that stores the file name and the saved state together with the
    // data.
    ASSERT_TRUE(session.Replace(PartDatabase, "Запись в прибор", fromDevice));
    EXPECT_TRUE(session.FileName().empty());

    session.Undo();
    EXPECT_EQ(session.Modem(0).Name, "Siemens MC35i");
    EXPECT_EQ(session.FileName(), file);
    EXPECT_FALSE(session.DatabaseModified());
    session.Redo();
    EXPECT_EQ(session.Modem(0).Name, "Device");
    EXPECT_TRUE(session.FileName().empty());
    EXPECT_FALSE(session.DatabaseModified());

    // The device's driver saved over the file it replaced: before it, the document no
    // longer matches that file.
    ASSERT_TRUE(session.SaveDatabase(file).ok);
    // Once the file was overwritten with the replaced data, going back restores the file name but
    // the data no longer matches the file, so it counts as unsaved.
    session.Undo();
    EXPECT_EQ(session.FileName(), file);
    EXPECT_TRUE(session.DatabaseModified());
    session.Redo();
    EXPECT_FALSE(session.DatabaseModified());

    // A replace that brings the same data is a step too, for its file name.
    ASSERT_TRUE(session.Replace(PartDatabase, "Чтение из прибора", fromDevice));
    EXPECT_TRUE(session.FileName().empty());
    session.Undo();
    EXPECT_EQ(session.FileName(), file);
}

TEST(SessionReplace, CopiesAndScheduleBytesLeaveTheDocumentUnsavedStateAlone) {
    EditorSession session;
    session.ChangeModem(0, NamedModem("M"), "Изменение модема");
    Mdm28_GPRSPrm gprs;
    gprs.GPRSConnTimeHour = 7;
    gprs.Pwd = "secret";
    session.ChangeGprs(gprs, "Изменение GPRS параметров");
    // Counts the steps by undoing a copy of the session, which shows that copying a session copies
    // its history and leaves the original untouched.
    const std::size_t steps = [&] {
        EditorSession probe = session;
        std::size_t n = 0;
        while (probe.Undo() != PartNone) {
            ++n;
        }
        return n;
    }();

    // UseCopy lets a callback work on a copy of the document; nothing it changes reaches the
    // session.
    EXPECT_TRUE(session.UseCopy([](EditorDocument& copy) {
        copy.database.Modems[0].Name = "changed in the copy";
        return true;
    }));
    EXPECT_EQ(session.Modem(0).Name, "M");

    // Copies the GPRS schedule hour of 7 into modem 0 without adding a step.
    session.TakeScheduleIntoModem(0);
    EXPECT_EQ(session.Modem(0).GPRSConnTimeHour, 7);
    session.Undo();
    // The taken schedule sits in the stored states too, so undoing the GPRS step keeps hour 7.
    EXPECT_EQ(session.Modem(0).GPRSConnTimeHour, 7) << "undo brings no older bytes back";
    session.Redo();
    std::size_t after = 0;
    while (session.Undo() != PartNone) {
        ++after;
    }
    EXPECT_EQ(after, steps) << "taking the schedule is no step of its own";
    // After undoing everything, the schedule taken into the modem still does not make the database
    // count as unsaved.
    EXPECT_FALSE(session.DatabaseModified());
}

TEST(SessionReplace, MaySetAsideAsksOnlyWhatIsUnsavedAndObeysTheAnswer) {
    struct Case {
        const char* name;
        bool dbEdited;
        bool gprsEdited;
        DocPart replaced;
        std::vector<SaveAnswer> answers;
        bool saveWorks;
        bool mayGoOn;
        std::vector<DocPart> asked;
        std::vector<DocPart> saved;
    };
    // Parts are asked about only when they are both replaced and unsaved, the database before
    // GPRS. Cancel stops at once and returns false, Discard goes on, and Save calls the save
    // callback, whose result decides.
    const std::vector<Case> cases = {
        {"nothing to lose", false, false, PartBoth, {}, true, true, {}, {}},
        {"edits elsewhere", false, true, PartDatabase, {}, true, true, {}, {}},
        {"discard",
         true,
         false,
         PartDatabase,
         {SaveAnswer::Discard},
         true,
         true,
         {PartDatabase},
         {}},
        {"cancel",
         true,
         false,
         PartDatabase,
         {SaveAnswer::Cancel},
         true,
         false,
         {PartDatabase},
         {}},
        {"save works",
         true,
         false,
         PartDatabase,
         {SaveAnswer::Save},
         true,
         true,
         {PartDatabase},
         {PartDatabase}},
        {"save fails or is cancelled",
         true,
         false,
         PartDatabase,
         {SaveAnswer::Save},
         false,
         false,
         {PartDatabase},
         {PartDatabase}},
        {"both, database first",
         true,
         true,
         PartBoth,
         {SaveAnswer::Discard, SaveAnswer::Save},
         true,
         true,
         {PartDatabase, PartGprs},
         {PartGprs}},
        {"cancel on the first stops",
         true,
         true,
         PartBoth,
         {SaveAnswer::Cancel},
         true,
         false,
         {PartDatabase},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSession session;
        if (c.dbEdited) {
            session.ChangeModem(0, NamedModem("M"), "Изменение модема");
        }
        if (c.gprsEdited) {
            Mdm28_GPRSPrm gprs;
            gprs.APN = "a";
            session.ChangeGprs(gprs, "Изменение GPRS параметров");
        }
        std::vector<DocPart> asked;
        std::vector<DocPart> saved;
        std::size_t next = 0;
        const bool mayGoOn = session.MaySetAside(
            c.replaced,
            [&](DocPart part) {
                asked.push_back(part);
                // Answers beyond the scripted list return Cancel, so any unexpected extra question
                // stops and fails the case.
                return next < c.answers.size() ? c.answers[next++] : SaveAnswer::Cancel;
            },
            [&](DocPart part) {
                saved.push_back(part);
                return c.saveWorks;
            });
        EXPECT_EQ(mayGoOn, c.mayGoOn);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(saved, c.saved);
    }
}

} // namespace
} // namespace mdrv::test
