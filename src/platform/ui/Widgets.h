#pragma once
// Small helpers for building windows: every control carries the name the
// rest of the program and the tests find it by.
#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;
class QTableView;
class QToolButton;

namespace pelmora::ui {

// Gives a widget its object name and returns it.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Creates a named widget of type W with the given parent.
template <typename W>
W* make(const char* name, QWidget* parent = nullptr)
{
    return named(new W(parent), name);
}

// A button that shows only its caption (the console's speed buttons), drawn
// as a button at all times.
QToolButton* speedButton(const char* name, const QString& caption, QWidget* parent = nullptr);

// A password box: its text shown as dots, with an eye at its end that shows
// and hides it. Returns the eye (checked: the text is shown).
QAction* makePasswordField(QLineEdit* field);

// Keeps a grid's columns as wide as their headers and contents: fitted
// whenever the grid's rows or width change, a column no wider than
// `widest` for its contents, and the wide columns narrowed (never below
// their headers) so that every column starts inside the grid's width
// where that is possible. Numbers, and the columns listed in `whole`
// (names), are never cut; a caption wider than its column's contents gives
// up its room first. A cut cell or caption shows its whole text as a
// tooltip. The grid keeps room for three rows at least.
void fitColumns(QTableView* grid, int widest = 360, QList<int> whole = {});

}  // namespace pelmora::ui
