/*
 * A group box that folds down to a title strip panels::kFolded pixels high, or stands open at a
 * height chosen by outside code through setPanelHeight. Clicking the title does not change the
 * height itself: a click on a folded title emits openRequested, and a double-click on the title,
 * or Return, Enter or Space while the box has focus, emits titleDoubleClicked. A timer started by
 * that opening click stops the same gesture's double-click from also emitting titleDoubleClicked.
 * Painting adds a dotted focus frame and a fold arrow on the strip.
 */
#include "console/ui/FoldingGroupBox.h"

#include "console/PanelLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

// body_ has no parent until the layout makes it a child of this box. The box starts folded.
FoldingGroupBox::FoldingGroupBox(const QString& name, QWidget* parent)
    : QGroupBox(parent), body_(new QWidget)
{
    setObjectName(name);
    body_->setObjectName(name + QStringLiteral("_Body"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(body_);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setPanelHeight(panels::kFolded);
}

void FoldingGroupBox::setPanelHeight(int height)
{
    height_ = height;
    // A fixed height sets minimum and maximum alike, so layouts cannot stretch the box. body_ is
    // hidden at or below kFolded, so its controls can neither show nor take focus while folded.
    setFixedHeight(height);
    body_->setVisible(height > panels::kFolded);
    update();
}

bool FoldingGroupBox::isFolded() const
{
    return height_ <= panels::kFolded;
}

bool FoldingGroupBox::onTitle(const QPointF& at) const
{
    // The title strip is the top kFolded pixels, in widget coordinates.
    return at.y() < panels::kFolded;
}

void FoldingGroupBox::mousePressEvent(QMouseEvent* event)
{
    // Remembered only for a left press on the title of a folded box. The release must also land on
    // the title, so a drag off it opens nothing.
    pressedFolded_ = event->button() == Qt::LeftButton && onTitle(event->position()) && isFolded();
    QGroupBox::mousePressEvent(event);
}

void FoldingGroupBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressedFolded_ && event->button() == Qt::LeftButton && onTitle(event->position());
    pressedFolded_ = false;
    if (click) {
        event->accept();
        // The start time lets the double-click of this same gesture be recognised.
        openedByClick_.start();
        emit openRequested();
        return;
    }
    QGroupBox::mouseReleaseEvent(event);
}

void FoldingGroupBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onTitle(event->position())) {
        event->accept();
        // The first click of this double-click opened the panel already.
        if (openedByClick_.isValid() && openedByClick_.elapsed() <= QApplication::doubleClickInterval()) {
            openedByClick_.invalidate();
            return;
        }
        emit titleDoubleClicked();
        return;
    }
    QGroupBox::mouseDoubleClickEvent(event);
}

void FoldingGroupBox::mouseMoveEvent(QMouseEvent* event)
{
    // A folded panel's title is a button.
    if (onTitle(event->position()) && isFolded())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QGroupBox::mouseMoveEvent(event);
}

bool FoldingGroupBox::event(QEvent* event)
{
    // Before QGroupBox, which takes Space for a check box this panel does
    // not have. Keys a control inside the panel leaves unused come here
    // too: only the title's own keys count.
    if (event->type() == QEvent::KeyPress && hasFocus()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        if (key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()
            && (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Space)) {
            event->accept();
            emit titleDoubleClicked();
            return true;
        }
    }
    return QGroupBox::event(event);
}

void FoldingGroupBox::focusInEvent(QFocusEvent* event)
{
    QGroupBox::focusInEvent(event);
    // A repaint draws or erases the focus frame.
    update();
}

void FoldingGroupBox::focusOutEvent(QFocusEvent* event)
{
    QGroupBox::focusOutEvent(event);
    update();
}

void FoldingGroupBox::paintEvent(QPaintEvent* event)
{
    QGroupBox::paintEvent(event);
    if (hasFocus()) {
        // The title strip that has the keyboard: a dotted frame around it.
        QPainter focus(this);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        focus.setPen(pen);
        // The frame is inset by one pixel and fits inside the title strip.
        focus.drawRect(QRect(1, 1, width() - 3, panels::kFolded - 3));
    }
    // An arrow at the right end of the title strip: pointing right while
    // folded, down while open.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // The arrow is centred 16 px from the right edge, halfway down the strip; for a box 200 wide,
    // x is 184.
    const QPointF centre(width() - 16, panels::kFolded / 2.0);
    QPainterPath arrow;
    if (isFolded()) {
        arrow.moveTo(centre + QPointF(-3, -5));
        arrow.lineTo(centre + QPointF(4, 0));
        arrow.lineTo(centre + QPointF(-3, 5));
    } else {
        arrow.moveTo(centre + QPointF(-5, -3));
        arrow.lineTo(centre + QPointF(5, -3));
        arrow.lineTo(centre + QPointF(0, 4));
    }
    arrow.closeSubpath();
    painter.drawPath(arrow);
}

}  // namespace pelmora
