#pragma once
// The data module TDANI: the one connection, two statement runners, the
// three views and the event listener.
#include "store/Condition.h"
#include "store/Firebird.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace pelmora {

struct Settings;

// A statement runner (RIZNE, DOD_RIZNE) with its own transaction.
// Discipline: an operation calls begin() (commit what is open, start
// fresh), runs its statements, and commit()s at its end. A failing
// operation leaves its transaction open; the next begin() commits it.
class Runner {
public:
    Runner(fb::Attachment& attachment, QString name);
    const QString& name() const { return name_; }

    // Commit if open, then start (with the server's default parameters,
    // or as `kind` says).
    void begin(fb::TransactionKind kind = fb::TransactionKind::Default);
    void commitIfOpen();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Runs in the current transaction (starting one when none is open).
    fb::ResultTable run(const QStringList& lines, const QVariantList& params = {});

    // One whole operation: begin, run, commit.
    fb::ResultTable runOnce(const QStringList& lines, const QVariantList& params = {});

    // One whole operation that only reads: commits what is open (as
    // begin() would), then runs the statement in a read-only read-committed
    // transaction of its own, which sees every commit made before it and
    // ends with it. Such a transaction writes no page of the database, so a
    // read costs no synchronous disk write; a statement that tries to write
    // fails.
    fb::ResultTable select(const QStringList& lines, const QVariantList& params = {});

    fb::Transaction& transaction() { return transaction_; }

private:
    fb::Attachment& attachment_;
    QString name_;
    fb::Transaction transaction_;
};

// A view (TABLE_MAIN, TABLE_CLIENT, TABLE_ACTIVCONNECT): a query with its
// own transaction, rows fetched into memory and a cursor. The transaction
// is read-only read-committed and ends as soon as the rows are read, so
// opening a view costs no disk write.
class View : public QObject {
    Q_OBJECT
public:
    View(fb::Attachment& attachment, const QString& name, QObject* parent = nullptr);

    void setSql(const QStringList& lines, const QVariantList& params = {});  // closes first
    const QStringList& sql() const { return sql_; }
    // Puts the rows read by each open in an order the statement cannot
    // express (none: the statement's own order).
    void setArrangement(std::function<void(fb::ResultTable&)> arrange) { arrange_ = std::move(arrange); }

    void open();   // commit if open, run, cursor on the first row; afterOpen
    void close();  // afterClose
    bool isOpen() const { return open_; }
    // Note the record number, commit, close, open, move to that number
    // (the last record when the view became shorter).
    void refresh();

    int recordCount() const { return table_.size(); }
    bool isEmpty() const { return table_.isEmpty(); }
    int recNo() const { return isEmpty() ? 0 : row_ + 1; }  // 1-based
    bool eof() const { return eof_; }

    void first();
    void last();
    void next();   // sets eof() past the last row
    void prior();
    void moveTo(int recNo);  // clamps to 1..recordCount()

    QVariant value(const QString& field) const;   // of the current row
    QString text(const QString& field) const;     // value as text, "" for NULL
    const fb::ResultTable& table() const { return table_; }
    int currentRow() const { return row_; }

signals:
    void afterOpen();
    void afterScroll();
    void afterClose();
    // The rows are about to change / have changed (open, close, refresh):
    // models reset between the two.
    void rowsAboutToChange();
    void rowsChanged();

private:
    void scrollTo(int row);  // 0-based; afterScroll when the row changes

    fb::Attachment& attachment_;
    fb::Transaction transaction_;
    QStringList sql_;
    QVariantList params_;
    std::function<void(fb::ResultTable&)> arrange_;
    fb::ResultTable table_;
    int row_ = 0;
    bool open_ = false;
    bool eof_ = false;
};

// A grid over a view. Column captions are set by the window that shows it.
class ViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ViewModel(View& view, QObject* parent = nullptr);
    void setCaptions(const QStringList& captions);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    View& view() { return view_; }

private:
    View& view_;
    QStringList captions_;
};

// IBEvents1: registers event names on the attachment and delivers each
// notification on the main thread as one signal per name that fired. One
// request is outstanding with Firebird at any time; an idle database
// costs nothing. One listener per attachment: the remote client hands the
// slot of a request that has fired to the next request queued on the same
// attachment, so another owner's release could cancel this one's.
class EventListener : public QObject {
    Q_OBJECT
public:
    explicit EventListener(QObject* parent = nullptr);
    ~EventListener() override;

    void setEvents(const QStringList& names);
    const QStringList& events() const { return names_; }
    void registerEvents(fb::Attachment& attachment);
    void unregisterEvents();
    // True from the registration until it is undone or the connection
    // drops the request.
    bool registered() const;

    // How many times `name` was posted by committed transactions while
    // this listener was registered, as far as notifications have arrived;
    // it never goes back. Counted on
    // Firebird's thread the moment a notification comes in, before the
    // main thread sees eventAlert.
    quint64 postedCount(const QString& name) const;
    // For supervision and tests: the requests queued with Firebird and the
    // callbacks Firebird made (those of ended or cancelled requests
    // included) since this listener was made.
    quint64 requestsQueued() const;
    quint64 callbacksReceived() const;
    // When the notification eventAlert is handing out (or the last one)
    // came in on Firebird's thread: std::chrono::steady_clock's time in
    // nanoseconds, 0 before the first.
    qint64 arrivedNs() const { return arrivedNs_; }

signals:
    void eventAlert(const QString& name, int count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QStringList names_;
    qint64 arrivedNs_ = 0;
};

class TDANI : public QObject {
    Q_OBJECT
public:
    explicit TDANI(QObject* parent = nullptr);
    ~TDANI() override;

    fb::Attachment MAINBASE;
    Runner RIZNE;
    Runner DOD_RIZNE;
    View TABLE_MAIN;
    View TABLE_CLIENT;
    View TABLE_ACTIVCONNECT;
    EventListener IBEvents1;

    // The event names, in registration order: the nine of CHAT, ZHURNAL
    // and ACTIVCONNECT, then the menu change event.
    static const QStringList& eventNames();

    // The database to open: [BASESET] database= when set, else
    // <program folder>/DEMO.GDB.
    static QString databaseName(const Settings& settings);

    // Connects, registers the events and opens the three views
    // (TABLE_MAIN on `activeTable` with `filter`). On failure
    // everything is disconnected and the open-failure message in the chosen
    // language is returned.
    std::optional<QString> openDatabase(const Settings& settings, const QString& activeTable,
                                        const Condition& filter = {});
    // The server's own text of the last open failure (for logs and stderr).
    const QString& lastOpenError() const { return lastOpenError_; }
    // The last step of opening: the journal window opens its view here. It
    // may throw; the open then fails like any other step.
    std::function<void()> openJournalView;

    // Sets TABLE_MAIN's SQL for a table and filter: "SELECT * FROM " table,
    // the filter's line (its values bound), "ORDER BY TM_X". Throws
    // std::invalid_argument when the name fails the menu-table-name check.
    void setMainTableSql(const QString& activeTable, const Condition& filter = {});
    // Closes the views, unregisters events, commits every open transaction
    // and detaches.
    void disconnectDatabase();
    bool connected() const { return MAINBASE.isAttached(); }

    static QString openFailureMessage();

private:
    QString lastOpenError_;
};

}  // namespace pelmora
