/*
 * A panel that shows the active-connection view in a read-only, single-row grid, with buttons to
 * start or stop the server, reload all and close the selected connection, each handed straight to
 * the phone server's control, and a box showing the web app's link. The grid's current row and the
 * view's cursor follow each other: the grid counts rows from 0, the view records from 1. The panel
 * also refreshes the client list when a closed session changes the client accounts.
 */
#include "server/ui/ConnectionsPanel.h"
#include "platform/ui/Widgets.h"

#include "store/ProgramState.h"
#include "platform/Language.h"
#include "server/PhoneServer.h"
#include "server/WebTransport.h"
#include "server/ui/WebAppBox.h"
#include "store/DataModule.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {

using ui::speedButton;

}  // namespace

ConnectionsPanel::ConnectionsPanel(PhoneServer& phone, ProgramState& state, QWidget* parent)
    : QWidget(parent), phone_(phone), state_(state)
{
    setObjectName(QStringLiteral("ConnectionsPanel"));
    // The model, the cursor following below and followViewCursor all work on this one view.
    View& view = state_.data.TABLE_ACTIVCONNECT;

    model_ = new ViewModel(view, this);
    model_->setCaptions(gridCaptions());
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(model_);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();

    SpeedButton13 = speedButton("SpeedButton13", ServerControl::startCaption());
    SpeedButton8 = speedButton("SpeedButton8", ServerControl::reloadAllCaption());
    SpeedButton9 = speedButton("SpeedButton9", ServerControl::closeSelectedCaption());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(SpeedButton13);
    buttons->addWidget(SpeedButton8);
    buttons->addWidget(SpeedButton9);
    buttons->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(DBGrid1, 1);
    column->addLayout(buttons);
    auto* webApp = new WebAppBox;
    column->addWidget(webApp);
    // The signal brings only later changes; a link already known now is shown at once, and an
    // empty one leaves the box as it is.
    connect(&phone_.control, &ServerControl::webAppChanged, webApp, &WebAppBox::setUrl);
    if (const QString link = phone_.control.webAppLink(); !link.isEmpty())
        webApp->setUrl(link);

    connect(SpeedButton13, &QToolButton::clicked, this, &ConnectionsPanel::SpeedButton13Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &ConnectionsPanel::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &ConnectionsPanel::SpeedButton9Click);
    // The button caption changes only through this signal; until it fires, the button shows the
    // start caption set above.
    connect(&phone_.control, &ServerControl::startedChanged, this, &ConnectionsPanel::showServerState);

    // The grid and the view's cursor follow each other.
    connect(&view, &View::afterOpen, this, &ConnectionsPanel::followViewCursor);
    connect(&view, &View::afterScroll, this, &ConnectionsPanel::followViewCursor);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [&view](const QModelIndex& current) {
                // Grid row 2 is record 3. Moving only when the record differs keeps a row change
                // made by followViewCursor from moving the view again.
                if (current.isValid() && view.isOpen() && current.row() + 1 != view.recNo())
                    view.moveTo(current.row() + 1);
            });

    // A closed session stamps its account: the account list shows it.
    connect(&phone_.server, &SessionServer::clientAccountsChanged, this, [this] {
        // The database may be failing while a phone leaves: the list keeps
        // what it showed and the report says why.
        phone_.server.guarded(QString(), [this] {
            View& clients = state_.data.TABLE_CLIENT;
            // A closed client list is left closed; only an open one is brought up to date.
            if (clients.isOpen())
                clients.refresh();
        });
    });
}

QStringList ConnectionsPanel::gridCaptions()
{
    // Both lists hold the same seven captions in the same order, Russian or English as the
    // program's language is.
    return russian()
        ? QStringList{QStringLiteral("н/п"), QStringLiteral("IP"), QStringLiteral("Назва клиента"),
                      QStringLiteral("Ширина экрана"), QStringLiteral("Высота экрана"),
                      QStringLiteral("Дата и время"), QStringLiteral("Сервер")}
        : QStringList{QStringLiteral("s.n."), QStringLiteral("IP"), QStringLiteral("Name of client"),
                      QStringLiteral("Screen width"), QStringLiteral("Screen height"),
                      QStringLiteral("Date and Time"), QStringLiteral("Server")};
}

void ConnectionsPanel::SpeedButton13Click()
{
    // The button's caption is not changed here; it follows startedChanged through showServerState.
    phone_.control.startOrStop();
}

void ConnectionsPanel::SpeedButton8Click()
{
    phone_.control.reloadAll();
}

void ConnectionsPanel::SpeedButton9Click()
{
    phone_.control.closeSelected();
}

void ConnectionsPanel::showServerState(bool started)
{
    SpeedButton13->setText(started ? ServerControl::stopCaption() : ServerControl::startCaption());
}

void ConnectionsPanel::followViewCursor()
{
    const View& view = state_.data.TABLE_ACTIVCONNECT;
    // A closed or empty view has no record to point at, so the grid is left as it is.
    if (!view.isOpen() || view.isEmpty())
        return;
    // Record 1 is row 0.
    const int row = view.recNo() - 1;
    // Setting the row only when it differs keeps currentRowChanged from firing for the row already
    // shown.
    if (DBGrid1->currentIndex().row() != row)
        DBGrid1->setCurrentIndex(model_->index(row, 0));
}

}  // namespace pelmora
