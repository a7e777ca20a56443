// SPDX-License-Identifier: GPL-3.0-or-later
// TPreviewForm: the modal print preview window. One preview control under a
// strip of print, close, page-turning and grid-size controls. It shows
// either the editor's text ("印刷ﾌﾟﾚﾋﾞｭｰ") or the paper information report
// ("紙情報"); the caption it is opened with says which.
//
// The window knows the editor only through TPreviewHost, which the main
// window implements: print code never reaches up into the editor.
#pragma once

#include "platform/Font.h"

#include <QDialog>
#include <QLabel>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QRadioButton;
class QWidget;

namespace peruka::print {

class TPreviewBox;
class TPreviewForm;
class TTextSource;
struct TPrintProgress;

// What the preview needs of the window that opens it.
class TPreviewHost {
public:
    virtual ~TPreviewHost() = default;

    [[nodiscard]] virtual std::string EditorText() = 0;
    // The first `bytes` of the editor's text (fewer at its end) where they
    // come much sooner than the whole, so that the first sheet can be shown
    // before the whole is fetched; empty where they do not.
    [[nodiscard]] virtual std::string EditorTextStart(std::size_t /*bytes*/) { return {}; }
    [[nodiscard]] virtual bool HasSelection() = 0;
    [[nodiscard]] virtual std::string SelectedText() = 0;
    [[nodiscard]] virtual platform::FontSpec EditorFont() = 0;
    [[nodiscard]] virtual int ReadInteger(const char* name) = 0;
    [[nodiscard]] virtual bool ReadBool(const char* name) = 0;
    // The document's name for the header (empty when untitled).
    [[nodiscard]] virtual QString DocumentName() = 0;
    // The divided-document question: 1 OK, 2 Cancel, 8 All.
    virtual int AskDividedPrint() = 0;
    // The whole document rendered in the current mode, read a part at a
    // time.
    [[nodiscard]] virtual std::unique_ptr<TTextSource> WholeDocumentSource() = 0;
    // Whether the window's print dialog offers page ranges and a selection.
    virtual void SetPrintDialogOptions(bool pageRange, bool selection) = 0;
    // The window's print dialog; the copies chosen, nothing when cancelled.
    virtual std::optional<int> RunPrintDialog() = 0;
    // What follows a print of the whole document from the preview: a
    // progress with Cancel over `parent` when it takes longer than a moment
    // (false cancels); empty for none.
    [[nodiscard]] virtual std::function<bool(const TPrintProgress&)> PrintProgress(QWidget* /*parent*/) { return {}; }
    // Asks the window's idle handler to call LoadPreview once, after the
    // preview has been shown.
    virtual void RequestDeferredStart(TPreviewForm* form) = 0;
};

// A panel that reports which mouse button pressed it.
class TButtonPanel final : public QLabel {
    Q_OBJECT

public:
    explicit TButtonPanel(QWidget* parent = nullptr);

signals:
    void MouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TPreviewForm final : public QDialog {
    Q_OBJECT

public:
    // Captions that name the two modes.
    static QString PreviewCaption();
    static QString PaperInfoCaption();

    TPreviewForm(TPreviewHost& host, QWidget* parent = nullptr);
    TPreviewForm(const TPreviewForm&) = delete;
    TPreviewForm& operator=(const TPreviewForm&) = delete;

public: // components
    QWidget* Panel1 = nullptr;
    QPushButton* Button1 = nullptr; // 印刷
    QPushButton* Button2 = nullptr; // 閉じる
    QPushButton* Button3 = nullptr; // <---
    QPushButton* Button4 = nullptr; // --->
    TButtonPanel* Panel2 = nullptr; // 列数
    TButtonPanel* Panel3 = nullptr; // 行数
    QRadioButton* RadioButton1 = nullptr; // 全ﾍﾟｰｼﾞを印刷
    QRadioButton* RadioButton2 = nullptr; // 表示ﾍﾟｰｼﾞのみ印刷
    TPreviewBox* PreviewBox1 = nullptr;

public: // handlers
    void FormShow();
    // Always allows the close.
    void FormCloseQuery(bool& CanClose);
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Panel2MouseDown(Qt::MouseButton button);
    void Panel3MouseDown(Qt::MouseButton button);
    void PreviewBox1MouseDown(Qt::MouseButton button);

    // Fills the control for the window's mode; run once by the main window's
    // idle handler after the window is shown.
    void LoadPreview();
    void UpdateButtons();

    // Whether the caption names the paper information.
    [[nodiscard]] bool IsPaperInfo() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    void ShowGridCaptions();
    // "印刷ﾌﾟﾚﾋﾞｭｰ : n Pages ( m 枚 )", the counts marked while counting.
    void ShowPageCaption();

    TPreviewHost& host_;
    bool shown_ = false;
    bool closeQueried_ = false;
};

} // namespace peruka::print
