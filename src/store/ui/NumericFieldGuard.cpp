/*
 * Restricts line edits to numbers in two layers. A validator strips every non-digit from whatever
 * reaches the text, and an event filter swallows key presses that would type anything but a digit.
 * The filter also puts an exit default back into a field left empty on losing the focus. Both
 * objects are children of the field, so they go away with it.
 */
#include "store/ui/NumericFieldGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace pelmora {

namespace {

// Drops every character a number field does not take.
class DigitsValidator : public QValidator {
public:
    DigitsValidator(bool decimal, QObject* parent) : QValidator(parent), decimal_(decimal) {}

    // Rebuilds the input from its kept characters and counts how many of them lay before the
    // cursor, so the cursor stays on the same character. For example, "1a2b3" with the cursor at 3
    // becomes "123" with the cursor at 2. It always answers Acceptable, so input is stripped,
    // never refused.
    State validate(QString& input, int& position) const override
    {
        QString kept;
        int keptBefore = 0;
        for (int i = 0; i < input.size(); ++i) {
            QChar c = input.at(i);
            if (decimal_ && c == QLatin1Char(','))
                c = QLatin1Char('.');
            if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(decimal_ && c == QLatin1Char('.')))
                continue;
            kept += c;
            if (i < position)
                ++keptBefore;
        }
        input = kept;
        position = keptBefore;
        return Acceptable;
    }

private:
    bool decimal_;
};

}  // namespace

// Parented to the field, so it is deleted with it.
NumericFieldGuard::NumericFieldGuard(QLineEdit* field, const QString& exitDefault)
    : QObject(field), field_(field), exitDefault_(exitDefault)
{
    field->installEventFilter(this);
}

NumericFieldGuard* NumericFieldGuard::install(QLineEdit* field, const QString& exitDefault)
{
    // The guard always keeps whole digits; decimal fields use keepDigits alone.
    keepDigits(field);
    return new NumericFieldGuard(field, exitDefault);
}

void NumericFieldGuard::keepDigits(QLineEdit* field, bool decimal)
{
    field->setValidator(new DigitsValidator(decimal, field));
    field->setPlaceholderText(QStringLiteral("0"));
}

QString NumericFieldGuard::value(const QLineEdit* field)
{
    return field->text().isEmpty() ? QStringLiteral("0") : field->text();
}

// True lets the key through. For example, Shift+5 types "%" and is refused, while "7" passes.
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
    // Editing shortcuts (Ctrl+A, C, V, X, Z ...): a field types nothing
    // while Ctrl is held.
    if ((event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !(event.modifiers() & Qt::AltModifier))
        return true;
    // Only a single digit passes; text of several characters is refused even if it is all digits.
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

bool NumericFieldGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key before the edit sees it.
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress)
            return !keyAccepted(static_cast<const QKeyEvent&>(*event));
        // Happens only for a guard given an exit default; with none, an empty field stays empty.
        if (event->type() == QEvent::FocusOut && !exitDefault_.isEmpty() && field_->text().isEmpty())
            field_->setText(exitDefault_);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmora
