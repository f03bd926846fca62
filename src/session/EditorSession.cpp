/*
 * Keeps the editor's document as an undo history of whole copies. states_ holds each step's
 * document and label, and index_ marks the current one. Each state names an entry of origins_,
 * which records the database's file, its stamp, and the saved forms that decide what is unsaved.
 * Edits copy the current document, change the copy and append it only when it differs; file
 * replacements append a step with a fresh origin; opening or creating a file restarts the history
 * with one state and one origin.
 */
#include "session/EditorSession.h"

#include "model/Cp1251.h"
#include "model/DrvFile.h"
#include "model/FileIO.h"

#include <stdexcept>
#include <utility>

namespace mdrv {
namespace {

void CheckSlot(int slot) {
    if (slot < 0 || slot >= ModemSlotCount) {
        // Every caller checks the slot before touching the session, so a bad slot changes nothing.
        throw std::out_of_range("modem slot " + std::to_string(slot));
    }
}

DocPart Differences(const EditorDocument& a, const EditorDocument& b) {
    unsigned parts = PartNone;
    // Compares only what SameDatabase and SameGprs look at, so error texts never count as a
    // difference.
    if (!SameDatabase(a.database, b.database)) {
        parts |= PartDatabase;
    }
    if (!SameGprs(a.gprs, b.gprs)) {
        parts |= PartGprs;
    }
    return static_cast<DocPart>(parts);
}

} // namespace

bool SameDatabase(const MDMList& a, const MDMList& b) {
    // Only the modem list is compared; members such as ErrorText are left out.
    return a.Modems == b.Modems;
}

bool SameGprs(const Mdm28_GPRSPrm& a, const Mdm28_GPRSPrm& b) {
    return a.APN == b.APN && a.UID == b.UID && a.Pwd == b.Pwd && a.IP == b.IP && a.Port == b.Port &&
           a.GPRSConnTimeHour == b.GPRSConnTimeHour && a.GPRSConnTimeMin == b.GPRSConnTimeMin &&
           a.GPRSPeriod == b.GPRSPeriod && a.GPRSPeriodData == b.GPRSPeriodData;
}

EditorSession::EditorSession() : states_(1), origins_(1) {}

const MDMData& EditorSession::Modem(int slot) const {
    CheckSlot(slot);
    return Database().Modems[static_cast<std::size_t>(slot)];
}

MDMData& EditorSession::SlotOf(EditorDocument& document, int slot) const {
    CheckSlot(slot);
    return document.database.Modems[static_cast<std::size_t>(slot)];
}

// --- history ----------------------------------------------------------------------------------

bool EditorSession::Push(EditorDocument next, const std::string& what) {
    // An edit that changes nothing adds no step and keeps redo intact; a new step shares the
    // current state's origin.
    if (Differences(next, Document()) == PartNone) {
        return false;
    }
    Append(std::move(next), what, std::nullopt);
    return true;
}

void EditorSession::Append(EditorDocument next, const std::string& what,
                           std::optional<DocOrigin> origin) {
    next.database.ErrorText.clear();
    next.gprs.ErrorText.clear();
    // A new step drops what redo could have done again, and the origins only it used.
    states_.resize(index_ + 1);
    // Origin indices never decrease along states_, so after the cut every origin beyond the
    // current state's belonged only to dropped redo steps.
    origins_.resize(states_.back().origin + 1);
    if (origin) {
        origins_.push_back(std::move(*origin));
    }
    states_.push_back({std::move(next), what, origins_.size() - 1});
    if (states_.size() > HistoryDepth + 1) {
        // Past HistoryDepth + 1 states, the oldest goes. If the next state uses a different
        // origin, the oldest origin served only the dropped state, so it is erased and each
        // state's index moves down by one.
        if (states_[1].origin != states_[0].origin) {
            origins_.erase(origins_.begin());
            for (State& state : states_) {
                --state.origin;
            }
        }
        states_.erase(states_.begin());
    }
    index_ = states_.size() - 1;
}

void EditorSession::StartFromFile(DocPart replaced, EditorDocument document,
                                  const std::filesystem::path& path, FileStamp stamp) {
    DocOrigin origin = OriginAfter(replaced, document);
    // Only a database replacement records the path and stamp; NewDatabase passes an empty path, so
    // the new database has no file.
    if ((replaced & PartDatabase) != 0) {
        origin.fileName = path;
        origin.stamp = stamp;
    }
    document.database.ErrorText.clear();
    document.gprs.ErrorText.clear();
    origins_.clear();
    origins_.push_back(std::move(origin));
    // Undo cannot go back past an opened or new file.
    states_.clear();
    states_.push_back({std::move(document), std::string(), 0});
    index_ = 0;
}

EditorSession::DocOrigin EditorSession::OriginAfter(DocPart replaced,
                                                    const EditorDocument& document) const {
    DocOrigin origin = Origin();
    // A replaced part's saved form becomes the new data, so it starts unmodified; a replaced
    // database also loses its file name and stamp until a caller supplies them.
    if ((replaced & PartDatabase) != 0) {
        origin.saved.database = document.database;
        origin.fileName.clear();
        origin.stamp = {};
    }
    if ((replaced & PartGprs) != 0) {
        origin.saved.gprs = document.gprs;
    }
    return origin;
}

std::string EditorSession::UndoText() const {
    // The current state's label names the step that undo would take back; RedoText labels the next
    // state.
    return CanUndo() ? states_[index_].what : std::string();
}

std::string EditorSession::RedoText() const {
    return CanRedo() ? states_[index_ + 1].what : std::string();
}

DocPart EditorSession::Undo() {
    if (!CanUndo()) {
        return PartNone;
    }
    // The parts are compared before index_ moves, so the result lists what the move changes.
    const DocPart changed = Differences(states_[index_ - 1].document, Document());
    --index_;
    return changed;
}

DocPart EditorSession::Redo() {
    if (!CanRedo()) {
        return PartNone;
    }
    const DocPart changed = Differences(states_[index_ + 1].document, Document());
    ++index_;
    return changed;
}

// --- edits ------------------------------------------------------------------------------------

bool EditorSession::ChangeModem(int slot, const MDMData& modem, const std::string& what) {
    EditorDocument next = Document();
    SlotOf(next, slot) = modem;
    return Push(std::move(next), what);
}

bool EditorSession::ChangeGprs(const Mdm28_GPRSPrm& gprs, const std::string& what) {
    EditorDocument next = Document();
    next.gprs = gprs;
    return Push(std::move(next), what);
}

bool EditorSession::RenameModem(int slot, const std::string& name) {
    EditorDocument next = Document();
    SlotOf(next, slot).Name = KeptModemName(name);
    return Push(std::move(next), "Переименование модема");
}

bool EditorSession::EmptyModem(int slot) {
    EditorDocument next = Document();
    MDMData& modem = SlotOf(next, slot);
    modem.Name.clear();
    modem.Sects.clear();
    return Push(std::move(next), "Удаление модема");
}

bool EditorSession::CopyModem(int source, int target) {
    if (source == target) {
        return false;
    }
    EditorDocument next = Document();
    MDMData& into = SlotOf(next, target);
    // The target keeps its own name and takes everything else from the source.
    std::string name = into.Name;
    into = SlotOf(next, source);
    into.Name = std::move(name);
    return Push(std::move(next), "Копирование модема");
}

// --- unsaved state ------------------------------------------------------------------------------

bool EditorSession::DatabaseModified() const {
    return !SameDatabase(Database(), Origin().saved.database);
}

bool EditorSession::GprsModified() const {
    return !SameGprs(Gprs(), Origin().saved.gprs);
}

DocPart EditorSession::Unsaved(DocPart replaced) const {
    unsigned parts = PartNone;
    // Only the parts about to be replaced are checked; the other part may stay unsaved.
    if ((replaced & PartDatabase) != 0 && DatabaseModified()) {
        parts |= PartDatabase;
    }
    if ((replaced & PartGprs) != 0 && GprsModified()) {
        parts |= PartGprs;
    }
    return static_cast<DocPart>(parts);
}

bool EditorSession::MaySetAside(DocPart replaced, const std::function<SaveAnswer(DocPart)>& ask,
                                const std::function<bool(DocPart)>& save) const {
    const DocPart unsaved = Unsaved(replaced);
    for (const DocPart part : {PartDatabase, PartGprs}) {
        if ((unsaved & part) == 0) {
            continue;
        }
        // The database is asked about before the GPRS parameters. A failed save or Cancel stops at
        // once with false, and Discard goes on to the next part.
        switch (ask(part)) {
        case SaveAnswer::Save:
            if (!save(part)) {
                return false;
            }
            break;
        case SaveAnswer::Discard:
            break;
        case SaveAnswer::Cancel:
            return false;
        }
    }
    return true;
}

void EditorSession::MarkSaved(DocPart parts) {
    if ((parts & PartDatabase) != 0) {
        // Only the current state's origin takes the saved form; other origins keep theirs.
        Origin().saved.database = Database();
    }
    if ((parts & PartGprs) != 0) {
        Origin().saved.gprs = Gprs();
    }
}

// --- file commands ------------------------------------------------------------------------------

bool EditorSession::Replace(DocPart replaced, const std::string& what,
                            const std::function<bool(EditorDocument&)>& fill) {
    EditorDocument next = Document();
    if (!fill(next)) {
        return false;
    }
    // A step even when the data are the same: the file name and the saved state change.
    DocOrigin origin = OriginAfter(replaced, next);
    Append(std::move(next), what, std::move(origin));
    return true;
}

bool EditorSession::UseCopy(const std::function<bool(EditorDocument&)>& use) const {
    // The callback works on a copy, so nothing it changes reaches the session.
    EditorDocument copy = Document();
    return use(copy);
}

void EditorSession::TakeScheduleIntoModem(int slot) {
    const Mdm28_GPRSPrm gprs = Gprs();
    // Every state and the saved form keep the bytes, so undo and redo bring no older ones
    // back and nothing counts as unsaved for them.
    for (State& state : states_) {
        // An invalid slot throws at the first state, before anything is written.
        GiveGPRSSchedule(gprs, SlotOf(state.document, slot));
    }
    for (DocOrigin& origin : origins_) {
        GiveGPRSSchedule(gprs, SlotOf(origin.saved, slot));
    }
}

EditorSession::FileStamp EditorSession::StampOf(const std::filesystem::path& path) {
    FileStamp stamp;
    std::error_code sizeError;
    std::error_code timeError;
    stamp.size = std::filesystem::file_size(path, sizeError);
    stamp.time = std::filesystem::last_write_time(path, timeError);
    // Any failure returns an empty stamp; only a full read sets present.
    if (sizeError || timeError) {
        return {};
    }
    try {
        // The digest hashes all of the file's bytes, so each stamp costs a full read.
        stamp.digest = std::hash<std::string>{}(ReadFileBytes(path));
    } catch (const FileError&) {
        return {};
    }
    stamp.present = true;
    return stamp;
}

bool EditorSession::ChangedOnDisk(const std::filesystem::path& target) const {
    const DocOrigin& origin = Origin();
    std::error_code error;
    // Only a target that is the same file as the origin's database is checked; with no file name,
    // or on an error, the answer is false.
    if (origin.fileName.empty() || !std::filesystem::equivalent(target, origin.fileName, error)) {
        return false;
    }
    const FileStamp now = StampOf(target);
    // A file gone has lost nothing (and is no equivalent of anything); one that cannot be
    // read now is not replaced without a question.
    if (!now.present || !origin.stamp.present || now.size != origin.stamp.size) {
        return true;
    }
    // A time that moved may be a touch only; the content tells.
    return now.time != origin.stamp.time && now.digest != origin.stamp.digest;
}

FileOutcome EditorSession::OpenDatabase(const std::filesystem::path& path) {
    FileOutcome outcome;
    // Taken before the read: a change while it reads is asked about at the next save.
    const FileStamp stamp = StampOf(path);
    EditorDocument next = Document();
    // The file is read into a copy; on failure the session stays as it was and outcome carries the
    // message.
    outcome.ok = LoadDrvFile(path, next.database, nullptr, outcome.message);
    if (outcome.ok) {
        StartFromFile(PartDatabase, std::move(next), path, stamp);
    }
    return outcome;
}

FileOutcome EditorSession::OpenDeviceData(const std::filesystem::path& path) {
    FileOutcome outcome;
    // Taken before the read: a change while it reads is asked about at the next save.
    const FileStamp stamp = StampOf(path);
    EditorDocument next = Document();
    // The database and the GPRS parameters both come from this one file, and both start out saved.
    outcome.ok = LoadDrvFile(path, next.database, &next.gprs, outcome.message);
    if (outcome.ok) {
        StartFromFile(PartBoth, std::move(next), path, stamp);
    }
    return outcome;
}

FileOutcome EditorSession::OpenGprs(const std::filesystem::path& path) {
    FileOutcome outcome;
    EditorDocument next = Document();
    outcome.ok = LoadGprsFile(path, next.gprs, outcome.message);
    if (outcome.ok) {
        // No stamp is taken, and a GPRS replacement keeps the database's file name.
        StartFromFile(PartGprs, std::move(next), path, {});
    }
    return outcome;
}

void EditorSession::NewDatabase() {
    EditorDocument next = Document();
    // Only the database starts empty and without a file; the GPRS parameters are kept.
    next.database = MDMList{};
    StartFromFile(PartDatabase, std::move(next), {}, {});
}

FileOutcome EditorSession::SaveDatabase(const std::filesystem::path& path) {
    FileOutcome outcome;
    // The saved form drops sections without strings; that is what the file holds, so the
    // document takes it too, without a step of its own.
    EditorDocument next = Document();
    // Duplicate names stop the save before anything is written.
    if (!PruneAndCheckModemNames(next.database)) {
        outcome.message = DuplicateNamesMessage;
        return outcome;
    }
    outcome.ok = SaveDrvFile(path, next.database, nullptr, outcome.message);
    if (!outcome.ok) {
        return outcome;
    }
    next.database.ErrorText.clear();
    // The pruned form replaces the current state in place, so older steps keep their empty
    // sections and undo returns to them.
    Current() = std::move(next);
    // Every origin that names this file now holds what it holds.
    const FileStamp stamp = StampOf(path);
    for (DocOrigin& origin : origins_) {
        // Paths are compared as written, not by equivalence; the current origin is updated below
        // in any case, which also covers saving under a new name.
        if (origin.fileName == path) {
            origin.saved.database = Database();
            origin.stamp = stamp;
        }
    }
    MarkSaved(PartDatabase);
    Origin().fileName = path;
    Origin().stamp = stamp;
    return outcome;
}

FileOutcome EditorSession::SaveDeviceData(const std::filesystem::path& path, int slot) const {
    CheckSlot(slot);
    FileOutcome outcome;
    EditorDocument copy = Document();
    // MakeDeviceData takes the slot number one-based. The result goes only to the file, and
    // nothing is marked saved.
    MakeDeviceData(copy.database, slot + 1, copy.gprs);
    outcome.ok = SaveDrvFile(path, copy.database, &copy.gprs, outcome.message);
    return outcome;
}

FileOutcome EditorSession::SaveGprs(const std::filesystem::path& path) {
    FileOutcome outcome;
    // On success only the saved GPRS form changes; no file name or stamp is recorded for GPRS.
    Mdm28_GPRSPrm gprs = Gprs();
    outcome.ok = SaveGprsFile(path, gprs, outcome.message);
    if (outcome.ok) {
        MarkSaved(PartGprs);
    }
    return outcome;
}

} // namespace mdrv
