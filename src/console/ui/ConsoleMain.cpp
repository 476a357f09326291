#include "console/ui/ConsoleMain.h"

#include "accounts/ui/ClientsPanel.h"
#include "store/ProgramState.h"
#include "console/SingleInstance.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "menu/ui/DataPanel.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/StopSignals.h"
#include "platform/ui/WidgetDialogs.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "server/ui/ConnectionsPanel.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/ui/CreationWindow.h"

#include <QApplication>
#include <QLayout>
#include <QTimer>

namespace pelmora {

namespace {

// The phone server in the main window: its panel in GroupBox7, the
// supervision tick, the status bar, the settings panel and the close guard.
void connectPhoneServer(TForm1& form1, PhoneServer& phone, ProgramState& state)
{
    QWidget* host = form1.connectionsHost();
    host->layout()->addWidget(new ConnectionsPanel(phone, state, host));
    QObject::connect(&form1, &TForm1::supervisionTick, &phone.control, &ServerControl::Timer1Timer);
    QObject::connect(&phone.control, &ServerControl::supervisionStopped, form1.timer(), &QTimer::stop);
    QObject::connect(&phone.control, &ServerControl::databaseLost, &form1, &QWidget::close);
    QObject::connect(&phone.control, &ServerControl::settingsPanelEnabled, &form1,
                     &TForm1::setPreferencesAvailable);
    QObject::connect(&phone.control, &ServerControl::startedChanged, &form1, &TForm1::FormResize);
    QObject::connect(&phone.server, &SessionServer::statusText, &form1, &TForm1::setPanelText);
    form1.addCloseGuard([&phone] { return phone.control.mayClose(); });
}

}  // namespace

Console::Console()
    : data_(std::make_unique<TDANI>())
    , state_(std::make_unique<ProgramState>(*data_))
    , form1_(std::make_unique<TForm1>(*state_))
    , form2_(std::make_unique<TForm2>(*data_, state_->settings, form1_.get()))
    , form9_(std::make_unique<TForm9>(form1_.get()))
    , reboot_(std::make_unique<LogindReboot>())
    , phone_(std::make_unique<PhoneServer>(*state_, *reboot_, [this] {
        // The administrator's close: after the command that asked has ended.
        QMetaObject::invokeMethod(form1_.get(), &QWidget::close, Qt::QueuedConnection);
    }))
{
    form1_->setSecondaryWindows(form2_.get(), form9_.get());
    connectPhoneServer(*form1_, *phone_, *state_);
    QWidget* clients = form1_->clientsHost();
    clients->layout()->addWidget(new ClientsPanel(*data_, clients));
    QWidget* dataHost = form1_->dataHost();
    dataHost->layout()->addWidget(new menu::DataPanel(*state_, dataHost));
}

Console::~Console() = default;

void Console::stopAndClose()
{
    phone_->control.stopForExit();
    if (form1_->close())
        QCoreApplication::quit();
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

int runConsole(int& argc, char** argv, const QStringList& args)
{
    // Before the application object starts any thread. A signal that comes
    // before the console is built waits for it.
    StopSignals stopSignals;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    installWidgetDialogs();
    initProgramFolder(args);

    SingleInstance instance;
    if (!instance.acquire())
        return 0;  // another console runs: leave it alone, show nothing
    ensureProgramFolders();

    if (!fb::clientAvailable()) {
        Dialogs::instance().message(startupFailureMessage());
        return 1;
    }

    Console console;
    QObject::connect(&stopSignals, &StopSignals::received, &console.mainWindow(),
                     [&console] { console.stopAndClose(); });
    stopSignals.watch();
    console.mainWindow().showMaximized();
    return QApplication::exec();
}

}  // namespace pelmora
