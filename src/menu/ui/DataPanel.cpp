/*
 * Implements the data tab, where two groups take turns. One manages the active table (select,
 * delete, create, clear). The other shows the active table's rows in a grid with a filter notice,
 * a legend of status codes, and a collapsible tool panel of three tabs for searching, editing a
 * record and batch creation. Table operations go through the MenuTables object the panel creates.
 * The selector is kept in step with the program state's active table through the
 * activeTableChanged and selectorReset signals. The grid and the view TABLE_MAIN share one current
 * row in both directions, the grid's row being the view's record number minus one.
 */
#include "menu/ui/DataPanel.h"
#include "platform/ui/Widgets.h"

#include "store/ProgramState.h"
#include "menu/MenuModel.h"
#include "menu/MenuTables.h"
#include "menu/ui/BatchPanel.h"
#include "menu/ui/RecordEditor.h"
#include "menu/ui/SearchPanel.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::menu {

namespace {

using ui::named;
using ui::speedButton;

QString hidePanelCaption()
{
    return tr2(QStringLiteral("hide panel"), QStringLiteral("спрятать панель"));
}

QString showPanelCaption()
{
    return tr2(QStringLiteral("show panel"), QStringLiteral("показать панель"));
}

}  // namespace

// Emits dropDown before the list opens, so a connected slot can refill the entries the popup will
// show.
void TableSelector::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}

void TableSelector::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Losing focus to its own popup list is not leaving the box, so exited is sent only for other
    // focus reasons.
    if (event->reason() != Qt::PopupFocusReason)
        emit exited();
}

// Nine captions in the grid's column order; the fifth is the name column.
QStringList DataPanel::gridCaptions()
{
    if (russian()) {
        return {QStringLiteral("X строка"),  QStringLiteral("Y столбец"), QStringLiteral("X главная строка"),
                QStringLiteral("Статус"),    QStringLiteral("Назва"),     QStringLiteral("Путь или описание"),
                QStringLiteral("Количество"), QStringLiteral("Цена"),     QStringLiteral("Валюта")};
    }
    return {QStringLiteral("X Line"), QStringLiteral("Y column"),           QStringLiteral("X main line"),
            QStringLiteral("Status"), QStringLiteral("Name"),               QStringLiteral("Path or description"),
            QStringLiteral("Number"), QStringLiteral("Price"),              QStringLiteral("Currency")};
}

// Builds both groups and starts on the rows group; tables_ is created with this panel as its Qt
// parent, so it is deleted with the panel.
DataPanel::DataPanel(ProgramState& state, QWidget* parent)
    : QWidget(parent), state_(state), tables_(new MenuTables(state, this))
{
    setObjectName(QStringLiteral("DataPanel"));
    buildActiveTableGroup();
    buildRowsGroup();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GroupBox10);
    layout->addWidget(GroupBox9, 1);
    // The table group stays hidden until the "Active table" button swaps the groups.
    GroupBox10->hide();

    connect(tables_, &MenuTables::selectorReset, this, &DataPanel::resetSelector);
    // The selector shows whichever table became active.
    connect(&state_, &ProgramState::activeTableChanged, this, [this](const QString& name) {
        // Skips the update when the selector already shows the new active table, as right after
        // the operator picked it there.
        if (ComboBox2->currentText() != name)
            showActiveTable();
    });
    // The selector starts with the main table as its only entry.
    resetSelector();
}

DataPanel::~DataPanel() = default;

void DataPanel::buildActiveTableGroup()
{
    GroupBox10 = named(new QGroupBox(tr2(QStringLiteral(" Active table ...  "),
                                         QStringLiteral(" Активная таблица ...  ")), this),
                       "GroupBox10");
    Label18 = named(new QLabel(tr2(QStringLiteral("Name of the active table"),
                                   QStringLiteral("Название активной таблицы")), GroupBox10),
                    "Label18");
    ComboBox2 = named(new TableSelector(GroupBox10), "ComboBox2");
    // Not editable: a table can be chosen only from the list.
    ComboBox2->setEditable(false);
    ComboBox2->setMinimumContentsLength(30);
    SpeedButton10 = speedButton("SpeedButton10",
                                tr2(QStringLiteral("Delete the active table"),
                                    QStringLiteral("Удалить активную таблицу")),
                                GroupBox10);
    Label19 = named(new QLabel(tr2(QStringLiteral("Create a new table"),
                                   QStringLiteral("Создание новой таблицы")), GroupBox10),
                    "Label19");
    Edit9 = named(new QLineEdit(GroupBox10), "Edit9");
    SpeedButton11 = speedButton("SpeedButton11", tr2(QStringLiteral("Create"), QStringLiteral("Создать")),
                                GroupBox10);
    GroupBox11 = named(new QGroupBox(tr2(QStringLiteral("  Complete cleaning tables  "),
                                         QStringLiteral("  Полная очистка таблицы  ")), GroupBox10),
                       "GroupBox11");
    SpeedButton30 = speedButton("SpeedButton30",
                                tr2(QStringLiteral("Clear table"), QStringLiteral("Очистить таблицу")),
                                GroupBox11);
    SpeedButton15 = speedButton("SpeedButton15",
                                tr2(QStringLiteral("Data tables"), QStringLiteral("Данные таблицы")),
                                GroupBox10);

    auto* clearLayout = new QHBoxLayout(GroupBox11);
    clearLayout->addWidget(SpeedButton30);
    clearLayout->addStretch();

    auto* grid = new QGridLayout(GroupBox10);
    grid->addWidget(SpeedButton15, 0, 0, 1, 3, Qt::AlignLeft);
    grid->addWidget(Label18, 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(SpeedButton10, 1, 2);
    grid->addWidget(Label19, 2, 0);
    grid->addWidget(Edit9, 2, 1);
    grid->addWidget(SpeedButton11, 2, 2);
    grid->addWidget(GroupBox11, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(3, 1);

    connect(ComboBox2, &TableSelector::dropDown, this, &DataPanel::ComboBox2DropDown);
    // activated fires only for a choice the operator makes, not for the code's own setCurrentIndex
    // calls.
    connect(ComboBox2, &QComboBox::activated, this, &DataPanel::ComboBox2Change);
    connect(ComboBox2, &TableSelector::exited, this, &DataPanel::ComboBox2Exit);
    // textEdited fires only for typing, not for setText, so uppercaseEdit9 does not retrigger
    // itself.
    connect(Edit9, &QLineEdit::textEdited, this, &DataPanel::uppercaseEdit9);
    connect(SpeedButton10, &QToolButton::clicked, this, &DataPanel::SpeedButton10Click);
    connect(SpeedButton11, &QToolButton::clicked, this, &DataPanel::SpeedButton11Click);
    connect(SpeedButton15, &QToolButton::clicked, this, &DataPanel::SpeedButton15Click);
    connect(SpeedButton30, &QToolButton::clicked, this, &DataPanel::SpeedButton30Click);
}

void DataPanel::buildRowsGroup()
{
    GroupBox9 = named(new QGroupBox(tr2(QStringLiteral("  Data from the active table ...  "),
                                        QStringLiteral("  Данные активной таблицы ...  ")), this),
                      "GroupBox9");
    SpeedButton14 = speedButton("SpeedButton14",
                                tr2(QStringLiteral("Active table"), QStringLiteral("Активная таблица")),
                                GroupBox9);

    model_ = new ViewModel(state_.data.TABLE_MAIN, this);
    model_->setCaptions(gridCaptions());
    DBGrid3 = named(new QTableView(GroupBox9), "DBGrid3");
    DBGrid3->setModel(model_);
    DBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid3->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid3->verticalHeader()->hide();
    // Names (the fifth column) are never cut.
    ui::fitColumns(DBGrid3, 360, {4});

    // Says when the grid shows only the rows of a filter.
    FilterNotice = named(new QLabel(GroupBox9), "FilterNotice");
    FilterNotice->setWordWrap(true);
    FilterNotice->setFrameShape(QFrame::StyledPanel);
    FilterNotice->setAutoFillBackground(true);
    QPalette notice = FilterNotice->palette();
    // The colours are set explicitly so the notice looks the same under any style.
    notice.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc2));
    notice.setColor(QPalette::WindowText, Qt::black);
    FilterNotice->setPalette(notice);
    FilterNotice->hide();

    Panel34 = named(new QFrame(GroupBox9), "Panel34");
    // The panel's height switches between kToolPanelShown and kToolPanelHidden in
    // SpeedButton23Click.
    Panel34->setFixedHeight(kToolPanelShown);
    SpeedButton23 = speedButton("SpeedButton23", hidePanelCaption(), Panel34);
    PageControl1 = named(new QTabWidget(Panel34), "PageControl1");
    const QStringList tabs = russian()
        ? QStringList{QStringLiteral("  Поиск по таблице ...  "), QStringLiteral("  Редактирование выбранной записи  "),
                      QStringLiteral("  Редактирование группы записей  ")}
        : QStringList{QStringLiteral("  Search the table ...  "), QStringLiteral("  Edit selected record  "),
                      QStringLiteral("  Editing Group Records  ")};
    static const char* const tabNames[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
    // tabs and tabNames both hold three entries and are matched by index.
    for (int i = 0; i < tabs.size(); ++i)
        PageControl1->addTab(named(new QWidget(PageControl1), tabNames[i]), tabs[i]);
    const auto fillTab = [this](int index, QWidget* content) {
        auto* tabLayout = new QVBoxLayout(PageControl1->widget(index));
        tabLayout->setContentsMargins(0, 0, 0, 0);
        tabLayout->addWidget(content);
    };
    // Each panel is created on its tab page and placed in that page's layout by fillTab, so
    // indices 0, 1 and 2 must follow the tab order above.
    searchPanel_ = new SearchPanel(state_, *tables_, PageControl1->widget(0));
    fillTab(0, searchPanel_);
    recordEditor_ = new RecordEditor(state_, PageControl1->widget(1));
    fillTab(1, recordEditor_);
    batchPanel_ = new BatchPanel(state_, PageControl1->widget(2));
    fillTab(2, batchPanel_);

    // The legend of the status codes beside the grid: its lines wrap where
    // it is narrow, and the operator moves the border between the two.
    GridSplitter = named(new QSplitter(Qt::Horizontal, GroupBox9), "GridSplitter");
    LegendBox = named(new QGroupBox(legendTitle(), GridSplitter), "LegendBox");
    LegendText = named(new QPlainTextEdit(LegendBox), "LegendText");
    LegendText->setReadOnly(true);
    LegendText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    LegendText->setPlainText(statusLegend().join(QLatin1Char('\n')));
    auto* legendLayout = new QVBoxLayout(LegendBox);
    legendLayout->addWidget(LegendText);
    GridSplitter->addWidget(DBGrid3);
    GridSplitter->addWidget(LegendBox);
    GridSplitter->setStretchFactor(0, 3);
    GridSplitter->setStretchFactor(1, 1);
    // Neither side can be dragged to nothing, and both keep the minimum widths set below.
    GridSplitter->setChildrenCollapsible(false);
    DBGrid3->setMinimumWidth(200);
    LegendBox->setMinimumWidth(160);

    PopupMenu3 = named(new QMenu(DBGrid3), "PopupMenu3");
    QAction* N10 = PopupMenu3->addAction(tr2(QStringLiteral("General table"), QStringLiteral("Общая таблица")));
    N10->setObjectName(QStringLiteral("N10"));
    // The menu's "General table" runs the search panel's own slot, so both ways of dropping the
    // filter behave alike.
    connect(N10, &QAction::triggered, searchPanel_, &SearchPanel::SpeedButton26Click);
    DBGrid3->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested position is in viewport coordinates, so it is mapped from the viewport rather
    // than the grid.
    connect(DBGrid3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu3->popup(DBGrid3->viewport()->mapToGlobal(at)); });

    auto* panelLayout = new QVBoxLayout(Panel34);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(SpeedButton23, 0, Qt::AlignLeft);
    panelLayout->addWidget(PageControl1, 1);

    auto* layout = new QVBoxLayout(GroupBox9);
    layout->addWidget(SpeedButton14, 0, Qt::AlignLeft);
    layout->addWidget(FilterNotice);
    layout->addWidget(GridSplitter, 1);
    layout->addWidget(Panel34);

    connect(SpeedButton14, &QToolButton::clicked, this, &DataPanel::SpeedButton14Click);
    connect(SpeedButton23, &QToolButton::clicked, this, &DataPanel::SpeedButton23Click);

    // The grid and the view share one current row.
    View& view = state_.data.TABLE_MAIN;
    connect(&view, &View::afterOpen, this, &DataPanel::followViewCursor);
    // The notice is refreshed on open and close, so its row count is the one read at the last
    // open.
    connect(&view, &View::afterOpen, this, &DataPanel::showFilterNotice);
    connect(&view, &View::afterClose, this, &DataPanel::showFilterNotice);
    connect(&view, &View::afterScroll, this, &DataPanel::followViewCursor);
    connect(DBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, &view](const QModelIndex& current) {
                // Grid rows count from 0 and records from 1, so row 3 moves to record 4. The
                // inequality stops a loop: moveTo raises afterScroll, and followViewCursor then
                // finds the grid already on that row and sets nothing.
                if (current.isValid() && view.isOpen() && current.row() + 1 != view.recNo())
                    view.moveTo(current.row() + 1);
            });
}

void DataPanel::setTreeWindow(const TreeWindowState* tree)
{
    // Both editors receive the same pointer; the panel does not own it.
    recordEditor_->setTreeWindow(tree);
    batchPanel_->setTreeWindow(tree);
}

void DataPanel::followViewCursor()
{
    const View& view = state_.data.TABLE_MAIN;
    if (!view.isOpen() || view.isEmpty())
        return;
    // Record 1 maps to grid row 0; the check avoids setting the same row again and re-emitting
    // currentRowChanged.
    const int row = view.recNo() - 1;
    if (DBGrid3->currentIndex().row() != row)
        DBGrid3->setCurrentIndex(model_->index(row, 0));
}

void DataPanel::showFilterNotice()
{
    const View& view = state_.data.TABLE_MAIN;
    const Condition& filter = state_.searchFilter;
    // Hidden when the view is closed or no filter is in force.
    if (!view.isOpen() || filter.isEmpty()) {
        FilterNotice->hide();
        return;
    }
    // The display text is preferred, with the raw SQL shown when the filter has no display text.
    FilterNotice->setText(tr2(QStringLiteral("Filtered, %1 rows shown: %2. \"General table\" shows every row."),
                              QStringLiteral("Отбор, показано строк %1: %2. \"Общая таблица\" показывает все строки."))
                              .arg(view.recordCount())
                              .arg(filter.display.isEmpty() ? filter.sql : filter.display));
    FilterNotice->show();
}

void DataPanel::resetSelector()
{
    // Used at start and whenever MenuTables signals selectorReset.
    ComboBox2->clear();
    ComboBox2->addItem(schema::kMainTable);
    ComboBox2->setCurrentIndex(0);
}

void DataPanel::uppercaseEdit9(const QString& text)
{
    const QString upper = text.toUpper();
    // Text already in upper case needs no setText.
    if (upper == text)
        return;
    // setText puts the cursor at the end, so its position is restored: typing "b" between "A" and
    // "C" gives "AbC" with the cursor at 2, which becomes "ABC" with the cursor still after the B.
    const int cursor = Edit9->cursorPosition();
    Edit9->setText(upper);
    Edit9->setCursorPosition(cursor);
}

void DataPanel::ComboBox2DropDown()
{
    // The list is rebuilt from MenuTables each time it opens; if that throws fb::Error, the
    // message is shown and the list stays empty.
    ComboBox2->clear();
    try {
        ComboBox2->addItems(tables_->selectorEntries());
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
    // The list opens at the active table, which stays chosen until another
    // is picked.
    ComboBox2->setCurrentIndex(ComboBox2->findText(state_.activeTable));
}

void DataPanel::ComboBox2Change()
{
    // A choice with no index shows the active table again rather than changing it.
    if (ComboBox2->currentIndex() < 0) {
        showActiveTable();
        return;
    }
    tables_->setActiveTable(ComboBox2->currentText());
}

void DataPanel::ComboBox2Exit()
{
    // Leaving the list without a choice keeps the active table.
    if (ComboBox2->currentIndex() < 0)
        showActiveTable();
    // After showActiveTable the texts match, so this changes tables only when the box holds a
    // different name.
    if (ComboBox2->currentText() != state_.activeTable)
        tables_->setActiveTable(ComboBox2->currentText());
}

void DataPanel::showActiveTable()
{
    // When the active table is not among the entries, e.g. after resetSelector left only the main
    // table, the list is replaced by that one name.
    const int index = ComboBox2->findText(state_.activeTable);
    if (index >= 0) {
        ComboBox2->setCurrentIndex(index);
        return;
    }
    ComboBox2->clear();
    ComboBox2->addItem(state_.activeTable);
    ComboBox2->setCurrentIndex(0);
}

void DataPanel::chooseTable(const QString& name)
{
    // The list is refilled first so that a just-created table is among the entries findText
    // searches.
    ComboBox2DropDown();
    ComboBox2->setCurrentIndex(ComboBox2->findText(name));
    tables_->setActiveTable(name);
}

void DataPanel::SpeedButton10Click()
{
    // Passes the name the selector shows.
    tables_->deleteActiveTable(ComboBox2->currentText());
}

void DataPanel::SpeedButton11Click()
{
    const QString name = Edit9->text();
    // On failure the name stays in Edit9 for correction.
    if (!tables_->createTable(name))
        return;
    // The new table becomes the active one, chosen in the selector, and the
    // name box is ready for the next.
    Edit9->clear();
    chooseTable(name);
}

void DataPanel::SpeedButton14Click()
{
    // Swaps to table management; SpeedButton15Click swaps back to the rows.
    GroupBox9->hide();
    GroupBox10->show();
}

void DataPanel::SpeedButton15Click()
{
    GroupBox10->hide();
    GroupBox9->show();
}

void DataPanel::SpeedButton23Click()
{
    // The button's caption doubles as the panel's state: the hide caption means the panel is
    // currently shown.
    if (SpeedButton23->text() == hidePanelCaption()) {
        Panel34->setFixedHeight(kToolPanelHidden);
        SpeedButton23->setText(showPanelCaption());
    } else {
        Panel34->setFixedHeight(kToolPanelShown);
        SpeedButton23->setText(hidePanelCaption());
    }
}

void DataPanel::SpeedButton30Click()
{
    // The button's caption is passed along to MenuTables with the request.
    tables_->clearActiveTable(SpeedButton30->text());
}

}  // namespace pelmora::menu
