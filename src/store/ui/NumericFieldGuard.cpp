#include "store/ui/NumericFieldGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace pelmora {

NumericFieldGuard::NumericFieldGuard(QLineEdit* field, const QString& exitDefault)
    : QObject(field), field_(field), exitDefault_(exitDefault)
{
    field->installEventFilter(this);
}

NumericFieldGuard* NumericFieldGuard::install(QLineEdit* field, const QString& exitDefault)
{
    return new NumericFieldGuard(field, exitDefault);
}

bool NumericFieldGuard::keyAccepted(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:  // edits without typing a character
        return true;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return true;  // types nothing: cursor movement, modifiers
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

bool NumericFieldGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress)
            return !keyAccepted(static_cast<const QKeyEvent&>(*event));
        if (event->type() == QEvent::FocusOut && !exitDefault_.isEmpty() && field_->text().isEmpty())
            field_->setText(exitDefault_);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmora
