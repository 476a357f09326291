/*
 * Drives a window-modal progress dialog from the work's step callback. With auto close and auto
 * reset off, the dialog stays shown at the end until this object is destroyed.
 */
#include "platform/ui/WorkProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace pelmora::ui {

WorkProgress::WorkProgress(QWidget* parent, const QString& caption)
    : dialog_(std::make_unique<QProgressDialog>(caption, QString(), 0, 0, parent))
{
    dialog_->setObjectName(QStringLiteral("WorkProgress"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(500);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
}

WorkProgress::~WorkProgress() = default;

std::function<void(int, int)> WorkProgress::callback()
{
    return [this](int done, int total) {
        // The initial 0-to-0 busy range becomes a real range at the first step.
        if (dialog_->maximum() != total)
            dialog_->setMaximum(total);
        dialog_->setValue(done);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

}  // namespace pelmora::ui
