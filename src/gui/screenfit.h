// Window bounds read from a settings file, kept on a screen: a file written
// on another desktop, or edited by hand, must not put the window where no
// screen shows it, nor make it larger than the screen it opens on.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace korvalis {

// Bounds as stored, before anything is made of them. Plain integers rather
// than a QRect: a QRect keeps its right edge, and left + width of stored
// values such as INT_MAX would overflow it.
struct WindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The rectangle `wanted` takes on the screen it belongs to: the screen it
// overlaps most, else the one nearest to it, else the first, which is the
// primary one. A size larger than that screen shrinks to it, a size below
// `minimum` (or below one pixel) grows to it, and then the rectangle moves
// by the least amount that puts it wholly on the screen. A rectangle that
// lies on a screen comes back unchanged. Without screens it comes back as
// it is, only bounded so that it can be held in a QRect.
QRect fitOnScreens(const WindowBounds& wanted, const std::vector<QRect>& screens,
                   QSize minimum = QSize());

// Where a divider between two panes goes in `room` pixels: at `wanted` as
// far as that leaves the first pane at least `firstLeast` and the second at
// least `secondLeast`, so that both stay in sight and the divider within
// reach. When the room holds less than both, the first keeps its least.
int fitDivider(int wanted, int room, int firstLeast, int secondLeast);

// What a program's stored left and top edge mean: the outer corner of the
// window frame (QWidget::pos) or the corner of the area inside it
// (QWidget::geometry). Each program restores them as it saves them.
enum class BoundsOrigin { Frame, Inner };

// Gives `window` the bounds `wanted` as far as they keep it on one of the
// screens' available areas. The frame is not known before the window is
// first shown; at that moment the window is checked once more with its
// frame and moved only if the frame would leave the screen.
void placeOnScreen(QWidget& window, const WindowBounds& wanted, BoundsOrigin origin);

}  // namespace korvalis
