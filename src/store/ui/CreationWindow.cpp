/*
 * Builds the window for creating the first database and runs that creation when the operator asks.
 * Five line edits are filled from a default CreationFields, and each sits under a caption that is
 * found again by object name when texts are set. The create button passes the edited fields to
 * createInitialDatabase and reloads SET.INI. Then, according to the outcome, it shows a message,
 * opens the file and closes the main window. While this window is shown the main window is
 * disabled, and closing this window enables it again.
 */
#include "store/ui/CreationWindow.h"

#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Widgets.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "store/Creation.h"
#include "store/Settings.h"
#include "store/ui/NumericFieldGuard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// What the port field gets back when it loses the focus while empty; the guard is installed with
// it below.
const QString kDefaultPort = QStringLiteral("25000");

// A row of `count` asterisks, used as the divider line of the administrator warning.
QString starLine(int count) { return QString(count, QLatin1Char('*')); }

// A field with its caption above it.
QWidget* labelled(QLineEdit* field)
{
    // The caption's object name is the field's name plus "_Label", so setCaption can find it later
    // by name. The field must therefore be named before it is passed here, which addField does.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = new QLabel;
    caption->setObjectName(field->objectName() + QStringLiteral("_Label"));
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return box;
}

// Does nothing when no caption of that name is a descendant of `window`, so it finds a caption
// only once the layouts have put it inside the window.
void setCaption(QWidget* window, const QString& field, const QString& text)
{
    if (auto* label = window->findChild<QLabel*>(field + QStringLiteral("_Label")))
        label->setText(text);
}

}  // namespace

// A top-level window with no parent that stays above the others, so the disabled main window
// cannot cover it.
TForm2::TForm2(TDANI& data, Settings& settings, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
    , data_(data)
    , settings_(settings)
    , mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));

    // The fields start with whatever a default-constructed CreationFields holds.
    const CreationFields defaults;
    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    // The title is 1.3 times the base size; a 9 point font, for example, becomes 11.7 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    Label1->setFont(titleFont);
    Label1->setAlignment(Qt::AlignCenter);

    Edit3 = addField(QStringLiteral("Edit3"), defaults.loginAdmin);
    Edit4 = addField(QStringLiteral("Edit4"), defaults.passAdmin);
    Edit10 = addField(QStringLiteral("Edit10"), defaults.port);
    Edit2 = addField(QStringLiteral("Edit2"), defaults.loginBase);
    Edit5 = addField(QStringLiteral("Edit5"), defaults.passBase);
    // The port field keeps digits only, and it gets kDefaultPort back when it is left empty.
    NumericFieldGuard::install(Edit10, kDefaultPort);
    ui::makePasswordField(Edit4);
    ui::makePasswordField(Edit5);

    Label10 = new QLabel;
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setWordWrap(true);

    // The help button gets only its icon here; its text is set in applyCaptions.
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxQuestion), QString());
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    SpeedButton1 = new QPushButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton2 = new QPushButton;
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm2::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm2::SpeedButton2Click);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(labelled(Edit3), 0, 0);
    grid->addWidget(labelled(Edit4), 0, 1);
    // Aligned to the bottom of its cell, so the button lines up with the edits rather than with
    // their captions.
    grid->addWidget(BitBtn1, 0, 2, Qt::AlignBottom);
    grid->addWidget(Label10, 1, 0, 1, 3);
    grid->addWidget(labelled(Edit10), 2, 0);
    grid->addWidget(labelled(Edit2), 3, 0);
    grid->addWidget(labelled(Edit5), 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(Label1);
    column->addLayout(grid);
    column->addStretch();
    column->addLayout(buttons);

    // Must come after the layouts are built: setCaption finds captions as children of this window,
    // and before the column layout took them they were not.
    applyCaptions();
    setMinimumWidth(560);
    // Sizes the window after the captions are set, so that it fits their texts.
    adjustSize();
}

QLineEdit* TForm2::addField(const QString& name, const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(name);
    return field;
}

// Each text is given to tr2 in English and in Russian; the window title repeats Label1.
void TForm2::applyCaptions()
{
    Label1->setText(tr2(QStringLiteral("Creating initial database"),
                        QStringLiteral("Создание начальной базы данных")));
    // The title says what the window is for.
    setWindowTitle(Label1->text());
    // These two captions are the same in both languages.
    setCaption(this, QStringLiteral("Edit3"), QStringLiteral("Login admin"));
    setCaption(this, QStringLiteral("Edit4"), QStringLiteral("Pass admin"));
    Label10->setText(tr2(QStringLiteral("Login and pass to enter the phone with admin rights"),
                         QStringLiteral("Login и pass для для входа с телефона з admin правами")));
    setCaption(this, QStringLiteral("Edit10"),
               tr2(QStringLiteral("Port to connect"), QStringLiteral("Порт для соединения")));
    setCaption(this, QStringLiteral("Edit2"),
               tr2(QStringLiteral("Login Server FireBird (default)"),
                   QStringLiteral("Логин сервера FireBird (по умолчанию)")));
    setCaption(this, QStringLiteral("Edit5"),
               tr2(QStringLiteral("Password Server FireBird (default)"),
                   QStringLiteral("Пароль сервера FireBird (по умолчанию)")));
    SpeedButton1->setText(tr2(QStringLiteral("Create a database ..."), QStringLiteral("Создать базу ...")));
    SpeedButton2->setText(tr2(QStringLiteral("Exit"), QStringLiteral("Выход")));
    // The standard help button: Qt's own caption, in Qt's translation.
    BitBtn1->setText(QCoreApplication::translate("QPlatformTheme", "Help"));
}

// The texts exactly as they are in the edits, with no trimming.
CreationFields TForm2::fields() const
{
    CreationFields fields;
    fields.loginAdmin = Edit3->text();
    fields.passAdmin = Edit4->text();
    fields.port = Edit10->text();
    fields.loginBase = Edit2->text();
    fields.passBase = Edit5->text();
    return fields;
}

// Lines are joined with a bare CR. Both languages end with a blank line, a row of 71 asterisks
// (split 50 and 21 in English) and a closing line.
QString TForm2::administratorWarning()
{
    const QChar cr(u'\r');
    if (russian()) {
        return QStringLiteral("Обязательно измените логин и пароль для входа с телефона с ADMIN,") + cr +
               QStringLiteral("так как любой человек зная логин и пароль может воспользоваться такими функциями:") + cr +
               QStringLiteral("+ перезагрузки соединений.") + cr +
               QStringLiteral("+ закрытие выбранного клиента или группы клиентов.") + cr +
               QStringLiteral("+ закрытия портов соединений.") + cr +
               QStringLiteral("+ закрытие программы") + cr +
               QStringLiteral("+ выключение компьютера") + cr +
               QStringLiteral("      ") + cr +
               starLine(71) + cr +
               QStringLiteral("ЗАКЛЮЧЕНИЕ : НЕ ПОЛЬЗУЙТЕСЬ ОБЩЕДОСТУПНЫМИ ЛОГИНОМ И ПАРОЛЕМ");
    }
    return QStringLiteral("Be sure to change the login and password to access the phone with the ADMIN,") + cr +
           QStringLiteral("as anyone knew the login and password can use these functions:") + cr +
           QStringLiteral("+ Reset connections.") + cr +
           QStringLiteral("+ Close the selected client or client group.") + cr +
           QStringLiteral("+ Close port connections.") + cr +
           QStringLiteral("+ Close program") + cr +
           QStringLiteral("+ Shutdown") + cr +
           QStringLiteral("      ") + cr +
           starLine(50) + QLatin1Char(' ') + starLine(21) + cr +
           QStringLiteral("CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC");
}

// `folder` is prefixed as it is, so it must end with a separator. For example, "C:/Pelmora/" gives
// "C:\Pelmora\DEMO.GDB" on Windows.
QString TForm2::createdMessage(const QString& folder)
{
    const QString database = QDir::toNativeSeparators(folder + QStringLiteral("DEMO.GDB"));
    return tr2(QStringLiteral("The database has been created: %1\n"
                              "The settings file SET.INI opens now for you to check. The program ends; start it "
                              "again to work with the new database."),
               QStringLiteral("База данных создана: %1\n"
                              "Сейчас откроется файл настроек SET.INI для проверки. Программа завершается; "
                              "запустите ее снова, чтобы работать с новой базой."))
        .arg(database);
}

void TForm2::BitBtn1Click()
{
    Dialogs::instance().message(administratorWarning());
}

// The order matters: create, reload SET.INI, tell listeners, and only then show dialogs or close,
// so the live settings are current before anything else reacts.
void TForm2::SpeedButton1Click()
{
    const QString folder = programFolder();
    const CreationResult result = createInitialDatabase(data_, fields(), folder);
    // The new SET.INI is loaded whatever became of the database.
    settings_.load(Settings::iniPath());
    emit settingsLoaded();

    switch (result.outcome) {
    case CreationOutcome::Created:
        // The program ends here: the operator is told why, and what next.
        Dialogs::instance().message(createdMessage(folder));
        // The file is opened before the main window is closed.
        Shell::instance().openDocument(folder + QStringLiteral("SET.INI"));
        // Closing the main window is what ends the program. With no main window, nothing closes.
        if (mainWindow_)
            mainWindow_->close();
        break;
    case CreationOutcome::DatabaseExists:
        break;  // nothing more happens; the window stays open
    case CreationOutcome::Failed:
        Dialogs::instance().message(result.message);
        break;
    }
}

// Exit closes only the main window. When there is none, the button does nothing.
void TForm2::SpeedButton2Click()
{
    if (mainWindow_)
        mainWindow_->close();
}

// The main window is disabled so it cannot be used while creation is pending, and the window is
// centred again each time it is shown.
void TForm2::showEvent(QShowEvent* event)
{
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    centreOnScreen();
    QWidget::showEvent(event);
}

// Re-enables the main window however this window is closed.
void TForm2::closeEvent(QCloseEvent* event)
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    QWidget::closeEvent(event);
}

// Centres on the main window, which may be null.
void TForm2::centreOnScreen()
{
    ui::centreOn(this, mainWindow_);
}

}  // namespace pelmora
