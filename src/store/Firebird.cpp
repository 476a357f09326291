/*
 * Wraps Firebird's OO API in attachments, transactions and fetched result tables, all on top of
 * one process-wide client that client() creates on first use, after pointing the embedded engine
 * at a private lock folder. An Attachment owns the server handle and a list of the OpenTransaction
 * records started on it. Each Transaction registers its record on start and removes it on commit,
 * rollback or destruction, so detach and drop can commit whatever is still open.
 * Transaction::execute prepares one statement, binds parameters through buildInput, and reads rows
 * through describeOutput and readValue. A global counter, read by committedWrites(), moves on
 * every attach, create and detach, and on each commit of a transaction that wrote a counted table.
 */
#include "store/Firebird.h"
#include "store/FirebirdClient.h"
#include "store/FirebirdCalls.h"
#include "store/FirebirdValues.h"

#include "platform/Cp1251.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelmora::fb {

using detail::guarded;
using detail::Ref;
using detail::Status;
using detail::InputMessage;
using detail::OutputColumn;
using detail::buildInput;
using detail::describeOutput;
using detail::readValue;

namespace {

// Committed changes of counted tables, attaches and detaches (committedWrites()).
std::atomic<quint64> writeCount{0};

// Tables whose writes leave writeCount alone; a function-local static so it exists before first
// use, replaced whole by setUncountedTables.
QSet<QString>& uncountedTables()
{
    static QSet<QString> tables;
    return tables;
}

// ---------------------------------------------------------------- client

// Embedded Firebird keeps its lock files in /tmp/firebird unless told
// otherwise; that folder belongs to whichever user made it first, so any
// other user fails with "operating system directive access failed". Each
// user gets a private lock folder instead, unless FIREBIRD_LOCK is set.
void prepareLockFolder()
{
    // An explicit setting is respected as it stands.
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    // The name carries the numeric user id, so each user of the machine gets a distinct folder; a
    // failing mkdir is ignored because the lstat check below decides.
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/pelmora-firebird-%1").arg(::getuid()));
    ::mkdir(folder.constData(), 0700);
    struct stat info {};
    // lstat, not stat, so a symbolic link under that name is not followed; the folder is used only
    // when it is a real directory owned by this user.
    if (::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
        ::setenv("FIREBIRD_LOCK", folder.constData(), 0);
        return;
    }
    // Someone else holds that name: fall back to a fresh private folder.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/pelmora-firebird-XXXXXX"));
    // mkdtemp replaces the six X characters and creates an owner-only folder; when it also fails,
    // FIREBIRD_LOCK stays unset and the engine keeps its default.
    if (::mkdtemp(pattern.data()))
        ::setenv("FIREBIRD_LOCK", pattern.constData(), 0);
}

struct Client {
    FB::IMaster* master = nullptr;
    FB::IProvider* provider = nullptr;
    FB::IUtil* util = nullptr;
};

const Client& client()
{
    // Built once per process on first call; the lock folder is prepared before anything is asked
    // of the client library.
    static const Client instance = [] {
        prepareLockFolder();
        Client c;
        c.master = FB::fb_get_master_interface();
        if (c.master) {
            c.provider = c.master->getDispatcher();
            c.util = c.master->getUtilInterface();
        }
        return c;
    }();
    // The failed state is kept as well, so an unusable library is not retried: every later call
    // throws again.
    if (!instance.provider || !instance.util)
        throw Error(QStringLiteral("The Firebird client library is not usable"));
    return instance;
}

// ---------------------------------------------------------------- status

QString decodeServerText(const QByteArray& bytes)
{
    // Paths come in the file system's UTF-8, data values in Windows-1251.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Stateless decoding makes hasError report invalid UTF-8 anywhere in the buffer; then all
    // bytes are decoded as Windows-1251 instead, never a mix of both.
    QString text = utf8(bytes);
    return utf8.hasError() ? cp1251::decode(bytes) : text;
}

Error makeError(FB::IStatus* status)
{
    // formatStatus writes the readable message, cut to fit 2048 bytes.
    char buffer[2048];
    client().util->formatStatus(buffer, sizeof buffer, status);
    const intptr_t* vector = status->getErrors();
    // Five SQLSTATE characters plus the terminating zero.
    char state[6] = {};
    fb_sqlstate(state, vector);
    // The primary code is the vector's second entry only when the first marks a Firebird error
    // code; otherwise it is 0.
    const long code = (vector && vector[0] == isc_arg_gds) ? static_cast<long>(vector[1]) : 0;
    return Error(decodeServerText(QByteArray(buffer)), QString::fromLatin1(state), code);
}

QByteArray databaseBytes(const QString& database) { return QFile::encodeName(database); }

// Builds the DPB as raw bytes; Ref releases the builder when the lambda returns, after its buffer
// has been copied into the QByteArray.
QByteArray connectionBlock(const QString& database, const QString& user, const QString& password)
{
    Status status;
    return guarded([&] {
        Ref<FB::IXpbBuilder> dpb(client().util->getXpbBuilder(&status, FB::IXpbBuilder::DPB, nullptr, 0));
        // User and password go as Windows-1251 bytes, like every other text the server receives.
        dpb->insertString(&status, isc_dpb_user_name, cp1251::encode(user).constData());
        dpb->insertString(&status, isc_dpb_password, cp1251::encode(password).constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, SQL_DIALECT_V6);
        // A file goes to the embedded engine only, a server's database to
        // the remote provider only: neither is ever tried with the other.
        dpb->insertString(&status, isc_dpb_config,
                          isRemoteDatabase(database) ? "Providers=Remote" : "Providers=Engine12");
        return QByteArray(reinterpret_cast<const char*>(dpb->getBuffer(&status)),
                          static_cast<int>(dpb->getBufferLength(&status)));
    });
}

}  // namespace

// ---------------------------------------------------------------- Error

Error::Error(const QString& text, QString sqlState, long code)
    : std::runtime_error(text.toStdString()), sqlState_(std::move(sqlState)), code_(code)
{
}

// Firebird's own reading of a connection string, except that an absolute
// path is always a file: "inet://", "inet4://", "inet6://", "xnet://",
// "wnet://" name a protocol; "host:path", "host/port:path",
// "[IPv6]:path" and "[IPv6]/port:path" name a server over TCP.
bool isRemoteDatabase(const QString& database)
{
    // Examples: "/data/db.fdb" is local at once; "host:/db" has its colon at 4, inside the text,
    // so it is remote; "db.fdb" has no colon and is local; ":db" and "host:" put the colon at an
    // end and are local.
    const QString& text = database;
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')))
        return false;
    static const QRegularExpression protocol(QStringLiteral("^[A-Za-z][A-Za-z0-9]*://"));
    if (protocol.match(text).hasMatch())
        return true;
    qsizetype from = 0;
    // For a bracketed IPv6 address the colon search starts at the closing bracket, skipping the
    // colons inside it: "[::1]:/db" finds the colon after ']'. An unclosed bracket is treated as
    // local.
    if (text.startsWith(QLatin1Char('['))) {
        from = text.indexOf(QLatin1Char(']'));
        if (from < 0)
            return false;
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'), from);
    return colon > 0 && colon < text.size() - 1;
}

// Readers compare this value with one read earlier; the number means nothing beyond having moved.
quint64 committedWrites() { return writeCount.load(); }

void setUncountedTables(const QStringList& tables)
{
    // Replaces the whole set; names are compared exactly as writtenTable returns them.
    uncountedTables() = QSet<QString>(tables.begin(), tables.end());
}

std::optional<QString> writtenTable(const QString& sql)
{
    // The words of the statement's head, upper case; a quoted name keeps
    // its case.
    QStringList words;
    // At most five words are read, enough for UPDATE OR INSERT INTO name.
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n && words.size() < 5) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            // An unclosed quote stops the scan with the words read so far.
            const qsizetype end = sql.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                break;
            words << sql.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            const qsizetype start = i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_') || sql[i] == QLatin1Char('$')))
                ++i;
            words << sql.mid(start, i - start).toUpper();
        } else {
            break;  // "(" after a name, a comment, an operator
        }
    }
    // Nothing recognisable at the head, such as an empty string or a statement opening with a
    // comment, gives "": a write to an unknown table, which counts.
    if (words.isEmpty())
        return QString();
    const QString& first = words.first();
    if (first == QLatin1String("SELECT") || first == QLatin1String("WITH"))
        return std::nullopt;
    // A missing word reads as "", so a cut-off head like "DELETE FROM" yields "" instead of
    // failing.
    const auto at = [&words](int k) { return k < words.size() ? words[k] : QString(); };
    // Trace: "insert into Orders (id) values (?)" gives INSERT, INTO, ORDERS before "(" stops the
    // scan, so ORDERS is returned.
    if (first == QLatin1String("INSERT") && at(1) == QLatin1String("INTO"))
        return at(2);
    // Checked before the plain UPDATE case, which would otherwise return OR.
    if (first == QLatin1String("UPDATE") && at(1) == QLatin1String("OR") && at(2) == QLatin1String("INSERT") &&
        at(3) == QLatin1String("INTO"))
        return at(4);
    if (first == QLatin1String("UPDATE"))
        return at(1);
    if ((first == QLatin1String("DELETE") && at(1) == QLatin1String("FROM")) ||
        (first == QLatin1String("MERGE") && at(1) == QLatin1String("INTO")))
        return at(2);
    // Any other statement, DDL among them, gives "" and so counts.
    return QString();
}

bool clientAvailable()
{
    try {
        const Client& c = client();
        // Accepts a client reporting at least 0x0300, version 3.0; any failure to load or query
        // the client reads as unavailable.
        return c.util->getClientVersion() >= 0x0300;
    } catch (...) {
        return false;
    }
}

// Example: {"SELECT 1", "FROM RDB$DATABASE"} becomes "SELECT 1\r\nFROM RDB$DATABASE\r\n"; an empty
// list gives "".
QString joinLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

// ---------------------------------------------------------------- ResultTable

int ResultTable::column(const QString& name) const
{
    // Linear and case-insensitive; the first of several equal aliases wins.
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant ResultTable::value(int row, const QString& name) const
{
    const int c = column(name);
    // An unknown column or a row out of range gives an invalid QVariant instead of throwing.
    if (c < 0 || row < 0 || row >= rows.size())
        return QVariant();
    return rows[row][c];
}

QString ResultTable::displayText(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= columns.size())
        return QString();
    const QVariant& value = rows[row][column];
    if (value.isNull())
        return QString();
    // A scaled column shows all its decimals: 12.5 with scale 2 gives "12.50".
    const int scale = column < scales.size() ? scales[column] : 0;
    if (scale > 0)
        return QString::number(value.toDouble(), 'f', scale);
    // Other doubles keep up to 15 significant digits, so 0.1 shows as "0.1" and not as a long
    // binary expansion.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// ---------------------------------------------------------------- Attachment

namespace {
// The part of a transaction its attachment sees: committed when the
// attachment detaches.
struct OpenTransaction {
    // Null whenever the transaction is not running.
    FB::ITransaction* handle = nullptr;
    // Points into the owning Attachment::Impl's list, which lives on the heap, so moving the
    // Attachment object leaves it valid.
    std::vector<OpenTransaction*>* registry = nullptr;
    bool counted = false;  // changed a counted table

    // After a successful commit.
    void committed()
    {
        if (counted)
            ++writeCount;
    }
    // Takes the record out of its attachment's list and clears it, so the next start begins
    // unregistered and uncounted.
    void forget()
    {
        if (registry)
            std::erase(*registry, this);
        registry = nullptr;
        handle = nullptr;
        counted = false;
    }
};

// Ends a transaction without throwing, for destructors and detach: errors are read from a
// CheckStatusWrapper instead of thrown.
void endQuietly(OpenTransaction& transaction, bool commit)
{
    if (!transaction.handle)
        return;
    FB::CheckStatusWrapper status(client().master->getStatus());
    if (commit) {
        transaction.handle->commit(&status);
        if (!(status.getState() & FB::IStatus::STATE_ERRORS))
            transaction.committed();
    }
    // A failed commit falls through to a rollback; a successful commit or rollback frees the
    // handle itself, so release is called only when the rollback fails too.
    if (!commit || (status.getState() & FB::IStatus::STATE_ERRORS)) {
        status.init();
        transaction.handle->rollback(&status);
        if (status.getState() & FB::IStatus::STATE_ERRORS)
            transaction.handle->release();
    }
    status.dispose();
    // The record is forgotten whatever happened, so the attachment's list shrinks on every call.
    transaction.forget();
}
}  // namespace

struct Attachment::Impl {
    FB::IAttachment* handle = nullptr;
    std::vector<OpenTransaction*> open;
    bool remote = false;

    // Each endQuietly call removes the last entry through forget, so the loop ends once every open
    // transaction has been committed or rolled back.
    void commitAll()
    {
        while (!open.empty())
            endQuietly(*open.back(), true);
    }
};

Attachment::Attachment() : d(std::make_unique<Impl>()) {}

Attachment::~Attachment()
{
    // Destructors never throw: a failed detach is swallowed here, after detach has already
    // released the handle.
    try {
        detach();
    } catch (...) {
    }
}

Attachment::Attachment(Attachment&&) noexcept = default;
Attachment& Attachment::operator=(Attachment&& other) noexcept
{
    if (this != &other) {
        // The current database is detached first; a failure is swallowed because the operator is
        // noexcept.
        try {
            detach();
        } catch (...) {
        }
        d = std::move(other.d);
    }
    return *this;
}

void Attachment::attach(const QString& database, const QString& user, const QString& password)
{
    // Any current attachment is detached first, committing its open transactions; if that throws,
    // nothing new is attached.
    detach();
    const QByteArray dpb = connectionBlock(database, user, password);
    Status status;
    // handle is set only when attachDatabase succeeds; on failure guarded throws Error and the
    // object stays detached.
    d->handle = guarded([&] {
        return client().provider->attachDatabase(&status, databaseBytes(database).constData(),
                                                 static_cast<unsigned>(dpb.size()),
                                                 reinterpret_cast<const unsigned char*>(dpb.constData()));
    });
    d->remote = isRemoteDatabase(database);
    // Counted only after success, so readers drop copies taken from whatever database was attached
    // before.
    ++writeCount;
}

void Attachment::create(const QString& database, const QString& user, const QString& password)
{
    detach();
    const QByteArray dpb = connectionBlock(database, user, password);
    Status status;
    d->handle = guarded([&] {
        return client().provider->createDatabase(&status, databaseBytes(database).constData(),
                                                 static_cast<unsigned>(dpb.size()),
                                                 reinterpret_cast<const unsigned char*>(dpb.constData()));
    });
    d->remote = isRemoteDatabase(database);
    ++writeCount;
}

void Attachment::detach()
{
    if (!d || !d->handle)
        return;
    // Open transactions are committed first; each of those commits may move writeCount too.
    d->commitAll();
    // The handle is taken out before the call, so even a failed detach leaves the object detached;
    // the count moves whether or not detach succeeds.
    FB::IAttachment* handle = std::exchange(d->handle, nullptr);
    ++writeCount;
    Status status;
    try {
        guarded([&] { handle->detach(&status); });
    } catch (...) {
        // A failed detach still holds the interface, so it is released before the error is passed
        // on.
        handle->release();
        throw;
    }
}

void Attachment::drop()
{
    if (!d || !d->handle)
        return;
    d->commitAll();
    FB::IAttachment* handle = d->handle;
    Status status;
    // When dropDatabase throws, handle stays set and the attachment remains usable.
    guarded([&] { handle->dropDatabase(&status); });
    d->handle = nullptr;  // dropDatabase released it
}

bool Attachment::isAttached() const { return d && d->handle; }

bool Attachment::isRemote() const { return isAttached() && d->remote; }

FB::IAttachment* Attachment::raw() const { return d ? d->handle : nullptr; }

// ---------------------------------------------------------------- Transaction

struct Transaction::Impl : OpenTransaction {};

// Nothing starts here; the transaction begins on start() or on the first execute().
Transaction::Transaction(Attachment& attachment, TransactionKind kind)
    : attachment_(&attachment), kind_(kind), d(std::make_unique<Impl>())
{
}

Transaction::~Transaction()
{
    // An active transaction is rolled back and unregistered without throwing.
    if (d)
        endQuietly(*d, false);
}

Transaction::Transaction(Transaction&&) noexcept = default;
Transaction& Transaction::operator=(Transaction&& other) noexcept
{
    if (this != &other) {
        // The active transaction being replaced is rolled back first, then the other's state is
        // taken over.
        if (d)
            endQuietly(*d, false);
        attachment_ = other.attachment_;
        kind_ = other.kind_;
        d = std::move(other.d);
    }
    return *this;
}

bool Transaction::isActive() const { return d && d->handle; }

void Transaction::start() { start(kind_); }

void Transaction::start(TransactionKind kind)
{
    if (isActive())
        return;
    if (!attachment_->isAttached())
        throw Error(QStringLiteral("The database is not connected"));
    // The parameter blocks are static, so their bytes outlive startTransaction; in sharedWrite the
    // lock-timeout tag is followed by its one-byte length and then the seconds.
    static const unsigned char readOnlyCommitted[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                      isc_tpb_rec_version, isc_tpb_wait};
    static const unsigned char sharedWrite[] = {isc_tpb_version3,   isc_tpb_write, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_wait,  isc_tpb_lock_timeout,
                                                1,                   kLockTimeoutSeconds};
    unsigned length = 0;
    const unsigned char* parameters = nullptr;  // the server's default
    if (kind == TransactionKind::ReadOnlyCommitted) {
        length = sizeof readOnlyCommitted;
        parameters = readOnlyCommitted;
    } else if (kind == TransactionKind::SharedWrite) {
        length = sizeof sharedWrite;
        parameters = sharedWrite;
    }
    Status status;
    d->handle = guarded([&] { return attachment_->raw()->startTransaction(&status, length, parameters); });
    // Registered only after the server returned a handle, so a failed start leaves nothing in the
    // attachment's list.
    d->registry = &attachment_->d->open;
    d->registry->push_back(d.get());
}

void Transaction::commit()
{
    if (!isActive())
        return;
    Status status;
    // When commit throws, the handle stays and the transaction remains active, so its destructor
    // later rolls it back.
    guarded([&] { d->handle->commit(&status); });
    // Counted only once the commit has succeeded.
    d->committed();
    d->forget();
}

void Transaction::rollback()
{
    if (!isActive())
        return;
    Status status;
    guarded([&] { d->handle->rollback(&status); });
    // A rollback never moves the counter; forget clears counted for the next start.
    d->forget();
}

FB::ITransaction* Transaction::raw() const { return d ? d->handle : nullptr; }

ResultTable Transaction::execute(const QStringList& lines, const QVariantList& params)
{
    return execute(joinLines(lines), params);
}

ResultTable Transaction::execute(const QString& sql, const QVariantList& params)
{
    // Uses the transaction's own kind when not yet active; throws when the attachment is detached.
    start();
    // Counted before it runs: a statement that fails half-way may still
    // have changed rows that the commit keeps.
    if (!d->counted) {
        // Once set, counted stays until the transaction ends; a read-only statement (nullopt)
        // leaves it as it was. Example: with ORDERS uncounted, "DELETE FROM ORDERS" leaves it
        // false, while "ALTER TABLE X" gives "" and sets it.
        if (const auto table = writtenTable(sql))
            d->counted = table->isEmpty() || !uncountedTables().contains(*table);
    }
    FB::IAttachment* attachment = attachment_->raw();
    FB::ITransaction* transaction = d->handle;
    // The SQL text goes as Windows-1251 bytes, like parameter texts.
    const QByteArray text = cp1251::encode(sql);
    Status status;
    return guarded([&] {
        Ref<FB::IStatement> statement(attachment->prepare(&status, transaction,
                                                          static_cast<unsigned>(text.size()), text.constData(),
                                                          SQL_DIALECT_V6, FB::IStatement::PREPARE_PREFETCH_METADATA));
        InputMessage input;
        buildInput(statement.get(), params, input);
        // A statement without parameters passes a null buffer along with the null metadata
        // buildInput leaves.
        unsigned char* inBuffer = input.buffer.empty() ? nullptr : input.buffer.data();

        ResultTable table;
        Ref<FB::IMessageMetadata> output(statement->getOutputMetadata(&status));
        const std::vector<OutputColumn> columns = describeOutput(output.get(), table.columns, table.scales);
        // One row buffer laid out by the output metadata serves every fetch; collect copies each
        // row out before the next fetch overwrites it.
        std::vector<unsigned char> row(output->getMessageLength(&status));
        auto collect = [&] {
            QVector<QVariant> values;
            values.reserve(static_cast<int>(columns.size()));
            for (const OutputColumn& c : columns)
                values << readValue(c, row.data(), attachment, transaction);
            table.rows << values;
        };

        const unsigned type = statement->getType(&status);
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            Ref<FB::IResultSet> cursor(statement->openCursor(&status, transaction, input.metadata.get(), inBuffer,
                                                             output.get(), 0));
            while (cursor->fetchNext(&status, row.data()) == FB::IStatus::RESULT_OK)
                collect();
            // A successful close releases the cursor, so take() stops Ref releasing it again; on
            // an exception the Ref still releases it.
            cursor->close(&status);
            cursor.take();
        } else if (!columns.empty()) {
            statement->execute(&status, transaction, input.metadata.get(), inBuffer, output.get(), row.data());
            collect();
        } else {
            statement->execute(&status, transaction, input.metadata.get(), inBuffer, nullptr, nullptr);
        }
        // free releases the statement when it succeeds, hence take().
        statement->free(&status);
        statement.take();
        return table;
    });
}

namespace detail {

// These give FirebirdCalls.h access to the lazily created client for Status and guarded; each
// throws Error when the library is unusable.
Firebird::IMaster* master() { return client().master; }

Error errorFrom(Firebird::IStatus* status) { return makeError(status); }

Firebird::IUtil* util() { return client().util; }

}  // namespace detail

}  // namespace pelmora::fb
