#pragma once
// A thin RAII wrapper over Firebird's OO API. Objects move but do not copy;
// destructors never throw; a transaction destroyed while active rolls back.
// Every value reaches the server as a bound parameter.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace pelmora::fb {

// Every Firebird failure: the server's own text, its SQLSTATE and the
// primary error code.
class Error : public std::runtime_error {
public:
    Error(const QString& text, QString sqlState = QString(), long code = 0);
    QString text() const { return QString::fromUtf8(what()); }
    const QString& sqlState() const { return sqlState_; }
    long code() const { return code_; }

private:
    QString sqlState_;
    long code_;
};

// True when the Firebird client library can be loaded and used.
bool clientAvailable();

// True when `database` names a database on a Firebird server (opened
// through the remote provider), false for a file opened embedded.
bool isRemoteDatabase(const QString& database);

// Counts, for this process, every committed transaction that changed a
// table other than the uncounted ones (DDL and statements whose table is
// not recognised always count), and every attach and detach. Whoever keeps
// a copy of table data drops it when the count moves. Statements that
// cannot change data (SELECT, WITH) never count.
quint64 committedWrites();
// The tables whose changes do not move committedWrites() (upper case).
void setUncountedTables(const QStringList& tables);
// The table an INSERT / UPDATE / DELETE / UPDATE OR INSERT / MERGE writes
// ("" for any other statement that may change data); nothing for a
// statement that only reads.
std::optional<QString> writtenTable(const QString& sql);

// Rows fetched into memory. Texts come back as QString (decoded from
// Windows-1251), integers as qlonglong, NUMERIC/DECIMAL and floating types
// as double, NULL as a null QVariant.
struct ResultTable {
    QStringList columns;                 // column aliases, upper case
    QVector<int> scales;                 // decimals of NUMERIC/DECIMAL columns, else 0
    QVector<QVector<QVariant>> rows;
    int column(const QString& name) const;  // -1 when missing
    QVariant value(int row, const QString& name) const;
    // The value as a grid shows it: "" for NULL, NUMERIC/DECIMAL with all
    // its decimals (12.50).
    QString displayText(int row, int column) const;
    bool isEmpty() const { return rows.isEmpty(); }
    int size() const { return rows.size(); }
};

class Attachment {
public:
    Attachment();
    ~Attachment();
    Attachment(Attachment&&) noexcept;
    Attachment& operator=(Attachment&&) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Attaches with user name and password, SQL dialect 3, no character set.
    // `database` is a file path (embedded) or a server's connection string
    // ("host:/path/DEMO.GDB", "host/port:/path", "inet://host:port//path").
    void attach(const QString& database, const QString& user, const QString& password);
    // CREATE DATABASE with SQL dialect 3, no page size and no default
    // character set; stays attached.
    void create(const QString& database, const QString& user, const QString& password);
    // Commits every transaction still open on this attachment, then detaches.
    void detach();
    // Ends every transaction and deletes the attached database (a server's
    // database cannot be removed as a file).
    void drop();
    bool isAttached() const;
    // True when attached to a database on a Firebird server.
    bool isRemote() const;

    Firebird::IAttachment* raw() const;

private:
    friend class Transaction;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// How a transaction starts.
enum class TransactionKind {
    // The server's default parameters: snapshot, read-write, wait.
    Default,
    // Read-only, read committed, record version: every statement sees what
    // was committed before it began, never waits on a pending change, and
    // the transaction holds back no garbage collection, so it may stay
    // open for long.
    ReadOnlyCommitted,
    // Read-write, read committed, record version, waiting at most
    // kLockTimeoutSeconds for a row that another transaction holds: for
    // units that other programs may write at the same time.
    SharedWrite,
};

// How long a SharedWrite transaction waits for a row another transaction
// holds before its statement fails with a lock time-out. The program
// serves every phone from one thread, so a wait holds up everyone; one
// second is far longer than any unit of this program or of another
// Pelmora holds a row (a few milliseconds), and short enough that phones
// barely notice a writer that holds a row for long.
inline constexpr int kLockTimeoutSeconds = 1;

class Transaction {
public:
    explicit Transaction(Attachment& attachment, TransactionKind kind = TransactionKind::Default);
    ~Transaction();  // rolls back when still active
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const;
    void start();  // no-op when active
    // Starts with `kind` instead of the transaction's own kind (this time
    // only); no-op when active.
    void start(TransactionKind kind);
    void commit();  // no-op when not active
    void rollback();  // no-op when not active

    // Runs one statement (the lines joined with CR LF, each followed by
    // CR LF) with `?` parameters bound from `params` (QString as
    // Windows-1251 text, integers, doubles, null QVariant as NULL). Starts
    // the transaction when it is not active. A SELECT's rows are fetched
    // whole; other statements give an empty table.
    ResultTable execute(const QStringList& lines, const QVariantList& params = {});
    ResultTable execute(const QString& sql, const QVariantList& params = {});

    Firebird::ITransaction* raw() const;

private:
    Attachment* attachment_;
    TransactionKind kind_;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Joins statement lines as the server receives them: each line followed by
// CR LF.
QString joinLines(const QStringList& lines);

}  // namespace pelmora::fb
