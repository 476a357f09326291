#pragma once
// A progress window for long work done on the window thread (a spreadsheet
// export of thousands of rows): it appears only when the work lasts, steps
// with the work, and lets the program's other events (phones, timers) run
// between steps while the operator's input waits.
#include <QString>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace pelmora::ui {

class WorkProgress {
public:
    WorkProgress(QWidget* parent, const QString& caption);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // The step callback for the work: `done` of `total`. Valid while this
    // object lives.
    std::function<void(int done, int total)> callback();

    QProgressDialog* dialog() const { return dialog_.get(); }

private:
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace pelmora::ui
