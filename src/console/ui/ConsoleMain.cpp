#include "console/ui/ConsoleMain.h"

#include "console/ProgramState.h"
#include "console/SingleInstance.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/ui/WidgetDialogs.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/ui/CreationWindow.h"

#include <QApplication>

namespace pelmora {

Console::Console()
    : data_(std::make_unique<TDANI>())
    , state_(std::make_unique<ProgramState>(*data_))
    , form1_(std::make_unique<TForm1>(*state_))
    , form2_(std::make_unique<TForm2>(*data_, state_->settings, form1_.get()))
    , form9_(std::make_unique<TForm9>(form1_.get()))
{
    form1_->setSecondaryWindows(form2_.get(), form9_.get());
}

Console::~Console() = default;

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    installWidgetDialogs();
    initProgramFolder(args);

    SingleInstance instance;
    if (!instance.acquire())
        return 0;  // another console runs: leave it alone, show nothing

    if (!fb::clientAvailable()) {
        Dialogs::instance().message(startupFailureMessage());
        return 1;
    }

    Console console;
    console.mainWindow().showMaximized();
    return QApplication::exec();
}

}  // namespace pelmora
