/*
 * A panel that lists clients from TDANI's TABLE_CLIENT in a read-only grid and creates, edits or
 * deletes them through boxes below it. The grid and the view track each other's current row: view
 * signals call followView and grid row changes call gridRowChanged, each guarded so neither echoes
 * back. Three exclusive mode buttons decide what SpeedButton7 does, and in Edit and Delete modes
 * the boxes follow the current row. A PasswordMask proxy between the view model and the grid hides
 * passwords, and a double-click or a successful create opens the owned settings dialog.
 */
#include "accounts/ui/ClientsPanel.h"
#include "platform/ui/Widgets.h"

#include "accounts/ui/ClientSettingsWindow.h"
#include "exchange/SpreadsheetExports.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/Spreadsheet.h"
#include "platform/ui/WorkProgress.h"
#include "store/DataModule.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora {

PasswordMask::PasswordMask(const QString& column, const View& view, QObject* parent)
    : QIdentityProxyModel(parent), column_(column), view_(view)
{
}

void PasswordMask::setShown(bool shown)
{
    shown_ = shown;
    // One dataChanged over every cell makes the grid repaint the password column with the new
    // setting. An empty model emits nothing.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

QVariant PasswordMask::data(const QModelIndex& index, int role) const
{
    const QVariant value = QIdentityProxyModel::data(index, role);
    // Only display text in the password column is masked, and that column is found by name on each
    // call. An empty password stays empty, so a blank one shows as blank.
    if (shown_ || role != Qt::DisplayRole || index.column() != view_.table().column(column_)
        || value.toString().isEmpty())
        return value;
    // As many dots whatever the length: the length tells something too.
    return QString(6, QChar(0x2022));
}

namespace {

const QString kName = QStringLiteral("TC_NAMECLIENT");
const QString kSettings = QStringLiteral("TC_SETDODATK");

}  // namespace

ClientsPanel::ClientsPanel(TDANI& data, QWidget* parent)
    : QWidget(parent), data_(data), accounts_(data), form11_(std::make_unique<TForm11>(data))
{
    setObjectName(QStringLiteral("ClientsPanel"));
    buildControls();
    setCaptions();

    View& list = data_.TABLE_CLIENT;
    connect(&list, &View::afterOpen, this, &ClientsPanel::TABLE_CLIENTAfterOpen);
    connect(&list, &View::afterScroll, this, &ClientsPanel::TABLE_CLIENTAfterScroll);
    connect(&list, &View::afterClose, this, &ClientsPanel::TABLE_CLIENTAfterClose);
    connect(&list, &View::rowsChanged, this, &ClientsPanel::followView);
    // Synchronises the grid once, because the view may already be open before these signals were
    // connected.
    followView();
}

ClientsPanel::~ClientsPanel() = default;

void ClientsPanel::buildControls()
{
    auto* top = new QVBoxLayout(this);

    DBGrid2 = ui::make<QTableView>("DBGrid2", this);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->verticalHeader()->hide();
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    model_ = new ViewModel(data_.TABLE_CLIENT, this);
    shown_ = new PasswordMask(QStringLiteral("TC_PASS"), data_.TABLE_CLIENT, this);
    shown_->setSourceModel(model_);
    DBGrid2->setModel(shown_);
    ui::fitColumns(DBGrid2);
    top->addWidget(DBGrid2, 1);

    // Items are added by the windows they open; the spreadsheet export is
    // the panel's own.
    PopupMenu2 = ui::make<QMenu>("PopupMenu2", this);
    Exel2 = ui::named(new QAction(PopupMenu2), "Exel2");
    PopupMenu2->addAction(Exel2);

    auto* boxes = new QGridLayout;
    nameLabel_ = new QLabel(this);
    phoneLabel_ = new QLabel(this);
    loginLabel_ = new QLabel(this);
    passLabel_ = new QLabel(this);
    banLabel_ = new QLabel(this);
    Edit6 = ui::make<QLineEdit>("Edit6", this);
    Edit16 = ui::make<QLineEdit>("Edit16", this);
    Edit7 = ui::make<QLineEdit>("Edit7", this);
    Edit8 = ui::make<QLineEdit>("Edit8", this);
    DateTimePicker1 = ui::make<QDateEdit>("DateTimePicker1", this);
    DateTimePicker1->setDisplayFormat(datetime::shortDateFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDate(QDate::currentDate());
    CheckBox1 = ui::make<QCheckBox>("CheckBox1", this);
    // Checked means no ban date; the picker's today value is only a starting point.
    CheckBox1->setChecked(true);
    // Passwords show as dots, in the box and in the grid, until the eye
    // of the box shows them.
    QAction* showPasswords = ui::makePasswordField(Edit8);
    connect(showPasswords, &QAction::toggled, shown_, &PasswordMask::setShown);

    boxes->addWidget(nameLabel_, 0, 0);
    boxes->addWidget(Edit6, 1, 0);
    boxes->addWidget(phoneLabel_, 0, 1);
    boxes->addWidget(Edit16, 1, 1);
    boxes->addWidget(loginLabel_, 0, 2);
    boxes->addWidget(Edit7, 1, 2);
    boxes->addWidget(passLabel_, 0, 3);
    boxes->addWidget(Edit8, 1, 3);
    boxes->addWidget(banLabel_, 0, 4);
    boxes->addWidget(DateTimePicker1, 1, 4);
    boxes->addWidget(CheckBox1, 2, 4);
    top->addLayout(boxes);

    auto* buttons = new QHBoxLayout;
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    // The group is exclusive, so checking one mode unchecks the other two. Create starts checked.
    for (QToolButton** button : {&SpeedButton4, &SpeedButton5, &SpeedButton6}) {
        *button = new QToolButton(this);
        (*button)->setCheckable(true);
        (*button)->setAutoRaise(false);
        modes_->addButton(*button);
        buttons->addWidget(*button);
    }
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));
    SpeedButton6->setObjectName(QStringLiteral("SpeedButton6"));
    SpeedButton4->setChecked(true);
    SpeedButton7 = ui::make<QToolButton>("SpeedButton7", this);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton7);
    top->addLayout(buttons);

    connect(SpeedButton4, &QToolButton::clicked, this, &ClientsPanel::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &ClientsPanel::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &ClientsPanel::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &ClientsPanel::SpeedButton7Click);
    // Whether the operator or the program changes the box.
    connect(CheckBox1, &QCheckBox::toggled, this, &ClientsPanel::CheckBox1Click);
    connect(DBGrid2, &QTableView::doubleClicked, this, &ClientsPanel::DBGrid2DblClick);
    connect(Exel2, &QAction::triggered, this, &ClientsPanel::Exel2Click);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this, &ClientsPanel::showPopupMenu);
    // gridRowChanged moves the view to the row selected in the grid.
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridRowChanged(current.row()); });
    // Sets the picker's enabled state for the initially checked box.
    CheckBox1Click();
}

void ClientsPanel::setCaptions()
{
    model_->setCaptions({tr2(QStringLiteral("Name of client"), QStringLiteral("Назва клиента")),
                         tr2(QStringLiteral("Phone"), QStringLiteral("Телефон")),
                         QStringLiteral("login"), QStringLiteral("pass"),
                         tr2(QStringLiteral("Last login"), QStringLiteral("Последний вход")),
                         kSettings,
                         tr2(QStringLiteral("Ban after the date of"),
                             QStringLiteral("Запрет после даты"))});
    nameLabel_->setText(tr2(QStringLiteral("Name of client"), QStringLiteral("Назва клиента")));
    phoneLabel_->setText(tr2(QStringLiteral("Phone"), QStringLiteral("Телефон")));
    loginLabel_->setText(QStringLiteral("Login"));
    passLabel_->setText(QStringLiteral("Pass"));
    banLabel_->setText(
        tr2(QStringLiteral("Ban after the date of"), QStringLiteral("Запрет после даты")));
    CheckBox1->setText(tr2(QStringLiteral("no date is selected"), QStringLiteral("дата не выбрана")));
    // The Russian caption spells "Excel" with a Cyrillic "с".
    Exel2->setText(tr2(QStringLiteral("Download data in Excel"),
                       QStringLiteral("Загрузить данные в Ex\u0441el")));
    SpeedButton4->setText(tr2(QStringLiteral("Create"), QStringLiteral("Создать")));
    SpeedButton5->setText(tr2(QStringLiteral("Edit"), QStringLiteral("Изменить")));
    SpeedButton6->setText(tr2(QStringLiteral("Delete"), QStringLiteral("Удалить")));
    setActionCaption(SpeedButton4);
}

void ClientsPanel::setActionCaption(const QToolButton* mode)
{
    // For example, in Edit mode the button reads "Action <Edit>".
    SpeedButton7->setText(tr2(QStringLiteral("Action <"), QStringLiteral("Действие <"))
                          + mode->text() + QLatin1Char('>'));
}

bool ClientsPanel::editingMode() const
{
    // Delete counts too, since both modes fill the boxes from the selected client.
    return SpeedButton5->isChecked() || SpeedButton6->isChecked();
}

void ClientsPanel::SpeedButton4Click()
{
    SpeedButton4->setChecked(true);
    setActionCaption(SpeedButton4);
}

void ClientsPanel::SpeedButton5Click()
{
    SpeedButton5->setChecked(true);
    setActionCaption(SpeedButton5);
    // Switching to Edit or Delete fills the boxes from the current row at once; Create leaves
    // whatever was typed.
    loadSelectedClient();
}

void ClientsPanel::SpeedButton6Click()
{
    SpeedButton6->setChecked(true);
    setActionCaption(SpeedButton6);
    loadSelectedClient();
}

accounts::AccountInput ClientsPanel::input() const
{
    // The ban date stays unset while CheckBox1 is checked, meaning no ban.
    accounts::AccountInput in{Edit6->text(), Edit16->text(), Edit7->text(), Edit8->text(),
                              std::nullopt};
    if (!CheckBox1->isChecked()) {
        // Keeps a stored ban text that parseDate could not read, when editing and the picker is
        // unchanged since load. For such a text the picker showed today only as a placeholder, so
        // writing the picked date would replace the stored text with today. Any change to the
        // picker writes the picked date instead.
        const bool keepStored = SpeedButton5->isChecked() && unreadBanDate_
                                && DateTimePicker1->date() == pickerDateAtLoad_;
        in.banDate = keepStored ? *unreadBanDate_ : datetime::dateText(DateTimePicker1->date());
    }
    return in;
}

void ClientsPanel::SpeedButton7Click()
{
    // The exclusive group keeps one mode checked, so exactly one branch runs. The settings dialog
    // opens only after create reports success.
    if (SpeedButton4->isChecked()) {
        if (accounts_.create(input()))
            openSettingsWindow();
    } else if (SpeedButton5->isChecked()) {
        accounts_.edit(input());
    } else if (SpeedButton6->isChecked()) {
        accounts_.remove();
    }
}

void ClientsPanel::CheckBox1Click()
{
    DateTimePicker1->setEnabled(!CheckBox1->isChecked());
}

void ClientsPanel::DBGrid2DblClick()
{
    // No settings dialog opens for an empty list.
    if (!data_.TABLE_CLIENT.isEmpty())
        openSettingsWindow();
}

void ClientsPanel::Exel2Click()
{
    // WorkProgress lives for the scope of the export and hands it a progress callback. A failed
    // export shows its error text.
    ui::WorkProgress progress(window(), Exel2->text());
    const exchange::ExportResult result =
        exchange::exportClients(Spreadsheet::instance(), data_, progress.callback());
    if (!result.ok())
        Dialogs::instance().message(result.error);
}

void ClientsPanel::openSettingsWindow()
{
    // The main window is set on each open because the panel's top-level window may change. show()
    // on a visible dialog sends no show event, so an open dialog is only raised and keeps its
    // edits instead of reloading.
    form11_->setMainWindow(window());
    form11_->show();
    form11_->raise();
    form11_->activateWindow();
}

void ClientsPanel::showPopupMenu(const QPoint& pos)
{
    // customContextMenuRequested gives viewport coordinates, which are mapped to global ones. An
    // empty menu is not shown.
    if (!PopupMenu2->actions().isEmpty())
        PopupMenu2->popup(DBGrid2->viewport()->mapToGlobal(pos));
}

void ClientsPanel::loadSelectedClient()
{
    const View& list = data_.TABLE_CLIENT;
    if (!editingMode() || list.isEmpty())
        return;
    Edit6->setText(list.text(kName));
    Edit16->setText(list.text(QStringLiteral("TC_TELEFON")));
    Edit7->setText(list.text(QStringLiteral("TC_LOGIN")));
    Edit8->setText(list.text(QStringLiteral("TC_PASS")));
    const QString ban = list.text(QStringLiteral("TC_ZABORONADATA"));
    // Cleared on each load so an unreadable date from another client is not kept. input() checks
    // it before pickerDateAtLoad_, so a stale picker date left by an empty ban is never used.
    unreadBanDate_.reset();
    if (ban.isEmpty()) {
        // setChecked fires toggled, so CheckBox1Click disables the picker.
        CheckBox1->setChecked(true);
        return;
    }
    CheckBox1->setChecked(false);
    if (const std::optional<QDate> date = datetime::parseDate(ban)) {
        DateTimePicker1->setDate(*date);
    } else {
        DateTimePicker1->setDate(QDate::currentDate());
        unreadBanDate_ = ban;
    }
    // Recorded after the picker is set, so input() can tell whether the operator changed it.
    pickerDateAtLoad_ = DateTimePicker1->date();
}

void ClientsPanel::TABLE_CLIENTAfterOpen()
{
    followView();
    loadSelectedClient();
}

void ClientsPanel::TABLE_CLIENTAfterScroll()
{
    followView();
    loadSelectedClient();
}

void ClientsPanel::TABLE_CLIENTAfterClose()
{
    // In Create mode the boxes keep what was typed.
    if (!editingMode())
        return;
    Edit6->clear();
    Edit16->clear();
    Edit7->clear();
    Edit8->clear();
    CheckBox1->setChecked(true);
    unreadBanDate_.reset();
}

// The grid shows the view's current row; the settings column stays hidden.
void ClientsPanel::followView()
{
    const View& list = data_.TABLE_CLIENT;
    // Looked up by name on every call. A negative index matches no column, so then nothing is
    // hidden.
    const int settingsColumn = list.table().column(kSettings);
    for (int c = 0; c < model_->columnCount(); ++c)
        DBGrid2->setColumnHidden(c, c == settingsColumn);
    if (list.isEmpty())
        return;
    // recNo is 1-based and grid rows are 0-based. Setting the index only when it differs avoids a
    // currentRowChanged that would come back through gridRowChanged.
    const int row = list.recNo() - 1;
    if (DBGrid2->currentIndex().row() != row)
        DBGrid2->setCurrentIndex(shown_->index(row, 0));
}

void ClientsPanel::gridRowChanged(int row)
{
    View& list = data_.TABLE_CLIENT;
    // row is -1 when the grid has no current index. The recNo check skips a move to the row the
    // view already holds: grid row 2 against recNo 3 does nothing.
    if (row >= 0 && !list.isEmpty() && list.recNo() != row + 1)
        list.moveTo(row + 1);
}

}  // namespace pelmora
