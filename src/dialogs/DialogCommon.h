// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces shared by the find and replace dialogs: the window they build in
// code, the history box that holds Shift-JIS text, its entry list, and the
// layout arithmetic that scales every number by the font height.
#pragma once

#include <QComboBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace peruka {

// What happens to a dialog window that is asked to close; the close event's
// handler may change it.
enum class TCloseAction {
    caNone,     // the window stays open
    caHide,     // the window hides (the dialogs' default)
    caFree,     // treated as caHide: the component owns its window for life
    caMinimize, // the window is minimised
};

namespace dialogs {
class TSjisComboBox;
}

// The entry list of one history box, in Shift-JIS bytes, most recent first.
// It is a view of the box's own entries, not a copy: changing it changes what
// the drop-down list offers. Changing entries keeps the box's text; the
// selection follows its entry and is lost when that entry is deleted.
class TComboItems {
public:
    explicit TComboItems(dialogs::TSjisComboBox& box) : box_(box) {}
    TComboItems(const TComboItems&) = delete;
    TComboItems& operator=(const TComboItems&) = delete;

    // queries
    [[nodiscard]] int Count() const;
    // Throws std::out_of_range for an index outside 0..Count()-1.
    [[nodiscard]] std::string Strings(int index) const;
    [[nodiscard]] std::string operator[](int index) const { return Strings(index); }
    // Index of the entry with exactly these bytes, -1 when none.
    [[nodiscard]] int IndexOf(std::string_view s) const;
    [[nodiscard]] std::vector<std::string> ToVector() const;

    // changes
    void Add(std::string_view s);
    void Insert(int index, std::string_view s); // 0..Count()
    void Delete(int index);
    void Move(int from, int to);
    void Clear();
    void Assign(const std::vector<std::string>& entries);

private:
    dialogs::TSjisComboBox& box_;
};

namespace dialogs {

// n·h/12 rounded to the nearest integer, halves away from zero: the layout
// numbers are given for a 12-pixel font.
[[nodiscard]] int ScaleByFont(int n, int h) noexcept;

// Whole-string comparison ignoring letter case, one Shift-JIS character at
// a time: equal bytes match; otherwise two characters match when both decode
// and fold to the same case. Undecodable bytes match only themselves, and the
// trail byte of a double-byte character is never folded as a letter.
[[nodiscard]] bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The font height of a window in pixels, also for a font given in points.
[[nodiscard]] int FontHeightPixels(const QWidget& window);
void SetFontHeightPixels(QWidget& window, int pixels);
// Gives a new dialog window the face its layout numbers are made for, keeping
// the toolkit's height.
void UseDialogFont(QWidget& window);

// The caption in Shift-JIS: the bytes it was set from while it still shows them.
[[nodiscard]] std::string CaptionBytes(const QWidget& window, const std::string& setFrom);

// An editable box with a drop-down list whose text and entries are Shift-JIS
// bytes. The text gives back exactly the bytes it was given as long as the
// user has not edited it; after an edit, the unedited characters at either
// end keep their original bytes and only the edited middle is encoded anew,
// so undecodable pairs outside the edit survive. Characters the code page
// cannot hold are refused as they come in (typed, pasted, composed): they
// leave the box, the rest of the edit stays, and OnRefused names the first.
class TSjisComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TSjisComboBox(QWidget* parent);

    [[nodiscard]] std::string Text() const;
    void SetText(std::string_view sjis);

    // The selected entry: the box shows its text. Typing in the box selects
    // none, as does selecting -1, which also empties the text.
    [[nodiscard]] int Selected() const noexcept { return selected_; }
    void Select(int index);

    [[nodiscard]] TComboItems& Items() noexcept { return items_; }
    [[nodiscard]] const TComboItems& Items() const noexcept { return items_; }

    // Whether the keyboard focus is in the edit field or the open list.
    [[nodiscard]] bool HoldsFocus() const;

    // Called for the Enter key before the key goes on to the box.
    std::function<void()> OnEnterKey;
    // Called when the user changes the text: typing, or picking an entry.
    std::function<void()> OnUserChange;
    // Called when an edit brought characters the code page cannot hold, with
    // the message that names the first, before OnUserChange.
    std::function<void(const QString& message)> OnRefused;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class peruka::TComboItems;

    [[nodiscard]] std::string EntryBytes(int index) const;
    void InsertEntry(int index, std::string_view sjis);
    void RemoveEntry(int index);
    void RemoveAllEntries();
    // Qt selects the first entry of a list that was empty and moves its own
    // current index on removals, rewriting the edit text; this puts the text
    // back as it was before the change.
    void KeepTextAcross(const std::function<void()>& change);
    void TakeSource(std::string sjis, const QString& shown);
    // The source after the shown text became `now` with the cursor at
    // `cursor`: the unchanged characters at either end keep their bytes, the
    // rest is encoded.
    void FollowEdit(const QString& now, int cursor, std::string& bytes, std::vector<std::uint8_t>& widths) const;
    // The units of `now` kept from the source at its start and at its end;
    // what lies between is the edit.
    void EditedRange(const QString& now, int cursor, qsizetype& prefix, qsizetype& suffix) const;
    // Takes the characters the code page cannot hold out of the edited part
    // of `now`, moving `cursor` with the text; the message naming the first,
    // or empty when every one fits.
    [[nodiscard]] QString RefuseUnencodable(QString& now, int& cursor) const;
    void UserEdited(const QString& now);
    void EntryPicked(int index);

    TComboItems items_{*this};
    int selected_ = -1;
    // The bytes of the text as last given or edited, the text that showed
    // them, and how many of the bytes each UTF-16 unit of that text stands
    // for. Following every edit keeps each edit one contiguous change.
    std::string sourceBytes_;
    QString sourceShown_;
    std::vector<std::uint8_t> sourceWidths_;
};

// The top-level window of a dialog: fixed size, always on top, Escape does
// nothing. It reports being shown and asked to close to its component.
class TDialogWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDialogWindow(QObject* owner);

    std::function<void()> OnShown;
    std::function<TCloseAction()> OnCloseQuery;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// One row of a layout table: bounds for a 12-pixel font.
struct TPlace {
    QWidget* control;
    int left, top, width, height;
};

// Sets the client size and every control's bounds for the window's current
// font height, and arranges the two items of the direction group the way a
// one-column radio group does: evenly inside its frame.
void LayoutWindow(QWidget& window, int clientWidth, int clientHeight, std::span<const TPlace> places,
                  QGroupBox& group, QRadioButton& up, QRadioButton& down);

// Places a new dialog window's top-left corner at the screen's centre.
void PlaceAtScreenCentre(QWidget& window);
// Shows the window (restoring it when minimised) and brings it to the front.
void BringToFront(QWidget& window);
// Puts the focus in the box with its text selected, ready to be typed over.
void FocusFindBox(TSjisComboBox& box);

// Controls as both dialogs build them. Buttons are never the default or the
// cancel button; the Enter key presses one only while it has the focus.
[[nodiscard]] QCheckBox* MakeCheckBox(QWidget& window, const QString& name, const QString& text, bool checked);
[[nodiscard]] QPushButton* MakeButton(QWidget& window, const QString& name, const QString& text);
// The group "検索方向" with "上へ" and "下へ", "下へ" selected.
void MakeDirectionGroup(QWidget& window, QGroupBox*& group, QRadioButton*& up, QRadioButton*& down);
// A click leaves the focus where it was, so that a button acting on "the box
// with the focus" sees the box the user was in; Tab still reaches it.
void KeepFocusOnClick(QPushButton& button);

// The history rules that both dialogs apply to their boxes.
// Moves the box's text to the top of its entries (inserted when no entry
// matches it ignoring case, else the match moves up with its stored case)
// and selects that entry.
void AddTextToTop(TSjisComboBox& box);
// Deletes the selected entry, or the entry matching the text ignoring case,
// and selects the entry now in its place (the one before it when it was the
// last); with no such entry the text is emptied.
void DeleteCurrentEntry(TSjisComboBox& box);
// Removes every entry and empties the text.
void ClearEntries(TSjisComboBox& box);

} // namespace dialogs
} // namespace peruka
