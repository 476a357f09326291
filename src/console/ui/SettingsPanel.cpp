/*
 * A settings page whose line edits and check boxes are bound to the shared Settings object through
 * pointers to its members: every edit writes into it at once, and reload copies it back into the
 * controls. Widgets are created and bound first. buildLayout then places them and creates the
 * named captions, applyCaptions fills those captions by object name, and reload shows the current
 * values. The currency list lives in ListBox2 and is copied whole into settings_.currencies after
 * each change. Writing to disk happens only in SpeedButton3Click, and setLocked disables every
 * control except labels.
 */
#include "console/ui/SettingsPanel.h"

#include "console/CurrencyList.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/ui/Widgets.h"
#include "store/Settings.h"
#include "store/ui/NumericFieldGuard.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QToolButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// Sets the text of the named label or button.
void caption(QWidget* panel, const char* name, const QString& text)
{
    // Looks up a child by object name, trying labels before buttons. A name that matches neither
    // is ignored, so a misspelt name leaves its caption empty without any error.
    if (auto* label = panel->findChild<QLabel*>(QLatin1String(name)))
        label->setText(text);
    else if (auto* button = panel->findChild<QAbstractButton*>(QLatin1String(name)))
        button->setText(text);
}

// Passes the English and the Russian text to tr2 and sets whatever it returns.
void caption(QWidget* panel, const char* name, const QString& english, const QString& russianText)
{
    caption(panel, name, tr2(english, russianText));
}

}  // namespace

SettingsPanel::SettingsPanel(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("SettingsPanel"));

    // Each addField call binds the edit to one QString member of Settings, and the order of these
    // calls is the order in which reload fills the fields.
    Edit3 = addField(QStringLiteral("Edit3"), &Settings::loginAdmin);
    Edit4 = addField(QStringLiteral("Edit4"), &Settings::passAdmin);
    Edit5 = addField(QStringLiteral("Edit5"), &Settings::maxClientText);
    Edit10 = addField(QStringLiteral("Edit10"), &Settings::portText);
    Edit17 = addField(QStringLiteral("Edit17"), &Settings::risHeightText);
    Edit18 = addField(QStringLiteral("Edit18"), &Settings::risWidthText);
    Edit13 = addField(QStringLiteral("Edit13"), &Settings::inetName);
    Edit15 = addField(QStringLiteral("Edit15"), &Settings::inetLogin);
    Edit14 = addField(QStringLiteral("Edit14"), &Settings::inetPass);
    Edit2 = addField(QStringLiteral("Edit2"), &Settings::privit);
    Edit1 = addField(QStringLiteral("Edit1"), &Settings::email);
    EditWebPort = addField(QStringLiteral("EditWebPort"), &Settings::webPortText);
    EditWebCert = addField(QStringLiteral("EditWebCert"), &Settings::webCertificate);
    EditWebKey = addField(QStringLiteral("EditWebKey"), &Settings::webKey);
    EditDbWait = addField(QStringLiteral("EditDbWait"), &Settings::dbWaitText);
    WebCertState = addLabel(QStringLiteral("WebCertState"));
    WebCertState->setWordWrap(true);
    LockedLabel = addLabel(QStringLiteral("LockedLabel"));
    LockedLabel->setWordWrap(true);
    LockedLabel->setFrameStyle(QFrame::StyledPanel);
    LockedLabel->setMargin(4);
    QFont lockedFont = LockedLabel->font();
    lockedFont.setBold(true);
    LockedLabel->setFont(lockedFont);
    LockedLabel->hide();
    // addField already connected the settings write for EditWebCert and EditWebPort, and Qt calls
    // slots in connection order, so settings_ is updated before showCertificate runs.
    connect(EditWebCert, &QLineEdit::textChanged, this, &SettingsPanel::showCertificate);
    connect(EditWebPort, &QLineEdit::textChanged, this, &SettingsPanel::showCertificate);
    // Edit11 only holds the name typed for a new currency. It is made directly, not through
    // addField, so it is not bound to settings_ and reload leaves it alone.
    Edit11 = new QLineEdit(this);
    Edit11->setObjectName(QStringLiteral("Edit11"));

    // The administrator's and the dial-up connection's passwords show as
    // dots until the operator shows them.
    ui::makePasswordField(Edit4);
    ui::makePasswordField(Edit14);

    // Edit5 (the number of connections) has no default on leaving.
    NumericFieldGuard::install(Edit5);
    // The port falls back to 25000 and the picture height and width to 100; the web port and
    // database wait take their defaults from Settings constants.
    NumericFieldGuard::install(Edit10, QStringLiteral("25000"));
    NumericFieldGuard::install(Edit17, QStringLiteral("100"));
    NumericFieldGuard::install(Edit18, QStringLiteral("100"));
    NumericFieldGuard::install(EditWebPort, QString::number(Settings::kDefaultWebPort));
    NumericFieldGuard::install(EditDbWait, QString::number(Settings::kDefaultDbWait));

    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    // Single selection matches SpeedButton35Click, which removes only the first selected item.
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);

    CheckBox3 = addCheckBox(QStringLiteral("CheckBox3"), &Settings::autoOpen);
    CheckBox6 = addCheckBox(QStringLiteral("CheckBox6"), &Settings::openLoginAndPass);

    SpeedButton3 = addButton(QStringLiteral("SpeedButton3"));
    SpeedButton35 = addButton(QStringLiteral("SpeedButton35"));
    SpeedButton36 = addButton(QStringLiteral("SpeedButton36"));
    SpeedButton37 = addButton(QStringLiteral("SpeedButton37"));
    connect(SpeedButton3, &QPushButton::clicked, this, &SettingsPanel::SpeedButton3Click);
    connect(SpeedButton35, &QPushButton::clicked, this, &SettingsPanel::SpeedButton35Click);
    connect(SpeedButton36, &QPushButton::clicked, this, &SettingsPanel::SpeedButton36Click);
    connect(SpeedButton37, &QPushButton::clicked, this, &SettingsPanel::SpeedButton37Click);

    // buildLayout must come before applyCaptions, because it creates the Label and _Label captions
    // that caption() finds by name; captions set earlier would be silently lost. reload comes last
    // so the filled fields fire textChanged with every widget in place.
    buildLayout();
    applyCaptions();
    reload();
}

// Every textChanged, whether from typing or from setText in reload, stores the text into the bound
// member. For example, typing 8080 into Edit10 makes settings_.portText "8080" at once. The pair
// is kept in texts_ so reload can refill the field.
QLineEdit* SettingsPanel::addField(const QString& name, QString Settings::*value)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    connect(field, &QLineEdit::textChanged, this,
            [this, value](const QString& text) { settings_.*value = text; });
    texts_.push_back({field, value});
    return field;
}

// Works like addField for a bool member. toggled fires only when the state changes, so setChecked
// with the current state writes nothing.
QCheckBox* SettingsPanel::addCheckBox(const QString& name, bool Settings::*value)
{
    auto* box = new QCheckBox(this);
    box->setObjectName(name);
    connect(box, &QCheckBox::toggled, this, [this, value](bool on) { settings_.*value = on; });
    checks_.emplace_back(box, value);
    return box;
}

QLabel* SettingsPanel::addLabel(const QString& name)
{
    // Every label is a child of the panel, so caption() and setLocked can reach it through
    // findChild and findChildren.
    auto* label = new QLabel(this);
    label->setObjectName(name);
    return label;
}

QPushButton* SettingsPanel::addButton(const QString& name)
{
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    return button;
}

void SettingsPanel::buildLayout()
{
    // Section titles are sunken, centred, bold labels created by name, so applyCaptions fills them
    // like any other label.
    auto heading = [this](const QString& name) {
        QLabel* label = addLabel(name);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };

    auto* left = new QGridLayout;
    left->setVerticalSpacing(6);
    QLabel* label10 = addLabel(QStringLiteral("Label10"));
    label10->setWordWrap(true);
    left->addWidget(label10, 0, 0, 1, 2);
    left->addWidget(addLabel(QStringLiteral("Edit3_Label")), 1, 0);
    left->addWidget(Edit3, 1, 1);
    left->addWidget(addLabel(QStringLiteral("Edit4_Label")), 2, 0);
    left->addWidget(Edit4, 2, 1);
    left->addWidget(addLabel(QStringLiteral("Label12")), 3, 0);
    left->addWidget(Edit5, 3, 1);
    left->addWidget(addLabel(QStringLiteral("Label20")), 4, 0);
    left->addWidget(Edit10, 4, 1);
    // The browser app's port, its certificate and key, and the wait for a
    // lost database.
    const auto fileRow = [this](QLineEdit* field, const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(field, 1);
        auto* choose = new QToolButton(this);
        choose->setObjectName(QLatin1String(name));
        choose->setText(QStringLiteral("..."));
        row->addWidget(choose);
        // The chooser's dialog title is the text of the field's own caption label, read at click
        // time, so it matches whatever applyCaptions last set. Any field other than EditWebCert
        // gets EditWebKey's caption.
        connect(choose, &QToolButton::clicked, this, [this, field] {
            chooseFile(field, field == EditWebCert ? findChild<QLabel*>(QStringLiteral("EditWebCert_Label"))->text()
                                                   : findChild<QLabel*>(QStringLiteral("EditWebKey_Label"))->text());
        });
        return row;
    };
    // Rows 5 to 9 of the left column hold the browser-app settings. The state label in row 8 sits
    // under the fields in column 1, with no caption of its own.
    left->addWidget(addLabel(QStringLiteral("EditWebPort_Label")), 5, 0);
    left->addWidget(EditWebPort, 5, 1);
    left->addWidget(addLabel(QStringLiteral("EditWebCert_Label")), 6, 0);
    left->addLayout(fileRow(EditWebCert, "EditWebCert_Choose"), 6, 1);
    left->addWidget(addLabel(QStringLiteral("EditWebKey_Label")), 7, 0);
    left->addLayout(fileRow(EditWebKey, "EditWebKey_Choose"), 7, 1);
    left->addWidget(WebCertState, 8, 1);
    left->addWidget(addLabel(QStringLiteral("EditDbWait_Label")), 9, 0);
    left->addWidget(EditDbWait, 9, 1);
    QLabel* label31 = addLabel(QStringLiteral("Label31"));
    label31->setWordWrap(true);
    left->addWidget(label31, 10, 0, 1, 2);
    // Picture height and width share one row, each edit at most 90 pixels wide, and the stretch at
    // the end keeps them at the left.
    auto* size = new QHBoxLayout;
    size->setSpacing(6);
    Edit17->setMaximumWidth(90);
    Edit18->setMaximumWidth(90);
    size->addWidget(addLabel(QStringLiteral("Label37")));
    size->addWidget(Edit17);
    size->addSpacing(24);
    size->addWidget(addLabel(QStringLiteral("Label38")));
    size->addWidget(Edit18);
    size->addStretch();
    left->addLayout(size, 11, 0, 1, 2);
    left->addWidget(addLabel(QStringLiteral("Label7")), 12, 0);
    left->addWidget(Edit2, 12, 1);
    left->addWidget(addLabel(QStringLiteral("Label11")), 13, 0);
    left->addWidget(Edit1, 13, 1);
    // Row 14 takes all spare height, which keeps the Save button in row 15 at the bottom of the
    // column.
    left->setRowStretch(14, 1);
    left->addWidget(SpeedButton3, 15, 0, 1, 2);
    left->setColumnStretch(1, 1);

    auto* right = new QGridLayout;
    right->setVerticalSpacing(6);
    right->addWidget(heading(QStringLiteral("StaticText1")), 0, 0, 1, 2);
    ListBox2->setMinimumHeight(110);
    // The currency list spans rows 1 to 4 of column 0, beside the name edit and its three buttons.
    // Row 5 is only a 12-pixel gap before the internet section.
    right->addWidget(ListBox2, 1, 0, 4, 1);
    right->addWidget(Edit11, 1, 1);
    right->addWidget(SpeedButton37, 2, 1);
    right->addWidget(SpeedButton35, 3, 1);
    right->addWidget(SpeedButton36, 4, 1, Qt::AlignTop);
    right->setRowMinimumHeight(5, 12);
    right->addWidget(heading(QStringLiteral("StaticText4")), 6, 0, 1, 2);
    right->addWidget(CheckBox3, 7, 0, 1, 2);
    auto* inet = new QGridLayout;
    inet->addWidget(addLabel(QStringLiteral("Edit13_Label")), 0, 0);
    inet->addWidget(Edit13, 0, 1);
    inet->addWidget(CheckBox6, 1, 0, 1, 2);
    inet->addWidget(addLabel(QStringLiteral("Edit15_Label")), 2, 0);
    inet->addWidget(Edit15, 2, 1);
    inet->addWidget(addLabel(QStringLiteral("Edit14_Label")), 3, 0);
    inet->addWidget(Edit14, 3, 1);
    inet->setColumnStretch(1, 1);
    right->addLayout(inet, 8, 0, 1, 2);
    right->setRowStretch(9, 1);
    right->setColumnStretch(0, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 4, 8, 8);
    page->addWidget(LockedLabel);
    // The two columns get equal stretch, so each takes half the width below the lock notice.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    page->addLayout(columns, 1);
}

// Besides the named captions, this refreshes the two texts built in code: the lock notice and the
// certificate state.
void SettingsPanel::applyCaptions()
{
    caption(this, "Label10", QStringLiteral("Login and pass to enter the phone with admin rights"),
            QStringLiteral("Login и pass для для входа с телефона з admin правами"));
    caption(this, "Edit3_Label", QStringLiteral("Login admin"));
    caption(this, "Edit4_Label", QStringLiteral("Pass admin"));
    caption(this, "Label12", QStringLiteral("Maximum number of connections"),
            QStringLiteral("Максимальное количество соединений"));
    caption(this, "Label20", QStringLiteral("Port to connect"), QStringLiteral("Порт для соединения"));
    caption(this, "Label31", QStringLiteral("When you send a picture to adjust the size of the"),
            QStringLiteral("При отправке рисунков корректировать с размером"));
    caption(this, "Label37", QStringLiteral("height"), QStringLiteral("высота"));
    caption(this, "Label38", QStringLiteral("width"), QStringLiteral("ширина"));
    caption(this, "StaticText1", QStringLiteral("L i s t   o f   c u r r e n c i e s ..."),
            QStringLiteral("С п и с о к    в а л ю т ..."));
    caption(this, "SpeedButton35", QStringLiteral("Destroy the selected record"),
            QStringLiteral("Уничтожить выбранную запись"));
    caption(this, "SpeedButton36", QStringLiteral("Clear the list of currencies"),
            QStringLiteral("Очистить список валют"));
    caption(this, "SpeedButton37", QStringLiteral("Add new record"),
            QStringLiteral("Добавить новую запись"));
    caption(this, "Label7", QStringLiteral("Greeting for your phone"),
            QStringLiteral("Приветствие для телефона"));
    caption(this, "Label11", QStringLiteral("Email for Support"),
            QStringLiteral("Email для техподдержки"));
    caption(this, "SpeedButton3", QStringLiteral("Save Settings"),
            QStringLiteral("Сохранить настройки"));

    caption(this, "StaticText4", QStringLiteral("Setting up Internet"),
            QStringLiteral("Настройка интернета"));
    caption(this, "CheckBox3", QStringLiteral("Automatic connection to the Internet (USB modem)"),
            QStringLiteral("Автоматическое подключение к интернету (при USB модеме)"));
    caption(this, "CheckBox6", QStringLiteral("Prompt for user name and password"),
            QStringLiteral("Запрашивать имя и пароль"));
    caption(this, "Edit15_Label", QStringLiteral("Connection name"), QStringLiteral("Имя соединения"));
    caption(this, "Edit14_Label", QStringLiteral("Password compound"),
            QStringLiteral("Пароль соединения"));
    caption(this, "Edit13_Label", QStringLiteral("COMPOUND NAME :"),
            QStringLiteral("НАЗВАНИЕ СОЕДИНЕНИЯ :"));

    caption(this, "EditWebPort_Label", QStringLiteral("Port of the browser app (0: off)"),
            QStringLiteral("Порт веб-приложения (0: выключен)"));
    caption(this, "EditWebCert_Label", QStringLiteral("Certificate of the port (PEM file)"),
            QStringLiteral("Сертификат порта (файл PEM)"));
    caption(this, "EditWebKey_Label", QStringLiteral("Key of the certificate (PEM file)"),
            QStringLiteral("Ключ сертификата (файл PEM)"));
    caption(this, "EditDbWait_Label", QStringLiteral("Wait for a lost database, seconds"),
            QStringLiteral("Ожидание потерянной базы, секунд"));
    LockedLabel->setText(lockedText());
    showCertificate();
}

QString SettingsPanel::lockedText()
{
    return tr2(QStringLiteral("The server is running: its settings cannot be changed now. Stop the server "
                              "(\"STOP THE SERVER\" in the active connections panel) to change them."),
               QStringLiteral("Сервер запущен: его настройки сейчас изменить нельзя. Чтобы изменить их, "
                              "остановите сервер (\"ОСТАНОВИТЬ СЕРВЕР\" в панели активных соединений)."));
}

void SettingsPanel::setLocked(bool locked)
{
    locked_ = locked;
    LockedLabel->setVisible(locked);
    // Every field and button but the lock's own text; the panel itself
    // stays open to be read.
    for (QWidget* child : findChildren<QWidget*>()) {
        // findChildren searches all descendants, so the inner widgets of the list and line edits
        // are switched too. Unlocking enables every non-label child, whatever its state was before
        // locking.
        if (child != LockedLabel && !qobject_cast<QLabel*>(child))
            child->setEnabled(!locked);
    }
}

// Says what the web port serves: plain HTTP, or HTTPS with whose
// certificate until when.
void SettingsPanel::showCertificate()
{
    // The path comes from the field but the port from settings_. Port 0 takes precedence over any
    // certificate, and after that an empty path means plain HTTP.
    const QString path = EditWebCert->text().trimmed();
    QString text;
    if (settings_.webPort() == 0) {
        text = tr2(QStringLiteral("The browser app is off."), QStringLiteral("Веб-приложение выключено."));
    } else if (path.isEmpty()) {
        text = tr2(QStringLiteral("No certificate: the browser app is served over plain HTTP."),
                   QStringLiteral("Сертификата нет: веб-приложение работает по обычному HTTP."));
    } else {
        // A PEM file can hold several certificates, but only the first is described. A file with
        // none, or one that cannot be read, gets the not-PEM message.
        const QList<QSslCertificate> found = QSslCertificate::fromPath(path, QSsl::Pem);
        if (found.isEmpty()) {
            text = tr2(QStringLiteral("The file is not a PEM certificate."),
                       QStringLiteral("Файл не является сертификатом PEM."));
        } else {
            const QSslCertificate& first = found.first();
            // Several common names are joined with ", ", and with none the display name is used.
            // The expiry is shown as the local day.month.year.
            QString subject = first.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", "));
            if (subject.isEmpty())
                subject = first.subjectDisplayName();
            text = tr2(QStringLiteral("HTTPS: %1, valid until %2."), QStringLiteral("HTTPS: %1, действителен до %2."))
                       .arg(subject, first.expiryDate().toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy")));
        }
    }
    WebCertState->setText(text);
}

void SettingsPanel::chooseFile(QLineEdit* field, const QString& caption)
{
    // The dialog starts in the folder of the current path, or in the home folder when the field is
    // empty.
    const QString folder = field->text().isEmpty() ? QDir::homePath() : QFileInfo(field->text()).absolutePath();
    const QString chosen = Dialogs::instance().openFileName(
        caption, folder, tr2(QStringLiteral("PEM files (*.pem *.crt *.key);;All files (*)"),
                             QStringLiteral("Файлы PEM (*.pem *.crt *.key);;Все файлы (*)")));
    // Cancelling returns an empty string and leaves the field as it was. A chosen file is stored
    // with native separators, and setText then updates settings_ (and, for the certificate, its
    // state line) through textChanged.
    if (!chosen.isEmpty())
        field->setText(QDir::toNativeSeparators(chosen));
}

void SettingsPanel::reload()
{
    // Copies first: setting a field writes back into the settings.
    const Settings loaded = settings_;
    // Values come from the copy, so whatever setText writes back into settings_ cannot change what
    // later fields receive.
    for (const TextBinding& binding : texts_)
        binding.field->setText(loaded.*(binding.value));
    for (const auto& [box, value] : checks_)
        box->setChecked(loaded.*value);
    ListBox2->clear();
    ListBox2->addItems(loaded.currencies);
    // Writes the list back, leaving settings_.currencies exactly as the widget shows it.
    storeCurrencies();
}

void SettingsPanel::storeCurrencies()
{
    QStringList list;
    for (int i = 0; i < ListBox2->count(); ++i)
        list << ListBox2->item(i)->text();
    settings_.currencies = list;
}

void SettingsPanel::SpeedButton3Click()
{
    if (!Dialogs::instance().question(tr2(QStringLiteral("Save setting ?"),
                                          QStringLiteral("Сохранить настройки ?"))))
        return;
    // save returns a message only on failure; an empty optional means no message is shown.
    if (const std::optional<QString> failure = settings_.save(Settings::iniPath()))
        Dialogs::instance().message(*failure);
}

void SettingsPanel::SpeedButton37Click()
{
    const QString name = Edit11->text();
    // Empty names, and names that currencyListHolds reports as already listed, are dropped without
    // asking. Edit11 keeps its text after an add.
    if (name.isEmpty() || currencyListHolds(settings_.currencies, name))
        return;
    if (!Dialogs::instance().question(tr2(QStringLiteral("Add new record ?"),
                                          QStringLiteral("Добавить новую запись ?"))))
        return;
    ListBox2->addItem(name);
    storeCurrencies();
}

void SettingsPanel::SpeedButton35Click()
{
    // The empty-list check comes before the question, but the selection is checked only after it,
    // so confirming with nothing selected removes nothing.
    if (ListBox2->count() == 0)
        return;
    if (!Dialogs::instance().question(tr2(QStringLiteral("Destroy the selected record ?"),
                                          QStringLiteral("Уничтожить выбранную запись ?"))))
        return;
    const QList<QListWidgetItem*> selected = ListBox2->selectedItems();
    if (selected.isEmpty())
        return;
    // takeItem hands the item to the caller without freeing it, so it is deleted here.
    delete ListBox2->takeItem(ListBox2->row(selected.first()));
    storeCurrencies();
}

void SettingsPanel::SpeedButton36Click()
{
    if (ListBox2->count() == 0)
        return;
    if (!Dialogs::instance().question(tr2(QStringLiteral("Clear the list of currencies ?"),
                                          QStringLiteral("Очистить список валют ?"))))
        return;
    // Clearing also goes through storeCurrencies, leaving an empty list in settings_.
    ListBox2->clear();
    storeCurrencies();
}

}  // namespace pelmora
