// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/DialogCommon.h"

#include "model/CodePage.h"
#include "model/Mbcs.h"
#include "platform/Sjis.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace peruka {
namespace {

// Length in bytes of the Shift-JIS character at s[i]: a lead byte counts as
// a pair only with a trail byte after it, the rule the code page decodes by.
std::size_t UnitLength(std::string_view s, std::size_t i) noexcept
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(b) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1])))
        return 2;
    return 1;
}

char16_t DecodeUnit(std::string_view unit)
{
    const std::u16string u = codepage::DecodeToUtf16(unit);
    return u.size() == 1 ? u[0] : u'\uFFFD';
}

bool SameUnitIgnoringCase(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    if (a.size() == 1 && b.size() == 1) {
        const auto x = static_cast<unsigned char>(a[0]);
        const auto y = static_cast<unsigned char>(b[0]);
        if (x < 0x80 && y < 0x80)
            return (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
    }
    const char16_t u = DecodeUnit(a);
    const char16_t v = DecodeUnit(b);
    // The code page has characters under two codes each (NEC and IBM
    // extensions); different bytes for the same character are different
    // search strings, so only a real difference of case matches.
    if (u == u'\uFFFD' || v == u'\uFFFD' || u == v)
        return false;
    return QChar(u).toCaseFolded() == QChar(v).toCaseFolded();
}

int IndexOfIgnoringCase(const TComboItems& items, std::string_view s)
{
    for (int i = 0; i < items.Count(); ++i)
        if (dialogs::SameTextIgnoringCase(items.Strings(i), s))
            return i;
    return -1;
}

} // namespace

// ---- TComboItems -----------------------------------------------------------

int TComboItems::Count() const
{
    return box_.count();
}

std::string TComboItems::Strings(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return box_.EntryBytes(index);
}

int TComboItems::IndexOf(std::string_view s) const
{
    for (int i = 0; i < Count(); ++i)
        if (box_.EntryBytes(i) == s)
            return i;
    return -1;
}

std::vector<std::string> TComboItems::ToVector() const
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        out.push_back(box_.EntryBytes(i));
    return out;
}

void TComboItems::Add(std::string_view s)
{
    box_.InsertEntry(Count(), s);
}

void TComboItems::Insert(int index, std::string_view s)
{
    if (index < 0 || index > Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    box_.InsertEntry(index, s);
}

void TComboItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    box_.RemoveEntry(index);
}

void TComboItems::Move(int from, int to)
{
    if (from == to)
        return;
    const std::string s = Strings(from);
    if (to < 0 || to >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(to) + ")");
    box_.KeepTextAcross([&] {
        const bool wasSelected = box_.selected_ == from;
        box_.RemoveEntry(from);
        box_.InsertEntry(to, s);
        if (wasSelected)
            box_.selected_ = to;
    });
}

void TComboItems::Clear()
{
    box_.RemoveAllEntries();
}

void TComboItems::Assign(const std::vector<std::string>& entries)
{
    box_.KeepTextAcross([&] {
        box_.RemoveAllEntries();
        for (const std::string& e : entries)
            box_.InsertEntry(Count(), e);
    });
}

namespace dialogs {

int ScaleByFont(int n, int h) noexcept
{
    const long long twice = 2LL * n * h;
    // Halves away from zero: add or subtract half the divisor (24 / 2).
    return static_cast<int>(twice >= 0 ? (twice + 12) / 24 : (twice - 12) / 24);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t m = UnitLength(a, i);
        const std::size_t n = UnitLength(b, j);
        if (!SameUnitIgnoringCase(a.substr(i, m), b.substr(j, n)))
            return false;
        i += m;
        j += n;
    }
    return i == a.size() && j == b.size();
}

int FontHeightPixels(const QWidget& window)
{
    const QFont f = window.font();
    if (f.pixelSize() > 0)
        return f.pixelSize();
    return static_cast<int>(std::lround(f.pointSizeF() * window.logicalDpiY() / 72.0));
}

void UseDialogFont(QWidget& window)
{
    // The layout numbers fit a proportional Japanese gothic (the design's
    // "ＭＳ Ｐゴシック", which the program may map to an installed font); a
    // font with full-width kana, like most desktop fonts, clips the longer
    // check box texts. The desktop's own font remains the last resort.
    QFont f = window.font();
    QStringList families{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                         QStringLiteral("VL PGothic")};
    families += f.families().isEmpty() ? QStringList{f.family()} : f.families();
    f.setFamilies(families);
    window.setFont(f);
}

void SetFontHeightPixels(QWidget& window, int pixels)
{
    QFont f = window.font();
    f.setPixelSize(pixels);
    window.setFont(f);
}

std::string CaptionBytes(const QWidget& window, const std::string& setFrom)
{
    const QString shown = window.windowTitle();
    if (shown == platform::SjisToQString(setFrom))
        return setFrom;
    return platform::QStringToSjis(shown);
}

// ---- TSjisComboBox ---------------------------------------------------------

TSjisComboBox::TSjisComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // The history is ours to keep: Qt would otherwise add the text on Enter,
    // complete typed text from the entries (so Enter would search for more
    // than was typed), and on leaving the box select an entry equal to the
    // text, raising a change the user did not make.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(1);

    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& now) { UserEdited(now); });
    connect(this, &QComboBox::activated, this, [this](int index) { EntryPicked(index); });
}

std::string TSjisComboBox::Text() const
{
    const QString now = lineEdit()->text();
    if (now == sourceShown_)
        return sourceBytes_;
    std::string bytes;
    std::vector<std::uint8_t> widths;
    FollowEdit(now, lineEdit()->cursorPosition(), bytes, widths);
    return bytes;
}

void TSjisComboBox::UserEdited(const QString& edited)
{
    QString now = edited;
    int cursor = lineEdit()->cursorPosition();
    // A character the code page cannot hold would become '?' in the find
    // or replace string, and a search for '?' is not what was typed.
    const QString refused = RefuseUnencodable(now, cursor);
    if (!refused.isEmpty()) {
        lineEdit()->setText(now);
        lineEdit()->setCursorPosition(cursor);
    }
    std::string bytes;
    std::vector<std::uint8_t> widths;
    FollowEdit(now, cursor, bytes, widths);
    sourceBytes_ = std::move(bytes);
    sourceShown_ = now;
    sourceWidths_ = std::move(widths);
    selected_ = -1;
    if (!refused.isEmpty() && OnRefused)
        OnRefused(refused);
    if (OnUserChange)
        OnUserChange();
}

QString TSjisComboBox::RefuseUnencodable(QString& now, int& cursor) const
{
    // Only the edit is looked at: the kept characters at either end may be
    // undecodable bytes shown as U+FFFD, which stay what they were.
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    EditedRange(now, cursor, prefix, suffix);
    const qsizetype end = now.size() - suffix;
    QString refused;
    const QString kept = platform::WithoutUnencodable(QStringView(now).mid(prefix, end - prefix), &refused);
    if (refused.isEmpty())
        return {};
    if (cursor >= end)
        cursor -= static_cast<int>(end - prefix - kept.size());
    else if (cursor > prefix)
        cursor = static_cast<int>(prefix + platform::WithoutUnencodable(QStringView(now).mid(prefix, cursor - prefix)).size());
    now = now.left(prefix) + kept + now.right(suffix);
    return refused;
}

void TSjisComboBox::EditedRange(const QString& now, int cursor, qsizetype& prefix, qsizetype& suffix) const
{
    // Characters that look the same (undecodable bytes all show as U+FFFD)
    // make the changed range ambiguous; an edit ends at the cursor, so the
    // kept tail is taken from behind it and the kept head from before it.
    const qsizetype oldLen = sourceShown_.size();
    const qsizetype newLen = now.size();
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, newLen);
    suffix = 0;
    while (suffix < oldLen && suffix < newLen - at && now[newLen - 1 - suffix] == sourceShown_[oldLen - 1 - suffix])
        ++suffix;
    prefix = 0;
    while (prefix < oldLen - suffix && prefix < newLen - suffix && prefix < at && now[prefix] == sourceShown_[prefix])
        ++prefix;
    // Without the cursor's help (an edit elsewhere), widen the kept ends.
    while (prefix < oldLen - suffix && prefix < newLen - suffix && now[prefix] == sourceShown_[prefix])
        ++prefix;
    while (suffix < oldLen - prefix && suffix < newLen - prefix
           && now[newLen - 1 - suffix] == sourceShown_[oldLen - 1 - suffix])
        ++suffix;
    // A surrogate pair must not be split between kept and new text.
    while (prefix > 0 && now[prefix - 1].isHighSurrogate())
        --prefix;
    while (suffix > 0 && now[newLen - suffix].isLowSurrogate())
        --suffix;
}

void TSjisComboBox::FollowEdit(const QString& now, int cursor, std::string& bytes, std::vector<std::uint8_t>& widths) const
{
    const qsizetype oldLen = sourceShown_.size();
    const qsizetype newLen = now.size();
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    EditedRange(now, cursor, prefix, suffix);

    std::size_t keptHead = 0;
    for (qsizetype k = 0; k < prefix; ++k)
        keptHead += sourceWidths_[static_cast<std::size_t>(k)];
    std::size_t keptTail = 0;
    for (qsizetype k = oldLen - suffix; k < oldLen; ++k)
        keptTail += sourceWidths_[static_cast<std::size_t>(k)];

    bytes.assign(sourceBytes_, 0, keptHead);
    widths.assign(sourceWidths_.begin(), sourceWidths_.begin() + prefix);
    for (qsizetype k = prefix; k < newLen - suffix; ++k) {
        const bool pair = now[k].isHighSurrogate() && k + 1 < newLen - suffix && now[k + 1].isLowSurrogate();
        std::string one = platform::QStringToSjis(now.mid(k, pair ? 2 : 1));
        // A character the code page cannot hold is no byte at all, never '?'
        // (the edits the user makes have them taken out already).
        if (one == "?" && now[k] != QLatin1Char('?'))
            one.clear();
        bytes += one;
        widths.push_back(static_cast<std::uint8_t>(one.size()));
        if (pair) {
            widths.push_back(0);
            ++k;
        }
    }
    bytes.append(sourceBytes_, sourceBytes_.size() - keptTail, keptTail);
    widths.insert(widths.end(), sourceWidths_.end() - suffix, sourceWidths_.end());
}

void TSjisComboBox::SetText(std::string_view sjis)
{
    selected_ = -1;
    lineEdit()->setText(platform::SjisToQString(sjis));
    TakeSource(std::string(sjis), lineEdit()->text());
}

void TSjisComboBox::Select(int index)
{
    if (index < 0 || index >= count()) {
        selected_ = -1;
        setCurrentIndex(-1);
        lineEdit()->clear();
        TakeSource({}, {});
        return;
    }
    selected_ = index;
    setCurrentIndex(index);
    // Qt leaves the text alone when the index does not change.
    lineEdit()->setText(itemText(index));
    TakeSource(EntryBytes(index), lineEdit()->text());
}

bool TSjisComboBox::HoldsFocus() const
{
    return hasFocus() || lineEdit()->hasFocus() || (view() && view()->isVisible());
}

void TSjisComboBox::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEnterKey)
        OnEnterKey();
    QComboBox::keyPressEvent(event);
}

void TSjisComboBox::wheelEvent(QWheelEvent* event)
{
    // Qt lets the wheel step through the entries of a box the pointer merely
    // passes over, which would swap the find string unnoticed.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

std::string TSjisComboBox::EntryBytes(int index) const
{
    const QByteArray bytes = itemData(index, Qt::UserRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TSjisComboBox::InsertEntry(int index, std::string_view sjis)
{
    KeepTextAcross([&] {
        insertItem(index, platform::SjisToQString(sjis),
                   QByteArray(sjis.data(), static_cast<qsizetype>(sjis.size())));
        if (selected_ >= index)
            ++selected_;
    });
}

void TSjisComboBox::RemoveEntry(int index)
{
    KeepTextAcross([&] {
        removeItem(index);
        if (selected_ == index)
            selected_ = -1;
        else if (selected_ > index)
            --selected_;
    });
}

void TSjisComboBox::RemoveAllEntries()
{
    KeepTextAcross([&] {
        clear();
        selected_ = -1;
    });
}

void TSjisComboBox::KeepTextAcross(const std::function<void()>& change)
{
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    change();
    if (selected_ >= 0 && currentIndex() != selected_)
        setCurrentIndex(selected_);
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
        lineEdit()->setCursorPosition(cursor);
    }
}

void TSjisComboBox::TakeSource(std::string sjis, const QString& shown)
{
    // The code page gives one UTF-16 unit per Shift-JIS character (a pair,
    // or a single byte); count the bytes of each by the same rule.
    std::vector<std::uint8_t> widths;
    for (std::size_t i = 0; i < sjis.size(); i += widths.back())
        widths.push_back(static_cast<std::uint8_t>(UnitLength(sjis, i)));
    if (widths.size() != static_cast<std::size_t>(shown.size())) {
        // The widget shows something else than the bytes decode to: take
        // what it shows as the truth.
        sourceShown_.clear();
        sourceBytes_.clear();
        sourceWidths_.clear();
        FollowEdit(shown, static_cast<int>(shown.size()), sjis, widths);
    }
    sourceBytes_ = std::move(sjis);
    sourceShown_ = shown;
    sourceWidths_ = std::move(widths);
}

void TSjisComboBox::EntryPicked(int index)
{
    if (index < 0 || index >= count())
        return;
    selected_ = index;
    TakeSource(EntryBytes(index), lineEdit()->text());
    if (OnUserChange)
        OnUserChange();
}

// ---- TDialogWindow ---------------------------------------------------------

namespace {

// The window belongs to the owner's window when there is one, so that it
// stays with it (and leaves with it) like any dialog of the program.
QWidget* OwnerWindow(QObject* owner)
{
    for (QObject* o = owner; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->window();
    return nullptr;
}

} // namespace

TDialogWindow::TDialogWindow(QObject* owner)
    : QWidget(OwnerWindow(owner),
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    // A dialog that stays open must not keep the program running once the
    // main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void TDialogWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show is the window system restoring a minimised window;
    // only becoming visible from hidden counts.
    if (!event->spontaneous() && OnShown)
        OnShown();
}

void TDialogWindow::closeEvent(QCloseEvent* event)
{
    const TCloseAction action = OnCloseQuery ? OnCloseQuery() : TCloseAction::caHide;
    switch (action) {
    case TCloseAction::caNone:
        event->ignore();
        break;
    case TCloseAction::caMinimize:
        event->ignore();
        showMinimized();
        break;
    case TCloseAction::caHide:
    case TCloseAction::caFree:
        event->accept();
        break;
    }
}

// ---- layout ----------------------------------------------------------------

void LayoutWindow(QWidget& window, int clientWidth, int clientHeight, std::span<const TPlace> places,
                  QGroupBox& group, QRadioButton& up, QRadioButton& down)
{
    const int h = FontHeightPixels(window);
    window.setFixedSize(ScaleByFont(clientWidth, h), ScaleByFont(clientHeight, h));
    for (const TPlace& p : places)
        p.control->setGeometry(ScaleByFont(p.left, h), ScaleByFont(p.top, h), ScaleByFont(p.width, h),
                               ScaleByFont(p.height, h));

    // One column of two items sharing the space inside the frame evenly. The
    // style decides where the caption and the frame go (Fusion puts the
    // caption above the frame line), so the space is the group's contents
    // rectangle rather than a fixed caption height.
    const QRect inside = group.contentsRect();
    const int itemHeight = inside.height() / 2;
    const int top = inside.top() + (inside.height() % 2) / 2;
    const int left = inside.left() + 2;
    const int itemWidth = inside.right() - left;
    up.setGeometry(left, top, itemWidth, itemHeight);
    down.setGeometry(left, top + itemHeight, itemWidth, itemHeight);
}

void PlaceAtScreenCentre(QWidget& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = screen->geometry();
    window.move(g.x() + g.width() / 2, g.y() + g.height() / 2);
}

void BringToFront(QWidget& window)
{
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

void FocusFindBox(TSjisComboBox& box)
{
    box.setFocus(Qt::OtherFocusReason);
    box.lineEdit()->selectAll();
}

// ---- controls --------------------------------------------------------------

QCheckBox* MakeCheckBox(QWidget& window, const QString& name, const QString& text, bool checked)
{
    auto* box = new QCheckBox(text, &window);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QPushButton* MakeButton(QWidget& window, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, &window);
    button->setObjectName(name);
    // In a window that is not a QDialog, auto-default only means that Enter
    // presses the button holding the focus; no button is the default.
    button->setAutoDefault(true);
    button->setDefault(false);
    return button;
}

void MakeDirectionGroup(QWidget& window, QGroupBox*& group, QRadioButton*& up, QRadioButton*& down)
{
    group = new QGroupBox(QStringLiteral("検索方向"), &window);
    group->setObjectName(QStringLiteral("Direction"));
    up = new QRadioButton(QStringLiteral("上へ"), group);
    up->setObjectName(QStringLiteral("Up"));
    down = new QRadioButton(QStringLiteral("下へ"), group);
    down->setObjectName(QStringLiteral("Down"));
    // Qt tabs into a group of radio items at its first item; the user
    // expects the selected one, from which the arrow keys move on.
    for (QRadioButton* item : {up, down})
        QObject::connect(item, &QRadioButton::toggled, item, [item](bool on) {
            item->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        });
    up->setFocusPolicy(Qt::ClickFocus);
    down->setChecked(true);
}

void KeepFocusOnClick(QPushButton& button)
{
    button.setFocusPolicy(Qt::TabFocus);
}

// ---- history rules ---------------------------------------------------------

void AddTextToTop(TSjisComboBox& box)
{
    TComboItems& items = box.Items();
    const std::string text = box.Text();
    const int i = IndexOfIgnoringCase(items, text);
    if (i < 0)
        items.Insert(0, text);
    else if (i > 0)
        items.Move(i, 0);
    box.Select(0);
}

void DeleteCurrentEntry(TSjisComboBox& box)
{
    TComboItems& items = box.Items();
    int i = box.Selected();
    if (i < 0)
        i = IndexOfIgnoringCase(items, box.Text());
    if (i >= 0) {
        items.Delete(i);
        if (i == items.Count())
            --i;
    }
    box.Select(i);
}

void ClearEntries(TSjisComboBox& box)
{
    box.Items().Clear();
    box.Select(-1);
}

} // namespace dialogs
} // namespace peruka
