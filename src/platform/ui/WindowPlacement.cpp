/*
 * Places top-level windows so that the whole frame, title bar included, fits the free area of the
 * owner's screen. Margins come from the window once it is framed, and until then are borrowed from
 * the owner's or main window; they convert client sizes to frame sizes and back. placeFrame fits
 * and applies a frame, then checks it again on timers. centreOn and fitFixedSize build on it.
 */
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace pelmora::ui {

namespace {

// Each margin is the gap between the frame and the client area on one side. frameMargins treats
// margins that are zero on all four sides as not yet known.
QMargins marginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QSize grown(QSize size, const QMargins& margins)
{
    return {size.width() + margins.left() + margins.right(), size.height() + margins.top() + margins.bottom()};
}

QSize shrunk(QSize size, const QMargins& margins)
{
    return {size.width() - margins.left() - margins.right(), size.height() - margins.top() - margins.bottom()};
}

// The application's main window, if one is shown.
const QWidget* mainWindow()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QMainWindow") && window->isVisible())
            return window;
    }
    return nullptr;
}

// Sets the client size and the frame's top left for the frame `frame`.
void apply(QWidget* window, const QRect& frame, const QMargins& margins)
{
    // The client size is clamped to the window's own size limits and to at least 1x1, so a frame
    // smaller than its margins never gives an empty size.
    const QSize client = shrunk(frame.size(), margins)
                             .boundedTo(window->maximumSize())
                             .expandedTo(window->minimumSize())
                             .expandedTo(QSize(1, 1));
    if (client != window->size())
        window->resize(client);
    // A top-level window's position is that of its frame.
    window->move(frame.topLeft());
}

}  // namespace

QRect fitInside(QRect wanted, const QRect& area, QSize minimum)
{
    if (area.isEmpty())
        return wanted;
    // The frame never ends up larger than the area unless the minimum demands it, and the minimum
    // never widens it: with wanted 900, area 800 and minimum 850 the width becomes 850, and with
    // wanted 700 it stays 700.
    wanted.setWidth(std::max(std::min(wanted.width(), area.width()), std::min(minimum.width(), wanted.width())));
    wanted.setHeight(std::max(std::min(wanted.height(), area.height()), std::min(minimum.height(), wanted.height())));
    // Right and bottom are pulled in before left and top, so a frame that is still larger than the
    // area ends up at the area's top left.
    if (wanted.right() > area.right())
        wanted.moveRight(area.right());
    if (wanted.bottom() > area.bottom())
        wanted.moveBottom(area.bottom());
    if (wanted.left() < area.left())
        wanted.moveLeft(area.left());
    if (wanted.top() < area.top())
        wanted.moveTop(area.top());
    return wanted;
}

QScreen* screenFor(const QWidget* owner)
{
    if (owner && owner->window()->screen())
        return owner->window()->screen();
    if (const QWidget* main = mainWindow())
        return main->screen();
    return QGuiApplication::primaryScreen();
}

QRect screenArea(const QWidget* owner)
{
    const QScreen* screen = screenFor(owner);
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window, const QWidget* owner)
{
    const QMargins own = marginsOf(window);
    if (!own.isNull())
        return own;
    // Margins are borrowed from the owner's window first, then from the main window, never from
    // this window itself or from a hidden one.
    for (const QWidget* other : {owner ? owner->window() : static_cast<const QWidget*>(nullptr), mainWindow()}) {
        if (other && other != window && other->isVisible()) {
            const QMargins margins = marginsOf(other);
            if (!margins.isNull())
                return margins;
        }
    }
    return {};
}

void placeFrame(QWidget* window, const QRect& frame, const QWidget* owner)
{
    // The owner's screen (the main window's without one): the window's own
    // screen is only where the window system first put it.
    const QRect area = screenArea(owner);
    const QMargins margins = frameMargins(window, owner);
    const QRect fitted = fitInside(frame, area, grown(window->minimumSize(), margins));
    apply(window, fitted, margins);
    // The window system frames a window when it first shows it: once the
    // real frame is known, a frame that reaches past the area is placed
    // again.
    const QPointer<QWidget> placed(window);
    // The check runs several times because the real frame can arrive late. The timers end with the
    // window, and the QPointer guards each run as well.
    for (int delay : {0, 150, 600, 1500}) {
        QTimer::singleShot(delay, window, [placed, fitted, area] {
            if (!placed || !placed->isVisible() || placed->isMaximized() || placed->isFullScreen())
                return;
            // A frame already inside the area is left where it is. Otherwise the first fitted
            // frame is fitted again with the real margins.
            if (area.contains(placed->frameGeometry()))
                return;
            const QMargins real = marginsOf(placed);
            apply(placed, fitInside(fitted, area, grown(placed->minimumSize(), real)), real);
        });
    }
}

void centreOn(QWidget* window, const QWidget* owner, bool overOwner)
{
    const QMargins margins = frameMargins(window, owner);
    QRect frame(QPoint(), grown(window->size(), margins));
    if (overOwner && owner)
        frame.moveCenter(QRect(owner->mapToGlobal(QPoint()), owner->size()).center());
    else
        frame.moveCenter(screenArea(owner).center());
    placeFrame(window, frame, owner);
}

QSize largestClientSize(const QWidget* window, const QWidget* owner)
{
    return shrunk(screenArea(owner).size(), frameMargins(window, owner));
}

void fitFixedSize(QWidget* window, QSize preferred, const QWidget* owner)
{
    // The size is bounded by the screen first and then widened to the layout's minimum, so on a
    // screen that is too small the layout wins.
    QSize size = preferred.boundedTo(largestClientSize(window, owner));
    if (const QLayout* layout = window->layout())
        size = size.expandedTo(layout->minimumSize());
    window->setFixedSize(size);
}

}  // namespace pelmora::ui
