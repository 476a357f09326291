/*
 * Runs Firebird's backup and restore through the services API. targetOf works out which service
 * manager to attach and the name the database has there. runService attaches with the user,
 * password and a local or remote provider, builds the start block from a caller's fill function
 * plus the verbose tag, starts the action and polls for output lines until none are left, passing
 * each one to the progress callback. backupDatabase and restoreDatabase only supply their action's
 * items. CheckedStatus wraps one status object, so any failed call becomes a thrown Error once
 * check runs.
 */
#include "store/Backup.h"

#include "platform/Cp1251.h"
#include "store/Firebird.h"
#include "store/FirebirdClient.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QFile>
#include <QStringDecoder>

namespace pelmora::fb {

namespace {

namespace FB = ::Firebird;

// The service manager of the engine that holds `database`, and the
// database's name as that engine knows it.
struct ServiceTarget {
    // Connection string of the service manager to attach.
    QByteArray service;
    // The database's name as that service manager knows it, passed as isc_spb_dbname.
    QByteArray database;
    // Selects the Remote provider instead of the in-process engine.
    bool remote = false;
};

ServiceTarget targetOf(const QString& database)
{
    if (!isRemoteDatabase(database))
        return {QByteArrayLiteral("service_mgr"), QFile::encodeName(database), false};
    const QByteArray name = QFile::encodeName(database);
    if (name.startsWith("inet")) {
        // inet://host:port/path: the service manager is the same host's.
        const qsizetype hostStart = name.indexOf("://") + 3;
        const qsizetype pathStart = name.indexOf('/', hostStart);
        return {name.left(pathStart + 1) + "service_mgr", name.mid(pathStart + 1), true};
    }
    const qsizetype colon = name.indexOf(':');
    // Example: "host:C:/db/x.fdb" splits at the first colon into service "host:service_mgr" and
    // database "C:/db/x.fdb".
    return {name.left(colon + 1) + "service_mgr", name.mid(colon + 1), true};
}

class CheckedStatus {
public:
    // The status comes from the master interface and is disposed in the destructor, so each
    // CheckedStatus owns exactly one.
    CheckedStatus() : wrapper_(detail::master()->getStatus()) {}
    ~CheckedStatus() { wrapper_.dispose(); }
    CheckedStatus(const CheckedStatus&) = delete;
    CheckedStatus& operator=(const CheckedStatus&) = delete;

    // Overloading unary & lets call sites write &status and hand the wrapper straight to Firebird
    // methods that take a status pointer.
    FB::CheckStatusWrapper* operator&() { return &wrapper_; }
    // Throws the error of the last call, if it failed.
    void check()
    {
        if (wrapper_.getState() & FB::IStatus::STATE_ERRORS) {
            const Error error = detail::errorFrom(&wrapper_);
            // The error state is cleared before throwing, so the wrapper carries no stale error
            // into later calls.
            wrapper_.init();
            throw error;
        }
    }

private:
    FB::CheckStatusWrapper wrapper_;
};

QByteArray bytesOf(FB::IXpbBuilder* builder, CheckedStatus& status)
{
    // Buffer and length are each checked right after the call that produced them.
    const auto* buffer = builder->getBuffer(&status);
    status.check();
    const unsigned length = builder->getBufferLength(&status);
    status.check();
    return QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
}

QString lineText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Lines that are not valid UTF-8 are decoded as CP1251 instead.
    return utf8.hasError() ? cp1251::decode(bytes) : text;
}

// Attaches a service manager, starts one action built by `fill` and reads
// its verbose output to the end.
void runService(const ServiceTarget& target, const QString& user, const QString& password,
                const std::function<void(FB::IXpbBuilder*, CheckedStatus&)>& fill, const ServiceProgress& progress)
{
    FB::IMaster* master = detail::master();
    FB::IUtil* util = master->getUtilInterface();
    // The client's one dispatcher, kept for the whole run as the store's own.
    static FB::IProvider* const provider = master->getDispatcher();
    CheckedStatus status;

    // The attach block is disposed on both the normal and the exception path before anything is
    // attached.
    FB::IXpbBuilder* attachBlock = util->getXpbBuilder(&status, FB::IXpbBuilder::SPB_ATTACH, nullptr, 0);
    status.check();
    QByteArray attachBytes;
    try {
        attachBlock->insertString(&status, isc_spb_user_name, cp1251::encode(user).constData());
        attachBlock->insertString(&status, isc_spb_password, cp1251::encode(password).constData());
        // The remote provider goes over the network to the server; Engine12 runs the engine inside
        // this process.
        attachBlock->insertString(&status, isc_spb_config,
                                  target.remote ? "Providers=Remote" : "Providers=Engine12");
        status.check();
        attachBytes = bytesOf(attachBlock, status);
    } catch (...) {
        attachBlock->dispose();
        throw;
    }
    attachBlock->dispose();

    // From here on, every exception path releases the service in the outer catch before
    // rethrowing.
    FB::IService* service = provider->attachServiceManager(
        &status, target.service.constData(), static_cast<unsigned>(attachBytes.size()),
        reinterpret_cast<const unsigned char*>(attachBytes.constData()));
    status.check();
    try {
        // The start block is built and disposed the same way as the attach block.
        FB::IXpbBuilder* startBlock = util->getXpbBuilder(&status, FB::IXpbBuilder::SPB_START, nullptr, 0);
        status.check();
        QByteArray startBytes;
        try {
            fill(startBlock, status);
            // Verbose is added after the action items, so every action reports progress lines.
            startBlock->insertTag(&status, isc_spb_verbose);
            status.check();
            startBytes = bytesOf(startBlock, status);
        } catch (...) {
            startBlock->dispose();
            throw;
        }
        startBlock->dispose();
        service->start(&status, static_cast<unsigned>(startBytes.size()),
                       reinterpret_cast<const unsigned char*>(startBytes.constData()));
        status.check();

        // One line per query until the engine has no more: an empty line
        // that is not "not ready yet" ends the output.
        const unsigned char request[] = {isc_info_svc_line};
        QByteArray buffer(16 * 1024, '\0');  // a length the engine takes (at most 65535)
        for (bool more = true; more;) {
            auto* data = reinterpret_cast<unsigned char*>(buffer.data());
            // No send items; the only request is one output line per query.
            service->query(&status, 0, nullptr, sizeof request, request, static_cast<unsigned>(buffer.size()), data);
            status.check();
            // Cleared for each reply; only a line with text, or a not-ready or truncated item,
            // asks for another query.
            more = false;
            const unsigned char* item = data;
            const unsigned char* end = data + buffer.size();
            // Each item is a tag byte, and for lines a two-byte length read with
            // isc_portable_integer, followed by that many bytes.
            while (item < end && *item != isc_info_end) {
                const unsigned char kind = *item++;
                if (kind == isc_info_svc_line && item + 2 <= end) {
                    const auto length = static_cast<qsizetype>(isc_portable_integer(item, 2));
                    item += 2;
                    // An empty line, or one whose length runs past the buffer, is skipped without
                    // setting more; a reply containing only that ends the loop.
                    if (length <= 0 || item + length > end)
                        continue;
                    more = true;
                    if (progress)
                        progress(lineText(QByteArray(reinterpret_cast<const char*>(item), length)).trimmed());
                    item += length;
                } else if (kind == isc_info_data_not_ready || kind == isc_info_truncated) {
                    more = true;
                } else {
                    // Any other tag ends parsing of this reply.
                    break;
                }
            }
        }
        // Detach only on success; the catch below uses release instead.
        service->detach(&status);
        status.check();
    } catch (...) {
        service->release();
        throw;
    }
}

}  // namespace

void backupDatabase(const QString& database, const QString& user, const QString& password, const QString& file,
                    const ServiceProgress& progress)
{
    const ServiceTarget target = targetOf(database);
    runService(
        target, user, password,
        [&](FB::IXpbBuilder* block, CheckedStatus& status) {
            // The action tag must come first in the start block, before its items.
            block->insertTag(&status, isc_action_svc_backup);
            block->insertString(&status, isc_spb_dbname, target.database.constData());
            block->insertString(&status, isc_spb_bkp_file, QFile::encodeName(file).constData());
            // A server under load is not made to collect garbage as well.
            block->insertInt(&status, isc_spb_options, isc_spb_bkp_no_garbage_collect);
            status.check();
        },
        progress);
}

void restoreDatabase(const QString& file, const QString& database, const QString& user, const QString& password,
                     const ServiceProgress& progress)
{
    const ServiceTarget target = targetOf(database);
    runService(
        target, user, password,
        [&](FB::IXpbBuilder* block, CheckedStatus& status) {
            block->insertTag(&status, isc_action_svc_restore);
            block->insertString(&status, isc_spb_bkp_file, QFile::encodeName(file).constData());
            block->insertString(&status, isc_spb_dbname, target.database.constData());
            // isc_spb_res_create creates a new database rather than replacing an existing one.
            block->insertInt(&status, isc_spb_options, isc_spb_res_create);
            status.check();
        },
        progress);
}

}  // namespace pelmora::fb
