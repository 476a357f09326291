#pragma once
// The guard of a numeric field (port, number of connections, picture size):
// a typed character is accepted only when it is a digit, backspace, tab or
// carriage return; every other typed character is discarded. Keys that type
// nothing (arrows, Delete, Home ...) and the editing shortcuts (select all,
// copy, paste, cut, undo, redo) pass; pasted text keeps its digits only. A
// field given an exit default gets it back when it loses the focus empty.
#include <QObject>
#include <QString>

class QKeyEvent;
class QLineEdit;

namespace pelmora {

class NumericFieldGuard : public QObject {
    Q_OBJECT
public:
    // The guard becomes a child of the field.
    static NumericFieldGuard* install(QLineEdit* field, const QString& exitDefault = QString());

    // The rule for one key press.
    static bool keyAccepted(const QKeyEvent& event);

    // Whatever reaches the field's text (typed, pasted, dropped) keeps only
    // its digits, and with `decimal` its point, a comma becoming a point.
    // The field shows "0" greyed while it is empty.
    static void keepDigits(QLineEdit* field, bool decimal = false);
    // A number field's value: "0" while it is empty.
    static QString value(const QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NumericFieldGuard(QLineEdit* field, const QString& exitDefault);
    QLineEdit* field_;
    QString exitDefault_;
};

}  // namespace pelmora
