#pragma once
// The handler of the database's event notifications: new CHAT rows are
// sent to the phones they are addressed to, the delivery mark follows
// deletions, and the console's views of the journal, the messages and the
// active connections are told to reread their tables.
#include <QObject>
#include <QString>

namespace pelmora {

class EventListener;
class ProgramState;
class SessionServer;

class EventPush : public QObject {
    Q_OBJECT
public:
    EventPush(SessionServer& server, ProgramState& state, QObject* parent = nullptr);

    // Handles every notification of the listener from now on.
    void listenTo(EventListener& listener);

    // One notification: the event name that fired.
    void HandleDatabaseEvent(const QString& name);

signals:
    // A journal name fired: the journal window rereads its list.
    void journalChanged();
    // A CHAT name fired: the messages window rereads its list.
    void messagesChanged();

private:
    void pushNewMessages();
    void followDeletions();
    void refreshConnections();
    void deliver(int slot, const QString& sender, const QString& text);

    SessionServer& server_;
    ProgramState& state_;
    // When the notification being handled came in (steady clock, ns); 0
    // when the handling was not started by one.
    qint64 arrivedNs_ = 0;
};

}  // namespace pelmora
