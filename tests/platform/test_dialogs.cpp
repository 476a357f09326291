// The dialogs service: the quiet default, installing a service, and the
// widget implementation answering real message boxes.
#include "platform/Dialogs.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WidgetDialogs.h"

#include "ScriptedDialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace pelmora;

namespace {

// Once the next message box is shown, records its text and presses the
// given button. A box it cannot answer is closed after a few seconds so the
// test fails instead of waiting.
class BoxAnswerer : public QObject {
public:
    // The timer starts before the dialog call blocks. Its ticks run in the event loop the modal
    // box keeps going, which is how answer() reaches the box.
    explicit BoxAnswerer(QDialogButtonBox::StandardButton button) : button_(button)
    {
        connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start(10);
    }
    QString text;
    QString title;
    QStringList buttons;  // the captions, in the box's order
    int width = 0;
    bool answered = false;

private:
    void answer()
    {
        // This is null, or some other widget, until the box is shown, and polling simply tries
        // again.
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<MessageBox*>(modal);
        if (!box || !box->isVisible()) {
            // ticks_ counts only polls that find a modal widget that is not a visible MessageBox.
            // After 500 of them, about five seconds at 10 ms, that widget is closed so the blocked
            // call returns and the test fails instead of hanging.
            if (modal && ++ticks_ > 500)
                modal->close();
            return;
        }
        text = box->text();
        title = box->windowTitle();
        // Captions are kept in the box's order, and the caller sorts them because that order
        // follows the platform's button layout.
        for (QAbstractButton* shown : box->buttonBox()->buttons())
            buttons << shown->text();
        width = box->width();
        answered = true;
        // The timer stops before the click so no later tick answers a different box.
        timer_.stop();
        // Clicking closes the box, and the button clicked decides what question() returns.
        box->button(button_)->click();
    }
    QDialogButtonBox::StandardButton button_;
    QTimer timer_;
    int ticks_ = 0;
};

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void defaultNeverBlocks();
    void installedServiceIsUsed();
    void widgetQuestion_data();
    void widgetQuestion();
    void widgetMessageShowsLines();
    void qtTextsInTheConsolesLanguage_data();
    void qtTextsInTheConsolesLanguage();
};

void TestDialogs::defaultNeverBlocks()
{
    // With no service installed, the default answers at once: no to a question, empty file names,
    // and a message call that simply returns.
    Dialogs& dialogs = Dialogs::instance();
    QVERIFY(!dialogs.question(QStringLiteral("Save setting ?")));
    QVERIFY(dialogs.openFileName(QStringLiteral("Open"), QString(), QString()).isEmpty());
    QVERIFY(dialogs.saveFileName(QStringLiteral("Save"), QString(), QString()).isEmpty());
    dialogs.message(QStringLiteral("written to stderr"));
}

void TestDialogs::installedServiceIsUsed()
{
    {
        // Constructing ScriptedDialogs installs it and leaving the scope removes it, as the check
        // after the block shows.
        test::ScriptedDialogs scripted;
        // The queued answer is consumed by the next question.
        scripted.queueAnswer(true);
        QVERIFY(Dialogs::instance().question(QStringLiteral("Add new record ?")));
        Dialogs::instance().message(QStringLiteral("The table is empty"));
        QCOMPARE(scripted.questions, QStringList{QStringLiteral("Add new record ?")});
        QCOMPARE(scripted.messages, QStringList{QStringLiteral("The table is empty")});
    }
    QVERIFY(!Dialogs::instance().question(QStringLiteral("default again")));
}

void TestDialogs::widgetQuestion_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << true;
    QTest::newRow("No") << int(QDialogButtonBox::No) << false;
}

void TestDialogs::widgetQuestion()
{
    QFETCH(int, button);
    QFETCH(bool, expected);
    installWidgetDialogs();
    BoxAnswerer answerer{QDialogButtonBox::StandardButton(button)};
    const bool answer = Dialogs::instance().question(QStringLiteral("Save setting ?"));
    // The default goes back before any check, so a failing QVERIFY does not leave the widget
    // service installed for later tests.
    Dialogs::install(nullptr);
    QVERIFY(answerer.answered);
    QCOMPARE(answerer.text, QStringLiteral("Save setting ?"));
    QCOMPARE(answer, expected);
}

void TestDialogs::widgetMessageShowsLines()
{
    installWidgetDialogs();
    BoxAnswerer answerer(QDialogButtonBox::Ok);
    Dialogs::instance().message(QStringLiteral("<ERROR>\rline 2\r\nline 3"));
    Dialogs::install(nullptr);
    QVERIFY(answerer.answered);
    // A lone CR and a CRLF both become LF. The title is the application display name that main
    // sets.
    QCOMPARE(answerer.text, QStringLiteral("<ERROR>\nline 2\nline 3"));
    QCOMPARE(answerer.title, QStringLiteral("Pelmora server"));
}

// The buttons of a question are Qt's own texts: in the console's language
// once Qt's translations are loaded. The box is wide enough for its title
// in a window manager's title bar.
void TestDialogs::qtTextsInTheConsolesLanguage_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("English") << QByteArray("C.UTF-8") << QStringList{"&Yes", "&No"};
    QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8") << QStringList{"&Да", "&Нет"};
}

void TestDialogs::qtTextsInTheConsolesLanguage()
{
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, buttons);
    // installQtTranslations reads the locale variables when it is called, so LC_ALL is set first.
    // Afterwards English is put back and the translations are reloaded for later tests.
    qputenv("LC_ALL", locale);
    QVERIFY(installQtTranslations());
    installWidgetDialogs();
    BoxAnswerer answerer(QDialogButtonBox::No);
    QVERIFY(!Dialogs::instance().question(QStringLiteral("?")));
    Dialogs::install(nullptr);
    qputenv("LC_ALL", "C.UTF-8");
    installQtTranslations();
    QVERIFY(answerer.answered);
    QStringList shown = answerer.buttons;
    // Both lists are sorted because only the set of captions is checked, not their order.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    // The box must be at least 100 px wider than its title measured in the application font.
    QVERIFY2(answerer.width >= QFontMetrics(QApplication::font()).horizontalAdvance(answerer.title) + 100,
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(answerer.width).arg(answerer.title)));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The test builds its own QApplication instead of using QTEST_MAIN so that the display name,
    // which every box shows as its title, is set before any test runs.
    QApplication::setApplicationDisplayName(QStringLiteral("Pelmora server"));
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialogs.moc"
