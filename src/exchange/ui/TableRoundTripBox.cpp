/*
 * Drives the round trip between the active table and a workbook shown to the operator. Pressing
 * SpeedButton27 shows a wait caption. Its click reads the active table under the search filter
 * into a snapshot and writes it into a new workbook while Gauge1 shows progress; the workbook and
 * snapshot are kept only if every step succeeds. SpeedButton28 reads that workbook back against
 * the snapshot, reopens the table at the same record position and offers the log. A generation
 * counter ties each workbook's close notice to its own export.
 */
#include "exchange/ui/TableRoundTripBox.h"

#include "exchange/ui/ReadableLogs.h"

#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/Spreadsheet.h"
#include "platform/ui/Widgets.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

namespace pelmora::exchange {

namespace {

QString exportCaption()
{
    return tr2(QStringLiteral("Download table as a virtual Excel file"),
               QStringLiteral("Загрузить таблицу в виртуальный Excel файл"));
}

QString waitCaption()
{
    return tr2(QStringLiteral("Wait for loading data ..."), QStringLiteral("Подождите. Идет загрузка данных ..."));
}

QString readBackCaption()
{
    return tr2(QStringLiteral("Consider changes in the virtual Excel file"),
               QStringLiteral("Считать изменения из виртуального Excel файла"));
}

}  // namespace

TableRoundTripBox::TableRoundTripBox(ProgramState& state, QWidget* parent) : QGroupBox(parent), state_(state)
{
    // Read-back starts disabled: there is no workbook until an export succeeds.
    setObjectName(QStringLiteral("GroupBox8"));
    SpeedButton27 = ui::speedButton("SpeedButton27", exportCaption(), this);
    SpeedButton28 = ui::speedButton("SpeedButton28", readBackCaption(), this);
    SpeedButton28->setEnabled(false);
    Gauge1 = ui::named(new QProgressBar(this), "Gauge1");
    // A range of 0 to 1 with value 0 shows an empty bar until setProgress sets the real range.
    Gauge1->setRange(0, 1);
    Gauge1->setValue(0);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(SpeedButton27);
    layout->addWidget(SpeedButton28);
    layout->addWidget(Gauge1, 1);
    applyCaptions();

    // pressed fires on mouse down, before clicked, so the wait caption appears while the button is
    // held.
    connect(SpeedButton27, &QToolButton::pressed, this, &TableRoundTripBox::SpeedButton27MouseDown);
    connect(SpeedButton27, &QToolButton::clicked, this, &TableRoundTripBox::SpeedButton27Click);
    connect(SpeedButton28, &QToolButton::clicked, this, &TableRoundTripBox::SpeedButton28Click);
}

TableRoundTripBox::~TableRoundTripBox() = default;

void TableRoundTripBox::applyCaptions()
{
    setTitle(tr2(QStringLiteral("  Editing with virtual Excel - File  "),
                 QStringLiteral("  Редактирование с помощью виртуального Excel - файла  ")));
    SpeedButton27->setText(exportCaption());
    SpeedButton28->setText(readBackCaption());
}

void TableRoundTripBox::SpeedButton27MouseDown() { SpeedButton27->setText(waitCaption()); }

void TableRoundTripBox::setProgress(int done, int total)
{
    // std::max keeps the range non-empty: setProgress(0, 0) gives a range of 0 to 1.
    Gauge1->setRange(0, std::max(1, total));
    Gauge1->setValue(done);
    // The bar moves while the office is driven from this thread: painted
    // now, shown by the window system before the next row.
    Gauge1->repaint();
    // User input is excluded, so the operator's clicks and keys are not handled in the middle of
    // an export or read-back.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TableRoundTripBox::SpeedButton27Click()
{
    SpeedButton27->setText(waitCaption());
    TDANI& data = state_.data;
    TableSnapshot snapshot;
    try {
        // If reading fails, the earlier export stays intact: its workbook, snapshot and read-back
        // button are not touched.
        snapshot = readTable(data, state_.activeTable, state_.searchFilter);
    } catch (const std::exception& e) {
        Dialogs::instance().message(QString::fromUtf8(e.what()));
        SpeedButton27->setText(exportCaption());
        return;
    }
    // From here on the earlier export is dropped before the new one is tried, so a failed write
    // leaves the box with no workbook.
    SpeedButton28->setEnabled(false);
    snapshot_ = TableSnapshot{};
    book_.reset();  // an earlier export's workbook stays with the operator
    std::unique_ptr<Workbook> book;
    try {
        book = Spreadsheet::instance().newWorkbook();
        writeTableSheet(*book, snapshot, state_.settings.sheetPassword,
                        [this](int done, int total) { setProgress(done, total); });
        // Nothing the operator made yet: closing it asks nothing.
        book->markUnchanged();
        book->show();
        // "Consider changes" only while the workbook is there.
        const int generation = ++generation_;
        book->watchClosing([box = QPointer<TableRoundTripBox>(this), generation] {
            if (box)
                box->workbookClosed(generation);
        });
        // The workbook and snapshot are stored only after the write, show and close watch all
        // succeed; a SpreadsheetError before that closes the new workbook instead.
        book_ = std::move(book);
        snapshot_ = std::move(snapshot);
        SpeedButton28->setEnabled(true);
    } catch (const SpreadsheetError&) {
        if (book)
            book->close();
        SpeedButton28->setEnabled(false);
        Dialogs::instance().message(exportFailureText());
    }
    // The commit runs after both success and failure, but not when readTable failed.
    data.RIZNE.commitIfOpen();
    Gauge1->setValue(0);
    SpeedButton27->setText(exportCaption());
}

void TableRoundTripBox::workbookClosed(int generation)
{
    // An earlier export's workbook says nothing about the current one.
    if (generation != generation_)
        return;
    // Dropping the workbook and disabling the button stops a read-back from reading a closed
    // workbook.
    book_.reset();
    SpeedButton28->setEnabled(false);
}

void TableRoundTripBox::SpeedButton28Click()
{
    // With no workbook kept, nothing is asked; the question is the button's caption followed by "
    // ?".
    if (!book_ || !Dialogs::instance().question(SpeedButton28->text() + QStringLiteral(" ?")))
        return;
    // The comparison is against snapshot_, the rows of the same export whose workbook is being
    // read.
    const ReadBackResult result = readBack(*book_, state_.data, snapshot_,
                                           [this](int done, int total) { setProgress(done, total); });
    if (result.readFailed)
        Dialogs::instance().message(readFailureText());
    // The table is reopened even after a read failure, so rows written before the failure are
    // shown.
    reopenActiveTable();
    Gauge1->setValue(0);
    // When no log window is set, the question is still asked and the answer has no effect.
    if (Dialogs::instance().question(openReportQuestion()) && showCopyLog_)
        showCopyLog_(readableReadBackLog(result));
    state_.data.RIZNE.commitIfOpen();
    state_.data.DOD_RIZNE.commitIfOpen();
}

void TableRoundTripBox::reopenActiveTable()
{
    View& view = state_.data.TABLE_MAIN;
    // The position is taken before reopening; moveTo returns to the same ordinal, which can be a
    // different row if the rows changed order or number.
    const int recNo = view.recNo();
    try {
        state_.data.setMainTableSql(state_.activeTable, state_.searchFilter);
        view.open();
        view.moveTo(recNo);
    } catch (const std::exception& e) {
        Dialogs::instance().message(QString::fromUtf8(e.what()));
    }
}

}  // namespace pelmora::exchange
