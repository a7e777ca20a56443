// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: its pages built in code at the places of its
// description, loading, the defaults, and OK handed to the window.
#include "dialogs/Setting.h"

#include "platform/Questions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <QEvent>

#include <algorithm>
#include <array>

namespace peruka {

namespace dialogs {

TSpinEdit::TSpinEdit(QWidget* parent, int minimum, int maximum) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    setLocale(QLocale::c());
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    // The text typed is taken when it is done (the focus leaves, Enter, OK)
    // and only when it is a whole number in range; otherwise the box goes
    // back to the value it had before the typing. Taken as it is typed,
    // "2000" in 0..1024 would leave its valid prefix 200 behind.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

// Judges the text after each edit. Invalid refuses the keystroke, Intermediate lets the text stand
// without changing the value, and Acceptable lets it become the value through valueFromText(). In
// a box of 1..256, typing 3, 0, 0 gives the values 3 and 30; "300" stays Intermediate, so the
// value remains 30.
QValidator::State TSpinEdit::validate(QString& text, int& /*pos*/) const
{
    // The condition groups as (minimum() < 0 || empty) before the choice is made. Empty text must
    // be allowed in every box, or the last digit could not be deleted; a lone "-" is allowed only
    // where negative values exist.
    if (text.isEmpty() || text == QLatin1String("-"))
        return minimum() < 0 || text.isEmpty() ? QValidator::Intermediate : QValidator::Invalid;
    // i is the index of the first digit, so the sign does not count towards the five digits
    // allowed below: "-1024" has five digits' room and uses four.
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    if (i == 1 && minimum() >= 0)
        return QValidator::Invalid;
    // ASCII digits only, and never more than a 16-bit position needs.
    if (text.size() - i > 5)
        return QValidator::Invalid;
    // The check by hand is needed because toInt() alone would also take a leading "+" or
    // surrounding spaces.
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return QValidator::Invalid;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return QValidator::Invalid;
    if (value >= minimum() && value <= maximum())
        return QValidator::Acceptable;
    // A prefix of a valid number ("3" on the way to "32" in 10..300) may be
    // typed on; anything beyond the range cannot become valid.
    return QValidator::Intermediate;
}

// Text that does not convert yields the current value, so a failed conversion never turns into 0,
// which is a real setting in several of the boxes.
int TSpinEdit::valueFromText(const QString& text) const
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : this->value();
}

// Plain digits without group separators: 1024 must appear as "1024", because validate() would
// refuse "1,024".
QString TSpinEdit::textFromValue(int value) const
{
    return QString::number(value);
}

// Called by Qt when editing ends on text that is not acceptable. It writes back the current value,
// which is the last valid one typed: "300" in a box of 1..256 becomes "30" again.
void TSpinEdit::fixup(QString& text) const
{
    text = QString::number(value());
}

} // namespace dialogs

namespace {

// Size of the area inside the window frame, in pixels. The positions in Build() are fixed numbers
// laid out for this size, so they have to change together.
constexpr int kClientWidth = 372;
constexpr int kClientHeight = 314;

QCheckBox* CheckBox(QWidget* page, const char* name, const char* text, int left, int top, int width, int height)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), page);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, width, height);
    return box;
}

// Placed by PlaceLabels.
QLabel* Label(QWidget* page, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), page);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

constexpr int kGap = 6;        // between a control and its label, or two labels in a row
constexpr int kPageRight = 345; // the last pixel a label may take on a page

// The label's own size for its text in its font.
QSize Fit(QLabel* label)
{
    label->adjustSize();
    return label->sizeHint();
}

// Above the control, starting at its left edge.
void PlaceAbove(QLabel* label, const QWidget* control)
{
    const QSize size = Fit(label);
    label->setGeometry(control->x(), control->y() - size.height() - 1, size.width(), size.height());
}

// In the control's row, at `left` or further right, centred on its height.
void PlaceBeside(QLabel* label, const QWidget* control, int left)
{
    const QSize size = Fit(label);
    const int x = std::max(left, control->geometry().right() + 1 + kGap);
    label->setGeometry(x, control->y() + (control->height() - size.height()) / 2, size.width(), size.height());
}

// The width passed in is that of the text part alone: 33 gives a control 49 pixels wide.
dialogs::TSpinEdit* Spin(QWidget* page, const char* name, int minimum, int maximum, int left, int top, int width)
{
    auto* spin = new dialogs::TSpinEdit(page, minimum, maximum);
    spin->setObjectName(QString::fromLatin1(name));
    // The edit box and its arrows side by side: the arrows take 16 pixels
    // beside the edit's own width.
    spin->setGeometry(left, top, width + 16, 20);
    return spin;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, int left, int top)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, 75, 25);
    // Qt makes buttons in a dialog auto-default, which would let Enter press whichever one has the
    // focus. With that off, Enter goes to the default button, so it cannot start a backup removal
    // by accident.
    button->setAutoDefault(false);
    return button;
}

// Links each widget to the one after it: {A, B, C} sets A to B and then B to C. An empty list or a
// single widget sets nothing.
void Chain(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace

// Only builds the controls; the values are read from the host when the dialog is first shown. The
// host is kept by reference and must outlive the dialog. The font is set before Build() because
// the labels measure themselves with it.
TSettingForm::TSettingForm(TSettingHost& host, QWidget* owner) : QDialog(owner), host_(host)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    QFont face(QStringLiteral("ＭＳ Ｐゴシック"));
    face.setPixelSize(12);
    setFont(face);
    Build();
    setFixedSize(kClientWidth, kClientHeight);
}

void TSettingForm::Build()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 357, 257);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("ﾀﾌﾞ・ﾊﾞｯｸｱｯﾌﾟ"));
    PageControl1->addTab(TabSheet2, QStringLiteral("編集"));
    PageControl1->addTab(TabSheet3, QStringLiteral("印刷"));

    BuildBackupPage(TabSheet1);
    BuildEditPage(TabSheet2);
    BuildPrintPage(TabSheet3);

    // ---- the buttons below the pages
    Button1 = Button(this, "Button1", "OK", 112, 280);
    Button1->setDefault(true);
    Button2 = Button(this, "Button2", "ｷｬﾝｾﾙ", 200, 280);
    Button4 = Button(this, "Button4", "ﾃﾞｨﾌｫﾙﾄ", 288, 280);
    Button4->setToolTip(QStringLiteral("全ての設定をディフォルトの状態にします。"));

    Chain({CheckBox1, UpDown1, Edit12, Button5, Button6, CheckBox9});
    Chain({CheckBox2, UpDown2, Button3, CheckBox7, CheckBox8, UpDown10, CheckBox6, CheckBox10});
    Chain({CheckBox3, CheckBox4, CheckBox5, UpDown3, UpDown4, UpDown5, UpDown6, UpDown7, UpDown8, UpDown9});
    Chain({PageControl1, Button1, Button2, Button4});

    PlaceLabels();

    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
}

// ---- ﾀﾌﾞ・ﾊﾞｯｸｱｯﾌﾟ
void TSettingForm::BuildBackupPage(QWidget* p)
{
    CheckBox1 = CheckBox(p, "CheckBox1", "現在のﾌｧｲﾙ名の拡張子によってﾀﾌﾞｻｲｽﾞを自動設定する。", 8, 16, 329, 17);
    Label1 = Label(p, "Label1", "現在のﾀﾌﾞｻｲｽﾞ : ");
    UpDown1 = Spin(p, "UpDown1", 0, 32, 8, 64, 33);
    Label18 = Label(p, "Label18", "ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘ :");
    Edit12 = new QLineEdit(p);
    Edit12->setObjectName(QStringLiteral("Edit12"));
    Edit12->setGeometry(8, 168, 333, 20);
    Edit12->setReadOnly(true);
    Button5 = Button(p, "Button5", "ｺﾞﾐ箱", 178, 196);
    Button5->setToolTip(QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙを全てｺﾞﾐ箱へ入れます。"));
    Button6 = Button(p, "Button6", "削除", 264, 196);
    Button6->setToolTip(QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙを全て削除します。"));
    CheckBox9 = CheckBox(p, "CheckBox9", "ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙを作成する。", 8, 128, 161, 17);
}

// ---- 編集
void TSettingForm::BuildEditPage(QWidget* p)
{
    CheckBox2 = CheckBox(p, "CheckBox2", "右端で折り返す。", 8, 8, 121, 17);
    Label2 = Label(p, "Label2", "ﾃﾞｰﾀの分割ｻｲｽﾞ : ");
    UpDown2 = Spin(p, "UpDown2", 1, 256, 8, 164, 41);
    Label4 = Label(p, "Label4", "Kﾊﾞｲﾄ");
    Label3 = Label(p, "Label3", "ﾃﾞｰﾀをこのｻｲｽﾞごとに区切って表示します。");
    Button3 = Button(p, "Button3", "ﾌｫﾝﾄの設定", 8, 196);
    CheckBox7 = CheckBox(p, "CheckBox7", "ﾃｷｽﾄﾓｰﾄﾞでﾊﾞｲﾅﾘ表記文字列を使用する。", 8, 36, 249, 17);
    CheckBox8 = CheckBox(p, "CheckBox8", "カーソル位置の文字列を検索文字列とする。", 8, 64, 257, 17);
    Label12 = Label(p, "Label12", "ﾃﾞｰﾀの分割数 :");
    UpDown10 = Spin(p, "UpDown10", -1, 1024, 8, 112, 41);
    Label13 = Label(p, "Label13", "-1 : 分割ｻｲｽづつ全ﾃﾞｰﾀをﾛｰﾄﾞする。");
    Label14 = Label(p, "Label14", "0 : 1つのﾌﾞﾛｯｸﾆ全ﾃﾞｰﾀをﾛｰﾄﾞする。");
    Label15 = Label(p, "Label15", "1 以上 : 最大この分割数までﾃﾞｰﾀをﾛｰﾄﾞする。");
    CheckBox6 = CheckBox(p, "CheckBox6", "ｲﾝﾃﾞﾝﾄする。", 152, 8, 89, 17);
    CheckBox10 = CheckBox(p, "CheckBox10", "ﾊﾞｲﾄを色分けする。", 248, 8, 97, 17);
}

// ---- 印刷
void TSettingForm::BuildPrintPage(QWidget* p)
{
    CheckBox3 = CheckBox(p, "CheckBox3", "ﾍﾟｰｼﾞ番号を印字する。", 8, 16, 137, 17);
    CheckBox4 = CheckBox(p, "CheckBox4", "ﾌｧｲﾙ名を印字する。", 8, 48, 129, 17);
    CheckBox5 = CheckBox(p, "CheckBox5", "ﾀｲﾑｽﾀﾝﾌﾟを印字する。", 8, 80, 137, 17);
    UpDown3 = Spin(p, "UpDown3", -8, 8, 8, 112, 33);
    Label5 = Label(p, "Label5", "行番号の桁数(-8～8)");
    UpDown4 = Spin(p, "UpDown4", 1, 256, 8, 152, 33);
    Label6 = Label(p, "Label6", "段組印刷の段数(1～256)");
    UpDown5 = Spin(p, "UpDown5", 0, 1024, 8, 192, 33);
    Label7 = Label(p, "Label7", "段組印刷の各段の間隔(0～1024)");
    UpDown6 = Spin(p, "UpDown6", 0, 300, 200, 16, 33);
    Label8 = Label(p, "Label8", "上の余白(%/ｲﾝﾁ)");
    UpDown7 = Spin(p, "UpDown7", 0, 300, 200, 48, 33);
    Label9 = Label(p, "Label9", "下の余白(%/ｲﾝﾁ)");
    UpDown8 = Spin(p, "UpDown8", 0, 300, 200, 80, 33);
    Label10 = Label(p, "Label10", "左の余白(%/ｲﾝﾁ)");
    UpDown9 = Spin(p, "UpDown9", 0, 300, 200, 112, 33);
    Label11 = Label(p, "Label11", "右の余白(%/ｲﾝﾁ)");
}

void TSettingForm::PlaceLabels()
{
    // ---- ﾀﾌﾞ・ﾊﾞｯｸｱｯﾌﾟ: the labels above their boxes.
    PlaceAbove(Label1, UpDown1);
    PlaceAbove(Label18, Edit12);

    // ---- 編集
    // The division count: its name above the box, the meaning of its
    // values in three lines to the right, the first in the name's row and
    // after it.
    PlaceAbove(Label12, UpDown10);
    PlaceAbove(Label2, UpDown2);
    const int h = Fit(Label13).height();
    const int widest = std::max({Fit(Label13).width(), Fit(Label14).width(), Fit(Label15).width()});
    const int lowest = CheckBox8->geometry().bottom() + 1;
    int x = std::max(UpDown10->geometry().right() + 1 + kGap, Label12->geometry().right() + 1 + kGap);
    int top = Label12->y();
    if (x + widest - 1 <= kPageRight) {
        // The first line in the name's row, after it; the three go up as
        // far as they must to stay above the division size's name, but
        // not into the check box above, and right of that name too when a
        // tall font leaves no other room.
        if (x <= Label2->geometry().right() && top + 3 * h > Label2->y())
            top = std::max(lowest, Label2->y() - 3 * h);
        if (x <= Label2->geometry().right() && top + 3 * h > Label2->y())
            x = std::max(x, Label2->geometry().right() + 1 + kGap);
    } else {
        // A face too wide for that: the name higher up, the three lines
        // under it beside the box.
        x = UpDown10->geometry().right() + 1 + kGap;
        const int nameTop = std::max(lowest, std::min(Label12->y(), Label2->y() - 4 * h));
        Label12->move(Label12->x(), nameTop);
        top = nameTop + Label12->height();
    }
    for (QLabel* line : {Label13, Label14, Label15}) {
        const QSize size = Fit(line);
        line->setGeometry(x, top, size.width(), size.height());
        top += h;
    }
    // "Kﾊﾞｲﾄ" and what the size means, in the box's row; the meaning
    // goes under them, right of the font button, when the row has no room.
    PlaceBeside(Label4, UpDown2, UpDown2->geometry().right() + 1 + kGap);
    PlaceBeside(Label3, UpDown2, std::max(112, Label4->geometry().right() + 1 + kGap));
    if (Label3->geometry().right() > kPageRight) {
        const QSize size = Label3->size();
        Label3->setGeometry(std::max(Label4->x(), Button3->geometry().right() + 1 + kGap),
                            UpDown2->geometry().bottom() + 2, size.width(), size.height());
    }

    // The colouring's box in the first row after the indentation's, its
    // width its text's; a face too wide for the row puts it in the font
    // button's row, after whatever stands there.
    const QSize colors = CheckBox10->sizeHint();
    int colorsX = CheckBox6->geometry().right() + 1 + kGap;
    int colorsY = CheckBox6->y();
    if (colorsX + colors.width() - 1 > kPageRight) {
        colorsX = Button3->geometry().right() + 1 + kGap;
        if (Label3->y() > UpDown2->geometry().bottom())
            colorsX = Label3->geometry().right() + 1 + kGap;
        colorsY = Button3->y() + (Button3->height() - colors.height()) / 2;
    }
    CheckBox10->setGeometry(colorsX, colorsY, colors.width(), colors.height());

    // ---- 印刷: each label to the right of its box.
    PlaceBeside(Label5, UpDown3, 64);
    PlaceBeside(Label6, UpDown4, 64);
    PlaceBeside(Label7, UpDown5, 64);
    PlaceBeside(Label8, UpDown6, 256);
    PlaceBeside(Label9, UpDown7, 256);
    PlaceBeside(Label10, UpDown8, 256);
    PlaceBeside(Label11, UpDown9, 256);
}

void TSettingForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && Label1 != nullptr)
        PlaceLabels();
}

// Loads the values on the first show only. Hiding and showing the same dialog again must not
// overwrite what the user has already changed.
void TSettingForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Takes a fresh picture of the host's state and clears the marks for a chosen font and a forced
// division. The printer's minimum margins are read here once, and OK later hands over these same
// numbers. applied_ is not cleared, so one dialog object serves for a single successful OK.
void TSettingForm::FormShow()
{
    minimum_ = host_.MinimumMargins();
    fontChosen_ = false;
    divisionChanged_ = false;
    font_ = host_.EditorFont();
    setFixedSize(kClientWidth, kClientHeight);
    PageControl1->setCurrentIndex(0);
    Load(host_.CurrentSettings());
    Edit12->setText(host_.BackupFolderText());
    // setText() leaves the cursor at the end, which would scroll a long path to its tail; position
    // 0 shows its beginning.
    Edit12->setCursorPosition(0);
}

void TSettingForm::Load(const TSettingValues& v)
{
    // Out-of-range values (a hand-edited settings file) land on the nearest
    // value of each range.
    UpDown1->setValue(v.TabSize);
    CheckBox1->setChecked(v.DefaultExt);
    CheckBox1Click();
    CheckBox9->setChecked(v.BackupFile);
    UpDown10->setValue(v.DivisionCount);
    UpDown2->setValue(v.DivisionSizeKB);
    CheckBox2->setChecked(v.WordWrap);
    CheckBox3->setChecked(v.PrintPageNumber);
    CheckBox4->setChecked(v.PrintFileName);
    CheckBox5->setChecked(v.PrintTimeStamp);
    CheckBox6->setChecked(v.Indent);
    CheckBox10->setChecked(v.ByteColors);
    CheckBox7->setChecked(v.BinaryOperation);
    CheckBox8->setChecked(v.FindOption);
    UpDown3->setValue(v.LineNumber);
    UpDown4->setValue(v.Partition);
    UpDown5->setValue(v.PartitionGap);
    UpDown6->setValue(v.TopMargin);
    UpDown7->setValue(v.BottomMargin);
    UpDown8->setValue(v.LeftMargin);
    UpDown9->setValue(v.RightMargin);
}

TSettingValues TSettingForm::Values() const
{
    TSettingValues v;
    v.TabSize = UpDown1->value();
    v.DefaultExt = CheckBox1->isChecked();
    v.BackupFile = CheckBox9->isChecked();
    v.WordWrap = CheckBox2->isChecked();
    v.Indent = CheckBox6->isChecked();
    v.ByteColors = CheckBox10->isChecked();
    v.BinaryOperation = CheckBox7->isChecked();
    v.FindOption = CheckBox8->isChecked();
    v.DivisionCount = UpDown10->value();
    v.DivisionSizeKB = UpDown2->value();
    v.PrintPageNumber = CheckBox3->isChecked();
    v.PrintFileName = CheckBox4->isChecked();
    v.PrintTimeStamp = CheckBox5->isChecked();
    v.LineNumber = UpDown3->value();
    v.Partition = UpDown4->value();
    v.PartitionGap = UpDown5->value();
    v.TopMargin = UpDown6->value();
    v.BottomMargin = UpDown7->value();
    v.LeftMargin = UpDown8->value();
    v.RightMargin = UpDown9->value();
    return v;
}

// Automatic tab width locks the manual one. The disabled box keeps its number, and Values() still
// reports it.
void TSettingForm::CheckBox1Click()
{
    UpDown1->setEnabled(!CheckBox1->isChecked());
}

void TSettingForm::Button3Click()
{
    const auto chosen = platform::Questions::current().chooseFont(this, font_);
    // No font was picked: font_ and fontChosen_ stay as they are, so a font chosen earlier in the
    // same dialog still counts.
    if (!chosen)
        return;
    font_ = *chosen;
    fontChosen_ = true;
}

void TSettingForm::Button4Click()
{
    font_ = platform::FontSpec{}; // ＭＳ ゴシック, 12 points, no style, the window-text colour
    fontChosen_ = true;
    UpDown1->setValue(4);
    CheckBox1->setChecked(true);
    CheckBox1Click();
    UpDown10->setValue(0);
    UpDown2->setValue(16);
    for (QCheckBox* box : {CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox10})
        box->setChecked(true);
    CheckBox7->setChecked(false);
    UpDown3->setValue(0);
    UpDown4->setValue(1);
    UpDown5->setValue(32);
    UpDown6->setValue(76);
    UpDown7->setValue(92);
    UpDown8->setValue(76);
    UpDown9->setValue(76);
    divisionChanged_ = true;
}

// Shared by both removal buttons. busy_ is also tested by Button1Click(), so neither a second
// removal nor OK can start while the host is still asking its question.
void TSettingForm::RunBackupDisposal(bool toRecycleBin)
{
    if (busy_ || applied_)
        return;
    busy_ = true;
    try {
        host_.DisposeBackups(toRecycleBin);
    } catch (...) {
        // Without this reset an exception would leave the removal buttons and OK dead for as long
        // as the dialog lives.
        busy_ = false;
        throw;
    }
    busy_ = false;
}

void TSettingForm::Button5Click()
{
    RunBackupDisposal(true);
}

void TSettingForm::Button6Click()
{
    RunBackupDisposal(false);
}

void TSettingForm::Button1Click()
{
    // One OK applies once: a second press while the first runs (or after
    // it), or a press while the removal question is open, does nothing.
    if (busy_ || applied_)
        return;
    busy_ = true;
    // A number still being typed is taken (or put back) first.
    for (dialogs::TSpinEdit* spin : findChildren<dialogs::TSpinEdit*>())
        spin->interpretText();
    TSettingChoice choice;
    choice.Values = Values();
    if (fontChosen_)
        choice.Font = font_;
    choice.DivisionChanged = divisionChanged_;
    choice.Minimum = minimum_;
    bool applied = false;
    try {
        applied = host_.ApplySettings(choice);
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
    if (!applied)
        return;
    applied_ = true;
    accept();
}

} // namespace peruka
