#include "console/ui/ConsoleMain.h"

#include "accounts/ui/ClientsPanel.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"
#include "store/ProgramState.h"
#include "console/SingleInstance.h"
#include "console/ui/ConsoleMenus.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "exchange/SpreadsheetExports.h"
#include "exchange/ui/ExampleCommands.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/LineMoves.h"
#include "menu/MenuTables.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "exchange/ui/TableRoundTripBox.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/InternetLink.h"
#include "platform/ProgramFolder.h"
#include "platform/Spreadsheet.h"
#include "platform/StopSignals.h"
#include "platform/ui/WorkProgress.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WidgetDialogs.h"
#include "server/InternetKeeper.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "server/ServedControl.h"
#include "server/ui/ConnectionsPanel.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/ui/CreationWindow.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace pelmora {

namespace {

// The phone server in the main window: its panel in GroupBox7, the
// supervision tick, the status bar, the settings panel and the close guard.
void connectPhoneServer(TForm1& form1, PhoneServer& phone, ProgramState& state)
{
    QWidget* host = form1.connectionsHost();
    auto* panel = new ConnectionsPanel(phone, state, host);
    host->layout()->addWidget(panel);
    // Its grid's columns as wide as their headers and contents.
    if (auto* grid = panel->findChild<QTableView*>(QStringLiteral("DBGrid1")))
        ui::fitColumns(grid);
    QObject::connect(&form1, &TForm1::supervisionTick, &phone.control, &ServerControl::Timer1Timer);
    // A lost database is connected again by itself: the operator is told
    // and chooses between waiting for it and closing the program (after the
    // tick that found it, one question at a time).
    auto asking = std::make_shared<bool>(false);
    QObject::connect(
        &phone.control, &ServerControl::databaseLost, &form1,
        [&form1, &phone, asking] {
            if (*asking)
                return;
            *asking = true;
            const bool wait = Dialogs::instance().question(ServerControl::databaseLostQuestion());
            *asking = false;
            if (wait)
                return;
            phone.control.stopForExit();
            form1.close();
        },
        Qt::QueuedConnection);
    QObject::connect(&phone.control, &ServerControl::settingsPanelEnabled, &form1,
                     &TForm1::setPreferencesAvailable);
    QObject::connect(&phone.control, &ServerControl::startedChanged, &form1, &TForm1::FormResize);
    QObject::connect(&phone.server, &SessionServer::statusText, &form1, &TForm1::setPanelText);
    // Closing while the port is open offers to stop the server first.
    form1.addCloseGuard([&phone] {
        if (!phone.server.isListening())
            return true;
        if (!Dialogs::instance().question(stopAndQuitQuestion()))
            return false;
        phone.control.stopForExit();
        return !phone.server.isListening();
    });
    // While it serves, the command line's control verbs are done by it.
    new ServedControl(phone, state, &phone.control);
}

// The messages and journal windows: opened from the clients grid's pop-up
// menu over a disabled main window, refreshed by the event push, the
// journal's view opened with the database, both closed with the main
// window.
void connectMessageWindows(TForm1& form1, TForm3& journal, TForm4& messages, PhoneServer& phone, TDANI& data,
                           QMenu& clientsMenu)
{
    journal.setMainWindow(&form1);
    journal.setMessagesWindow(&messages);
    messages.setMainWindow(&form1);
    data.openJournalView = [&journal] { journal.openJournalView(); };
    QObject::connect(&phone.push, &EventPush::messagesChanged, &messages, &TForm4::messagesChanged);
    QObject::connect(&phone.push, &EventPush::journalChanged, &journal, &TForm3::journalChanged);
    QObject::connect(&form1, &TForm1::closing, &messages, &QWidget::close);
    QObject::connect(&form1, &TForm1::closing, &journal, &QWidget::close);
    addMessageEntries(clientsMenu, messages, journal);

    // The spreadsheet exports of what each window shows.
    const auto exportHook = [&data](QWidget* window, exchange::ExportMember member, const QString& caption) {
        return [&data, window, member, caption](const Condition& selection) {
            ui::WorkProgress progress(window, caption);
            const exchange::ExportResult result =
                exchange::exportMember(member, Spreadsheet::instance(), data, selection, progress.callback());
            if (!result.ok())
                Dialogs::instance().message(result.error);
        };
    };
    messages.exportSelection = exportHook(&messages, exchange::ExportMember::Messages,
                                          tr2(QStringLiteral("Download to Excel"), QStringLiteral("Загрузить в Excel")));
    journal.exportSelection = exportHook(&journal, exchange::ExportMember::Journal,
                                         tr2(QStringLiteral("Excel file"), QStringLiteral("файл  Excel")));
}

}  // namespace

Console::Console()
    : data_(std::make_unique<TDANI>())
    , state_(std::make_unique<ProgramState>(*data_))
    , form1_(std::make_unique<TForm1>(*state_))
    , form2_(std::make_unique<TForm2>(*data_, state_->settings, form1_.get()))
    , form9_(std::make_unique<TForm9>(form1_.get()))
    , form3_(std::make_unique<TForm3>(*data_))
    , form4_(std::make_unique<TForm4>(*data_))
    , reboot_(std::make_unique<LogindReboot>())
    , phone_(std::make_unique<PhoneServer>(*state_, *reboot_, [this] {
        // The administrator's close: after the command that asked has ended.
        QMetaObject::invokeMethod(form1_.get(), &QWidget::close, Qt::QueuedConnection);
    }))
    , link_(std::make_unique<NetworkManagerLink>())
    , keeper_(std::make_unique<InternetKeeper>(*link_, state_->settings, state_->report))
{
    phone_->control.setInternetKeeper(keeper_.get());
    form1_->setSecondaryWindows(form2_.get(), form9_.get());
    // Whatever closes the main window ends the program, after the event
    // that closed it; outside the message loop this does nothing.
    QObject::connect(form1_.get(), &TForm1::closing, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    connectPhoneServer(*form1_, *phone_, *state_);
    QWidget* clients = form1_->clientsHost();
    auto* clientsPanel = new ClientsPanel(*data_, clients);
    clients->layout()->addWidget(clientsPanel);
    connectMessageWindows(*form1_, *form3_, *form4_, *phone_, *data_, *clientsPanel->popupMenu());
    QWidget* dataHost = form1_->dataHost();
    auto* dataPanel = new menu::DataPanel(*state_, dataHost);
    dataHost->layout()->addWidget(dataPanel);
    rememberActiveTable(*dataPanel);
    connectTreeWindow(*dataPanel);
    auto* roundTrip = new exchange::TableRoundTripBox(*state_, dataHost);
    roundTrip->setCopyLogWindow([report = form9_.get()](const QStringList& lines) { report->showCopyLog(lines); });
    dataHost->layout()->addWidget(roundTrip);
    consolemenus::install(*this);
}

// The active table is kept in the program folder's console.ini and chosen
// again at the next start, when the database still lists it.
void Console::rememberActiveTable(menu::DataPanel& dataPanel)
{
    const auto file = [] { return programPath(QStringLiteral("console.ini")); };
    QObject::connect(state_.get(), &ProgramState::activeTableChanged, &dataPanel, [file](const QString& name) {
        QSettings remembered(file(), QSettings::IniFormat);
        remembered.setValue(QStringLiteral("ActiveTable"), name);
    });
    QObject::connect(form1_.get(), &TForm1::databaseOpened, &dataPanel, [this, &dataPanel, file] {
        const QString name = QSettings(file(), QSettings::IniFormat).value(QStringLiteral("ActiveTable")).toString();
        if (name.isEmpty() || name == state_->activeTable)
            return;
        try {
            if (dataPanel.tables().selectorEntries().contains(name))
                dataPanel.chooseTable(name);
        } catch (const std::exception&) {
            // The main table stays active.
        }
    });
}

// The tree window beside the data panel: the record editor asks it, the
// grid's menu opens it, copy logs go to the report window. While it is
// shown the main window fills the rest of the screen without its minimize
// and maximize buttons.
void Console::connectTreeWindow(menu::DataPanel& dataPanel)
{
    form8_ = std::make_unique<exchange::TForm8>(*state_);
    dataPanel.setTreeWindow(form8_.get());
    // N2 and N10 move the selected line with its subtree; the line moves
    // report their own refusals.
    const auto moveHook = [this](menu::MoveResult (menu::LineMoves::*move)(int)) {
        return [this, move](int x) -> std::optional<int> {
            menu::LineMoves moves(*state_);
            moves.beforeReopen = [this](int moved) { form8_->followMovedRow(moved); };
            const menu::MoveResult result = (moves.*move)(x);
            if (!result.moved())
                return std::nullopt;
            return result.x;
        };
    };
    form8_->setMoveHooks(moveHook(&menu::LineMoves::moveUp), moveHook(&menu::LineMoves::moveDown));
    auto* examples = new exchange::ExampleCommands(*state_, dataPanel, *form8_);
    examples->showCopyLog = [this](const QStringList& lines) { form9_->showCopyLog(lines); };
    // How the main window was before the tree came: it goes back to that.
    struct Before {
        bool treeShown = false;
        bool maximised = true;
        QRect normal;
    };
    auto before = std::make_shared<Before>();
    QObject::connect(form8_.get(), &exchange::TForm8::shownChanged, form1_.get(), [this, before](bool shown) {
        TForm1& form1 = *form1_;
        if (!form1.isVisible() || shown == before->treeShown)
            return;
        before->treeShown = shown;
        const QRect area = ui::screenArea(&form1);
        if (shown) {
            before->maximised = form1.isMaximized();
            before->normal = form1.normalGeometry();
            form1.setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
            // The rest of the screen, frame included, left of the tree; on a
            // screen too narrow for both side by side the main window keeps
            // its least width and the tree covers its right edge.
            form1.showNormal();
            const int right = std::max(area.left() + 1, form8_->frameGeometry().left());
            ui::placeFrame(&form1, QRect(area.left(), area.top(), right - area.left(), area.height()), &form1);
            return;
        }
        form1.setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
        if (!before->maximised) {
            form1.showNormal();
            if (before->normal.isValid())
                form1.setGeometry(before->normal);
            return;
        }
        form1.showMaximized();
        // Changing the buttons makes a new frame: a window manager may
        // take the maximising for the old one. Asked again until it holds.
        const QPointer<TForm1> main(&form1);
        for (int delay : {100, 400, 1000}) {
            QTimer::singleShot(delay, &form1, [main, before] {
                if (main && main->isVisible() && !before->treeShown && !main->isMaximized())
                    main->showMaximized();
            });
        }
    });
}

Console::~Console() = default;

void Console::bringToFront()
{
    TForm1& main = *form1_;
    if (main.isMinimized())
        main.showMaximized();
    main.raise();
    main.activateWindow();
    // A secondary window open over it stays in front of it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &main && window->isVisible() && window->isWindow() && !window->inherits("QMenu")) {
            window->raise();
            window->activateWindow();
        }
    }
}

void Console::stopAndClose()
{
    phone_->control.stopForExit();
    if (form1_->close())
        QCoreApplication::quit();
}

QString stopAndQuitQuestion()
{
    return ServerControl::closeGuardMessage() + QStringLiteral("\n\n") +
           tr2(QStringLiteral("Stop the server and close the program?"),
               QStringLiteral("Остановить сервер и закрыть программу?"));
}

QString startupFailureMessage()
{
    // This one message is English in both languages.
    return QStringLiteral("Unable to start program. Possible errors :\r"
                          "1. FireBird is not set"
                          "\r"
                          "2. Error FireBird. May need to reinstall ought FireBird"
                          "\r"
                          "Website developer https://firebirdsql.org/en/downloads/");
}

QString noDisplayMessage()
{
    return tr2(QStringLiteral("No display is available for the console; run \"pelmora --headless\" to serve "
                              "phones without windows"),
               QStringLiteral("Нет дисплея для консоли; запустите \"pelmora --headless\", чтобы обслуживать "
                              "телефоны без окон"));
}

bool displayNamed()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

int guardedStart(const std::function<int()>& start)
{
    QString detail;
    try {
        return start();
    } catch (const std::exception& e) {
        detail = QString::fromLocal8Bit(e.what());
    } catch (...) {
        detail = QStringLiteral("unknown failure");
    }
    std::fprintf(stderr, "pelmora: %s\n", detail.toLocal8Bit().constData());
    Dialogs::instance().message(startupFailureMessage());
    return 1;
}

namespace {

void printNoDisplay()
{
    std::fprintf(stderr, "pelmora: %s\n", noDisplayMessage().toLocal8Bit().constData());
    std::fflush(stderr);
}

// While the application object starts: a display that is named but cannot
// be reached ends the run with one line instead of Qt's abort.
void startingMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg) {
        printNoDisplay();
        std::_Exit(1);
    }
}

}  // namespace

int runConsole(int& argc, char** argv, const QStringList& args)
{
    if (!displayNamed()) {
        printNoDisplay();
        return 1;
    }
    // Before the application object starts any thread. A signal that comes
    // before the console is built waits for it.
    StopSignals stopSignals;
    const QtMessageHandler previousHandler = qInstallMessageHandler(startingMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    // The installed desktop entry: its icon and name for the window.
    QApplication::setDesktopFileName(QStringLiteral("pelmora"));
    installWidgetDialogs();
    // Qt's own texts (Yes, No, Cancel ...) in the console's language.
    if (!installQtTranslations())
        std::fprintf(stderr, "pelmora: Qt's Russian texts (qtbase_ru.qm, package qt6-translations-l10n) are missing\n");
    initProgramFolder(args);
    if (const QString problem = prepareProgramFolder(); !problem.isEmpty()) {
        Dialogs::instance().message(problem);
        return 1;
    }

    SingleInstance instance;
    if (!instance.acquire()) {
        // Another console runs: it comes to the front, this start ends.
        if (instance.activateRunning()) {
            std::printf("pelmora: the console already runs; it was brought to the front\n");
            return 0;
        }
        std::fprintf(stderr, "pelmora: another console holds %s but does not answer\n",
                     qPrintable(QDir::toNativeSeparators(instance.lockPath())));
        return 1;
    }
    ensureProgramFolders();

    return guardedStart([&] {
        if (!fb::clientAvailable())
            throw std::runtime_error("the Firebird client library cannot be used");
        Console console;
        QObject::connect(&stopSignals, &StopSignals::received, &console.mainWindow(),
                         [&console] { console.stopAndClose(); });
        QObject::connect(&instance, &SingleInstance::activationRequested, &console.mainWindow(),
                         [&console] { console.bringToFront(); });
        stopSignals.watch();
        console.mainWindow().showMaximized();
        return QApplication::exec();
    });
}

}  // namespace pelmora
