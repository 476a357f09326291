#include "server/Reboot.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace pelmora {

bool LogindReboot::restartComputer()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    call << false;  // not interactive: no password prompt
    const QDBusMessage answer = QDBusConnection::systemBus().call(call);
    return answer.type() == QDBusMessage::ReplyMessage;
}

}  // namespace pelmora
