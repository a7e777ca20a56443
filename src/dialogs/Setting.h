// SPDX-License-Identifier: GPL-3.0-or-later
// TSettingForm: the modal settings dialog "設定". Three pages (tab width and
// backups, editing and division, printing) loaded from the window's live
// state and the settings; OK hands every choice to the window, which applies
// it at once and saves the settings file. Cancel and the close box write
// nothing.
//
// The dialog knows the window only through TSettingHost: what it shows, the
// backup clean-up, and the one call that applies the choices.
#pragma once

#include "platform/Font.h"

#include <QDialog>
#include <QSpinBox>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace peruka {

// Every value the dialog shows and chooses.
struct TSettingValues {
    // page "ﾀﾌﾞ・ﾊﾞｯｸｱｯﾌﾟ"
    int TabSize = 4;
    bool DefaultExt = true;
    bool BackupFile = true; // MBackupFile
    // page "編集"
    bool WordWrap = true;
    bool Indent = true;
    bool ByteColors = true;
    bool BinaryOperation = false;
    bool FindOption = true;
    int DivisionCount = 0;   // -1..1024
    int DivisionSizeKB = 16; // 1..256
    // page "印刷"
    bool PrintPageNumber = true; // PrintOption 4
    bool PrintFileName = true;   // PrintOption 1
    bool PrintTimeStamp = true;  // PrintOption 2
    int LineNumber = 0;
    int Partition = 1;
    int PartitionGap = 32;
    int TopMargin = 76; // 1/100 inch
    int BottomMargin = 92;
    int LeftMargin = 76;
    int RightMargin = 76;

    friend bool operator==(const TSettingValues&, const TSettingValues&) = default;
};

// The current printer's unprintable strips in 1/100 inch.
struct TMinimumMargins {
    int Top = 0;
    int Bottom = 0;
    int Left = 0;
    int Right = 0;
};

// What OK hands to the window.
struct TSettingChoice {
    TSettingValues Values;
    std::optional<platform::FontSpec> Font; // set when a font was chosen
    bool DivisionChanged = false;           // divide anew even when count and size stay
    TMinimumMargins Minimum;                // as taken when the dialog was shown
};

class TSettingHost {
public:
    virtual ~TSettingHost() = default;
    // The live state and the settings as the dialog loads them.
    [[nodiscard]] virtual TSettingValues CurrentSettings() const = 0;
    [[nodiscard]] virtual platform::FontSpec EditorFont() const = 0;
    [[nodiscard]] virtual TMinimumMargins MinimumMargins() const = 0;
    // The folder the backups live in, as it is shown.
    [[nodiscard]] virtual QString BackupFolderText() const = 0;
    // Empties the backup folder (one question first), to the trash or for good.
    virtual void DisposeBackups(bool toRecycleBin) = 0;
    // Applies and saves the choices. False when nothing was applied (the
    // shown block holds an edit that cannot be committed; the window has
    // said so): the dialog stays open.
    virtual bool ApplySettings(const TSettingChoice& choice) = 0;
};

namespace dialogs {

// A spin box that takes only a whole number written with ASCII digits
// within its range; any other text leaves the last valid value.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(QWidget* parent, int minimum, int maximum);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    void fixup(QString& text) const override;
};

} // namespace dialogs

class TSettingForm : public QDialog {
    Q_OBJECT
public:
    TSettingForm(TSettingHost& host, QWidget* owner);

    // The controls, named as the window's description names them. Each
    // numeric setting is one spin box: UpDownN is its value, EditN its text.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // ｷｬﾝｾﾙ
    QPushButton* Button4 = nullptr; // ﾃﾞｨﾌｫﾙﾄ
    QCheckBox* CheckBox1 = nullptr;
    dialogs::TSpinEdit* UpDown1 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QPushButton* Button5 = nullptr; // ｺﾞﾐ箱
    QPushButton* Button6 = nullptr; // 削除
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    dialogs::TSpinEdit* UpDown2 = nullptr;
    QPushButton* Button3 = nullptr; // ﾌｫﾝﾄの設定
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    dialogs::TSpinEdit* UpDown10 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox10 = nullptr; // ByteColors
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    dialogs::TSpinEdit* UpDown3 = nullptr;
    dialogs::TSpinEdit* UpDown4 = nullptr;
    dialogs::TSpinEdit* UpDown5 = nullptr;
    dialogs::TSpinEdit* UpDown6 = nullptr;
    dialogs::TSpinEdit* UpDown7 = nullptr;
    dialogs::TSpinEdit* UpDown8 = nullptr;
    dialogs::TSpinEdit* UpDown9 = nullptr;
    // The labels, placed from the font's metrics beside or above their
    // controls (PlaceLabels).
    QLabel* Label1 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;

    // The handlers.
    void FormShow();
    void CheckBox1Click();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // What the controls hold now.
    [[nodiscard]] TSettingValues Values() const;
    [[nodiscard]] bool FontChosen() const noexcept { return fontChosen_; }
    [[nodiscard]] bool DivisionChanged() const noexcept { return divisionChanged_; }
    [[nodiscard]] const platform::FontSpec& ChosenFont() const noexcept { return font_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Build();
    // The controls of each page, made in its tab order.
    void BuildBackupPage(QWidget* p);
    void BuildEditPage(QWidget* p);
    void BuildPrintPage(QWidget* p);
    // Puts every label beside or above its control by the height and
    // widths of the labels' font, so that no two overlap whatever face the
    // dialog's font resolves to.
    void PlaceLabels();
    void Load(const TSettingValues& values);
    void RunBackupDisposal(bool toRecycleBin);

    TSettingHost& host_;
    TMinimumMargins minimum_;
    platform::FontSpec font_;
    bool fontChosen_ = false;
    bool divisionChanged_ = false;
    bool shown_ = false;
    // A removal question or OK is under way; a second press waits for none.
    bool busy_ = false;
    bool applied_ = false;
};

} // namespace peruka
