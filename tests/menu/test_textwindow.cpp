// The text window TForm7 offscreen: the page each status opens, the text
// page with its clear and approve (quotes removed), the picture page with
// its preview, texts and file dialog, the WAP page with its address
// history and the browser, and the window that opened it kept disabled.
#include "Child.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"

#include "menu/MenuModel.h"
#include "menu/ui/TextWindow.h"
#include "platform/ProgramFolder.h"

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::test;
using menu::TForm7;

// Registers TForm7::Page so it can serve as a QTest data column.
Q_DECLARE_METATYPE(TForm7::Page)

namespace {

// Records the folder each file dialog starts in.
class FolderDialogs : public ScriptedDialogs {
public:
    // Records the start folder and then defers to the scripted answer, so queued file names are
    // still returned.
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        folders << folder;
        return ScriptedDialogs::openFileName(caption, folder, filter);
    }
    QStringList folders;
};

}  // namespace

class TestTextWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageByStatus_data();
    void pageByStatus();
    void textPageReceivesTheText_data();
    void textPageReceivesTheText();
    void approveRemovesQuotes();
    void clearTextAsksFirst();
    void picturePreview_data();
    void picturePreview();
    void pictureFromTheFileDialog();
    void wapAddressAndHistory();
    void ownerDisabledWhileShown();
    void russianCaptions();

private:
    template <typename T>
    T* child(const char* name)
    {
        return test::requiredChild<T>(form_, name);
    }
    // approve clicks the approve button and returns what the approved signal carried.
    QStringList approve();
    // picture writes a solid image of the given size into the temporary home and returns its path.
    QString picture(const QString& name, QSize size, const char* format);

    TempHome* home_ = nullptr;
    FolderDialogs* dialogs_ = nullptr;
    QWidget* owner_ = nullptr;
    TForm7* form_ = nullptr;
};

// Each test gets a fresh temporary home, a fresh set of dialogs, an owner window and an unopened
// form.
void TestTextWindow::init()
{
    home_ = new TempHome;
    dialogs_ = new FolderDialogs;
    owner_ = new QWidget;
    owner_->show();
    form_ = new TForm7;
}

void TestTextWindow::cleanup()
{
    QVERIFY(!dialogs_->unexpectedQuestion);
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    // The form is deleted before its owner so that its deletion can re-enable a still-existing
    // owner. After ownerDisabledWhileShown, form_ is null and this delete does nothing.
    delete form_;
    delete owner_;
    delete dialogs_;
    delete home_;
}

QStringList TestTextWindow::approve()
{
    // Exactly one approved signal is expected. Anything else returns a marker that no expected
    // list matches.
    QSignalSpy approved(form_, &TForm7::approved);
    QTest::mouseClick(child<QToolButton>("SpeedButton2"), Qt::LeftButton);
    if (approved.size() != 1)
        return {QStringLiteral("<not approved>")};
    return approved.at(0).at(0).toStringList();
}

QString TestTextWindow::picture(const QString& name, QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = home_->file(name);
    // A null format makes QImage choose the file type from the suffix. A failed write stops the
    // whole run.
    if (!image.save(path, format))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestTextWindow::pageByStatus_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<TForm7::Page>("page");
    QTest::addColumn<QString>("widget");
    // Each status code gets a row: codes starting with R expect the picture page, exactly "W"
    // expects the WAP page, and every other code expects the text page.
    for (const menu::StatusCode& status : menu::statusCodes()) {
        const bool picture = status.code.startsWith(QLatin1Char('R'));
        const bool wap = status.code == QLatin1String("W");
        QTest::newRow(qPrintable(status.code))
            << status.code << (picture ? TForm7::Page::Image : wap ? TForm7::Page::Wap : TForm7::Page::Text)
            << (picture ? "IMG" : wap ? "WAP" : "TEXT");
    }
}

void TestTextWindow::pageByStatus()
{
    QFETCH(QString, code);
    QFETCH(TForm7::Page, page);
    QFETCH(QString, widget);
    // The same one-line text opens every page. The page must appear both through page() and as the
    // stacked widget's current page.
    form_->open(menu::statusPosition(code), QStringLiteral("line\r\n"), owner_);
    QCOMPARE(form_->page(), page);
    QCOMPARE(child<QStackedWidget>("PageControl1")->currentWidget()->objectName(), widget);
    QVERIFY(form_->isVisible());
    QCOMPARE(form_->windowTitle(), TForm7::title());
}

void TestTextWindow::textPageReceivesTheText_data()
{
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<QString>("memo");
    QTest::newRow("empty") << QString() << QString();
    // A lone CR LF gives an empty memo, while longer texts keep their blank lines and final
    // newline with CR LF turned into LF.
    QTest::newRow("one empty line") << QStringLiteral("\r\n") << QString();
    QTest::newRow("lines") << QStringLiteral("first\r\n\r\nthird\r\n") << QStringLiteral("first\n\nthird\n");
    QTest::newRow("Cyrillic") << QStringLiteral("Пётр\r\n") << QStringLiteral("Пётр\n");
}

void TestTextWindow::textPageReceivesTheText()
{
    QFETCH(QString, editorText);
    QFETCH(QString, memo);
    auto* memo1 = child<QPlainTextEdit>("Memo1");
    // Stale text is placed first, to show that open replaces the memo rather than appending to it.
    memo1->setPlainText(QStringLiteral("left from before"));
    form_->open(menu::statusPosition(QStringLiteral("T+")), editorText, owner_);
    QCOMPARE(memo1->toPlainText(), memo);
}

void TestTextWindow::approveRemovesQuotes()
{
    form_->open(menu::statusPosition(QStringLiteral("M+")), QStringLiteral("old\r\n"), owner_);
    auto* memo = child<QPlainTextEdit>("Memo1");
    memo->clear();
    QTest::keyClicks(memo, QStringLiteral("it's \"ok\" "));
    memo->insertPlainText(QStringLiteral("Пётр's"));  // typed through an input method
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("second"));
    // Both kinds of quote are stripped from every line, so "it's \"ok\" Пётр's" becomes "its ok
    // Пётрs". The Return key splits the result into a second line.
    QCOMPARE(approve(), (QStringList{QStringLiteral("its ok Пётрs"), QStringLiteral("second")}));
    // Approving hides the form and re-enables the owner.
    QVERIFY(!form_->isVisible());
    QVERIFY(owner_->isEnabled());
}

void TestTextWindow::clearTextAsksFirst()
{
    form_->open(menu::statusPosition(QStringLiteral("T-")), QStringLiteral("keep me\r\n"), owner_);
    auto* memo = child<QPlainTextEdit>("Memo1");
    // The declined question keeps the text, shown with LF endings. The accepted one empties the
    // memo, and both questions use the same wording.
    dialogs_->queueAnswer(false);
    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("keep me\n"));
    dialogs_->queueAnswer(true);
    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(dialogs_->questions, QStringList(2, QStringLiteral("Clear text ?")));
    // An empty memo approves as no lines at all, not as one empty line.
    QCOMPARE(approve(), QStringList());
}

void TestTextWindow::picturePreview_data()
{
    QTest::addColumn<QString>("file");     // made by the test; empty: none
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("path");     // the editor's first line; "*" stands for the file made
    QTest::addColumn<QSize>("preview");    // empty: no picture shown
    QTest::addColumn<QString>("panelText");
    QTest::addColumn<bool>("panelShown");
    QTest::newRow("no path") << QString() << QSize() << QString() << QSize() << QString() << false;
    QTest::newRow("wrong path") << QString() << QSize() << QStringLiteral("/no/such/picture.jpg") << QSize()
                                << TForm7::wrongPathText() << true;
    QTest::newRow("not a picture") << QStringLiteral("text.jpg") << QSize() << QStringLiteral("*") << QSize()
                                   << TForm7::wrongPathText() << true;
    // The expected previews match scaling down to fit within 320 by 240 with the aspect ratio
    // kept. 640 by 160 becomes 320 by 80, and 300 by 480 becomes 150 by 240. A smaller picture is
    // never enlarged.
    QTest::newRow("wide picture") << QStringLiteral("wide.jpg") << QSize(640, 160) << QStringLiteral("*")
                                  << QSize(320, 80) << QString() << true;
    QTest::newRow("tall picture") << QStringLiteral("tall.png") << QSize(300, 480) << QStringLiteral("*")
                                  << QSize(150, 240) << QString() << true;
    QTest::newRow("small picture kept") << QStringLiteral("small.bmp") << QSize(50, 40) << QStringLiteral("*")
                                        << QSize(50, 40) << QString() << true;
}

void TestTextWindow::picturePreview()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QString, path);
    QFETCH(QSize, preview);
    QFETCH(QString, panelText);
    QFETCH(bool, panelShown);
    if (!file.isEmpty()) {
        // A valid size writes a real image. An invalid size writes plain text under an image name,
        // giving a file that exists but does not load. Either way the "*" placeholder is replaced
        // by the real path.
        if (size.isValid()) {
            path = picture(file, size, nullptr);
        } else {
            QFile text(home_->file(file));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a picture");
            path = text.fileName();
        }
    }
    form_->open(menu::statusPosition(QStringLiteral("R-")), path + QStringLiteral("\r\n"), owner_);
    auto* image = child<QLabel>("Image1");
    QCOMPARE(child<QLineEdit>("Edit1")->text(), path);
    // The picture panel and the no-path label are shown alternately. Label1 always holds the
    // no-path text, even while hidden.
    QCOMPARE(child<QFrame>("Panel1")->isVisible(), panelShown);
    QCOMPARE(child<QLabel>("Label1")->isVisible(), !panelShown);
    QCOMPARE(child<QLabel>("Label1")->text(), TForm7::noPathText());
    QCOMPARE(image->text(), panelText);
    // A label with no picture reports a 0 by 0 pixmap.
    QCOMPARE(image->pixmap().size(), preview.isValid() ? preview : QSize(0, 0));
    // Approving returns the path as the only line, even when it points to nothing usable.
    QCOMPARE(approve(), QStringList{path});
}

void TestTextWindow::pictureFromTheFileDialog()
{
    const QString chosen = picture(QStringLiteral("chosen.png"), QSize(100, 100), "PNG");
    form_->open(menu::statusPosition(QStringLiteral("R+")), QString(), owner_);
    QVERIFY(!child<QFrame>("Panel1")->isVisible());

    // The cancelled dialog changes nothing, but its start folder is still recorded. That is why
    // both calls appear in folders, each starting in the program's IMG folder.
    dialogs_->queueFileName(QString());  // cancelled: nothing changes
    QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QString());

    dialogs_->queueFileName(chosen);
    QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
    QCOMPARE(dialogs_->folders, QStringList(2, programPath(QStringLiteral("IMG/"))));
    QCOMPARE(child<QLineEdit>("Edit1")->text(), chosen);
    QVERIFY(child<QFrame>("Panel1")->isVisible());
    // 100 by 100 fits the preview area and is shown at full size.
    QCOMPARE(child<QLabel>("Image1")->pixmap().size(), QSize(100, 100));
    QCOMPARE(approve(), QStringList{chosen});
}

void TestTextWindow::wapAddressAndHistory()
{
    RecordingShell shell;
    // Only the first line of the editor text becomes the address, and the second line is dropped.
    form_->open(menu::statusPosition(QStringLiteral("W")), QStringLiteral("wap.example.org\r\nignored\r\n"), owner_);
    auto* address = child<QComboBox>("ComboBox1");
    QCOMPARE(address->currentText(), QStringLiteral("wap.example.org"));
    QCOMPARE(form_->shownAddress(), QStringLiteral("wap.example.org"));
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("wap.example.org"));

    // Each entry replaces the whole address text and then presses Return.
    auto enter = [&](const QString& typed) {
        address->lineEdit()->selectAll();
        QTest::keyClicks(address->lineEdit(), typed);
        QTest::keyClick(address->lineEdit(), Qt::Key_Return);
    };
    enter(QStringLiteral("http://m.example.net/a"));
    enter(QStringLiteral("wap.example.org"));
    enter(QStringLiteral("http://m.example.net/a"));  // already in the history
    enter(QStringLiteral("example.org"));             // the history holds "wap.example.org" CR LF
    QCOMPARE(address->count(), 2);
    QCOMPARE(address->itemText(0), QStringLiteral("http://m.example.net/a"));
    QCOMPARE(address->itemText(1), QStringLiteral("wap.example.org"));
    // The shown address follows the latest entry even when that entry was not added to the
    // history.
    QCOMPARE(form_->shownAddress(), QStringLiteral("example.org"));

    // The open button hands the shown address to the recording shell instead of a real browser.
    QTest::mouseClick(child<QToolButton>("SpeedButton4"), Qt::LeftButton);
    QCOMPARE(shell.urls, QStringList{QStringLiteral("example.org")});

    // Typed but not opened: approve keeps the address shown.
    address->lineEdit()->setText(QStringLiteral("typed.only"));
    QCOMPARE(approve(), QStringList{QStringLiteral("example.org")});
}

void TestTextWindow::ownerDisabledWhileShown()
{
    // The form is its own top-level window and stays on top.
    QVERIFY(form_->isWindow());
    QVERIFY(form_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form_->open(menu::statusPosition(QStringLiteral("T+")), QString(), owner_);
    // Opening disables the owner but not the form, and closing the form re-enables the owner.
    QVERIFY(!owner_->isEnabled());
    QVERIFY(form_->isEnabled());
    form_->close();
    QVERIFY(owner_->isEnabled());

    // Closed without approving: nothing is handed back.
    QSignalSpy approved(form_, &TForm7::approved);
    form_->open(menu::statusPosition(QStringLiteral("T+")), QString(), owner_);
    QVERIFY(!owner_->isEnabled());
    // Deleting an open form re-enables the owner and emits no approved signal. form_ is cleared so
    // that cleanup does not delete it twice.
    delete form_;
    form_ = nullptr;
    QVERIFY(owner_->isEnabled());
    QCOMPARE(approved.size(), 0);
}

void TestTextWindow::russianCaptions()
{
    qputenv("LC_ALL", "ru_RU.UTF-8");
    // The guard sets C.UTF-8 rather than restoring the previous value. The form is built only
    // after the locale is Russian.
    auto english = qScopeGuard([] { qputenv("LC_ALL", "C.UTF-8"); });
    TForm7 russian;
    QCOMPARE(russian.windowTitle(), QStringLiteral("Форма редактирования текста или указания пути к рисунку/wap"));
    QCOMPARE(russian.findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->text(),
             QStringLiteral("У т в е р д и т ь   и з м е н е н и я"));
    QCOMPARE(russian.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->text(),
             QStringLiteral("Очистить текст"));
    QCOMPARE(TForm7::wrongPathText(), QStringLiteral("Неверный путь к рисунку"));
    QCOMPARE(TForm7::noPathText(), QStringLiteral("Не указан путь к рисунку"));
}

QTEST_MAIN(TestTextWindow)
#include "test_textwindow.moc"
