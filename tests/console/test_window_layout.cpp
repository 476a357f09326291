// The console as an operator sees it: every window and panel opened in
// English and in Russian on a 1024x768 and a 1920x1080 screen, looking for
// what a person notices at once:
//  - a caption (label, button, check box, group title, tab, grid header)
//    wider than the room its control gives it, measured with QFontMetrics;
//  - a read-only list of lines (the status legend) whose lines are cut;
//  - a grid too short to show three rows, or with a column that starts
//    beyond its visible width;
//  - a window whose frame lies outside the screen it opened on;
//  - a text of ours in the other language;
//  - a message box or question (every text the console shows in one,
//    every button's question) whose text is cut or that does not fit on
//    the screen.
// The two screens are side by side on one offscreen desktop, so that a
// window placed on the primary screen instead of its own is caught too.
// Under QT_SCALE_FACTOR the screens keep these sizes in the program's own
// pixels.
#include "accounts/ui/ClientSettingsWindow.h"
#include "accounts/ui/ClientsPanel.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "platform/Language.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/WidgetDialogs.h"
#include "store/ui/CreationWindow.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"

#include "BoxTexts.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QtMath>
#include <QtTest>

using namespace pelmora;

namespace {

// Latin words that are the same in both languages: product and format
// names, the settings' and clients' login and pass captions, the messages
// window's "null", the status bar's IN and OUT, table names.
const QSet<QString> kSharedWords{
    QStringLiteral("Pelmora"), QStringLiteral("Login"), QStringLiteral("login"), QStringLiteral("Pass"),
    QStringLiteral("pass"),    QStringLiteral("admin"), QStringLiteral("ADMIN"), QStringLiteral("null"),
    QStringLiteral("IP"),      QStringLiteral("Email"), QStringLiteral("Excel"), QStringLiteral("HTML"),
    QStringLiteral("wap"),     QStringLiteral("WAP"),   QStringLiteral("IN"),    QStringLiteral("OUT"),
    QStringLiteral("USB"),     QStringLiteral("FireBird"), QStringLiteral("Firebird"),
    QStringLiteral("TABLEMAIN"), QStringLiteral("CV"), QStringLiteral("KCV"), QStringLiteral("SYSDBA"),
    // Qt's own caption of a message box's button, the same in its Russian.
    QStringLiteral("OK")};

// Texts that are the same in both languages: the report window's pop-up
// item, the program's title on message boxes.
const QSet<QString> kSharedTexts{QStringLiteral("Сохранить и открыть в блокноте"),
                                 QStringLiteral("Pelmora server")};

// Room a window manager's title bar takes besides the title: an icon and
// three buttons.
constexpr int kTitleBarChrome = 120;

bool isCyrillic(QChar c)
{
    return c.script() == QChar::Script_Cyrillic;
}

QStringList words(const QString& text)
{
    QStringList found;
    QString word;
    for (QChar c : text) {
        if (c.isLetter()) {
            word += c;
        } else if (!word.isEmpty()) {
            found << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        found << word;
    return found;
}

// The text's language problem, or nothing.
QString languageProblem(const QString& text, bool russianConsole)
{
    if (kSharedTexts.contains(text.trimmed()))
        return {};
    // Names of markup elements ("<Text>") are the same in both languages.
    static const QRegularExpression element(QStringLiteral("</?[A-Za-z_]+>"));
    for (const QString& word : words(QString(text).remove(element))) {
        const bool cyrillic = std::any_of(word.begin(), word.end(), isCyrillic);
        if (russianConsole && !cyrillic && word.size() > 1 && !kSharedWords.contains(word))
            return QStringLiteral("English word \"%1\"").arg(word);
        if (!russianConsole && cyrillic)
            return QStringLiteral("Russian word \"%1\"").arg(word);
    }
    return {};
}

QString plain(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The widest line of a text wrapped at word boundaries to a width: wider
// than the width when a word does not fit.
qreal widestWrappedLine(const QFont& font, const QString& text, int width)
{
    qreal widest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return widest;
}

QString describe(const QWidget* widget)
{
    QString name = widget->objectName();
    for (const QWidget* up = widget->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
        name = up->objectName().isEmpty() ? QString() : QStringLiteral("in ") + up->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// Controls that show data, not captions of ours: their language is the
// data's. Links show addresses.
bool showsData(const QWidget* widget)
{
    static const QSet<QString> mainWindow{QStringLiteral("Label41"), QStringLiteral("Label4"),
                                          QStringLiteral("Label5")};
    static const QSet<QString> treeWindow{QStringLiteral("StaticText1"), QStringLiteral("StaticText2"),
                                          QStringLiteral("StaticText3")};
    const QString window = widget->window()->objectName();
    const QString name = widget->objectName();
    return (window == QLatin1String("Form1") && mainWindow.contains(name))
           || (window == QLatin1String("TForm8") && treeWindow.contains(name))
           || (window == QLatin1String("TForm7") && name == QLatin1String("Label2"))  // the WAP address
           || widget->inherits("pelmora::LinkLabel");
}

bool isBox(const QWidget* window)
{
    return window->inherits("pelmora::MessageBox") || window->inherits("QMessageBox");
}

class LayoutCheck {
public:
    LayoutCheck(bool russianConsole, QRect area) : russian_(russianConsole), area_(area) {}

    // Every visible top-level window of the program.
    void windows(const QString& step)
    {
        QApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !window->inherits("QMenu") && !window->inherits("QTipLabel"))
                this->window(step, window);
        }
    }

    void menu(const QString& step, const QMenu* menu)
    {
        for (const QAction* action : menu->actions()) {
            if (action->menu())
                this->menu(step, action->menu());
            language(step, QStringLiteral("menu item ") + action->objectName(), action->text());
        }
    }

    const QStringList& problems() const { return problems_; }
    // The captions of the buttons seen: the console asks most of its
    // questions as a button's caption followed by " ?".
    const QSet<QString>& captions() const { return captions_; }
    // The next message boxes show the database's or the system's own text.
    void setBoxShowsData(bool data) { boxShowsData_ = data; }

    // Beside the tree window the main window is narrower: its data grid may
    // scroll sideways there.
    void setColumnsMayScroll(bool scroll) { columnsMayScroll_ = scroll; }

private:
    void window(const QString& step, QWidget* window)
    {
        const QString where = step + QStringLiteral(" / ") + window->objectName();
        const QRect frame = window->frameGeometry();
        if (!area_.contains(frame))
            add(where, QStringLiteral("frame %1,%2 %3x%4 lies outside the screen %5,%6 %7x%8")
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                           .arg(area_.x()).arg(area_.y()).arg(area_.width()).arg(area_.height()));
        language(where, QStringLiteral("window title"), window->windowTitle());
        // A title says what the window is, not the name of its class.
        static const QRegularExpression className(QStringLiteral("^T?Form\\d+$"));
        if (window->windowTitle().trimmed().isEmpty() || className.match(window->windowTitle()).hasMatch())
            add(where, QStringLiteral("window title \"%1\" does not say what the window is").arg(window->windowTitle()));
        const int titleNeeds = window->fontMetrics().horizontalAdvance(window->windowTitle()) + kTitleBarChrome;
        if (frame.width() < titleNeeds)
            add(where, QStringLiteral("window title \"%1\" needs a window %2 px wide, has %3")
                           .arg(window->windowTitle()).arg(titleNeeds).arg(frame.width()));
        const QList<QWidget*> children = window->findChildren<QWidget*>();
        for (QWidget* widget : children) {
            // A box or a window over this one is checked on its own.
            if (widget->window() != window)
                continue;
            if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                this->label(where, label);
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                this->button(where, button);
            else if (auto* box = qobject_cast<QGroupBox*>(widget))
                groupBox(where, box);
            else if (auto* tabs = qobject_cast<QTabBar*>(widget))
                tabBar(where, tabs);
            else if (auto* header = qobject_cast<QHeaderView*>(widget))
                this->header(where, header);
            else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
                lines(where, text);
            if (auto* grid = qobject_cast<QTableView*>(widget))
                this->grid(where, grid);
        }
    }

    void add(const QString& where, const QString& what) { problems_ << where + QStringLiteral(": ") + what; }

    void language(const QString& where, const QString& what, const QString& text)
    {
        if (const QString problem = languageProblem(text, russian_); !problem.isEmpty())
            add(where, QStringLiteral("%1 \"%2\": %3").arg(what, text, problem));
    }

    void tooNarrow(const QString& where, const QWidget* widget, const QString& text, int needed, int room)
    {
        if (needed > room)
            add(where, QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(describe(widget), text).arg(needed).arg(room));
    }

    void label(const QString& where, QLabel* label)
    {
        const QString text = plain(label->text());
        if (text.isEmpty() || label->pixmap().cacheKey() != 0)
            return;
        if (!showsData(label) && !(boxShowsData_ && isBox(label->window())))
            language(where, describe(label), text);
        else if (!isBox(label->window()))
            return;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                add(where, QStringLiteral("%1 \"%2\" wraps to %3 px high, has %4")
                               .arg(describe(label), text).arg(needed).arg(label->height()));
            const qreal widest = widestWrappedLine(label->font(), label->text(), room.width());
            if (widest > room.width())
                add(where, QStringLiteral("%1 \"%2\" has a line %3 px wide in %4 px")
                               .arg(describe(label), text).arg(qCeil(widest)).arg(room.width()));
            return;
        }
        tooNarrow(where, label, text, widestLine(label->fontMetrics(), text), room.width());
    }

    void button(const QString& where, QAbstractButton* button)
    {
        const QString text = button->text();
        if (text.isEmpty())
            return;
        language(where, describe(button), text);
        if (qobject_cast<QToolButton*>(button) || qobject_cast<QPushButton*>(button)) {
            if (!button->window()->inherits("QDialog"))
                captions_.insert(text);
        }
        // A mnemonic's ampersand takes no room.
        const int needed = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        QRect room;
        if (auto* check = qobject_cast<QCheckBox*>(button)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = text;
            room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        } else if (auto* radio = qobject_cast<QRadioButton*>(button)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = text;
            room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        } else if (auto* push = qobject_cast<QPushButton*>(button)) {
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = text;
            room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
            if (!push->icon().isNull())
                room.setWidth(room.width() - push->iconSize().width() - 4);
        } else {
            // A tool button's own margins are what its size hint adds to the text.
            const int chrome = button->sizeHint().width() - needed;
            room = QRect(0, 0, button->width() - chrome, button->height());
        }
        tooNarrow(where, button, text, needed, room.width());
    }

    void groupBox(const QString& where, QGroupBox* box)
    {
        const QString title = box->title();
        if (title.trimmed().isEmpty())
            return;
        language(where, describe(box), title);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = title;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const int needed = box->fontMetrics().size(Qt::TextShowMnemonic, title).width();
        tooNarrow(where, box, title, label.left() + needed, box->width());
    }

    void tabBar(const QString& where, QTabBar* tabs)
    {
        for (int i = 0; i < tabs->count(); ++i) {
            const QString text = tabs->tabText(i);
            language(where, QStringLiteral("tab"), text);
            const QRect rect = tabs->tabRect(i);
            const int needed = tabs->fontMetrics().size(Qt::TextShowMnemonic, text).width();
            // Tabs on the side show their captions turned along their height.
            const bool upright = tabs->shape() == QTabBar::RoundedWest || tabs->shape() == QTabBar::RoundedEast
                                 || tabs->shape() == QTabBar::TriangularWest
                                 || tabs->shape() == QTabBar::TriangularEast;
            const QRect shown = rect.intersected(tabs->rect());
            const int length = upright ? shown.height() : shown.width();
            if (length < needed)
                add(where, QStringLiteral("tab \"%1\" is cut: %2 px of %3 shown").arg(text).arg(length).arg(needed));
        }
    }

    void header(const QString& where, QHeaderView* header)
    {
        if (header->orientation() != Qt::Horizontal || !header->model())
            return;
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            language(where, QStringLiteral("grid header"), text);
            const int needed = header->fontMetrics().horizontalAdvance(text) + margin;
            // A cut caption is whole in its tooltip.
            const QPoint middle(header->sectionViewportPosition(i) + header->sectionSize(i) / 2, header->height() / 2);
            if (header->sectionSize(i) < needed && tooltipAt(header->viewport(), middle) != text)
                add(where, QStringLiteral("grid header \"%1\" needs %2 px, has %3, and no tooltip").arg(text)
                               .arg(needed).arg(header->sectionSize(i)));
        }
    }

    // A read-only list of lines (no wrapping) must show its lines whole.
    void lines(const QString& where, QPlainTextEdit* text)
    {
        if (!text->isReadOnly() || text->lineWrapMode() != QPlainTextEdit::NoWrap)
            return;
        if (text->horizontalScrollBar()->maximum() > 0)
            add(where, QStringLiteral("%1 cuts its lines: %2 px of them hidden").arg(describe(text))
                           .arg(text->horizontalScrollBar()->maximum()));
    }

    void grid(const QString& where, QTableView* grid)
    {
        const QAbstractItemModel* model = grid->model();
        if (!model || model->rowCount() == 0)
            return;
        const int rows = std::min(3, model->rowCount());
        const int needed = rows * grid->verticalHeader()->defaultSectionSize();
        if (grid->viewport()->height() < needed)
            add(where, QStringLiteral("grid %1 shows %2 px of rows, %3 needed for %4 rows")
                           .arg(grid->objectName()).arg(grid->viewport()->height()).arg(needed).arg(rows));
        cells(where, grid);
        if (columnsMayScroll_ && grid->window()->objectName() == QLatin1String("Form1"))
            return;
        const QHeaderView* header = grid->horizontalHeader();
        for (int i = 0; i < header->count(); ++i) {
            if (!header->isSectionHidden(i) && header->sectionViewportPosition(i) >= grid->viewport()->width())
                add(where, QStringLiteral("grid %1: column \"%2\" starts beyond the visible width")
                               .arg(grid->objectName(), model->headerData(i, Qt::Horizontal).toString()));
        }
    }

    // The text a tooltip shows for a point of a widget, or nothing.
    static QString tooltipAt(QWidget* widget, QPoint point)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, point, widget->mapToGlobal(point));
        QApplication::sendEvent(widget, &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    }

    // Numbers are never cut; any other cut cell shows its whole text in a
    // tooltip. The cells of the first rows are measured.
    void cells(const QString& where, QTableView* grid)
    {
        const QAbstractItemModel* model = grid->model();
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        const QHeaderView* header = grid->horizontalHeader();
        for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column);
                const QString text = index.data().toString();
                const int needed = grid->fontMetrics().horizontalAdvance(text) + margin;
                if (text.isEmpty() || needed <= grid->columnWidth(column))
                    continue;
                bool number = false;
                text.trimmed().toDouble(&number);
                const QString what = QStringLiteral("grid %1 cell \"%2\" needs %3 px, has %4")
                                         .arg(grid->objectName(), text.left(40)).arg(needed)
                                         .arg(grid->columnWidth(column));
                if (number) {
                    add(where, what);
                    continue;
                }
                grid->scrollTo(index);
                const QRect rect = grid->visualRect(index);
                if (grid->viewport()->rect().contains(rect.center())
                    && tooltipAt(grid->viewport(), rect.center()) != text)
                    add(where, what + QStringLiteral(" and no tooltip"));
            }
        }
    }

    bool russian_;
    QRect area_;
    QStringList problems_;
    bool columnsMayScroll_ = false;
    bool boxShowsData_ = false;
    QSet<QString> captions_;
};

// The two screens, in the device's pixels: as many times the program's
// own as QT_SCALE_FACTOR says.
QString screenConfig(const QString& folder)
{
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    bool ok = false;
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1;
    const auto px = [scale](int logical) { return QString::number(qRound(logical * scale)); };
    file.write(QStringLiteral(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96},
        {"name": "large", "x": %1, "y": 0, "width": %3, "height": %4, "logicalDpi": 96}]})")
                   .arg(px(1024), px(768), px(1920), px(1080))
                   .toUtf8());
    return path;
}

// A database with something in every grid: a menu with a text, a picture,
// a link and price tags, one client, messages and journal entries.
void fillDatabase(const QString& home)
{
    TDANI data;
    QCOMPARE(int(createInitialDatabase(data, CreationFields(), home).outcome), int(CreationOutcome::Created));
    const QStringList rows{
        "(1, 1, 0, 'M+', '1', NULL, NULL, NULL, NULL)",
        "(2, 2, 1, 'T+', '1.1', 'txt', NULL, NULL, NULL)",
        "(3, 2, 1, 'R+', '1.2', 'IMG/none.jpg', NULL, NULL, NULL)",
        "(4, 2, 1, 'W', '1.3', 'http://example.org', NULL, NULL, NULL)",
        "(5, 2, 1, 'KCV+', '1.4', 'txt', 3, 2.20, 'EUR')",
        "(6, 1, 0, 'M-', '2', NULL, NULL, NULL, NULL)",
        "(7, 1, 0, 'KCV+', 'Siberian pelmeni with broth', 'txt', 12000, 12500.00, 'UAH')"};
    for (const QString& row : rows)
        data.RIZNE.runOnce({QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, "
                                           "TM_KIL, TM_CINA, TM_VALUTA) VALUES ") + row});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_TELEFON, TC_LOGIN, TC_PASS, TC_OLDVHID) "
                                       "VALUES ('K1', '5550100', 'k1', 'secret', '01.01.2024 10:00:00')")});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                                       "VALUES (1, 'K1', 'ALL', 'ADMIN', '<Msg><Text>1</Text></Msg>')")});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_KOMENT, "
                                       "TZ_DATABASE_LINK) VALUES (1, '01.01.2024 10:00:00', '127.0.0.1', 'K1', '1', "
                                       "'<Table>TABLEMAIN</Table><X>2</X>')")});
    data.disconnectDatabase();
}

QScreen* screenSized(QSize size)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().size() == size)
            return screen;
    return nullptr;
}

QAction* menuItem(QMenu* menu, const char* name)
{
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void screens()
    {
        QVERIFY(screenSized(QSize(1024, 768)));
        QCOMPARE(screenSized(QSize(1024, 768))->geometry(), QRect(0, 0, 1024, 768));
        QVERIFY(screenSized(QSize(1920, 1080)));
        // Beside the small one (a screen's corner stays in the device's
        // pixels under a scale factor).
        QVERIFY(screenSized(QSize(1920, 1080))->geometry().left() >= 1024);
        QCOMPARE(screenSized(QSize(1920, 1080))->geometry().top(), 0);
        // The large screen is the primary one: a window that opens on the
        // primary screen instead of the console's is caught on the small one.
        QCOMPARE(QGuiApplication::primaryScreen(), screenSized(QSize(1920, 1080)));
    }

    void everyWindow_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("English 1024x768") << QByteArray("C.UTF-8") << QSize(1024, 768);
        QTest::newRow("English 1920x1080") << QByteArray("C.UTF-8") << QSize(1920, 1080);
        QTest::newRow("Russian 1024x768") << QByteArray("ru_RU.UTF-8") << QSize(1024, 768);
        QTest::newRow("Russian 1920x1080") << QByteArray("ru_RU.UTF-8") << QSize(1920, 1080);
    }

    void everyWindow()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QSize, screen);
        qputenv("LC_ALL", locale);
        // Qt's own texts as the console loads them.
        QVERIFY(installQtTranslations());
        const bool russianConsole = locale.startsWith("ru");
        QScreen* display = screenSized(screen);
        QVERIFY(display);

        test::TempHome home;
        fillDatabase(home.path());
        if (QTest::currentTestFailed())
            return;
        test::ScriptedDialogs dialogs;
        LayoutCheck check(russianConsole, display->availableGeometry());
        {
            Console console;
            TForm1& main = console.mainWindow();
            main.setScreen(display);
            main.move(display->availableGeometry().topLeft());
            main.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            QTRY_VERIFY(console.state().databaseOpen);
            walkThrough(console, check);
            main.close();
        }
        qputenv("LC_ALL", "C.UTF-8");
        installQtTranslations();
        if (!check.problems().isEmpty())
            QFAIL(qPrintable(QStringLiteral("\n  ") + check.problems().join(QStringLiteral("\n  "))));
    }

private:
    void walkThrough(Console& console, LayoutCheck& check)
    {
        TForm1& main = console.mainWindow();
        check.windows(QStringLiteral("start"));

        main.GroupBox2DblClick();
        check.windows(QStringLiteral("about"));
        main.GroupBox3DblClick();
        check.windows(QStringLiteral("preferences"));
        main.GroupBox6DblClick();
        check.windows(QStringLiteral("preferences with data"));
        main.GroupBox3DblClick();

        auto* panel = main.findChild<menu::DataPanel*>(QStringLiteral("DataPanel"));
        QVERIFY(panel);
        for (int tab = 0; tab < panel->pageControl()->count(); ++tab) {
            panel->pageControl()->setCurrentIndex(tab);
            check.windows(QStringLiteral("data, tab %1").arg(tab + 1));
        }
        check.menu(QStringLiteral("data grid menu"), panel->gridMenu());
        QMetaObject::invokeMethod(panel, "SpeedButton14Click");
        check.windows(QStringLiteral("active table group"));
        QMetaObject::invokeMethod(panel, "SpeedButton15Click");

        // The tree window beside the main window, showing a price tag.
        QAction* n11 = menuItem(panel->gridMenu(), "N11");
        QVERIFY(n11);
        console.data().TABLE_MAIN.moveTo(5);
        n11->trigger();
        exchange::TForm8& tree = console.treeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        check.setColumnsMayScroll(main.screen()->availableGeometry().width() < 1280);
        check.windows(QStringLiteral("tree"));
        check.menu(QStringLiteral("tree menu"), tree.popupMenu());
        // The grid says that a filter narrows it.
        tree.selectNode(4);
        tree.N6Click();
        check.windows(QStringLiteral("tree, filtered"));
        check.setColumnsMayScroll(false);
        menuItem(panel->gridMenu(), "N10")->trigger();
        tree.close();

        // The text window on each of its pages: text, picture, link.
        panel->pageControl()->setCurrentIndex(1);
        menu::RecordEditor* editor = panel->recordEditor();
        for (int row : {2, 3, 4}) {
            console.data().TABLE_MAIN.moveTo(row);
            QMetaObject::invokeMethod(editor, "SpeedButton18Click");
            QMetaObject::invokeMethod(editor, "SpeedButton31Click");
            check.windows(QStringLiteral("text window, row %1").arg(row));
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == QLatin1String("TForm7"))
                    window->close();
        }
        QMetaObject::invokeMethod(editor, "SpeedButton17Click");

        // The clients panel, its pop-up menu and the windows it opens.
        main.GroupBox5DblClick();
        check.windows(QStringLiteral("clients"));
        auto* clients = main.findChild<ClientsPanel*>(QStringLiteral("ClientsPanel"));
        QVERIFY(clients);
        check.menu(QStringLiteral("clients menu"), clients->popupMenu());
        // Passwords shown: their column grows to them.
        auto* eye = clients->findChild<QAction*>(QStringLiteral("Edit8_Show"));
        QVERIFY(eye);
        eye->setChecked(true);
        auto* clientsGrid = clients->findChild<QTableView*>(QStringLiteral("DBGrid2"));
        QVERIFY(clientsGrid);
        const int passwordColumn = console.data().TABLE_CLIENT.table().column(QStringLiteral("TC_PASS"));
        QTRY_COMPARE(clientsGrid->model()->index(0, passwordColumn).data().toString(), QStringLiteral("secret"));
        QTRY_VERIFY(clientsGrid->columnWidth(passwordColumn)
                    >= clientsGrid->fontMetrics().horizontalAdvance(QStringLiteral("secret")));
        check.windows(QStringLiteral("clients, passwords shown"));
        eye->setChecked(false);
        clients->DBGrid2DblClick();
        check.windows(QStringLiteral("client settings"));
        clients->settingsWindow().close();
        menuItem(clients->popupMenu(), "N9")->trigger();
        check.windows(QStringLiteral("messages"));
        console.messagesWindow().close();
        menuItem(clients->popupMenu(), "N4")->trigger();
        check.windows(QStringLiteral("journal"));
        console.journalWindow().close();

        main.GroupBox7DblClick();
        main.SpeedButton1Click();
        check.windows(QStringLiteral("report"));
        console.reportWindow().close();

        console.creationWindow().show();
        check.windows(QStringLiteral("creation"));
        console.creationWindow().close();

        // Every message box and question as the console shows it, over the
        // main window.
        main.activateWindow();
        QStringList questions;
        for (const QString& caption : check.captions())
            questions << caption + QStringLiteral(" ?");
        questions.sort();
        showBoxes(check, test::boxTexts() + questions, false);
        check.setBoxShowsData(true);
        showBoxes(check, test::dataBoxTexts(QCoreApplication::applicationDirPath()), true);
        check.setBoxShowsData(false);
    }

    // Shows each text in a message box (or a question) through the console's
    // own service and checks the box as it stands on the screen.
    void showBoxes(LayoutCheck& check, const QStringList& texts, bool messages)
    {
        WidgetDialogs boxes;
        for (const QString& text : texts) {
            const bool question = !messages && text.endsWith(QLatin1Char('?'));
            bool seen = false;
            QTimer::singleShot(0, [&check, &seen, text] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seen = true;
                check.windows(QStringLiteral("box \"%1\"").arg(text.left(40)));
                box->reject();
            });
            if (question)
                boxes.question(text);
            else
                boxes.message(text);
            QVERIFY2(seen, qPrintable(text));
        }
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QByteArray platform = "offscreen:configfile=" + screenConfig(folder.path()).toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    WindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout.moc"
