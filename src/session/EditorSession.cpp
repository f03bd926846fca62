#include "session/EditorSession.h"

#include "model/Cp1251.h"
#include "model/DrvFile.h"

#include <stdexcept>
#include <utility>

namespace mdrv {
namespace {

void CheckSlot(int slot) {
    if (slot < 0 || slot >= ModemSlotCount) {
        throw std::out_of_range("modem slot " + std::to_string(slot));
    }
}

DocPart Differences(const EditorDocument& a, const EditorDocument& b) {
    unsigned parts = PartNone;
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
    return a.Modems == b.Modems;
}

bool SameGprs(const Mdm28_GPRSPrm& a, const Mdm28_GPRSPrm& b) {
    return a.APN == b.APN && a.UID == b.UID && a.Pwd == b.Pwd && a.IP == b.IP && a.Port == b.Port &&
           a.GPRSConnTimeHour == b.GPRSConnTimeHour && a.GPRSConnTimeMin == b.GPRSConnTimeMin &&
           a.GPRSPeriod == b.GPRSPeriod && a.GPRSPeriodData == b.GPRSPeriodData;
}

EditorSession::EditorSession() : states_(1) {
    saved_ = Document();
}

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
    if (Differences(next, Document()) == PartNone) {
        return false;
    }
    next.database.ErrorText.clear();
    next.gprs.ErrorText.clear();
    states_.resize(index_ + 1); // a new step drops what redo could have done again
    states_.push_back({std::move(next), what});
    if (states_.size() > HistoryDepth + 1) {
        states_.erase(states_.begin());
    }
    index_ = states_.size() - 1;
    return true;
}

std::string EditorSession::UndoText() const {
    return CanUndo() ? states_[index_].what : std::string();
}

std::string EditorSession::RedoText() const {
    return CanRedo() ? states_[index_ + 1].what : std::string();
}

DocPart EditorSession::Undo() {
    if (!CanUndo()) {
        return PartNone;
    }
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
    std::string name = into.Name;
    into = SlotOf(next, source);
    into.Name = std::move(name);
    return Push(std::move(next), "Копирование модема");
}

// --- unsaved state ------------------------------------------------------------------------------

bool EditorSession::DatabaseModified() const {
    return !SameDatabase(Database(), saved_.database);
}

bool EditorSession::GprsModified() const {
    return !SameGprs(Gprs(), saved_.gprs);
}

DocPart EditorSession::Unsaved(DocPart replaced) const {
    unsigned parts = PartNone;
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
        saved_.database = Database();
    }
    if ((parts & PartGprs) != 0) {
        saved_.gprs = Gprs();
    }
}

// --- file commands ------------------------------------------------------------------------------

bool EditorSession::Replace(DocPart replaced, const std::string& what,
                            const std::function<bool(EditorDocument&)>& fill) {
    EditorDocument next = Document();
    if (!fill(next)) {
        return false;
    }
    Push(std::move(next), what);
    MarkSaved(replaced);
    if ((replaced & PartDatabase) != 0) {
        fileName_.clear();
    }
    return true;
}

bool EditorSession::UseCopy(const std::function<bool(EditorDocument&)>& use) const {
    EditorDocument copy = Document();
    return use(copy);
}

void EditorSession::TakeScheduleIntoModem(int slot) {
    const Mdm28_GPRSPrm gprs = Gprs();
    // Every state and the saved form keep the bytes, so undo and redo bring no older ones
    // back and nothing counts as unsaved for them.
    for (State& state : states_) {
        GiveGPRSSchedule(gprs, SlotOf(state.document, slot));
    }
    GiveGPRSSchedule(gprs, SlotOf(saved_, slot));
}

FileOutcome EditorSession::OpenDatabase(const std::filesystem::path& path) {
    FileOutcome outcome;
    outcome.ok = Replace(PartDatabase, "Чтение файла базы", [&](EditorDocument& next) {
        return LoadDrvFile(path, next.database, nullptr, outcome.message);
    });
    if (outcome.ok) {
        fileName_ = path;
    }
    return outcome;
}

FileOutcome EditorSession::OpenDeviceData(const std::filesystem::path& path) {
    FileOutcome outcome;
    outcome.ok = Replace(PartBoth, "Чтение данных прибора", [&](EditorDocument& next) {
        return LoadDrvFile(path, next.database, &next.gprs, outcome.message);
    });
    if (outcome.ok) {
        fileName_ = path;
    }
    return outcome;
}

FileOutcome EditorSession::OpenGprs(const std::filesystem::path& path) {
    FileOutcome outcome;
    outcome.ok = Replace(PartGprs, "Чтение GPRS параметров", [&](EditorDocument& next) {
        return LoadGprsFile(path, next.gprs, outcome.message);
    });
    return outcome;
}

FileOutcome EditorSession::SaveDatabase(const std::filesystem::path& path) {
    FileOutcome outcome;
    // The saved form drops sections without strings; that is what the file holds, so the
    // document takes it too, without a step of its own.
    EditorDocument next = Document();
    if (!CheckModemNames(next.database)) {
        outcome.message = DuplicateNamesMessage;
        return outcome;
    }
    outcome.ok = SaveDrvFile(path, next.database, nullptr, outcome.message);
    if (!outcome.ok) {
        return outcome;
    }
    next.database.ErrorText.clear();
    Current() = std::move(next);
    MarkSaved(PartDatabase);
    fileName_ = path;
    return outcome;
}

FileOutcome EditorSession::SaveDeviceData(const std::filesystem::path& path, int slot) {
    CheckSlot(slot);
    FileOutcome outcome;
    EditorDocument next = Document();
    MakeDeviceData(next.database, slot + 1, next.gprs);
    outcome.ok = SaveDrvFile(path, next.database, &next.gprs, outcome.message);
    if (!outcome.ok) {
        return outcome;
    }
    Replace(PartBoth, "Запись данных прибора", [&next](EditorDocument& document) {
        document = std::move(next);
        return true;
    });
    fileName_ = path;
    return outcome;
}

FileOutcome EditorSession::SaveGprs(const std::filesystem::path& path) {
    FileOutcome outcome;
    Mdm28_GPRSPrm gprs = Gprs();
    outcome.ok = SaveGprsFile(path, gprs, outcome.message);
    if (outcome.ok) {
        MarkSaved(PartGprs);
    }
    return outcome;
}

} // namespace mdrv
