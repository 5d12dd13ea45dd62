/*
 * A read-only log widget that keeps lines in a deque, one per line-feed piece, and paints only the
 * rows in the damaged area. appendLines splits the texts, tracks the widest line, trims to the
 * bound, then shifts the scroll value and the selection. Selections hold absolute numbers
 * (dropped_ plus row), so trimming never moves them onto other text. The vertical scroll bar
 * counts rows and the horizontal one pixels; updateScrollBars must run after any change to the
 * lines, font or size. Mouse events set anchor_ and caret_ through positionAt, and painting asks
 * selectedColumns what to highlight.
 */
#include "logview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "uintfstrconsts.h"

namespace {

// Room left and right of the text, as a memo leaves it.
constexpr int kMargin = 4;

// One unwrapped line laid out alone: where its columns stand and which
// column stands nearest to a place.
class LineLayout {
public:
    LineLayout(const QString& text, const QFont& font, QPaintDevice* device)
        : layout_(text, font, device) {
        layout_.beginLayout();
        line_ = layout_.createLine();
        layout_.endLayout();
    }
    int x(int column) const { return qRound(line_.cursorToX(column)); }
    // xToCursor gives the nearest character boundary, so a click in a glyph's right half lands
    // after it.
    int columnAt(int x) const { return line_.xToCursor(x); }

private:
    QTextLayout layout_;
    QTextLine line_;
};

}  // namespace

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBars(true);
}

// Negative counts become 0, no bound. Appending an empty list applies the new bound at once,
// trimming and fixing scroll and selection without adding a line.
void TLogView::setMaximumLineCount(int count) {
    bound_ = std::max(0, count);
    appendLines({});
}

void TLogView::appendLines(const QStringList& texts) {
    // Read before adding, since new lines raise the maximum and the check would fail afterwards.
    const bool follow = followsNewest();
    const std::int64_t droppedBefore = dropped_;
    const QFontMetrics metrics = fontMetrics();
    const int widestChar = metrics.maxWidth();
    for (const QString& text : texts) {
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            // "a\nb\n" gives "a", "b" and an empty last line; an empty text gives one empty line.
            QString piece = end < 0 ? text.mid(start) : text.mid(start, end - start);
            // Measured only when it could be wider than the widest so far.
            if (piece.size() * widestChar > widest_) {
                // With maxWidth 10 and widest 300, a 25-character piece bounds at 250 and is
                // skipped; a 40-character one is measured.
                widest_ = std::max(widest_, metrics.horizontalAdvance(piece));
            }
            lines_.push_back(std::move(piece));
            if (end < 0) break;
            start = end + 1;
        }
    }
    if (bound_ > 0) {
        while (lines_.size() > static_cast<std::size_t>(bound_)) {
            lines_.pop_front();
            ++dropped_;
        }
    }
    // Runs after trimming so that neither end of the selection names a line that went.
    keepSelectionOnLines();
    // Lines that went from the top shift the rows in view: a reader who
    // scrolled back keeps the lines he reads.
    const int went = static_cast<int>(dropped_ - droppedBefore);
    // At value 50 with 3 lines dropped, the view goes to 47. It is set after the range is updated,
    // and setValue clamps it.
    const int value = verticalScrollBar()->value() - went;
    updateScrollBars(follow);
    if (!follow) verticalScrollBar()->setValue(value);
    viewport()->update();
}

void TLogView::setPlainText(const QString& text) {
    clear();
    // The check keeps an empty text from leaving one empty line behind.
    if (!text.isEmpty()) appendText(text);
}

void TLogView::clear() {
    lines_.clear();
    // Line numbers start again from 0.
    dropped_ = 0;
    widest_ = 0;
    // Equal ends mean no selection.
    anchor_ = caret_ = Position{};
    updateScrollBars(true);
    viewport()->update();
}

QString TLogView::toPlainText() const {
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines_) size += line.size() + 1;
    text.reserve(size);
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        if (row > 0) text += QLatin1Char('\n');
        text += lines_[row];
    }
    return text;
}

// The value counts rows, since updateScrollBars sets the range in rows.
int TLogView::firstVisibleLine() const { return verticalScrollBar()->value(); }

// At least 1 even when the viewport is shorter than a line.
int TLogView::visibleLineCount() const { return std::max(1, viewport()->height() / lineHeight()); }

bool TLogView::followsNewest() const {
    // Also true when every line fits and the maximum is 0.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

bool TLogView::hasSelection() const { return anchor_ != caret_; }

QString TLogView::selectedText() const {
    if (!hasSelection() || lines_.empty()) return {};
    // The defaulted <=> orders by line, then column, so a drag upwards works too.
    const auto [from, to] = std::minmax(anchor_, caret_);
    QStringList parts;
    for (std::int64_t number = from.line; number <= to.line; ++number) {
        // keepSelectionOnLines keeps from.line at or above dropped_, so the row is never negative.
        // Columns are clipped to the line.
        const QString& text = line(static_cast<int>(number - dropped_));
        const int begin = number == from.line ? std::min<int>(from.column, text.size()) : 0;
        const int end = number == to.line ? std::min<int>(to.column, text.size()) : text.size();
        parts.push_back(text.mid(begin, std::max(0, end - begin)));
    }
    // A selection ending at column 0 of a line adds an empty last part, so the text ends in a line
    // feed.
    return parts.join(QLatin1Char('\n'));
}

void TLogView::selectAll() {
    if (lines_.empty()) return;
    anchor_ = {dropped_, 0};
    caret_ = {dropped_ + lineCount() - 1, static_cast<int>(lines_.back().size())};
    viewport()->update();
}

void TLogView::copy() const {
    // Without a selection, the clipboard keeps what it held.
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

QMenu* TLogView::createContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(QString::fromStdString(uintfstrconsts::strCopy.text()),
                                          this, &TLogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Enabled states are taken once, when the menu is made.
    copyAction->setEnabled(hasSelection());
    QAction* all = menu->addAction(QString::fromStdString(uintfstrconsts::strSelectAll.text()),
                                   this, &TLogView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.empty());
    return menu;
}

// At least 1 pixel, so the divisions in visibleLineCount, positionAt and paintEvent never divide
// by zero.
int TLogView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

void TLogView::updateScrollBars(bool follow) {
    QScrollBar* vertical = verticalScrollBar();
    const int rows = visibleLineCount();
    // 100 lines and 20 rows give 0 to 80; value 80 shows rows 80 to 99.
    vertical->setRange(0, std::max(0, lineCount() - rows));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    if (follow) vertical->setValue(vertical->maximum());
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    // Widest 500 plus margins 8 in a 300-pixel viewport gives 0 to 208.
    horizontal->setRange(0, std::max(0, widest_ + 2 * kMargin - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

TLogView::Position TLogView::positionAt(const QPoint& point) const {
    if (lines_.empty()) return {};
    // Division would round a small negative y to row 0; -1 reaches the row above the top while
    // dragging. The clamp keeps it on a line.
    const int row = std::clamp(firstVisibleLine() + (point.y() < 0 ? -1 : point.y() / lineHeight()),
                               0, lineCount() - 1);
    const QString& text = line(row);
    // Turns viewport x into layout x by taking off the margin and adding the horizontal scroll.
    const int x = point.x() - kMargin + horizontalScrollBar()->value();
    int column = 0;
    // With 3 lines, first row 0 and height 15, any y from 45 on selects the end of row 2.
    if (point.y() >= (lineCount() - firstVisibleLine()) * lineHeight()) {
        column = static_cast<int>(text.size());  // below the last line: its end
    } else {
        column = LineLayout(text, font(), viewport()).columnAt(x);
    }
    return {dropped_ + row, column};
}

bool TLogView::selectedColumns(int row, int& from, int& to, bool& pastEnd) const {
    if (!hasSelection()) return false;
    const auto [first, last] = std::minmax(anchor_, caret_);
    const std::int64_t number = dropped_ + row;
    if (number < first.line || number > last.line) return false;
    const int size = static_cast<int>(line(row).size());
    from = number == first.line ? std::min(first.column, size) : 0;
    to = number == last.line ? std::min(last.column, size) : size;
    // Every selected line but the last has its line feed selected too.
    pastEnd = number < last.line;
    // An empty middle line still counts, through pastEnd.
    return from < to || pastEnd;
}

void TLogView::keepSelectionOnLines() {
    // Ends older than the oldest kept line move to its start; if both do, they meet and the
    // selection vanishes.
    const Position oldest{dropped_, 0};
    anchor_ = std::max(anchor_, oldest);
    caret_ = std::max(caret_, oldest);
}

void TLogView::putOnSelectionClipboard() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only where the system has a selection clipboard; elsewhere nothing is put.
    if (clipboard->supportsSelection() && hasSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TLogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    const int first = firstVisibleLine();
    const int x0 = kMargin - horizontalScrollBar()->value();
    const QRect area = event->rect();
    // First 10, height 15, damage from y 20 to 44: begin 11, end 13, painting rows 11 and 12.
    const int begin = first + std::max(0, area.top()) / height;
    const int end = std::min(lineCount(), first + area.bottom() / height + 1);
    painter.setPen(colours.color(QPalette::Text));
    for (int row = begin; row < end; ++row) {
        const int y = (row - first) * height;
        const QString& text = line(row);
        painter.drawText(x0, y + metrics.ascent(), text);
        int from = 0;
        int to = 0;
        bool pastEnd = false;
        if (!selectedColumns(row, from, to, pastEnd)) continue;
        // Laid out only for rows with a selection, so plain rows cost one drawText.
        const LineLayout layout(text, font(), viewport());
        const int left = x0 + layout.x(from);
        const int right =
            x0 + layout.x(to) + (pastEnd ? metrics.horizontalAdvance(QLatin1Char(' ')) : 0);
        const QRect selected(left, y, right - left, height);
        painter.save();
        painter.fillRect(selected, colours.color(QPalette::Highlight));
        // The clip lets the second drawText recolour only the selected part; restore undoes clip
        // and pen for the next rows.
        painter.setClipRect(selected);
        painter.setPen(colours.color(QPalette::HighlightedText));
        painter.drawText(x0, y + metrics.ascent(), text);
        painter.restore();
    }
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // followsNewest still reads the old range here, so a view at the bottom stays there.
    updateScrollBars(followsNewest());
}

void TLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    const QFontMetrics metrics = fontMetrics();
    widest_ = 0;
    // Old widths were in the old font, so every line is measured again.
    for (const QString& text : lines_) widest_ = std::max(widest_, metrics.horizontalAdvance(text));
    updateScrollBars(followsNewest());
    viewport()->update();
}

void TLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = positionAt(event->position().toPoint());
    caret_ = at;
    // Shift keeps the old anchor and extends the selection to the click.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    selecting_ = true;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
    // Only while the left button is held after a press that began a selection.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls on, a line per move.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() >= viewport()->height()) {
        // Scrolling first lets positionAt land on the row that just came into view.
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    caret_ = positionAt(point);
    viewport()->update();
}

void TLogView::mouseReleaseEvent(QMouseEvent* event) {
    // Ends only a selection that a left press began.
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    putOnSelectionClipboard();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lines_.empty()) return;
    // A double click takes the whole line.
    const Position at = positionAt(event->position().toPoint());
    anchor_ = {at.line, 0};
    caret_ = {at.line, static_cast<int>(line(static_cast<int>(at.line - dropped_)).size())};
    // A move after the double click, button still held, leaves the line selection as it is.
    selecting_ = false;
    putOnSelectionClipboard();
    viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* vertical = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event->key() == Qt::Key_Home) {
        vertical->setValue(0);
    } else if (event->key() == Qt::Key_End) {
        // End brings the newest line back into view, and new lines then keep it there.
        vertical->setValue(vertical->maximum());
    } else {
        // Arrows and page keys go to the base class, which moves the scroll bars.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TLogView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is deleted when exec returns.
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

// Nothing is shifted pixel by pixel; painting reads the scroll values, so the whole viewport is
// repainted.
void TLogView::scrollContentsBy(int, int) { viewport()->update(); }
