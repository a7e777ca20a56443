// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's state in groups, each a small value type the window
// holds one of: what a group means and how it starts are read here, not
// among the window's handlers. A group is public only where another room
// (the tests, the benchmarks, the settings dialog) sets or reads it.
#pragma once

#include "platform/Questions.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace peruka {

namespace print {
class TPreviewForm;
} // namespace print

// The find state: the find string the repeat searches use, the options the
// dialogs open with, and where the last search ended.
struct TSearchState {
    // The current find string; the search driver sets it, the search menu's
    // opening rule reads it, and it is shared with the user's other
    // instances.
    std::string FindString;
    bool MatchCase = true;
    // The find and replace dialogs open with the word at the caret.
    bool FindOption = true;
    bool FindDown = true; // the direction of the last search
    // Where the last match starts in the editor; -1 after a search that
    // found nothing (the status bar says so until the caret moves).
    std::int64_t FoundPos = 0;

    // Tuning, kept over Reset: a search that has run this long offers
    // Cancel; the worker threads (0: one a processor).
    int FindProgressDelayMs = 300;
    int FindThreads = 0;

    // A fresh window's find state.
    void Reset()
    {
        FindString.clear();
        MatchCase = true;
        FindOption = true;
        FindDown = true;
        FoundPos = 0;
    }
    // A search a dialog ran: its text, and the case option from the dialog,
    // count from the next search on.
    void Took(std::string find, bool matchCase)
    {
        MatchCase = matchCase;
        FindString = std::move(find);
    }
};

// How the editor takes what is typed and shows tabs, and the jump
// command's last line.
struct TEditOptions {
    bool InsertMode = true; // false: typing overwrites (panel 3 says which)
    // The text mode's tab width in characters (0: the control's default
    // stops every eight).
    int TabSize = 4;
    bool Indent = true;      // Enter copies the line's indent
    std::string JumpText = "1";

    void Reset() { *this = TEditOptions{}; }
};

// What the key handling keeps between a key and its change notification.
struct TKeyTrack {
    int KeyLine = 1; // the caret's display line when the last key went down
    // Change notifications since the editor was last found not modified.
    int ChangeCount = 0;
};

// The counts the window runs while the event loop is idle, a slice at a
// time: whether the next slice of each is posted, so that a second start
// does not run a count twice over.
struct TBackgroundCounts {
    bool Blocks = false; // the file's blocks beyond those known
    bool Lines = false;  // the display lines of the blocks outside the store
};

// The undo of the line-deletion keys (Ctrl+Y, Ctrl+U and the like). The
// editor's own undo would put the text back without the caret and the
// modified flag as they were, so the window keeps what a deletion took and
// puts it back itself. One deletion at a time: the next replaces it.
struct TLineUndo {
    bool Pending = false;     // a deletion waits to be undone
    std::string Text;         // the text it took
    std::int64_t Pos = 0;     // where that text was
    std::int64_t Caret = 0;   // the caret before it
    bool Modified = false;    // the editor's modified flag before it

    void Reset() { *this = TLineUndo{}; }
    void Keep(std::string text, std::int64_t pos, std::int64_t caret, bool modified)
    {
        Text = std::move(text);
        Pos = pos;
        Caret = caret;
        Modified = modified;
        Pending = true;
    }
};

// A held Page Up or Down (Up, Down) crossing from block to block: its
// repeats come faster than blocks are shown, so each waits for the event
// loop and those that come meanwhile are merged into the one waiting.
struct TKeyCrossing {
    int Pending = 0;      // the crossing waiting: -1 back, 1 on, 0 none
    bool Posted = false;  // the event loop will run it
    // A crossing of the held key was refused (a dump edit that does not
    // parse): its repeats do not ask again until the key goes up.
    bool Refused = false;

    // A new press or the key up: whatever the held key left waiting is over.
    void End()
    {
        Pending = 0;
        Refused = false;
    }
    // The crossing waiting, taken to be run (0: none).
    int Take()
    {
        Posted = false;
        return std::exchange(Pending, 0);
    }
};

// Panel 8's note (a search that found nothing, a refused key) stands until
// the caret moves from where it was when the note was given.
struct TStatusNote {
    std::int64_t StatusCaret = 0; // the caret the note belongs to
    QString Text;
};

// The print state: the print dialog's options, the open preview window,
// and when a print job shows its progress.
struct TPrintState {
    // What the print dialog offers besides every page; the open preview
    // window clears both and sets them again when it closes.
    struct TPrintDialogOptions {
        bool PageNums = true;
        bool Selection = true;
    };
    TPrintDialogOptions PrintDialog1;
    // The open preview window, for the idle handler's deferred start.
    print::TPreviewForm* PreviewForm1 = nullptr;
    // A print job that has run this long shows its progress with Cancel.
    int PrintProgressDelayMs = 1000;
};

// What the window keeps of an open or save dialog between uses: the name
// last chosen, the folder it opens in, its filters and the one selected.
struct TFileDialogState {
    QString FileName;
    QString InitialDir;
    std::vector<platform::FileFilter> Filter;
    int FilterIndex = 0; // 0-based
};

// The file commands' state: the two file dialogs, the tab width rule for
// an opened file, and where the document's backup goes.
struct TFileState {
    TFileDialogState OpenDialog1;
    TFileDialogState SaveDialog1;
    // An opened file takes the tab width of its extension (else the
    // TabSize setting).
    bool DefaultExt = true;
    // The file the next backup goes to; empty: no backup for this document.
    QString BackupName;

    // A fresh window's: the dialogs keep what they were set up with.
    void Reset()
    {
        DefaultExt = true;
        BackupName.clear();
    }
};

} // namespace peruka
