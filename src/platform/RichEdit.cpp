#include "platform/RichEdit.h"
#include <QPlainTextEdit>
namespace peruka::platform {
class RichEdit::Impl {};
RichEdit::RichEdit(QWidget* parent) : QWidget(parent) {}
RichEdit::~RichEdit() = default;
std::string RichEdit::text() const { return {}; }
void RichEdit::setText(std::string_view) {}
std::int64_t RichEdit::textLength() const { return 0; }
std::string RichEdit::bytesAt(std::int64_t, std::int64_t) const { return {}; }
void RichEdit::clear() {}
std::int64_t RichEdit::selStart() const { return 0; }
void RichEdit::setSelStart(std::int64_t) {}
std::int64_t RichEdit::selLength() const { return 0; }
void RichEdit::setSelLength(std::int64_t) {}
void RichEdit::select(std::int64_t, std::int64_t) {}
void RichEdit::selectAll() {}
std::string RichEdit::selText() const { return {}; }
void RichEdit::setSelText(std::string_view) {}
bool RichEdit::modified() const { return false; }
void RichEdit::setModified(bool) {}
std::int64_t RichEdit::lineCount() const { return 1; }
std::int64_t RichEdit::lineFromPos(std::int64_t) const { return 0; }
std::int64_t RichEdit::lineStart(std::int64_t) const { return 0; }
std::int64_t RichEdit::lineLength(std::int64_t) const { return 0; }
std::int64_t RichEdit::firstVisibleLine() const { return 0; }
void RichEdit::scrollLineToTop(std::int64_t) {}
void RichEdit::scrollCaret() {}
int RichEdit::fontHeight() const { return 16; }
std::int64_t RichEdit::countDisplayLines(std::string_view) const { return 1; }
bool RichEdit::wordWrap() const { return true; }
void RichEdit::setWordWrap(bool) {}
void RichEdit::setTabWidth(int) {}
int RichEdit::tabWidth() const { return 8; }
FontSpec RichEdit::font() const { return {}; }
void RichEdit::setFont(const FontSpec&) {}
bool RichEdit::overwriteMode() const { return false; }
void RichEdit::setOverwriteMode(bool) {}
bool RichEdit::canUndo() const { return false; }
void RichEdit::undo() {}
void RichEdit::clearUndo() {}
void RichEdit::cut() {}
void RichEdit::copy() {}
void RichEdit::paste() {}
void RichEdit::clearSelection() {}
bool RichEdit::clipboardHasText() const { return false; }
QPlainTextEdit* RichEdit::plainTextEdit() const { return nullptr; }
std::int64_t CountDisplayLines(const RichEdit& e, std::string_view s) { return e.countDisplayLines(s); }
}
