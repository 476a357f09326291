// pelmora-screenshots: renders the console's main window (both panel
// states), the creation window and a few message boxes (a question, a
// message, a long error) in English and Russian and writes them as PNG
// pictures for the documentation:
//   build/pelmora-screenshots [FOLDER]   (default: docs; offscreen unless QT_QPA_PLATFORM is set)
#include "console/ui/MainWindow.h"
#include "menu/RecordEditing.h"
#include "platform/Language.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/WidgetDialogs.h"
#include "server/ServerControl.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Settings.h"
#include "store/ui/CreationWindow.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace pelmora;

namespace {

bool save(QWidget& window, const QString& path)
{
    // A short wait lets the window finish painting before it is grabbed; each written path goes to
    // standard output.
    QTest::qWait(200);
    if (window.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "pelmora-screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

bool render(const QString& folder, const QByteArray& locale, const QString& tag)
{
    // LC_ALL is set before the translations are installed, once per pass with the locale given by
    // main().
    qputenv("LC_ALL", locale);
    installQtTranslations();
    // A fresh temporary folder serves as the program folder and is deleted when render returns.
    QTemporaryDir home;
    setProgramFolder(home.path() + QLatin1Char('/'));
    TDANI data;
    ProgramState state(data);
    state.settings.currencies = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("UAH")};
    TForm1 form(state);
    form.resize(1280, 900);
    form.show();
    // An unexposed window ends the pass at once with false; no later pictures of this pass are
    // taken.
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    // Double-clicking the two group boxes gives the two panel states, one picture after each.
    form.GroupBox2DblClick();
    bool ok = save(form, QDir(folder).filePath(QStringLiteral("console-%1.png").arg(tag)));
    form.GroupBox3DblClick();
    // save() stands first in each && so every picture is still tried after an earlier failure,
    // while ok keeps any failure.
    ok = save(form, QDir(folder).filePath(QStringLiteral("preferences-%1.png").arg(tag))) && ok;

    Settings settings;
    TForm2 creation(data, settings, &form);
    creation.show();
    if (!QTest::qWaitForWindowExposed(&creation))
        return false;
    ok = save(creation, QDir(folder).filePath(QStringLiteral("creation-%1.png").arg(tag))) && ok;
    creation.close();

    // Message boxes as the console shows them over its window.
    const QList<std::pair<QString, QString>> boxes{
        {QStringLiteral("question"),
         tr2(QStringLiteral("Create a data table with the name ["), QStringLiteral("Создать таблицу данных с именем ["))
             + QStringLiteral("PELMENI_AND_VARENIKI] ?")},
        {QStringLiteral("message"), ServerControl::closeGuardMessage()},
        {QStringLiteral("error"), menu::RecordEditing::deleteErrorText() + QStringLiteral("\r")
                                      + QStringLiteral("lock conflict on no wait transaction\racquire lock for relation "
                                                       "(TABLEMAIN) failed\r") + home.path()
                                      + QStringLiteral("/SIMPLE/") + QString(90, QLatin1Char('x'))}};
    // The error text joins the delete error, a lock-conflict message and a path under the
    // temporary folder ending in 90 'x' characters, separated by "\r".
    for (const auto& [name, text] : boxes) {
        // Only the box named question uses the question kind; the message and error boxes use the
        // message kind.
        MessageBox box(name == QLatin1String("question") ? MessageBox::Kind::Question : MessageBox::Kind::Message,
                       QGuiApplication::applicationDisplayName(), WidgetDialogs::displayText(text), &form);
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            return false;
        ok = save(box, QDir(folder).filePath(QStringLiteral("box-%1-%2.png").arg(name, tag))) && ok;
        box.close();
    }
    return ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Help wins over any other argument and exits with 0; more than one argument, or one starting
    // with '-', exits with 2.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: pelmora-screenshots [FOLDER]\nWrites the console's pictures (default folder: docs).\n");
        return 0;
    }
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: pelmora-screenshots [FOLDER]\n");
        return 2;
    }
    // Pictures need no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before this QApplication is built, since the platform
    // plugin is chosen at construction.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    // The folder is the only argument or docs; mkpath makes any missing parents and succeeds when
    // it already exists.
    const QString folder = args.value(0, QStringLiteral("docs"));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "pelmora-screenshots: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    // English renders first; a failed English pass skips the Russian one through &&, and either
    // failure exits with 1.
    const bool ok = render(folder, "C.UTF-8", QStringLiteral("en")) && render(folder, "ru_RU.UTF-8", QStringLiteral("ru"));
    return ok ? 0 : 1;
}
