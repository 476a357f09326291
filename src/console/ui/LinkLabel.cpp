/*
 * A QLabel drawn as an underlined link with a hand cursor; it emits clicked when a left-button
 * press is released over it.
 */
#include "console/ui/LinkLabel.h"

#include <QMouseEvent>

namespace pelmora {

LinkLabel::LinkLabel(const QString& name, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color: #1a4fb5; text-decoration: underline;"));
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the label's rect, after the pointer was dragged off, counts as no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace pelmora
