#pragma once
// A thread with an attachment of its own to a database, as another program
// writing at the same time would have: work() runs on it between attach and
// detach (as SYSDBA); what it threw is kept in `error`.
#include "store/Firebird.h"

#include <QString>
#include <QThread>

#include <exception>
#include <utility>

namespace pelmora::test {

class AttachedThread : public QThread {
public:
    AttachedThread(QString database, QString password)
        : database_(std::move(database)), password_(std::move(password))
    {
    }
    QString error;

protected:
    virtual void work(fb::Attachment& attachment) = 0;

private:
    void run() final
    {
        try {
            fb::Attachment attachment;
            attachment.attach(database_, QStringLiteral("SYSDBA"), password_);
            work(attachment);
            attachment.detach();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }

    QString database_;
    QString password_;
};

}  // namespace pelmora::test
