// Pictures of the console. Every run renders the main window and the
// creation window in both languages and checks the pictures were made; the
// documentation's copies are refreshed when PELMORA_SCREENSHOTS names their
// folder:
//   PELMORA_SCREENSHOTS=docs xvfb-run -a build/tests/console_test_screenshots
#include "store/ProgramState.h"
#include "console/ui/MainWindow.h"
#include "store/DataModule.h"
#include "store/Settings.h"
#include "store/ui/CreationWindow.h"

#include "TempHome.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;

// Renders each window under both locales from windows_data and saves the pictures. A run fails
// only when a picture cannot be saved or read back, or when it is smaller than 400 by 200.
class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void windows_data();
    void windows();
};

void ScreenshotsTest::windows_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("en") << QByteArray("C.UTF-8");
    QTest::newRow("ru") << QByteArray("ru_RU.UTF-8");
}

void ScreenshotsTest::windows()
{
    QTemporaryDir scratch;
    // Pictures go to the folder named by PELMORA_SCREENSHOTS when it is set. Otherwise they go
    // into scratch, which is deleted when the function returns, so those pictures last only for
    // the checks below.
    QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (folder.isEmpty())
        folder = scratch.path();
    QFETCH(QByteArray, locale);
    const QByteArray previous = qgetenv("LC_ALL");
    // LC_ALL is set before any window is built, so both windows take the row's locale. The data
    // tag, en or ru, names the files, as in console-ru.png.
    qputenv("LC_ALL", locale);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    test::TempHome home;
    TDANI data;
    ProgramState state(data);
    state.settings.currencies = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("UAH")};
    TForm1 form(state);
    form.resize(1280, 900);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // After each double click or show there is a 200 ms wait, so the window has repainted before
    // grab() copies it.
    form.GroupBox2DblClick();
    QTest::qWait(200);
    const QString console = QDir(folder).filePath(QStringLiteral("console-%1.png").arg(tag));
    QVERIFY(form.grab().save(console));
    form.GroupBox3DblClick();
    QTest::qWait(200);
    const QString preferences = QDir(folder).filePath(QStringLiteral("preferences-%1.png").arg(tag));
    QVERIFY(form.grab().save(preferences));

    Settings settings;
    TForm2 creation(data, settings, &form);
    creation.show();
    QVERIFY(QTest::qWaitForWindowExposed(&creation));
    QTest::qWait(200);
    const QString creationPicture = QDir(folder).filePath(QStringLiteral("creation-%1.png").arg(tag));
    QVERIFY(creation.grab().save(creationPicture));
    creation.close();

    for (const QString& file : {console, preferences, creationPicture}) {
        const QImage picture(file);
        QVERIFY2(!picture.isNull(), qPrintable(file));
        QVERIFY(picture.width() >= 400 && picture.height() >= 200);
    }

    // This line runs only when every check above has passed, because a failed QVERIFY returns from
    // the function.
    qputenv("LC_ALL", previous);
}

QTEST_MAIN(ScreenshotsTest)
#include "test_screenshots.moc"
