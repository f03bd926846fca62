// The editor's start: the file named on the command line, or else the newest of the recent
// files when the settings say so; a last file that cannot be opened is only a note.
#include "FakePrompts.h"

#include "model/FileIO.h"

#include <QFile>

#include <filesystem>
#include <functional>

namespace mdrv::test {
namespace {

// Each file the start will find is written beforehand by a separate EditorSession into the
// temporary folder, so the window under test meets it as a file left by an earlier run.
class LastFileAtStart : public EditorFixture {
protected:
    // A database whose first modem is `name`, in the temporary folder.
    QString Database(const QString& file, const std::string& name) {
        // A session of its own, apart from the window's, so making the file leaves the window's
        // document untouched.
        EditorSession maker;
        maker.RenameModem(0, name);
        const QString path = TempPath(file);
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; a failed save is recorded and the path is still returned.
        EXPECT_TRUE(maker.SaveDatabase(ToPath(path)).ok);
        return path;
    }
    // A GPRS file whose APN is `apn`, so that a case can tell from the window's GPRS settings that
    // the file was read as GPRS data.
    QString Gprs(const QString& file, const std::string& apn) {
        EditorSession maker;
        Mdm28_GPRSPrm gprs;
        gprs.APN = apn;
        maker.ChangeGprs(gprs, "GPRS");
        const QString path = TempPath(file);
        EXPECT_TRUE(maker.SaveGprs(ToPath(path)).ok);
        return path;
    }
    QString Title() { return window->windowTitle(); }
};

TEST_F(LastFileAtStart, TheNewestRecentFileOpensUnlessTheSettingsOrTheCommandLineSayOtherwise) {
    struct Case {
        const char* what;
        // A function rather than a string, so each case's files are written only when its settings
        // are stored; entries are separated by "\n" and the first one is the file the start tries.
        std::function<QString()> recent; // the newest first, as the list is kept
        // An invalid QVariant means the key is never written, which is not the same as a stored
        // false.
        QVariant openLastFile;           // none stored: fresh settings
        QString commandLine;
        std::function<void()> check;
    };
    // The second entry in several cases; when the first entry is gone or unreadable, the start
    // does not fall back to it, as the empty Slot(0) in those cases shows.
    const QString older = Database("older.mdrv", "Older");
    const Case cases[] = {
        {"fresh settings",
         [&] { return Database("last.cmdrv", "Last") + "\n" + older; },
         {},
         {},
         [&] {
             EXPECT_EQ(Slot(0).Name, "Last");
             // The read file becomes the session's own file, not just a source of data.
             EXPECT_EQ(window->Session().FileName(), ToPath(TempPath("last.cmdrv")));
             EXPECT_TRUE(Title().startsWith("last.cmdrv"));
             EXPECT_TRUE(StatusText().contains(QStringLiteral("База драйверов прочитана: ") +
                                               TempPath("last.cmdrv")));
         }},
        {"a GPRS file, read by its kind",
         [&] { return Gprs("last.gpdat", "last.apn") + "\n" + older; },
         {},
         {},
         [&] {
             EXPECT_EQ(window->Session().Gprs().APN, "last.apn");
             // A GPRS file at start leaves the modem slots as in a new database.
             EXPECT_TRUE(Slot(0).Name.empty());
         }},
        {"the check box cleared",
         [&] { return older; },
         false,
         {},
         [&] {
             // With the key stored as false, even an existing recent file is not opened.
             EXPECT_TRUE(Slot(0).Name.empty());
             EXPECT_TRUE(Title().startsWith(QStringLiteral("Новая база")));
         }},
        {"the check box set",
         [&] { return older; },
         true,
         {},
         [&] { EXPECT_EQ(Slot(0).Name, "Older"); }},
        {"a file on the command line",
         [&] { return older; },
         {},
         Database("given.mdrv", "Given"),
         [&] {
             EXPECT_EQ(Slot(0).Name, "Given");
             EXPECT_TRUE(Title().startsWith("given.mdrv"));
         }},
        {"the last file gone",
         [&] { return TempPath("gone.mdrv") + "\n" + older; },
         {},
         {},
         [&] {
             EXPECT_TRUE(Slot(0).Name.empty());
             EXPECT_TRUE(Title().startsWith(QStringLiteral("Новая база")));
             EXPECT_TRUE(StatusText().contains(QStringLiteral("Последний файл не найден: ") +
                                               TempPath("gone.mdrv")));
         }},
        {"the last file unreadable",
         [&] {
             const QString path = TempPath("broken.cmdrv");
             // The file exists but holds bytes that are not a container, so its read fails; this
             // is a different case from a file that is gone.
             WriteFileAtomically(ToPath(path), "not a container");
             return path + "\n" + older;
         },
         {},
         {},
         [&] {
             EXPECT_TRUE(Slot(0).Name.empty());
             EXPECT_TRUE(Title().startsWith(QStringLiteral("Новая база")));
             EXPECT_TRUE(StatusText().contains(QStringLiteral("Последний файл не прочитан: ") +
                                               TempPath("broken.cmdrv")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's window is dropped before the settings are cleared, so the new window
        // reads only what this case stores.
        window.reset();
        ClearStoredSettings();
        prompts = FakePrompts();
        // c.recent() runs here and writes its files now.
        StoreValue(RecentFilesKey, c.recent());
        if (c.openLastFile.isValid()) {
            StoreValue("OpenLastFile", c.openLastFile);
        }
        Show();
        // An empty command line becomes an empty path, and with an empty path the start falls back
        // to the recent list.
        window->OpenAtStart(ToPath(c.commandLine));
        c.check();
        // Never a box at start: the user has not asked for anything yet.
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_TRUE(prompts.stops.empty());
        // A read at start leaves the document unmodified, whether it succeeded or failed.
        EXPECT_FALSE(window->isWindowModified());
    }
}

} // namespace
} // namespace mdrv::test
