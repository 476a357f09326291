#pragma once
// The named control a window test works on; a missing one ends the test
// program at once, naming the control and the window.
#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

namespace pelmora::test {

template <typename T>
T* requiredChild(const QObject* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s in %s", name, parent->metaObject()->className());
    return widget;
}

}  // namespace pelmora::test
