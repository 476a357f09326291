#pragma once
// Where the console's windows go: every window opens on the screen of the
// window it belongs to (the main window), and its frame - title bar and
// borders included - stays inside that screen's free area, at any screen
// size.
//
// A window's frame is known only once the window system has framed it; until
// then the frame of the window it belongs to serves as the estimate, and a
// placement is checked again shortly after the window is shown.
#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace pelmora::ui {

// The frame `wanted` moved and, when it is larger, shrunk so that it lies
// inside `area`. `minimum` is the smallest frame the window can take; a
// frame that cannot shrink further is kept at the area's top left.
QRect fitInside(QRect wanted, const QRect& area, QSize minimum = QSize(0, 0));

// The screen a window of `owner` opens on: the owner's screen, else the
// screen of the application's main window, else the primary screen.
QScreen* screenFor(const QWidget* owner);

// The free area (without panels and docks) of that screen.
QRect screenArea(const QWidget* owner);

// The frame margins of a top-level window: its own once it is framed, else
// those of `owner`'s window, else nothing.
QMargins frameMargins(const QWidget* window, const QWidget* owner = nullptr);

// Places a top-level window so that its frame is `frame` (fitted into the
// free area of `owner`'s screen, or of the main window's screen without an
// owner), and checks it again once the window system has framed it.
void placeFrame(QWidget* window, const QRect& frame, const QWidget* owner);

// Centres a top-level window over its owner's screen (or over `owner`
// itself when `overOwner`), at its current size or smaller when the screen
// is smaller.
void centreOn(QWidget* window, const QWidget* owner, bool overOwner = false);

// The largest client size a window of `owner` may take so that its frame
// fits the free area of `owner`'s screen.
QSize largestClientSize(const QWidget* window, const QWidget* owner);

// Gives a fixed-size window the size `preferred`, or less where `owner`'s
// screen is smaller, but never less than its layout needs.
void fitFixedSize(QWidget* window, QSize preferred, const QWidget* owner);

}  // namespace pelmora::ui
