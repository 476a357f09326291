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

void Runner::begin()
{
    commitIfOpen();
    transaction_.start();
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

// Firebird calls back on a thread of its own. The callback copies the
// updated counts and queues them to the main thread; everything else (the
// count comparison, the signals, the next registration) happens there. The
// guard outlives the listener, so a callback still in flight when the
// listener goes away finds no one to post to.
struct EventListener::Impl {
    struct Guard {
        std::mutex mutex;
        EventListener* owner = nullptr;
        Impl* impl = nullptr;
    };

    class Callback final : public FB::IEventCallbackImpl<Callback, FB::CheckStatusWrapper> {
    public:
        Callback(std::shared_ptr<Guard> guard, quint64 generation)
            : guard_(std::move(guard)), generation_(generation)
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
            const QByteArray updated(reinterpret_cast<const char*>(events), static_cast<qsizetype>(length));
            std::lock_guard lock(guard_->mutex);
            if (!guard_->owner)
                return;
            Impl* impl = guard_->impl;
            const quint64 generation = generation_;
            QMetaObject::invokeMethod(
                guard_->owner, [impl, updated, generation] { impl->deliver(updated, generation); },
                Qt::QueuedConnection);
        }

    private:
        std::shared_ptr<Guard> guard_;
        quint64 generation_;
        std::atomic_int refs_{1};
    };

    explicit Impl(EventListener* owner) : guard(std::make_shared<Guard>())
    {
        guard->owner = owner;
        guard->impl = this;
        this->owner = owner;
    }

    ~Impl()
    {
        cancel();
        std::lock_guard lock(guard->mutex);
        guard->owner = nullptr;
        guard->impl = nullptr;
    }

    void start(FB::IAttachment* handle, const QStringList& names)
    {
        if (names.size() > 15)
            throw std::invalid_argument("at most 15 event names can be registered at once");
        // The client exports only the variadic form: pass all 15 slots and
        // let the count say how many are used.
        std::array<QByteArray, 15> bytes;
        std::array<char*, 15> p{};
        for (int i = 0; i < names.size(); ++i) {
            bytes[i] = names[i].toLatin1();
            p[i] = bytes[i].data();
        }
        length = static_cast<ISC_USHORT>(isc_event_block(&eventBuffer, &resultBuffer,
                                                         static_cast<ISC_USHORT>(names.size()), p[0], p[1], p[2],
                                                         p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                                                         p[13], p[14]));
        attachment = handle;
        this->names = names;
        callback = new Callback(guard, ++generation);
        first = true;
        active = true;
        try {
            queue();
        } catch (...) {
            cancel();
            throw;
        }
    }

    void queue()
    {
        FB::CheckStatusWrapper status(fb::detail::master()->getStatus());
        events = attachment->queEvents(&status, callback, length, eventBuffer);
        if (status.getState() & FB::IStatus::STATE_ERRORS) {
            events = nullptr;
            const fb::Error error = fb::detail::errorFrom(&status);
            status.dispose();
            throw error;
        }
        status.dispose();
    }

    void deliver(const QByteArray& updated, quint64 from)
    {
        if (!active || from != generation)
            return;
        if (events) {
            events->release();  // the request ended with this callback
            events = nullptr;
        }
        std::memcpy(resultBuffer, updated.constData(), std::min<size_t>(updated.size(), length));
        ISC_ULONG counts[20] = {};
        isc_event_counts(counts, static_cast<short>(length), eventBuffer, resultBuffer);
        const bool initial = std::exchange(first, false);
        const QStringList fired = names;
        try {
            queue();
        } catch (const fb::Error&) {
            cancel();  // the connection is gone: nothing more will come
        }
        if (initial)
            return;
        QPointer<EventListener> alive(owner);
        for (int i = 0; i < fired.size() && alive; ++i) {
            if (counts[i] > 0)
                emit owner->eventAlert(fired[i], static_cast<int>(counts[i]));
        }
    }

    void cancel()
    {
        ++generation;
        active = false;
        if (events) {
            FB::CheckStatusWrapper status(fb::detail::master()->getStatus());
            events->cancel(&status);
            if (status.getState() & FB::IStatus::STATE_ERRORS)
                events->release();
            status.dispose();
            events = nullptr;
        }
        if (callback) {
            callback->release();
            callback = nullptr;
        }
        if (eventBuffer)
            isc_free(reinterpret_cast<ISC_SCHAR*>(eventBuffer));
        if (resultBuffer)
            isc_free(reinterpret_cast<ISC_SCHAR*>(resultBuffer));
        eventBuffer = resultBuffer = nullptr;
        length = 0;
        attachment = nullptr;
    }

    EventListener* owner = nullptr;
    std::shared_ptr<Guard> guard;
    FB::IAttachment* attachment = nullptr;
    FB::IEvents* events = nullptr;
    Callback* callback = nullptr;
    ISC_UCHAR* eventBuffer = nullptr;
    ISC_UCHAR* resultBuffer = nullptr;
    ISC_USHORT length = 0;
    QStringList names;
    quint64 generation = 0;
    bool first = true;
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
                            QStringLiteral("CLIENT")});
}

TDANI::~TDANI() { disconnectDatabase(); }

const QStringList& TDANI::eventNames()
{
    static const QStringList names = {
        QStringLiteral("EV_DeleteACTIVCONNECT"), QStringLiteral("EV_DeleteCHAT"),
        QStringLiteral("EV_DeleteZHURNAL"),      QStringLiteral("EV_InsertACTIVCONNECT"),
        QStringLiteral("EV_InsertCHAT"),         QStringLiteral("EV_InsertZHURNAL"),
        QStringLiteral("EV_UpdateACTIVCONNECT"), QStringLiteral("EV_UpdateCHAT"),
        QStringLiteral("EV_UpdateZHURNAL"),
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
