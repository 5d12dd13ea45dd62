// The read-only log of the pages that show what a board hands out, line
// after line, for hours. It keeps the newest lines up to a bound and lays
// out and paints only the lines in view, all of one height and unwrapped,
// so adding a line costs the same whether the log is empty or full.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>

class QMenu;

class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);

    // The oldest lines go once more than this many are there.
    void setMaximumLineCount(int count);
    int maximumLineCount() const { return bound_; }

    // Adds each text as a new line; a line feed within a text starts
    // another line, as in a memo.
    void appendLines(const QStringList& texts);
    void appendText(const QString& text) { appendLines(QStringList{text}); }
    void setPlainText(const QString& text);
    void clear();

    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QString& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
    // Every line, joined by line feeds.
    QString toPlainText() const;

    // The row at the top of the view, and how many rows it shows whole.
    int firstVisibleLine() const;
    int visibleLineCount() const;
    // The newest line is in view; while it is, new lines keep it there.
    bool followsNewest() const;

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    // Puts the selected text on the clipboard.
    void copy() const;
    // The log's own menu ("Kopieren", "Alles auswählen"), for the caller to show and delete.
    QMenu* createContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the text: the line's number, which stays its own while
    // older lines go (the first line ever added is 0), and a column.
    struct Position {
        std::int64_t line = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };

    int lineHeight() const;
    void updateScrollBars(bool follow);
    Position positionAt(const QPoint& point) const;
    // The columns of `row` that the selection covers, and whether it goes
    // on past the line's end; false when it covers none.
    bool selectedColumns(int row, int& from, int& to, bool& pastEnd) const;
    void keepSelectionOnLines();
    void putOnSelectionClipboard() const;

    std::deque<QString> lines_;
    int bound_ = 0;             // 0: no bound
    std::int64_t dropped_ = 0;  // lines that went since the last clear
    int widest_ = 0;            // pixels, the widest line added since the last clear
    Position anchor_;
    Position caret_;
    bool selecting_ = false;
};
