/*
 * Keeps stored window bounds on the screens' available areas. fitOnScreens does the arithmetic on
 * 64-bit values: it picks a home screen by the largest overlap, else by the smallest gap, clamps
 * the size between the minimum and the screen, and slides the rectangle inside the screen.
 * placeOnScreen applies this to a widget through fit, which turns the stored inner size into an
 * outer rectangle using the frame margins. It then installs a FirstShowCheck that runs fit once
 * more on the first Show event and then deletes itself.
 */
#include "gui/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvalis {

namespace {

// Stored values may be anything an int holds; sums of them are taken wide.
using Wide = std::int64_t;

// Far beyond every screen, and still far inside what a QRect can hold.
constexpr Wide kFar = Wide{1} << 24;

struct Span {
    Wide left, top, width, height;
};

// Width and height of the intersection, either of which may be negative; there is an area only
// when both are positive. For example, r at 0,0 sized 100x100 and s at 50,50 sized 200x200 give 50
// * 50 = 2500.
Wide overlapArea(const Span& r, const QRect& s) {
    const Wide w =
        std::min(r.left + r.width, Wide{s.x()} + s.width()) - std::max(r.left, Wide{s.x()});
    const Wide h =
        std::min(r.top + r.height, Wide{s.y()} + s.height()) - std::max(r.top, Wide{s.y()});
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between the two rectangles, in double: the gap of two far
// apart int coordinates squared does not fit 64 bits.
double gapSquared(const Span& r, const QRect& s) {
    // dx is zero when the spans overlap horizontally, else the distance between the nearer edges;
    // at most one of the two differences is positive.
    const Wide dx =
        std::max({Wide{0}, Wide{s.x()} - (r.left + r.width), r.left - (Wide{s.x()} + s.width())});
    const Wide dy =
        std::max({Wide{0}, Wide{s.y()} - (r.top + r.height), r.top - (Wide{s.y()} + s.height())});
    return double(dx) * double(dx) + double(dy) * double(dy);
}

// A screen replaces the current choice only with a strictly larger area or a strictly smaller gap,
// so ties keep the earlier screen, and the primary screen is first in the list. Empty screens are
// skipped, so null comes back only when there are no screens or all are empty.
const QRect* homeScreen(const Span& r, const std::vector<QRect>& screens) {
    const QRect* most = nullptr;
    Wide mostArea = 0;
    for (const QRect& s : screens) {
        const Wide area = s.isEmpty() ? 0 : overlapArea(r, s);
        if (area > mostArea) {
            most = &s;
            mostArea = area;
        }
    }
    if (most != nullptr) return most;
    const QRect* nearest = nullptr;
    double nearestGap = 0;
    for (const QRect& s : screens) {
        if (s.isEmpty()) continue;
        const double gap = gapSquared(r, s);
        if (nearest == nullptr || gap < nearestGap) {
            nearest = &s;
            nearestGap = gap;
        }
    }
    return nearest;
}

// Where [start, start + length) must lie inside [low, low + room): as close
// to where it was as the room allows, at `low` when it is longer.
Wide within(Wide start, Wide length, Wide low, Wide room) {
    // Example: start 1900, length 400, low 0, room 1920 gives min(1900, 1520) = 1520. With length
    // 2000, min gives -80 and max lifts it to 0.
    return std::max(low, std::min(start, low + room - length));
}

int bounded(Wide v, Wide low, Wide high) { return int(std::clamp(v, low, high)); }

// Adds in 64 bits and clamps into int, so INT_MAX plus a frame width stays INT_MAX instead of
// wrapping.
int plus(int a, int b) {
    return bounded(Wide{a} + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// Where frameGeometry equals geometry, every margin is zero.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// The primary screen first: it is the one taken when no other is nearer.
std::vector<QRect> availableAreas() {
    std::vector<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) areas.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) areas.push_back(screen->availableGeometry());
    }
    return areas;
}

void fit(QWidget& window, const WindowBounds& wanted, BoundsOrigin origin) {
    const QMargins frame = frameOf(window);
    const int across = frame.left() + frame.right();
    const int down = frame.top() + frame.bottom();
    // The stored width and height count as the inner size, so the frame is added to them. For
    // Inner bounds the corner also moves out by the frame: inner left 100 with an 8-pixel frame
    // gives outer left 92.
    WindowBounds outer{wanted.left, wanted.top, plus(wanted.width, across),
                       plus(wanted.height, down)};
    if (origin == BoundsOrigin::Inner) {
        outer.left = plus(outer.left, -frame.left());
        outer.top = plus(outer.top, -frame.top());
    }
    // The larger of minimumSizeHint and minimumSize, grown by the frame so that it is measured
    // like the outer rectangle.
    const QSize smallest = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QRect placed = fitOnScreens(outer, availableAreas(), smallest.grownBy(frame));
    const QRect inner = placed.marginsRemoved(frame);
    // With the Frame origin the window is placed by its outer corner through move; with Inner the
    // inner area is set directly.
    if (origin == BoundsOrigin::Frame) {
        window.move(placed.topLeft());
        window.resize(inner.size());
    } else {
        window.setGeometry(inner);
    }
}

// Looks at the window once more when it is first shown, now with its frame.
class FirstShowCheck : public QObject {
public:
    FirstShowCheck(QWidget& window, BoundsOrigin origin)
        : QObject(&window), window_(window), origin_(origin) {}

    // Reacts only to the watched window's first Show. It removes itself at once, so later shows do
    // not refit, and deleteLater frees it after this event. It returns false so that the Show
    // still reaches the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            window_.removeEventFilter(this);
            deleteLater();
            const QRect inner = window_.geometry();
            // The corner is read the same way fit expects it, so a window that already fits gets
            // back the same bounds and does not move.
            const QPoint corner = origin_ == BoundsOrigin::Frame ? window_.pos() : inner.topLeft();
            fit(window_, {corner.x(), corner.y(), inner.width(), inner.height()}, origin_);
        }
        return false;
    }

private:
    QWidget& window_;
    BoundsOrigin origin_;
};

}  // namespace

QRect fitOnScreens(const WindowBounds& wanted, const std::vector<QRect>& screens, QSize minimum) {
    // A minimum below one pixel counts as one; so does an empty QSize, whose sides are -1.
    const Wide leastWidth = std::max(1, minimum.width());
    const Wide leastHeight = std::max(1, minimum.height());
    const Span r{wanted.left, wanted.top, std::max(Wide{wanted.width}, leastWidth),
                 std::max(Wide{wanted.height}, leastHeight)};
    const QRect* screen = homeScreen(r, screens);
    // With no screen, position and size are clamped to kFar (2^24), so left + width and top +
    // height stay far inside int.
    if (screen == nullptr) {
        return QRect(bounded(r.left, -kFar, kFar), bounded(r.top, -kFar, kFar),
                     bounded(r.width, 1, kFar), bounded(r.height, 1, kFar));
    }
    // The size is clamped to the screen and then raised back to the minimum, so a minimum larger
    // than the screen wins, and within then puts the rectangle at the screen's low edge.
    const Wide width = std::max(std::min(r.width, Wide{screen->width()}), leastWidth);
    const Wide height = std::max(std::min(r.height, Wide{screen->height()}), leastHeight);
    return QRect(int(within(r.left, width, screen->x(), screen->width())),
                 int(within(r.top, height, screen->y(), screen->height())), int(width),
                 int(height));
}

// Example: wanted 900, room 1000, least sizes 100 and 200 give most = 800, so 800. With room 250,
// most = max(100, 50) = 100, so the first pane keeps its least. Negative least sizes count as 0.
int fitDivider(int wanted, int room, int firstLeast, int secondLeast) {
    const Wide least = std::max(0, firstLeast);
    const Wide most = std::max(least, Wide{room} - std::max(0, secondLeast));
    return int(std::clamp(Wide{wanted}, least, most));
}

void placeOnScreen(QWidget& window, const WindowBounds& wanted, BoundsOrigin origin) {
    fit(window, wanted, origin);
    // The filter's parent is the window, so it is deleted with the window even if the window is
    // never shown.
    window.installEventFilter(new FirstShowCheck(window, origin));
}

}  // namespace korvalis
