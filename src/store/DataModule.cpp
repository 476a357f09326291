#include "store/DataModule.h"

#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "store/FirebirdClient.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace pelmora {

namespace FB = ::Firebird;

// ---------------------------------------------------------------- Runner

Runner::Runner(fb::Attachment& attachment, QString name)
    : attachment_(attachment), name_(std::move(name)), transaction_(attachment)
{
}

void Runner::begin(fb::TransactionKind kind)
{
    commitIfOpen();
    transaction_.start(kind);
}

void Runner::commitIfOpen()
{
    if (transaction_.isActive())
        transaction_.commit();
}

void Runner::commit() { transaction_.commit(); }

void Runner::rollback() { transaction_.rollback(); }

bool Runner::inTransaction() const { return transaction_.isActive(); }

fb::ResultTable Runner::run(const QStringList& lines, const QVariantList& params)
{
    return transaction_.execute(lines, params);
}

fb::ResultTable Runner::runOnce(const QStringList& lines, const QVariantList& params)
{
    begin();
    fb::ResultTable result = run(lines, params);
    commit();
    return result;
}

fb::ResultTable Runner::select(const QStringList& lines, const QVariantList& params)
{
    commitIfOpen();
    // Rolled back by its destructor when the statement fails.
    fb::Transaction reading(attachment_, fb::TransactionKind::ReadOnlyCommitted);
    fb::ResultTable result = reading.execute(lines, params);
    reading.commit();
    return result;
}

// ---------------------------------------------------------------- View

View::View(fb::Attachment& attachment, const QString& name, QObject* parent)
    : QObject(parent), attachment_(attachment), transaction_(attachment, fb::TransactionKind::ReadOnlyCommitted)
{
    setObjectName(name);
}

void View::setSql(const QStringList& lines, const QVariantList& params)
{
    close();
    sql_ = lines;
    params_ = params;
}

void View::open()
{
    if (open_)
        close();
    if (transaction_.isActive())
        transaction_.commit();
    // The rows are read whole, so the transaction ends at once: an open
    // view holds no snapshot and no table in use.
    fb::ResultTable rows = transaction_.execute(sql_, params_);
    transaction_.commit();
    if (arrange_)
        arrange_(rows);
    emit rowsAboutToChange();
    table_ = std::move(rows);
    row_ = 0;
    eof_ = table_.isEmpty();
    open_ = true;
    emit rowsChanged();
    emit afterOpen();
}

void View::close()
{
    if (!open_)
        return;
    emit rowsAboutToChange();
    table_ = fb::ResultTable();
    row_ = 0;
    eof_ = true;
    open_ = false;
    emit rowsChanged();
    emit afterClose();
}

void View::refresh()
{
    const int noted = recNo();
    if (transaction_.isActive())
        transaction_.commit();
    close();
    open();
    if (noted > 1)
        moveTo(noted);
}

void View::scrollTo(int row)
{
    if (!open_ || table_.isEmpty())
        return;
    eof_ = false;
    if (row == row_)
        return;
    row_ = row;
    emit afterScroll();
}

void View::first()
{
    if (!open_)
        return;
    row_ = 0;
    eof_ = table_.isEmpty();
    if (!table_.isEmpty())
        emit afterScroll();
}

void View::last()
{
    if (!open_)
        return;
    eof_ = table_.isEmpty();
    if (table_.isEmpty())
        return;
    row_ = table_.size() - 1;
    emit afterScroll();
}

void View::next()
{
    if (!open_ || table_.isEmpty() || row_ >= table_.size() - 1) {
        eof_ = true;
        return;
    }
    scrollTo(row_ + 1);
}

void View::prior()
{
    if (row_ > 0)
        scrollTo(row_ - 1);
    else
        eof_ = table_.isEmpty();
}

void View::moveTo(int recNo) { scrollTo(std::clamp(recNo, 1, std::max(1, table_.size())) - 1); }

QVariant View::value(const QString& field) const
{
    if (!open_ || table_.isEmpty())
        return QVariant();
    return table_.value(row_, field);
}

QString View::text(const QString& field) const
{
    if (!open_ || table_.isEmpty())
        return QString();
    return table_.displayText(row_, table_.column(field));
}

// ---------------------------------------------------------------- ViewModel

ViewModel::ViewModel(View& view, QObject* parent) : QAbstractTableModel(parent), view_(view)
{
    connect(&view_, &View::rowsAboutToChange, this, &ViewModel::beginResetModel);
    connect(&view_, &View::rowsChanged, this, &ViewModel::endResetModel);
}

void ViewModel::setCaptions(const QStringList& captions)
{
    captions_ = captions;
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int ViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : view_.recordCount();
}

int ViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(view_.table().columns.size());
}

QVariant ViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return view_.table().displayText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const QVariant value = view_.table().rows.value(index.row()).value(index.column());
        const bool number = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
        return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    return QVariant();
}

QVariant ViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < captions_.size())
            return captions_[section];
        return view_.table().columns.value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- EventListener

// One request is outstanding at a time. Each request has an id and a
// callback object of its own; Firebird calls back on a thread of its own
// when the request fires, and also when a request is cancelled or released
// (with length 0; the remote client does so even for a request that has
// already fired, from inside the release call). Only the callback of the
// request that is outstanding now, with a real notification, counts: it
// reads the counts there and hands them to the main thread, which releases
// the ended request, queues the next one with the new counts and emits.
// Every other callback is dropped where it arrives, so nothing ever queues
// a request twice. The shared part outlives the listener: a callback still
// in flight when the listener goes away finds no one to post to.
struct EventListener::Impl {
    static constexpr int kMaxNames = 15;

    struct Shared {
        std::mutex mutex;
        EventListener* owner = nullptr;
        Impl* impl = nullptr;
        quint64 outstanding = 0;  // id of the request Firebird may fire, 0 = none
        std::atomic<quint64> callbacks{0};
        std::array<std::atomic<quint64>, kMaxNames> posted{};
    };

    class Callback final : public FB::IEventCallbackImpl<Callback, FB::CheckStatusWrapper> {
    public:
        Callback(std::shared_ptr<Shared> shared, quint64 id, QByteArray block, bool initial)
            : shared_(std::move(shared)), id_(id), block_(std::move(block)), initial_(initial)
        {
        }

        void addRef() override { ++refs_; }
        int release() override
        {
            if (--refs_ == 0) {
                delete this;
                return 0;
            }
            return 1;
        }

        void eventCallbackFunction(unsigned length, const ISC_UCHAR* events) override
        {
            ++shared_->callbacks;
            std::lock_guard lock(shared_->mutex);
            if (!shared_->owner || shared_->outstanding != id_)
                return;  // cancelled, released or superseded: not ours to act on
            shared_->outstanding = 0;  // this request has ended either way
            Impl* impl = shared_->impl;
            const quint64 id = id_;
            if (length == 0 || !events) {
                // Cancelled under us: the connection is gone. Nothing more
                // will come; the main thread lets the request go.
                QMetaObject::invokeMethod(
                    shared_->owner, [impl, id] { impl->lost(id); }, Qt::QueuedConnection);
                return;
            }
            QByteArray updated = block_;
            std::memcpy(updated.data(), events, std::min<size_t>(length, static_cast<size_t>(updated.size())));
            QByteArray before = block_;
            std::array<ISC_ULONG, 20> counts{};
            isc_event_counts(counts.data(), static_cast<short>(before.size()),
                             reinterpret_cast<ISC_UCHAR*>(before.data()),
                             reinterpret_cast<const ISC_UCHAR*>(updated.constData()));
            if (!initial_) {
                for (int i = 0; i < kMaxNames; ++i)
                    shared_->posted[i] += counts[i];
            }
            const bool initial = initial_;
            const qint64 arrived = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
            QMetaObject::invokeMethod(
                shared_->owner,
                [impl, id, updated, counts, initial, arrived] { impl->deliver(id, updated, counts, initial, arrived); },
                Qt::QueuedConnection);
        }

    private:
        std::shared_ptr<Shared> shared_;
        const quint64 id_;
        const QByteArray block_;  // the counts this request was queued with
        const bool initial_;
        std::atomic_int refs_{1};
    };

    explicit Impl(EventListener* owner) : owner(owner), shared(std::make_shared<Shared>())
    {
        shared->owner = owner;
        shared->impl = this;
    }

    ~Impl()
    {
        cancel();
        std::lock_guard lock(shared->mutex);
        shared->owner = nullptr;
        shared->impl = nullptr;
    }

    void start(FB::IAttachment* handle, const QStringList& eventNames)
    {
        if (eventNames.size() > kMaxNames)
            throw std::invalid_argument("at most 15 event names can be registered at once");
        // The client exports only the variadic form: pass all 15 slots and
        // let the count say how many are used.
        std::array<QByteArray, kMaxNames> bytes;
        std::array<char*, kMaxNames> p{};
        for (int i = 0; i < eventNames.size(); ++i) {
            bytes[i] = eventNames[i].toLatin1();
            p[i] = bytes[i].data();
        }
        ISC_UCHAR* eventBuffer = nullptr;
        ISC_UCHAR* resultBuffer = nullptr;
        const long length = isc_event_block(&eventBuffer, &resultBuffer, static_cast<ISC_USHORT>(eventNames.size()),
                                            p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                                            p[12], p[13], p[14]);
        block = QByteArray(reinterpret_cast<const char*>(eventBuffer), length);
        isc_free(reinterpret_cast<ISC_SCHAR*>(eventBuffer));
        isc_free(reinterpret_cast<ISC_SCHAR*>(resultBuffer));
        attachment = handle;
        names = eventNames;
        active = true;
        try {
            queue(true);
        } catch (...) {
            cancel();
            throw;
        }
    }

    // Queues the next request with the counts of `block`. The first one
    // fires at once with the current counts: that callback only sets them.
    void queue(bool initial)
    {
        const quint64 id = ++lastId;
        auto* next = new Callback(shared, id, block, initial);
        {
            std::lock_guard lock(shared->mutex);
            shared->outstanding = id;  // before Firebird can fire it
        }
        FB::CheckStatusWrapper status(fb::detail::master()->getStatus());
        FB::IEvents* handle = attachment->queEvents(&status, next, static_cast<unsigned>(block.size()),
                                                    reinterpret_cast<const unsigned char*>(block.constData()));
        if (status.getState() & FB::IStatus::STATE_ERRORS) {
            {
                std::lock_guard lock(shared->mutex);
                shared->outstanding = 0;
            }
            next->release();
            const fb::Error error = fb::detail::errorFrom(&status);
            status.dispose();
            throw error;
        }
        status.dispose();
        ++queued;
        request = {handle, next, id};
    }

    // The request `id` fired with `updated` counts.
    void deliver(quint64 id, const QByteArray& updated, const std::array<ISC_ULONG, 20>& counts, bool initial,
                 qint64 arrived)
    {
        if (!active || id != request.id)
            return;
        releaseRequest();
        block = updated;
        const QStringList fired = names;
        try {
            queue(false);
        } catch (const fb::Error&) {
            cancel();  // the connection is gone: nothing more will come
        }
        if (initial)
            return;
        owner->arrivedNs_ = arrived;
        QPointer<EventListener> alive(owner);
        for (int i = 0; i < fired.size() && alive; ++i) {
            if (counts[i] > 0)
                emit owner->eventAlert(fired[i], static_cast<int>(counts[i]));
        }
    }

    // The request `id` was cancelled by the client library (the server or
    // the connection went away).
    void lost(quint64 id)
    {
        if (active && id == request.id)
            cancel();
    }

    // Lets the ended request go. The remote client answers the release
    // with a callback of length 0, which finds the request no longer
    // outstanding.
    void releaseRequest()
    {
        if (request.events)
            request.events->release();
        if (request.callback)
            request.callback->release();
        request = {};
    }

    void cancel()
    {
        active = false;
        {
            std::lock_guard lock(shared->mutex);
            shared->outstanding = 0;  // whatever Firebird calls back now is dropped
        }
        if (request.events) {
            FB::CheckStatusWrapper status(fb::detail::master()->getStatus());
            request.events->cancel(&status);
            if (!(status.getState() & FB::IStatus::STATE_ERRORS))
                request.events = nullptr;  // cancel() released it
            status.dispose();
        }
        releaseRequest();
        block.clear();
        attachment = nullptr;
    }

    struct Request {
        FB::IEvents* events = nullptr;
        Callback* callback = nullptr;
        quint64 id = 0;
    };

    EventListener* owner = nullptr;
    std::shared_ptr<Shared> shared;
    FB::IAttachment* attachment = nullptr;
    Request request;
    QByteArray block;  // the event block with the counts last delivered
    QStringList names;
    quint64 lastId = 0;
    quint64 queued = 0;
    bool active = false;
};

EventListener::EventListener(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this))
{
    setObjectName(QStringLiteral("IBEvents1"));
}

EventListener::~EventListener() = default;

void EventListener::setEvents(const QStringList& names)
{
    names_ = names;
}

void EventListener::registerEvents(fb::Attachment& attachment)
{
    unregisterEvents();
    if (!attachment.isAttached())
        throw fb::Error(QStringLiteral("The database is not connected"));
    if (names_.isEmpty())
        return;
    d->start(attachment.raw(), names_);
}

void EventListener::unregisterEvents() { d->cancel(); }

bool EventListener::registered() const { return d->active; }

quint64 EventListener::requestsQueued() const { return d->queued; }

quint64 EventListener::callbacksReceived() const { return d->shared->callbacks.load(); }

quint64 EventListener::postedCount(const QString& name) const
{
    const qsizetype i = d->names.indexOf(name);
    if (i < 0 || i >= Impl::kMaxNames)
        return 0;
    return d->shared->posted[static_cast<size_t>(i)].load();
}

// ---------------------------------------------------------------- TDANI

TDANI::TDANI(QObject* parent)
    : QObject(parent),
      RIZNE(MAINBASE, QStringLiteral("RIZNE")),
      DOD_RIZNE(MAINBASE, QStringLiteral("DOD_RIZNE")),
      TABLE_MAIN(MAINBASE, QStringLiteral("TABLE_MAIN"), this),
      TABLE_CLIENT(MAINBASE, QStringLiteral("TABLE_CLIENT"), this),
      TABLE_ACTIVCONNECT(MAINBASE, QStringLiteral("TABLE_ACTIVCONNECT"), this),
      IBEvents1(this)
{
    setObjectName(QStringLiteral("TDANI"));
    IBEvents1.setEvents(eventNames());
    // Only menu data (the menu tables, LIST_MAINTABLE, TABLETEXT) is kept
    // in memory for the phones; changes of these tables never touch it.
    fb::setUncountedTables({QStringLiteral("CHAT"), QStringLiteral("ZHURNAL"), QStringLiteral("ACTIVCONNECT"),
                            QStringLiteral("CLIENT"), QStringLiteral("SERVERBEAT"), QStringLiteral("SERVERCOMMAND")});
}

TDANI::~TDANI() { disconnectDatabase(); }

const QStringList& TDANI::eventNames()
{
    static const QStringList names = {
        QStringLiteral("EV_DeleteACTIVCONNECT"), QStringLiteral("EV_DeleteCHAT"),
        QStringLiteral("EV_DeleteZHURNAL"),      QStringLiteral("EV_InsertACTIVCONNECT"),
        QStringLiteral("EV_InsertCHAT"),         QStringLiteral("EV_InsertZHURNAL"),
        QStringLiteral("EV_UpdateACTIVCONNECT"), QStringLiteral("EV_UpdateCHAT"),
        QStringLiteral("EV_UpdateZHURNAL"),      schema::kMenuChangeEvent,
        // A command left for this server by another server on the database.
        QStringLiteral("EV_InsertSERVERCOMMAND"),
    };
    return names;
}

QString TDANI::databaseName(const Settings& settings)
{
    if (!settings.database.isEmpty())
        return settings.database;
    return programPath(QStringLiteral("DEMO.GDB"));
}

std::optional<QString> TDANI::openDatabase(const Settings& settings, const QString& activeTable,
                                           const Condition& filter)
{
    lastOpenError_.clear();
    try {
        disconnectDatabase();
        MAINBASE.attach(databaseName(settings), settings.loginBase, settings.passBase);
        IBEvents1.registerEvents(MAINBASE);

        TABLE_ACTIVCONNECT.setSql(
            {QStringLiteral("SELECT * FROM  ACTIVCONNECT"), QStringLiteral("ORDER BY AC_NAMECLIENT")});
        TABLE_ACTIVCONNECT.open();

        TABLE_CLIENT.setSql({QStringLiteral("SELECT * FROM  CLIENT"), QStringLiteral("ORDER BY TC_NAMECLIENT")});
        TABLE_CLIENT.open();

        setMainTableSql(activeTable, filter);
        TABLE_MAIN.open();

        if (openJournalView)
            openJournalView();
        return std::nullopt;
    } catch (const std::exception& e) {
        lastOpenError_ = QString::fromUtf8(e.what());
    }
    disconnectDatabase();
    return openFailureMessage();
}

void TDANI::setMainTableSql(const QString& activeTable, const Condition& filter)
{
    if (!schema::isValidMenuTableName(activeTable))
        throw std::invalid_argument("not a valid menu table name: " + activeTable.toStdString());
    TABLE_MAIN.setSql({QStringLiteral("SELECT * FROM ") + activeTable, filter.sql, QStringLiteral("ORDER BY TM_X")},
                      filter.params);
}

void TDANI::disconnectDatabase()
{
    TABLE_MAIN.close();
    TABLE_CLIENT.close();
    TABLE_ACTIVCONNECT.close();
    IBEvents1.unregisterEvents();
    try {
        MAINBASE.detach();  // commits every transaction still open
    } catch (const fb::Error&) {
        // The attachment is released either way; nothing else to undo.
    }
}

QString TDANI::openFailureMessage()
{
    return tr2(QStringLiteral("NO POSSIBILITY OF OPEN BASE !\r"
                              "POSSIBLE ERRORS:\r"
                              "1. Changed username or password server FireBird.\r"
                              "2. Server Error FireBird.\r"
                              "3. Wrong format opening tables\r"
                              "---------------------------------------------------\r"
                              "AFTER FIXING RESTART!"),
               QStringLiteral("НЕТ ВОЗМОЖНОСТИ ОТКРЫТЬ БАЗУ !\r"
                              "ВОЗМОЖНЫ ОШИБКИ :\r"
                              "1. Изменен логин или пароль сервера FireBird.\r"
                              "2. Ошибка сервера FireBird.\r"
                              "3. Неверный формат открывающей таблицы\r"
                              "---------------------------------------------------\r"
                              "ПОСЛЕ ИСПРАВЛЕНИЯ ОШИБОК ПЕРЕЗАПУСТИТЕ ПРОГРАММУ !!!"));
}

}  // namespace pelmora
