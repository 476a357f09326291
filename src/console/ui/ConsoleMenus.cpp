/*
 * Builds the main window's menu bar and tool bar out of panels that already exist. install finds
 * the data and clients panels and their buttons by object name, then gets each item one of three
 * ways: a new action that opens a panel or runs a handler; an action taken by name from a panel's
 * pop-up menu, so both places share one object; or an action that clicks a panel button and copies
 * that button's enabled state through a ButtonState filter. The tool bar reuses these same
 * actions, so a change of text, icon or state shows in both. Tool tips are rebuilt from each
 * action's text and shortcut.
 */
#include "console/ui/ConsoleMenus.h"

#include "accounts/ui/ClientsPanel.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/FoldingGroupBox.h"
#include "console/ui/MainWindow.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "menu/ui/SearchPanel.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "server/PhoneServer.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/ProgramState.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

namespace pelmora::consolemenus {

namespace {

using Panel = TForm1::Panel;

// The owner is the parent and deletes the action. The object name lets other code find it with
// findChild. An empty sequence sets no shortcut.
QAction* newAction(QObject* owner, const char* name, const QString& text, const QKeySequence& keys = {})
{
    auto* action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty())
        action->setShortcut(keys);
    return action;
}

// An existing pop-up item, with a shortcut where it has one.
QAction* existing(QMenu* popup, const char* name, const QKeySequence& keys = {})
{
    // Searches only the pop-up's direct actions and returns the first name match. A shortcut is
    // set only when one is given, so otherwise the item keeps its own. Returns null when no item
    // matches, and addAll shows a null as a separator.
    for (QAction* action : popup->actions()) {
        if (action->objectName() == QLatin1String(name)) {
            if (!keys.isEmpty())
                action->setShortcut(keys);
            return action;
        }
    }
    return nullptr;
}

// Keeps an item usable exactly while the button it presses is.
class ButtonState : public QObject {
public:
    // The filter's parent is the action, so it is deleted with the action. The first setEnabled
    // copies the button's state now, because the filter only sees later changes.
    ButtonState(QAbstractButton* button, QAction* action) : QObject(action), action_(action)
    {
        button->installEventFilter(this);
        action->setEnabled(button->isEnabled());
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // EnabledChange comes after the change, so isEnabled already gives the new value.
        if (event->type() == QEvent::EnabledChange)
            action_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // Returning false lets the button handle every event as usual; the filter only watches.
        return false;
    }

private:
    QAction* action_;
};

// An item that presses a button of a panel; it takes the button's caption
// (without the padding some captions carry) and follows its state.
QAction* pressing(QObject* owner, const char* name, QAbstractButton* button, const QKeySequence& keys = {})
{
    // trimmed drops the padding spaces, so " Save " becomes "Save".
    QAction* action = newAction(owner, name, button->text().trimmed(), keys);
    new ButtonState(button, action);
    // The click goes through the button, so the panel's own handler runs as it would for a mouse
    // press. The button is the connection's context, so the connection ends when the button is
    // destroyed.
    QObject::connect(action, &QAction::triggered, button, [button] {
        if (button->isEnabled())
            button->click();
    });
    return action;
}

// A null entry means a separator, so each call's list reads like the menu it builds.
void addAll(QMenu* menu, std::initializer_list<QAction*> actions)
{
    for (QAction* action : actions) {
        if (action)
            menu->addAction(action);
        else
            menu->addSeparator();
    }
}

// The tool panel under the data grid shown, on the given tab, the rows of
// the active table in view.
void showDataTab(TForm1& main, menu::DataPanel& data, int tab)
{
    // The panel is opened first, and then its parts are made visible.
    main.openPanel(Panel::Data);
    // SpeedButton15Click is called by name through the meta-object system. A wrong name only fails
    // at run time, when invokeMethod returns false.
    if (auto* rows = data.findChild<QWidget*>(QStringLiteral("GroupBox9")); rows && rows->isHidden())
        QMetaObject::invokeMethod(&data, "SpeedButton15Click");
    // A tool panel at or below kToolPanelHidden counts as collapsed, and only then is
    // SpeedButton23Click called.
    if (auto* tools = data.findChild<QWidget*>(QStringLiteral("Panel34"));
        tools && tools->height() <= menu::DataPanel::kToolPanelHidden)
        QMetaObject::invokeMethod(&data, "SpeedButton23Click");
    data.pageControl()->setCurrentIndex(tab);
}

void focusField(QWidget* owner, const char* name)
{
    // The field gets focus only when it exists and is enabled. A missing name does nothing.
    if (auto* field = owner->findChild<QWidget*>(QLatin1String(name)); field && field->isEnabled())
        field->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace

QIcon themeIcon(const char* name, const QStyle* style, int fallback)
{
    // fromTheme gives the style's picture when the theme has no icon of that name. fallback is
    // cast to StandardPixmap, so callers must pass a QStyle::SP_ value.
    return QIcon::fromTheme(QLatin1String(name), style->standardIcon(QStyle::StandardPixmap(fallback)));
}

void install(Console& console)
{
    TForm1& main = console.mainWindow();
    // data and clients are dereferenced later without a check, so both panels must already be in
    // the main window.
    auto* data = main.findChild<menu::DataPanel*>(QStringLiteral("DataPanel"));
    auto* clients = main.findChild<ClientsPanel*>(QStringLiteral("ClientsPanel"));
    const auto button = [&main](const char* name) {
        auto* found = main.findChild<QAbstractButton*>(QLatin1String(name));
        // Q_ASSERT only works in debug builds. In a release build a missing button is returned as
        // null.
        Q_ASSERT(found);
        return found;
    };
    const QStyle* style = main.style();
    const auto icon = [style](QAction* action, const char* name, QStyle::StandardPixmap fallback) {
        action->setIcon(themeIcon(name, style, fallback));
        return action;
    };
    // which is captured by value, so each action opens its own panel.
    const auto opening = [&main](const char* name, Panel which, const QString& text, const QKeySequence& keys) {
        QAction* action = newAction(&main, name, text, keys);
        QObject::connect(action, &QAction::triggered, &main, [&main, which] { main.openPanel(which); });
        return action;
    };

    // menuBar creates the bar the first time it is called.
    QMenuBar* bar = main.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto menu = [bar](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };

    // File.
    QAction* preferences = icon(opening("Preferences1", Panel::Preferences,
                                        tr2(QStringLiteral("Preferences"), QStringLiteral("Настройки")),
                                        QKeySequence(Qt::CTRL | Qt::Key_2)),
                                "preferences-system", QStyle::SP_ComputerIcon);
    QAction* save = pressing(&main, "SaveSettings1", button("SpeedButton3"), QKeySequence::Save);
    save->setIcon(themeIcon("document-save", style, QStyle::SP_DialogSaveButton));
    QAction* report = pressing(&main, "Report1", main.findChild<QAbstractButton*>(QStringLiteral("SpeedButton1")),
                               QKeySequence(Qt::CTRL | Qt::Key_R));
    icon(report, "text-x-generic", QStyle::SP_FileDialogDetailedView);
    QAction* quit = icon(newAction(&main, "Exit1", tr2(QStringLiteral("Exit"), QStringLiteral("Выход")),
                                   QKeySequence(Qt::CTRL | Qt::Key_Q)),
                         "application-exit", QStyle::SP_DialogCloseButton);
    // Exit closes the main window just as its title-bar button does, so the window's own close
    // handling runs.
    QObject::connect(quit, &QAction::triggered, &main, &QWidget::close);
    addAll(menu("File1", tr2(QStringLiteral("&File"), QStringLiteral("&Файл"))),
           {preferences, save, nullptr, report, nullptr, quit});

    // Table: the active table's data.
    QAction* dataPanel = opening("DataPanel1", Panel::Data,
                                 tr2(QStringLiteral("Data of the active table"),
                                     QStringLiteral("Данные активной таблицы")),
                                 QKeySequence(Qt::CTRL | Qt::Key_4));
    QAction* search = icon(newAction(&main, "Search1", tr2(QStringLiteral("Search ..."), QStringLiteral("Поиск ...")),
                                     QKeySequence::Find),
                           "edit-find", QStyle::SP_FileDialogContentsView);
    QObject::connect(search, &QAction::triggered, &main, [&main, data] {
        // Tab 0 holds the search panel. Its ComboBox9 gets the keyboard once the tab is shown.
        showDataTab(main, *data, 0);
        focusField(data->searchPanel(), "ComboBox9");
    });
    QAction* newRecord = icon(newAction(&main, "NewRecord1",
                                        tr2(QStringLiteral("New record"), QStringLiteral("Новая запись")),
                                        QKeySequence::New),
                              "document-new", QStyle::SP_FileIcon);
    QObject::connect(newRecord, &QAction::triggered, &main, [&main, data] {
        // The tab is shown before the editor call and the focus. A widget that is not visible yet
        // cannot take the focus.
        showDataTab(main, *data, 1);
        data->recordEditor()->SpeedButton17Click();
        focusField(data->recordEditor(), "ComboBox3");
    });
    QAction* editRecord = newAction(&main, "EditRecord1",
                                    tr2(QStringLiteral("Edit the selected record"),
                                        QStringLiteral("Редактировать выбранную запись")),
                                    QKeySequence(Qt::Key_F2));
    QObject::connect(editRecord, &QAction::triggered, &main, [&main, data] {
        showDataTab(main, *data, 1);
        // Works like New record, but calls SpeedButton18Click.
        data->recordEditor()->SpeedButton18Click();
        focusField(data->recordEditor(), "ComboBox3");
    });
    QAction* refresh = icon(newAction(&main, "Refresh1", tr2(QStringLiteral("Refresh"), QStringLiteral("Обновить")),
                                      QKeySequence(Qt::Key_F5)),
                            "view-refresh", QStyle::SP_BrowserReload);
    QObject::connect(refresh, &QAction::triggered, &main, [&console] {
        // With the database closed, F5 does nothing.
        if (!console.state().databaseOpen)
            return;
        TDANI& base = console.data();
        try {
            // Only views that are open are refreshed. The first fb::Error ends the loop, so the
            // views after it stay as they were, and its text is shown.
            for (View* view : {&base.TABLE_MAIN, &base.TABLE_CLIENT, &base.TABLE_ACTIVCONNECT}) {
                if (view->isOpen())
                    view->refresh();
            }
        } catch (const fb::Error& e) {
            Dialogs::instance().message(e.text());
        }
    });
    // N10, N11 and N1 are the grid pop-up's own actions, so the menu and the pop-up run the same
    // code.
    QMenu* gridMenu = data->gridMenu();
    QAction* tree = existing(gridMenu, "N11", QKeySequence(Qt::CTRL | Qt::Key_T));
    // tree may be null, so its icon is set only when the item exists.
    if (tree)
        icon(tree, "view-list-tree", QStyle::SP_DirIcon);
    addAll(menu("Table1", tr2(QStringLiteral("&Table"), QStringLiteral("&Таблица"))),
           {dataPanel, search, existing(gridMenu, "N10"), nullptr, newRecord, editRecord, refresh, nullptr, tree,
            existing(gridMenu, "N1"), pressing(&main, "FromExample1", button("SpeedButton20")), nullptr,
            pressing(&main, "ToSpreadsheet1", button("SpeedButton27")),
            pressing(&main, "FromSpreadsheet1", button("SpeedButton28"))});

    // Clients.
    QMenu* clientsPopup = clients->popupMenu();
    QAction* clientSettings = newAction(&main, "ClientSettings1",
                                        tr2(QStringLiteral("Additional client configuration ..."),
                                            QStringLiteral("Дополнительные настройки клиента ...")));
    // Opens the clients panel, then runs the same handler as a double-click on the clients grid.
    QObject::connect(clientSettings, &QAction::triggered, &main, [&main, clients] {
        main.openPanel(Panel::Clients);
        clients->DBGrid2DblClick();
    });
    addAll(menu("Clients1", tr2(QStringLiteral("&Clients"), QStringLiteral("&Клиенты"))),
           {opening("ClientsPanel1", Panel::Clients,
                    tr2(QStringLiteral("Table of clients"), QStringLiteral("Таблица клиентов")),
                    QKeySequence(Qt::CTRL | Qt::Key_3)),
            clientSettings, nullptr, existing(clientsPopup, "Exel2")});

    // Messages: the windows the clients grid's pop-up opens.
    QAction* messages = existing(clientsPopup, "N9", QKeySequence(Qt::CTRL | Qt::Key_M));
    QAction* journal = existing(clientsPopup, "N4", QKeySequence(Qt::CTRL | Qt::Key_J));
    icon(messages, "mail-message-new", QStyle::SP_MessageBoxInformation);
    icon(journal, "x-office-document", QStyle::SP_FileDialogListView);
    addAll(menu("Messages1", tr2(QStringLiteral("&Messages"), QStringLiteral("&Сообщения"))), {messages, journal});

    // Server.
    QAbstractButton* startStop = button("SpeedButton13");
    // The text is empty here; showServerState fills it in a few lines below.
    QAction* server = newAction(&main, "StartStop1", QString(), QKeySequence(Qt::Key_F9));
    const auto showServerState = [server, style](bool started) {
        server->setText(started ? tr2(QStringLiteral("Stop the server"), QStringLiteral("Остановить сервер"))
                                : tr2(QStringLiteral("Start the server"), QStringLiteral("Запустить сервер")));
        server->setIcon(started ? themeIcon("media-playback-stop", style, QStyle::SP_MediaStop)
                                : themeIcon("media-playback-start", style, QStyle::SP_MediaPlay));
    };
    // First the current state is shown, then startedChanged keeps the text and icon in step
    // however the server was started or stopped.
    showServerState(console.phoneServer().control.started());
    QObject::connect(&console.phoneServer().control, &ServerControl::startedChanged, server, showServerState);
    // F9 clicks SpeedButton13, so starting and stopping keep that button's logic. Unlike pressing,
    // this action does not copy the button's enabled state.
    QObject::connect(server, &QAction::triggered, startStop, [startStop] { startStop->click(); });
    addAll(menu("Server1", tr2(QStringLiteral("&Server"), QStringLiteral("&Сервер"))),
           {server, pressing(&main, "ReloadAll1", button("SpeedButton8")),
            pressing(&main, "CloseSelected1", button("SpeedButton9")), nullptr,
            opening("ConnectionsPanel1", Panel::Connections,
                    tr2(QStringLiteral("Active connections"), QStringLiteral("Активные соединения")),
                    QKeySequence(Qt::CTRL | Qt::Key_5)),
            report});

    // Help.
    QAction* about = icon(opening("About1", Panel::About,
                                  tr2(QStringLiteral("About"), QStringLiteral("О программе")),
                                  QKeySequence(Qt::CTRL | Qt::Key_1)),
                          "help-about", QStyle::SP_MessageBoxQuestion);
    // This replaces the single Ctrl+1 from opening with two shortcuts: Ctrl+1 and the platform's
    // help key.
    about->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_1), QKeySequence(QKeySequence::HelpContents)});
    QAction* webPage = newAction(&main, "WebPage1", tr2(QStringLiteral("Developer's web page"),
                                                        QStringLiteral("Сайт разработчика")));
    QObject::connect(webPage, &QAction::triggered, &main, &TForm1::Label4Click);
    addAll(menu("Help1", tr2(QStringLiteral("&Help"), QStringLiteral("&Справка"))),
           {about, pressing(&main, "AskQuestion1", button("SpeedButton12")), webPage});

    // The tool bar: the commands an operator uses most.
    auto* tools = new QToolBar(&main);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setWindowTitle(tr2(QStringLiteral("Tool bar"), QStringLiteral("Панель инструментов")));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The nulls are cast so the braced list can be deduced as one initializer_list<QAction*>. Each
    // null becomes a tool-bar separator.
    for (QAction* action : {search, newRecord, refresh, static_cast<QAction*>(nullptr), tree, messages, journal,
                            static_cast<QAction*>(nullptr), server, report, static_cast<QAction*>(nullptr),
                            preferences, about, quit}) {
        if (!action) {
            tools->addSeparator();
            continue;
        }
        tools->addAction(action);
    }
    // A tool button's tip names its command and the keys that run it.
    for (QAction* action : tools->actions()) {
        const auto tip = [action] {
            // The '&' marks are removed, so a tip reads e.g. "Refresh (F5)".
            const QString text = QString(action->text()).remove(QLatin1Char('&'));
            const QString keys = action->shortcut().toString(QKeySequence::NativeText);
            action->setToolTip(keys.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, keys));
        };
        tip();
        QObject::connect(action, &QAction::changed, action, [action, tip] {
            // setToolTip itself emits changed. The tip is rebuilt only when it no longer holds the
            // text, which ends that loop and still follows the server item switching between Start
            // and Stop.
            if (!action->toolTip().contains(QString(action->text()).remove(QLatin1Char('&'))))
                tip();
        });
    }
    // The tool bar sits in the top area and cannot be moved (setMovable(false) above).
    main.addToolBar(Qt::TopToolBarArea, tools);
}

}  // namespace pelmora::consolemenus
