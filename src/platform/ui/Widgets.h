#pragma once
// Small helpers for building windows: every control carries the name the
// rest of the program and the tests find it by.
#include <QString>
#include <QWidget>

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

// A flat button that shows only its caption, like the console's speed
// buttons.
QToolButton* speedButton(const char* name, const QString& caption, QWidget* parent = nullptr);

}  // namespace pelmora::ui
