#include "platform/ui/Widgets.h"

#include <QToolButton>

namespace pelmora::ui {

QToolButton* speedButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = make<QToolButton>(name, parent);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

}  // namespace pelmora::ui
