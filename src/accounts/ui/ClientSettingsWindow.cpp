/*
 * A fixed-size dialog that edits one client's additional settings. It reads the current row of
 * TDANI's client list, decodes its settings text through readSettings, and shows the result in a
 * checkable table list and a messages tab. On approval it encodes the controls through
 * settingsMarkup and saves them under the client name captured at load. Loading runs on every
 * programmatic show, so reopening rereads the current row. While shown, the dialog disables the
 * window given to setMainWindow and re-enables it on hide.
 */
#include "accounts/ui/ClientSettingsWindow.h"
#include "platform/ui/Widgets.h"

#include "accounts/ClientAccounts.h"
#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/Language.h"
#include "store/DataModule.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora {

TForm11::TForm11(TDANI& data, QWidget* parent) : QDialog(parent), data_(data)
{
    setObjectName(QStringLiteral("TForm11"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // The controls must exist before setCaptions and CheckBox6Click touch them.
    buildControls();
    setCaptions();
    // Run once by hand so GroupBox6 starts enabled or greyed to match CheckBox6 before any toggle
    // has fired.
    CheckBox6Click();
    // Sized after the captions are set, since sizeHint depends on their text. The size is at least
    // 640 by 420 and fixed, so the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(640, 420)));
}

void TForm11::buildControls()
{
    auto* top = new QVBoxLayout(this);

    auto* clientRow = new QHBoxLayout;
    Label3 = ui::make<QLabel>("Label3", this);
    // clientLabel_ shows the loaded client's name in bold beside the fixed caption in Label3.
    clientLabel_ = ui::make<QLabel>("ClientName", this);
    QFont bold = clientLabel_->font();
    bold.setBold(true);
    clientLabel_->setFont(bold);
    clientRow->addWidget(Label3);
    clientRow->addWidget(clientLabel_, 1);
    top->addLayout(clientRow);

    tabs_ = ui::make<QTabWidget>("PageControl1", this);
    tabs_->setTabPosition(QTabWidget::West);
    top->addWidget(tabs_, 1);

    // First tab: the tables.
    auto* tablesPage = new QWidget(tabs_);
    auto* tablesLayout = new QVBoxLayout(tablesPage);
    StaticText1 = ui::make<QLabel>("StaticText1", tablesPage);
    StaticText1->setWordWrap(true);
    // Holds one checkable item per menu table; its checked items become the granted tables.
    CheckListBox1 = ui::make<QListWidget>("CheckListBox1", tablesPage);
    SpeedButton3 = ui::make<QToolButton>("SpeedButton3", tablesPage);
    SpeedButton2 = ui::make<QToolButton>("SpeedButton2", tablesPage);
    auto* marks = new QHBoxLayout;
    marks->addWidget(SpeedButton3);
    marks->addWidget(SpeedButton2);
    marks->addStretch(1);
    tablesLayout->addWidget(StaticText1);
    tablesLayout->addWidget(CheckListBox1, 1);
    tablesLayout->addLayout(marks);
    // setCaptions names the tabs by index (0 is this page, 1 the messages page), so the order of
    // addTab matters.
    tabs_->addTab(tablesPage, QString());

    // Second tab: messages and access flags.
    auto* messagesPage = new QWidget(tabs_);
    auto* messagesLayout = new QVBoxLayout(messagesPage);

    // GroupBox6 sits inside GroupBox5, so CheckBox6 can grey the personal text settings as one
    // group.
    GroupBox5 = ui::make<QGroupBox>("GroupBox5", messagesPage);
    auto* entryLayout = new QVBoxLayout(GroupBox5);
    // Checked means the common text; unchecked enables GroupBox6's personal date and text.
    CheckBox6 = ui::make<QCheckBox>("CheckBox6", GroupBox5);
    GroupBox6 = ui::make<QGroupBox>("GroupBox6", GroupBox5);
    auto* personalLayout = new QGridLayout(GroupBox6);
    CheckBox7 = ui::make<QCheckBox>("CheckBox7", GroupBox6);
    Label2 = ui::make<QLabel>("Label2", GroupBox6);
    Edit2 = ui::make<QLineEdit>("Edit2", GroupBox6);
    personalLayout->addWidget(CheckBox7, 0, 0, 1, 2);
    personalLayout->addWidget(Label2, 1, 0);
    personalLayout->addWidget(Edit2, 1, 1);
    entryLayout->addWidget(CheckBox6);
    entryLayout->addWidget(GroupBox6);

    GroupBox1 = ui::make<QGroupBox>("GroupBox1", messagesPage);
    auto* exitLayout = new QGridLayout(GroupBox1);
    CheckBox1 = ui::make<QCheckBox>("CheckBox1", GroupBox1);
    CheckBox2 = ui::make<QCheckBox>("CheckBox2", GroupBox1);
    Label1 = ui::make<QLabel>("Label1", GroupBox1);
    Edit1 = ui::make<QLineEdit>("Edit1", GroupBox1);
    exitLayout->addWidget(CheckBox1, 0, 0, 1, 2);
    exitLayout->addWidget(CheckBox2, 1, 0, 1, 2);
    exitLayout->addWidget(Label1, 2, 0);
    exitLayout->addWidget(Edit1, 2, 1);

    GroupBox3 = ui::make<QGroupBox>("GroupBox3", messagesPage);
    auto* accessLayout = new QVBoxLayout(GroupBox3);
    CheckBox3 = ui::make<QCheckBox>("CheckBox3", GroupBox3);
    CheckBox4 = ui::make<QCheckBox>("CheckBox4", GroupBox3);
    accessLayout->addWidget(CheckBox3);
    accessLayout->addWidget(CheckBox4);

    GroupBox4 = ui::make<QGroupBox>("GroupBox4", messagesPage);
    auto* closeLayout = new QVBoxLayout(GroupBox4);
    CheckBox5 = ui::make<QCheckBox>("CheckBox5", GroupBox4);
    closeLayout->addWidget(CheckBox5);

    messagesLayout->addWidget(GroupBox5);
    messagesLayout->addWidget(GroupBox1);
    messagesLayout->addWidget(GroupBox3);
    messagesLayout->addWidget(GroupBox4);
    messagesLayout->addStretch(1);
    tabs_->addTab(messagesPage, QString());

    // Lies outside the tabs, so approval is reachable from either page.
    SpeedButton1 = ui::make<QToolButton>("SpeedButton1", this);
    SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(SpeedButton1, 0, Qt::AlignRight);

    connect(SpeedButton1, &QToolButton::clicked, this, &TForm11::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm11::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm11::SpeedButton3Click);
    // Also when the program sets the box, as a click would.
    connect(CheckBox6, &QCheckBox::toggled, this, &TForm11::CheckBox6Click);
}

void TForm11::setCaptions()
{
    setWindowTitle(tr2(QStringLiteral("Additional client configuration"),
                       QStringLiteral("Дополнительные настройки клиентов")));
    StaticText1->setText(
        tr2(QStringLiteral("ACCESS TO THE TABLE (access only to personally set up tables)"),
            QStringLiteral("ДОСТУП К ТАБЛИЦАМ (доступ предоставляется только к лично созданным "
                           "таблицам)")));
    SpeedButton3->setText(
        tr2(QStringLiteral("Mark all tables ..."), QStringLiteral("Отметить все таблицы ...")));
    SpeedButton2->setText(tr2(QStringLiteral("Remove the label from all the tables ..."),
                              QStringLiteral("Снять метки из всех таблиц ...")));
    SpeedButton1->setText(
        tr2(QStringLiteral("Approve the changes ..."), QStringLiteral("Утвердить изменения ...")));
    Label3->setText(tr2(QStringLiteral("Client"), QStringLiteral("Клиент")));
    tabs_->setTabText(0, tr2(QStringLiteral("  Access to tables  "),
                             QStringLiteral("  Доступ к таблицам  ")));
    tabs_->setTabText(1, tr2(QStringLiteral("  Messages / Comments  "),
                             QStringLiteral("  Сообщения / комментарии  ")));
    GroupBox5->setTitle(tr2(QStringLiteral("  Message when you log on the server ...  "),
                            QStringLiteral("  Сообщение при входе на сервер ...  ")));
    GroupBox6->setTitle(tr2(QStringLiteral("  Individual settings of the text  "),
                            QStringLiteral("  Личные настройки текста  ")));
    GroupBox1->setTitle(tr2(QStringLiteral("  Message when disconnecting from server ...  "),
                            QStringLiteral("  Сообщение при выходе с сервера ...  ")));
    GroupBox3->setTitle(
        tr2(QStringLiteral("  Access to receive messages and post comments ...  "),
            QStringLiteral("  Доступ к приему сообщений и отправки комментариев ...  ")));
    GroupBox4->setTitle(
        tr2(QStringLiteral("  Access to the closing (date of reading) posts ...  "),
            QStringLiteral("  Доступ на закрытие (дату прочтения) сообщения ...  ")));
    CheckBox6->setText(tr2(
        QStringLiteral("Common to all customers with the tab settings / personal settings of the "
                       "text"),
        QStringLiteral("Общее для всех клиентов с вкладки настроек / личные установки текста")));
    const QString addDate = tr2(QStringLiteral("Add real date and time"),
                                QStringLiteral("Добавить реальную дату и время"));
    CheckBox7->setText(addDate);
    CheckBox2->setText(addDate);
    const QString text = tr2(QStringLiteral("Text"), QStringLiteral("Текст"));
    Label2->setText(text);
    Label1->setText(text);
    CheckBox1->setText(tr2(QStringLiteral("Create messages"), QStringLiteral("Создавать сообщения")));
    CheckBox3->setText(tr2(QStringLiteral("Access to receive messages"),
                           QStringLiteral("Доступ к приему сообщений")));
    CheckBox4->setText(tr2(QStringLiteral("Access to post comments"),
                           QStringLiteral("Доступ на отправку комментариев")));
    CheckBox5->setText(tr2(QStringLiteral("Access to closed messages"),
                           QStringLiteral("Доступ закрытия сообщения")));
}

void TForm11::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show and hide events come from the window system, such as minimising and
    // restoring. Only show(), hide() and close() reload the client and toggle the main window.
    if (!event->spontaneous())
        FormShow();
}

void TForm11::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Matches showEvent, so a spontaneous hide does not re-enable the main window.
    if (!event->spontaneous())
        FormClose();
}

void TForm11::FormShow()
{
    // QPointer turns null if the main window is destroyed, so the check also covers that case.
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    ui::centreOn(this, mainWindow_);
    // Always opens on the tables tab, whichever tab was showing when it last closed.
    tabs_->setCurrentIndex(0);
    loadSelectedClient();
}

void TForm11::FormClose()
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
}

void TForm11::loadSelectedClient()
{
    const View& list = data_.TABLE_CLIENT;
    // With an empty list both the name and the settings text are empty, so default settings are
    // shown for no client.
    clientName_ = list.isEmpty() ? QString() : list.text(QStringLiteral("TC_NAMECLIENT"));
    clientLabel_->setText(clientName_);
    const QString markup = list.isEmpty() ? QString() : list.text(QStringLiteral("TC_SETDODATK"));
    try {
        // menuTables reads the database and may throw fb::Error. The settings are read against its
        // result, so only existing tables can appear.
        const QStringList tables = accounts::menuTables(data_);
        showSettings(accounts::readSettings(markup, tables), tables);
    } catch (const fb::Error& e) {
        // On failure the table list stays empty, the messages tab still shows what the settings
        // text holds, and the error text is shown.
        CheckListBox1->clear();
        showSettings(accounts::readSettings(markup, {}), {});
        Dialogs::instance().message(e.text());
    }
}

void TForm11::showSettings(const accounts::ClientSettings& s, const QStringList& tables)
{
    // The list is rebuilt from `tables`, so it follows that order, and a granted name missing from
    // it is not shown.
    CheckListBox1->clear();
    for (const QString& table : tables) {
        auto* item = new QListWidgetItem(table, CheckListBox1);
        // Items are checkable but not editable, so the operator can tick a table without renaming
        // it.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(s.tables.contains(table) ? Qt::Checked : Qt::Unchecked);
    }
    // setChecked emits toggled only when the state changes. The CheckBox6Click call below keeps
    // GroupBox6 in step when it does not.
    CheckBox6->setChecked(s.entryCommon);
    CheckBox7->setChecked(s.entryDate);
    Edit2->setText(s.entryText);
    CheckBox1->setChecked(s.exitOn);
    CheckBox2->setChecked(s.exitDate);
    Edit1->setText(s.exitText);
    CheckBox3->setChecked(s.receive);
    CheckBox4->setChecked(s.post);
    CheckBox5->setChecked(s.close);
    CheckBox6Click();
}

accounts::ClientSettings TForm11::settingsFromControls() const
{
    accounts::ClientSettings s;
    // Tables are collected in list order, and settingsMarkup then writes the DT lines in that
    // order.
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        if (item->checkState() == Qt::Checked)
            s.tables << item->text();
    }
    s.entryCommon = CheckBox6->isChecked();
    s.entryDate = CheckBox7->isChecked();
    s.entryText = Edit2->text();
    s.exitOn = CheckBox1->isChecked();
    s.exitDate = CheckBox2->isChecked();
    s.exitText = Edit1->text();
    s.receive = CheckBox3->isChecked();
    s.post = CheckBox4->isChecked();
    s.close = CheckBox5->isChecked();
    return s;
}

void TForm11::setAllTables(bool checked)
{
    // Each item is set in turn; on an empty list nothing happens.
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TForm11::SpeedButton3Click() { setAllTables(true); }

void TForm11::SpeedButton2Click() { setAllTables(false); }

void TForm11::CheckBox6Click()
{
    // A disabled group shows its caption greyed.
    GroupBox6->setEnabled(!CheckBox6->isChecked());
}

void TForm11::SpeedButton1Click()
{
    // Exit date and text are written even when CheckBox1 is off, though readSettings ignores them
    // then.
    const QString markup = accounts::settingsMarkup(settingsFromControls());
    // The dialog closes only when saveSettings reports success; otherwise the edits stay for
    // another try. close() hides it, so hideEvent re-enables the main window.
    if (accounts::saveSettings(data_, clientName_, markup))
        close();
}

}  // namespace pelmora
