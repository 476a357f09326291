#pragma once
// GroupBox8 of the data panel: the export of the active table into a new
// workbook shown to the operator (SpeedButton27), the read-back of the
// edited sheet (SpeedButton28, enabled while that workbook is open) and the
// progress bar Gauge1. The box keeps the export state: the table, its
// filter, the exported rows and the workbook of the last successful export.
#include "exchange/TableRoundTrip.h"

#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <memory>

class QProgressBar;
class QToolButton;

namespace pelmora {

class ProgramState;
class Workbook;

namespace exchange {

class TableRoundTripBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TableRoundTripBox(ProgramState& state, QWidget* parent = nullptr);
    ~TableRoundTripBox() override;

    // Where the copy log is shown (the report window).
    void setCopyLogWindow(std::function<void(const QStringList&)> show) { showCopyLog_ = std::move(show); }

    void applyCaptions();
    const TableSnapshot& exported() const { return snapshot_; }

public slots:
    void SpeedButton27MouseDown();
    void SpeedButton27Click();
    void SpeedButton28Click();

private:
    void setProgress(int done, int total);
    // The workbook of export `generation` went away.
    void workbookClosed(int generation);
    void reopenActiveTable();

    ProgramState& state_;
    QToolButton* SpeedButton27;
    QToolButton* SpeedButton28;
    QProgressBar* Gauge1;
    std::function<void(const QStringList&)> showCopyLog_;
    std::unique_ptr<Workbook> book_;
    int generation_ = 0;  // counts the exports
    TableSnapshot snapshot_;
};

}  // namespace exchange
}  // namespace pelmora
