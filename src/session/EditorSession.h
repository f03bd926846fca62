#pragma once
// The editor's document without widgets: the driver database and the GPRS settings, the file
// they were last read from or saved to, what is unsaved, and the history that undo and redo
// walk. Every change of the document goes through here; the window only shows it and asks
// the user.
//
// The history keeps whole documents: a database is a few kilobytes, so a snapshot per step is
// exact (undo restores precisely what was there) and cheaper than a command class per edit.

#include "model/GprsPrm.h"
#include "model/MdmData.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mdrv {

// What of the document a change touched or a command replaces; bits.
enum DocPart : unsigned { PartNone = 0, PartDatabase = 1, PartGprs = 2, PartBoth = 3 };

struct EditorDocument {
    MDMList database;
    Mdm28_GPRSPrm gprs;
};

// The database and the record compared by what they hold, not by their error texts.
bool SameDatabase(const MDMList& a, const MDMList& b);
bool SameGprs(const Mdm28_GPRSPrm& a, const Mdm28_GPRSPrm& b);

// A file command's result: on failure the message text to show (UTF-8, every line of it).
struct FileOutcome {
    bool ok = false;
    std::string message;
};

// The user's answer to "Сохранить изменения?".
enum class SaveAnswer { Save, Discard, Cancel };

inline constexpr const char* SaveChangesQuestion = "Сохранить изменения?";
// Steps beyond this many are forgotten, oldest first.
inline constexpr std::size_t HistoryDepth = 100;

class EditorSession {
public:
    EditorSession();

    const EditorDocument& Document() const { return states_[index_].document; }
    const MDMList& Database() const { return Document().database; }
    const Mdm28_GPRSPrm& Gprs() const { return Document().gprs; }
    // Slot `slot` (0-based); throws std::out_of_range for another index.
    const MDMData& Modem(int slot) const;

    // --- edits: one undoable step each; false, and no step, when nothing changes -------------
    bool ChangeModem(int slot, const MDMData& modem, const std::string& what);
    bool ChangeGprs(const Mdm28_GPRSPrm& gprs, const std::string& what);
    // The name is trimmed of characters up to code 32 and cut to ModemNameMaxLength.
    bool RenameModem(int slot, const std::string& name);
    // The slot becomes free: no name, no sections; its numbers stay.
    bool EmptyModem(int slot);
    // Everything of `source` but its name over `target`; false for a copy onto itself.
    bool CopyModem(int source, int target);

    // --- history -----------------------------------------------------------------------------
    bool CanUndo() const { return index_ > 0; }
    bool CanRedo() const { return index_ + 1 < states_.size(); }
    // The name of the step undo or redo would take back or do again; empty when none.
    std::string UndoText() const;
    std::string RedoText() const;
    // What changed; PartNone when there was nothing to undo or redo.
    DocPart Undo();
    DocPart Redo();

    // --- unsaved state -----------------------------------------------------------------------
    bool DatabaseModified() const;
    bool GprsModified() const;
    bool Modified() const { return DatabaseModified() || GprsModified(); }
    // The parts among `replaced` that hold unsaved changes.
    DocPart Unsaved(DocPart replaced) const;
    // Before a command replaces `replaced`: asks about each unsaved part (the database
    // first), saves the ones the user wants saved with `save` (true when it saved). False
    // when the command must not go on: the user cancelled, or a save did not happen.
    bool MaySetAside(DocPart replaced, const std::function<SaveAnswer(DocPart)>& ask,
                     const std::function<bool(DocPart)>& save) const;
    // The database file the document was last read from or saved to; empty when none.
    const std::filesystem::path& FileName() const { return Origin().fileName; }
    // Whether `target` is that file and another program changed it since: its size, or its
    // time and then its content, differ from what the document read or saved. A file only
    // touched, or gone, has lost nothing.
    bool ChangedOnDisk(const std::filesystem::path& target) const;

    // --- file commands: a failed one leaves the document as it was; a file read starts a new
    // history, so undo never takes the document back to before it ---------------------------
    FileOutcome OpenDatabase(const std::filesystem::path& path);
    // The modem goes to slot 1 and the GPRS settings are replaced.
    FileOutcome OpenDeviceData(const std::filesystem::path& path);
    FileOutcome OpenGprs(const std::filesystem::path& path);
    // Refuses duplicate names (DuplicateNamesMessage) before anything is written.
    FileOutcome SaveDatabase(const std::filesystem::path& path);
    // An export: slot `slot` with the GPRS settings applied, alone in slot 1, plus the GPRS
    // settings. The document stays as it is, its file name and unsaved state too.
    FileOutcome SaveDeviceData(const std::filesystem::path& path, int slot) const;
    FileOutcome SaveGprs(const std::filesystem::path& path);
    // "Новая база": every slot free and no file name, as at start, in a new history; the
    // GPRS settings stay, unsaved or not.
    void NewDatabase();

    // Runs `fill` on a copy of the document; when it returns true the copy becomes the
    // document as one step named `what`, with nothing unsaved in `replaced` (the download and
    // the device hold what it now is) and no file name when the database was replaced. Undo
    // of that step brings back the file name and the unsaved state with the data.
    bool Replace(DocPart replaced, const std::string& what,
                 const std::function<bool(EditorDocument&)>& fill);
    // Runs `use` on a copy of the document, which `use` may change freely (placeholders
    // filled in, schedule bytes taken); the document stays as it is.
    bool UseCopy(const std::function<bool(EditorDocument&)>& use) const;
    // Puts the record's four schedule bytes into slot `slot`, outside the history: they are
    // not part of any file and only go to the device with the modem.
    void TakeScheduleIntoModem(int slot);

private:
    // What the files hold (modified = the document differs from it) and the database file.
    // The steps between two replacing commands share one, so a save counts for all of them.
    struct FileStamp {
        bool present = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        std::size_t digest = 0;
    };
    struct DocOrigin {
        EditorDocument saved;
        std::filesystem::path fileName;
        FileStamp stamp; // of fileName, as it was read or saved
    };
    struct State {
        EditorDocument document;
        std::string what;       // the step that led here
        std::size_t origin = 0; // in origins_; never less than the previous state's
    };

    EditorDocument& Current() { return states_[index_].document; }
    const DocOrigin& Origin() const { return origins_[states_[index_].origin]; }
    DocOrigin& Origin() { return origins_[states_[index_].origin]; }
    bool Push(EditorDocument next, const std::string& what);
    // `next` as the step after the current one, with its own origin or the current one's.
    void Append(EditorDocument next, const std::string& what, std::optional<DocOrigin> origin);
    // `document`, whose `replaced` parts were read from `path`, as the only state of a new
    // history.
    void StartFromFile(DocPart replaced, EditorDocument document, const std::filesystem::path& path,
                       FileStamp stamp);
    static FileStamp StampOf(const std::filesystem::path& path);
    // The origin the current one becomes once `replaced` of `document` came from elsewhere.
    DocOrigin OriginAfter(DocPart replaced, const EditorDocument& document) const;
    void MarkSaved(DocPart parts);
    MDMData& SlotOf(EditorDocument& document, int slot) const;

    std::vector<State> states_;
    std::vector<DocOrigin> origins_;
    std::size_t index_ = 0;
};

} // namespace mdrv
