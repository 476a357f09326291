/*
 * TForm8 follows the main view TABLE_MAIN. On its open, scroll and close signals the window
 * rebuilds, reselects or clears a QTreeWidget built from the outline of the view's rows, where
 * node i stands for row i + 1 of the view. Selecting a node shows the row's details on one of four
 * pages chosen by status and moves the view to that row. syncing_ suppresses this while the code
 * itself changes the tree, so the view and the tree do not drive each other in circles. The pop-up
 * menu jumps to the row, applies two filters by reopening the view, moves rows through hooks,
 * exports the outline or an HTML page, and expands or collapses the tree.
 */
#include "exchange/ui/TreeWindow.h"

#include "exchange/ui/TreeIcons.h"
#include "menu/MenuModel.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/WindowPlacement.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QAction>

#include <algorithm>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pelmora::exchange {

namespace {

using ui::named;

// The window's width, frame included.
constexpr int kFrameWidth = 384;

QString notSpecified()
{
    return tr2(QStringLiteral("not specified"), QStringLiteral("не задано"));
}

// Shown after each build whose lines did not nest into a tree.
QString flatOutlineText()
{
    return tr2(QStringLiteral("There is no way reflect the specified data to the \"tree of data, since there are no "
                              "Significant Groupings among themselves or data from the first main line. Translate "
                              "the data into the text without Tab."),
               QStringLiteral("Нет возможности отразить указанные данные на \"дереве данных \", так как нет "
                              "групировки между собой данных или с первой главной строкой.  Перевожу данные в "
                              "текст без табулятора."));
}

QString cell(const fb::ResultTable& table, int row, const char* column)
{
    // The column is looked up by name on each call; a NULL cell gives empty text.
    const QVariant value = table.value(row, QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

QAction* action(QMenu* menu, const char* name)
{
    QAction* created = menu->addAction(QString());
    created->setObjectName(QLatin1String(name));
    return created;
}

QMenu* submenu(QMenu* menu, const char* name)
{
    QMenu* created = menu->addMenu(QString());
    created->setObjectName(QLatin1String(name));
    // Both the submenu and its action carry the name, so either can be found by object name.
    created->menuAction()->setObjectName(QLatin1String(name));
    return created;
}

}  // namespace

// WindowStaysOnTopHint keeps the window above the console. buildMenu needs TreeView1, and
// applyCaptions needs both the widgets and the menu, hence this order.
TForm8::TForm8(ProgramState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), state_(state)
{
    setObjectName(QStringLiteral("TForm8"));
    buildWidgets();
    buildMenu();
    applyCaptions();

    View& view = state_.data.TABLE_MAIN;
    // The connections stay while the window is hidden; viewOpened and viewScrolled return at once
    // then, but clearNodes runs on every close.
    connect(&view, &View::afterOpen, this, &TForm8::viewOpened);
    connect(&view, &View::afterScroll, this, &TForm8::viewScrolled);
    connect(&view, &View::afterClose, this, &TForm8::clearNodes);
}

TForm8::~TForm8() = default;

void TForm8::buildWidgets()
{
    TreeView1 = named(new QTreeWidget(this), "TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    // Long lines (price tags) scroll sideways instead of being cut.
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);

    PageControl1 = named(new QStackedWidget(this), "PageControl1");
    TEXT = named(new QWidget(PageControl1), "TEXT");
    IMG = named(new QWidget(PageControl1), "IMG");
    WAP = named(new QWidget(PageControl1), "WAP");
    CINNIK = named(new QWidget(PageControl1), "CINNIK");

    Memo1 = named(new QPlainTextEdit(TEXT), "Memo1");
    Memo1->setReadOnly(true);
    (new QVBoxLayout(TEXT))->addWidget(Memo1);

    Image1 = named(new QLabel(IMG), "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setMinimumSize(1, 1);
    // The Ignored policy lets the label shrink below its pixmap's size, so resizeEvent can rescale
    // the picture to a smaller window.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Label5 = named(new QLabel(IMG), "Label5");
    Label5->setAlignment(Qt::AlignCenter);
    Label5->hide();
    auto* imgLayout = new QVBoxLayout(IMG);
    imgLayout->addWidget(Image1, 1);
    imgLayout->addWidget(Label5);

    Label1 = named(new QLabel(WAP), "Label1");
    Edit1 = named(new QLineEdit(WAP), "Edit1");
    Edit1->setReadOnly(true);
    auto* wapLayout = new QVBoxLayout(WAP);
    wapLayout->addWidget(Label1);
    wapLayout->addWidget(Edit1);
    wapLayout->addStretch();

    Label2 = named(new QLabel(CINNIK), "Label2");
    Memo2 = named(new QPlainTextEdit(CINNIK), "Memo2");
    Memo2->setReadOnly(true);
    Label3 = named(new QLabel(CINNIK), "Label3");
    Label4 = named(new QLabel(CINNIK), "Label4");
    Label6 = named(new QLabel(CINNIK), "Label6");
    StaticText1 = named(new QLabel(CINNIK), "StaticText1");
    StaticText2 = named(new QLabel(CINNIK), "StaticText2");
    StaticText3 = named(new QLabel(CINNIK), "StaticText3");
    for (QLabel* value : {StaticText1, StaticText2, StaticText3})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* tagLayout = new QGridLayout(CINNIK);
    tagLayout->addWidget(Label2, 0, 0, 1, 2);
    tagLayout->addWidget(Memo2, 1, 0, 1, 2);
    tagLayout->addWidget(Label3, 2, 0);
    tagLayout->addWidget(StaticText1, 2, 1);
    tagLayout->addWidget(Label4, 3, 0);
    tagLayout->addWidget(StaticText2, 3, 1);
    tagLayout->addWidget(Label6, 4, 0);
    tagLayout->addWidget(StaticText3, 4, 1);
    tagLayout->setColumnStretch(1, 1);

    // Pages are later chosen by widget, never by index, so this order only sets the first page
    // shown.
    for (QWidget* page : {TEXT, IMG, WAP, CINNIK})
        PageControl1->addWidget(page);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(TreeView1);
    splitter->addWidget(PageControl1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);
    resize(380, 600);

    // The changed items are ignored; itemSelected reads the current item itself, and only changes
    // the operator makes get through.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] {
        if (!syncing_)
            itemSelected();
    });
}

void TForm8::buildMenu()
{
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    N1 = action(PopupMenu1, "N1");
    N12 = submenu(PopupMenu1, "N12");
    N2 = action(N12, "N2");
    N10 = action(N12, "N10");
    N5 = submenu(PopupMenu1, "N5");
    N6 = action(N5, "N6");
    N9 = action(N5, "N9");
    N3 = submenu(PopupMenu1, "N3");
    N7 = action(N3, "N7");
    Exel1 = action(N3, "Exel1");
    html1 = action(N3, "html1");
    PopupMenu1->addSeparator();
    N8 = action(PopupMenu1, "N8");
    N4 = action(PopupMenu1, "N4");

    connect(N1, &QAction::triggered, this, &TForm8::N1Click);
    connect(N2, &QAction::triggered, this, &TForm8::N2Click);
    connect(N10, &QAction::triggered, this, &TForm8::N10Click);
    connect(N6, &QAction::triggered, this, &TForm8::N6Click);
    connect(N9, &QAction::triggered, this, &TForm8::N9Click);
    connect(N7, &QAction::triggered, this, &TForm8::N7Click);
    connect(Exel1, &QAction::triggered, this, &TForm8::Exel1Click);
    connect(html1, &QAction::triggered, this, &TForm8::html1Click);
    connect(N8, &QAction::triggered, this, &TForm8::N8Click);
    connect(N4, &QAction::triggered, this, &TForm8::N4Click);
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(at)); });
}

void TForm8::applyCaptions()
{
    setWindowTitle(tr2(QStringLiteral("The shape of the tree view of data"), QStringLiteral("Форма просмотра дерева данных")));
    Label2->setText(tr2(QStringLiteral("Description"), QStringLiteral("Описание")));
    Label3->setText(tr2(QStringLiteral("Number"), QStringLiteral("Количество")));
    Label4->setText(tr2(QStringLiteral("Price"), QStringLiteral("Цена")));
    Label6->setText(tr2(QStringLiteral("Currency"), QStringLiteral("Валюта")));
    Label1->setText(QStringLiteral("wap address"));
    // Until a priced row is shown, all three values read "not specified".
    for (QLabel* value : {StaticText1, StaticText2, StaticText3})
        value->setText(notSpecified());
    N1->setText(tr2(QStringLiteral("Go to the selected record in the data table"),
                    QStringLiteral("Переход на выбранную запись в таблице данных")));
    N12->setTitle(tr2(QStringLiteral("Action with a string ..."), QStringLiteral("Действие со строкой ...")));
    N2->setText(tr2(QStringLiteral("RAISE UP SELECT THE LINE"), QStringLiteral("ПОДНЯТЬ ВЫБРАННУЮ СТРОКУ ВВЕРХ")));
    N10->setText(tr2(QStringLiteral("PLACE THE SELECTED LINE DOWN"), QStringLiteral("ПОМЕСТИТЬ ВЫБРАННУЮ СТРОКУ ВНИЗ")));
    N5->setTitle(tr2(QStringLiteral("Selection ..."), QStringLiteral("Отбор ...")));
    N6->setText(tr2(QStringLiteral("Main line for the selected entry and group entry"),
                    QStringLiteral("Главной строки и группы вхождения выбранной записи")));
    N9->setText(tr2(QStringLiteral("Subgroup for the selected entries"), QStringLiteral("Подгруппы для выбранной записи")));
    N3->setTitle(tr2(QStringLiteral("Save / look like a tree ..."), QStringLiteral("Сохранить / посмотреть дерево как ...")));
    N7->setText(tr2(QStringLiteral("... Notepad file <text file with tab>"),
                    QStringLiteral("... файл Блокнота <текстовый файл с табуляцией>")));
    Exel1->setText(tr2(QStringLiteral("... file Excel <text file with tab>"),
                       QStringLiteral("... файл Excel <текстовый файл с табуляцией>")));
    html1->setText(tr2(QStringLiteral("... file HTML"), QStringLiteral("... файл HTML")));
    N8->setText(tr2(QStringLiteral("Expand List"), QStringLiteral("Развернуть список")));
    N4->setText(tr2(QStringLiteral("Collapse List"), QStringLiteral("Свернуть список")));
}

void TForm8::setMoveHooks(MoveHook up, MoveHook down)
{
    // The hooks receive a row's TM_X; while they are unset, move() does nothing.
    moveUp_ = std::move(up);
    moveDown_ = std::move(down);
}

QString TForm8::exportPath(const QString& name)
{
    return programPath(name);
}

int TForm8::selectedNode() const
{
    QTreeWidgetItem* current = TreeView1->currentItem();
    // nodes_ holds the items in outline order, which is the view's row order; -1 means nothing is
    // selected.
    return current ? int(nodes_.indexOf(current)) : -1;
}

int TForm8::selectedLineNumber() const
{
    QTreeWidgetItem* current = TreeView1->currentItem();
    // The TM_X in the node's text: "[12]<T+>    'Tea'" gives 12, and a text without brackets gives
    // 0.
    return current ? lineNumberOf(current->text(0)) : 0;
}

QString TForm8::currentPage() const
{
    QWidget* page = PageControl1->currentWidget();
    return page ? page->objectName() : QString();
}

// ---------------------------------------------------------------------------
// Building and selecting

void TForm8::clearNodes()
{
    // Clearing changes the current item; without syncing_, itemSelected would query the database
    // for nodes that are about to go.
    syncing_ = true;
    TreeView1->clear();
    syncing_ = false;
    // TreeView1->clear() has deleted the items, so the pointers in nodes_ are stale until this
    // line.
    nodes_.clear();
    outline_ = Outline();
}

void TForm8::build()
{
    const View& view = state_.data.TABLE_MAIN;
    // On a closed or empty view the previous tree is left as it is.
    if (!view.isOpen() || view.isEmpty())
        return;
    clearNodes();
    outline_ = loadOutline(outlineLines(view.table()));
    syncing_ = true;
    nodes_.reserve(outline_.nodes.size());
    for (const OutlineNode& node : outline_.nodes) {
        // In pre-order a parent always comes before its children, so nodes_[node.parent] already
        // exists.
        auto* item = node.parent < 0 ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(nodes_[node.parent]);
        item->setText(0, node.text);
        // A flat outline gets no icons and is not expanded.
        if (outline_.nested)
            item->setIcon(0, treeIcon(nodeIcon(node.text)));
        nodes_ << item;
    }
    if (outline_.nested)
        TreeView1->expandAll();
    syncing_ = false;
    // The message comes after syncing_ is reset, once per build of a flat outline.
    if (!outline_.nested)
        Dialogs::instance().message(flatOutlineText());
}

void TForm8::selectNode(int position)
{
    // Out-of-range positions are ignored; a view at recNo 0 gives -1 and changes nothing.
    if (position < 0 || position >= nodes_.size())
        return;
    syncing_ = true;
    TreeView1->setCurrentItem(nodes_[position]);
    TreeView1->scrollToItem(nodes_[position]);
    syncing_ = false;
}

void TForm8::open()
{
    // Placed before it is shown, so that the window system maps it there
    // in the first place.
    if (!isVisible())
        placeAtRightEdge();
    show();
    raise();
    build();
    // The grid's current row is the selected node: the tree and the grid
    // agree from the start.
    const View& view = state_.data.TABLE_MAIN;
    // recNo counts from 1 and nodes from 0: record 5 selects node 4.
    selectNode(view.isOpen() && !view.isEmpty() ? view.recNo() - 1 : 0);
    // true selects the open-time wording for a missing picture.
    showCurrentRow(true);
}

void TForm8::gridDoubleClicked()
{
    const View& view = state_.data.TABLE_MAIN;
    // A hidden window or an empty view ignores the double-click.
    if (!isVisible() || !view.isOpen() || view.isEmpty())
        return;
    selectNode(view.recNo() - 1);
    // Brings keyboard focus to the tree, not just the selection.
    activateWindow();
    TreeView1->setFocus();
}

void TForm8::viewOpened()
{
    const View& view = state_.data.TABLE_MAIN;
    // A hidden window does not rebuild; open() rebuilds it when it is shown.
    if (!isVisible() || view.isEmpty())
        return;
    build();
    selectNode(view.recNo() - 1);
    showCurrentRow(false);
}

void TForm8::viewScrolled()
{
    const View& view = state_.data.TABLE_MAIN;
    if (!isVisible() || view.isEmpty())
        return;
    // A scroll only reselects, because the rows and therefore the nodes are unchanged.
    selectNode(view.recNo() - 1);
    showCurrentRow(false);
}

// A node the operator selects shows its row and moves the grid there.
void TForm8::itemSelected()
{
    TreeView1Click();
    const int position = selectedNode();
    View& view = state_.data.TABLE_MAIN;
    // The view moves only when its record differs; its afterScroll then reaches viewScrolled,
    // whose selectNode runs under syncing_, so there is no loop.
    if (position >= 0 && view.isOpen() && view.recNo() != position + 1)
        view.moveTo(position + 1);
}

// ---------------------------------------------------------------------------
// Details

void TForm8::TreeView1Click()
{
    if (nodes_.isEmpty())
        return;
    // The details come from a fresh query on DOD_RIZNE by TM_X, not from the view, and the first
    // row found is shown; no row leaves the page as it was.
    const int x = selectedLineNumber();
    try {
        const fb::ResultTable row = state_.data.DOD_RIZNE.select(
            {QStringLiteral("SELECT * FROM ") + state_.activeTable, QStringLiteral("WHERE (TM_X = ?)")}, {x});
        if (!row.isEmpty())
            showRow(row, 0, false);
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
}

void TForm8::showCurrentRow(bool onOpen)
{
    const View& view = state_.data.TABLE_MAIN;
    if (!view.isOpen() || view.isEmpty())
        return;
    try {
        showRow(view.table(), view.currentRow(), onOpen);
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
}

void TForm8::showRow(const fb::ResultTable& table, int row, bool onOpen)
{
    const QString status = cell(table, row, "TM_STATUS");
    const QString path = cell(table, row, "TM_PATH");
    const int x = table.value(row, QStringLiteral("TM_X")).toInt();
    // The full text is read only for the pages that show it.
    const auto fullText = [&] { return menu::readFullText(state_.data.DOD_RIZNE, state_.activeTable, x, path); };
    const auto is = [&status](const char* a, const char* b) {
        return status == QLatin1String(a) || status == QLatin1String(b);
    };
    // M+, M-, T+ and T- go to the text page, R+ and R- to the picture page, W to the WAP page, and
    // any other status, empty included, to the price page.
    if (is("M+", "M-") || is("T+", "T-")) {
        Memo1->setPlainText(fullText());
        PageControl1->setCurrentWidget(TEXT);
    } else if (is("R+", "R-")) {
        PageControl1->setCurrentWidget(IMG);
        showPicture(menu::cleanPath(path), onOpen);
    } else if (status == QLatin1String("W")) {
        Edit1->setText(menu::cleanPath(path));
        PageControl1->setCurrentWidget(WAP);
    } else {
        Memo2->setPlainText(fullText());
        StaticText1->setText(cell(table, row, "TM_KIL"));
        // As the data grid shows it (2.20, not 2.2).
        StaticText2->setText(table.displayText(row, table.column(QStringLiteral("TM_CINA"))));
        StaticText3->setText(cell(table, row, "TM_VALUTA"));
        PageControl1->setCurrentWidget(CINNIK);
    }
}

void TForm8::showPicture(const QString& path, bool onOpen)
{
    QString file = path;
    // A relative path that does not exist from the working folder is tried under the program
    // folder.
    if (QFileInfo(file).isRelative() && !QFileInfo::exists(file))
        file = programPath(path);
    QImageReader reader(file);
    // An empty path gives a null image without reading any file.
    const QImage image = path.isEmpty() ? QImage() : reader.read();
    if (image.isNull()) {
        picture_ = QPixmap();
        Image1->clear();
        Image1->hide();
        // onOpen changes only the Russian wording; the English text is the same.
        Label5->setText(onOpen ? tr2(QStringLiteral("Wrong path to the picture"), QStringLiteral("Не верен путь к рисунку"))
                               : tr2(QStringLiteral("Wrong path to the picture"), QStringLiteral("Неверный путь к рисунку")));
        Label5->show();
        return;
    }
    picture_ = QPixmap::fromImage(image);
    Label5->hide();
    Image1->show();
    // The size is at least 1×1, so a label not yet laid out still gets a pixmap.
    Image1->setPixmap(picture_.scaled(Image1->size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation));
}

void TForm8::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize scales from the full-size picture_, not from the pixmap on display, so repeated
    // resizing does not blur it.
    if (!picture_.isNull())
        Image1->setPixmap(picture_.scaled(Image1->size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation));
}

// ---------------------------------------------------------------------------
// The menu

void TForm8::N1Click()
{
    if (nodes_.isEmpty())
        return;
    // With no selection the jump goes to node 0, which is record 1.
    const int position = std::max(0, selectedNode());
    View& view = state_.data.TABLE_MAIN;
    view.first();
    view.moveTo(position + 1);
}

void TForm8::reopenView(int recNo)
{
    View& view = state_.data.TABLE_MAIN;
    view.close();
    // Reopening fires afterOpen, so viewOpened rebuilds the tree from the view's new rows.
    state_.data.setMainTableSql(state_.activeTable, state_.searchFilter);
    view.open();
    // The old ordinal is reused; under a changed filter it can land on a different row.
    view.moveTo(recNo);
}

void TForm8::applyFilter(FilterKind kind)
{
    if (nodes_.isEmpty())
        return;
    // The new filter replaces any earlier search filter; it is not combined with it.
    state_.searchFilter.clear();
    const int x = selectedLineNumber();
    const Condition filter = kind == FilterKind::Family ? familyFilter(state_.activeTable, x) : subgroupFilter(x);
    // The position before filtering is the one tried after reopening.
    const int ordinal = state_.data.TABLE_MAIN.recNo();
    state_.searchFilter = filter;
    try {
        reopenView(ordinal);
        // The kind and the filter are remembered only on success; followMovedRow compares against
        // them.
        filterKind_ = kind;
        appliedFilter_ = filter;
        return;
    } catch (const fb::Error&) {
    }
    // On failure the view is reopened unfiltered; a second failure shows its own message before
    // "INVALID INPUT".
    state_.searchFilter.clear();
    filterKind_ = FilterKind::None;
    try {
        reopenView(ordinal);
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
    Dialogs::instance().message(tr2(QStringLiteral("INVALID INPUT"), QStringLiteral("НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ")));
}

void TForm8::N6Click()
{
    applyFilter(FilterKind::Family);
}

void TForm8::N9Click()
{
    applyFilter(FilterKind::Subgroup);
}

void TForm8::move(const MoveHook& hook)
{
    if (nodes_.isEmpty() || !hook)
        return;
    // The row is named by its TM_X, read from the node: under a filter the
    // node's position is not the row's position in the table. The move
    // reopens the view on the moved row (through followMovedRow).
    const int x = selectedLineNumber();
    // A node without a number in brackets gives 0, and nothing is moved.
    if (x <= 0)
        return;
    try {
        hook(x);
    } catch (const std::exception& error) {
        // Only a std::exception from the hook is caught and shown.
        Dialogs::instance().message(QString::fromUtf8(error.what()));
    }
}

void TForm8::followMovedRow(int movedX)
{
    // The family shown by N6 is named by one of its rows: after a move that
    // row's old position may hold a row of another family, so the filter
    // names the moved row, whose main line has not moved. N9 names the main
    // line itself, which a move among its rows never shifts.
    if (filterKind_ == FilterKind::Family && state_.searchFilter == appliedFilter_) {
        appliedFilter_ = familyFilter(state_.activeTable, movedX);
        state_.searchFilter = appliedFilter_;
    }
}

void TForm8::N2Click()
{
    move(moveUp_);
}

void TForm8::N10Click()
{
    move(moveDown_);
}

void TForm8::exportOutline(const QString& name)
{
    const QString path = exportPath(name);
    // The last built outline is written, whatever the tree shows now; after clearNodes the file is
    // empty.
    if (const auto error = writeBytes(path, tabIndentedText(outline_))) {
        Dialogs::instance().message(path + QStringLiteral(": ") + *error);
        return;
    }
    // After a successful write the file is handed to Shell::openDocument.
    Shell::instance().openDocument(path);
}

void TForm8::N7Click()
{
    exportOutline(QStringLiteral("tree.txt"));
}

void TForm8::Exel1Click()
{
    // Same tab-indented text as tree.txt; only the file name differs.
    exportOutline(QStringLiteral("tree.xls"));
}

void TForm8::html1Click()
{
    if (nodes_.isEmpty())
        return;
    const QString path = exportPath(QStringLiteral("tree.html"));
    std::optional<QString> error;
    try {
        // The page is built from database rows under the current search filter, not from the tree;
        // database errors are reported like write errors.
        error = writeLines(path, treeHtmlLines(state_.data.DOD_RIZNE, state_.activeTable, state_.searchFilter));
    } catch (const fb::Error& e) {
        error = e.text();
    }
    if (error) {
        Dialogs::instance().message(path + QStringLiteral(": ") + *error);
        return;
    }
    Shell::instance().openDocument(path);
}

void TForm8::N8Click()
{
    TreeView1->expandAll();
}

void TForm8::N4Click()
{
    TreeView1->collapseAll();
}

// ---------------------------------------------------------------------------
// Showing and hiding

void TForm8::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as a restore by the window system, keeps the position and emits
    // nothing.
    if (event->spontaneous())
        return;  // restored by the window system, not opened
    placeAtRightEdge();
    emit shownChanged(true);
}

void TForm8::placeAtRightEdge()
{
    // At the right edge of the console's screen, over its whole free height.
    const QRect area = ui::screenArea(nullptr);
    // The width is capped by the screen: a 300-pixel-wide area gives 300.
    const int w = std::min(kFrameWidth, area.width());
    // x = right - w + 1 puts the frame's right edge on the area's last column: an area from 0 to
    // 1919 with w = 384 gives x = 1536.
    ui::placeFrame(this, QRect(area.right() - w + 1, area.top(), w, area.height()), nullptr);
}

void TForm8::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())  // closed or hidden, not minimized
        emit shownChanged(false);
}

}  // namespace pelmora::exchange
