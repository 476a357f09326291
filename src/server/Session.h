#pragma once
// The session slots of the phone server: one record per possible
// connection, keyed by the phone's IPv4 address.
#include "server/WriteRate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

namespace pelmora {

// The reserved name of a mobile administrator's session.
inline const QString kAdminName = QStringLiteral("ADMIN");

struct TClientPelmora {
    QString IP;            // empty = the slot is free
    QString NameClient;    // empty = not logged in; "ADMIN"; or TC_NAMECLIENT
    qint32 EkranW = 0;
    qint32 EkranH = 0;
    QDateTime DataStart;   // the slot was taken, then the login
    QDateTime DataClose;   // end of the permitted time
    qint32 TrafficOut = 0;
    QString SetDodatk;     // TC_SETDODATK, the client's additional settings
    QByteArray Buffer;     // received bytes not yet cut into messages
    QString NameTable;     // the menu table browsed; empty = none
    qint32 PozMenu = 0;    // TM_X of the current menu group; 0 = none
    WriteBucket Writes;    // the messages and comments it may still write

    bool isFree() const { return IP.isEmpty(); }
    bool isAdmin() const { return NameClient == kAdminName; }
    bool loggedIn() const { return !NameClient.isEmpty(); }
    // A connected phone or a client, not an administrator.
    bool isClientSlot() const { return !isFree() && !isAdmin(); }

    // Taken by a newly accepted connection, with a permit of 10 seconds.
    void take(const QString& ip, const QDateTime& now);
    // Freed by the disconnect sequence.
    void release(const QDateTime& now);
};

// MAXCLIENT + 1 slots, numbered from 0; every search runs from slot 0
// upward and takes the first match. Slots are built as connections need
// them: a large MAXCLIENT costs nothing until phones come.
class SlotTable {
public:
    static constexpr int kNone = -1;
    static constexpr int kLoginPermitSeconds = 10;

    // A table of `count` free slots, their times set to `start`.
    void rebuild(int count, const QDateTime& start);

    // The slots built so far (every slot past them is free).
    int size() const { return slots_.size(); }
    // The number of slots the table may hold.
    int capacity() const { return capacity_; }
    TClientPelmora& operator[](int i) { return slots_[i]; }
    const TClientPelmora& operator[](int i) const { return slots_[i]; }

    int find(const QString& ip) const;       // kNone when no slot holds ip
    // The first free slot, built when every slot so far is taken; kNone
    // when the table is full.
    int firstFree();
    int countSessions() const;               // slots whose IP is not empty

private:
    QVector<TClientPelmora> slots_;
    // Where an address was last found: checked before use, so a slot that
    // changed hands since costs one comparison and a search.
    mutable QHash<QString, int> seen_;
    int capacity_ = 0;
    QDateTime start_;
};

}  // namespace pelmora
