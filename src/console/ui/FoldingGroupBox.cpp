#include "console/ui/FoldingGroupBox.h"

#include "console/PanelLayout.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace pelmora {

FoldingGroupBox::FoldingGroupBox(const QString& name, QWidget* parent)
    : QGroupBox(parent), body_(new QWidget)
{
    setObjectName(name);
    body_->setObjectName(name + QStringLiteral("_Body"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(body_);
    setPanelHeight(panels::kFolded);
}

void FoldingGroupBox::setPanelHeight(int height)
{
    height_ = height;
    setFixedHeight(height);
    body_->setVisible(height > panels::kFolded);
}

void FoldingGroupBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < panels::kFolded) {
        emit titleDoubleClicked();
        event->accept();
        return;
    }
    QGroupBox::mouseDoubleClickEvent(event);
}

}  // namespace pelmora
