#pragma once
// A self-signed certificate and its key (PEM files) made by the openssl
// command, for the web port's HTTPS and a proxy's TLS.
#include <QDir>
#include <QProcess>
#include <QString>

namespace pelmora::test {

struct TestCertificate {
    QString certificate;
    QString key;
    // Both in one file, as HAProxy takes them.
    QString combined;
};

// Writes `<name>.crt`, `<name>.key` and `<name>.pem` into `folder` for the
// common name `commonName`; false when openssl failed.
inline bool makeCertificate(const QString& folder, const QString& name, const QString& commonName,
                            TestCertificate* made)
{
    const QDir dir(folder);
    made->certificate = dir.filePath(name + QStringLiteral(".crt"));
    made->key = dir.filePath(name + QStringLiteral(".key"));
    made->combined = dir.filePath(name + QStringLiteral(".pem"));
    const int exit = QProcess::execute(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
         QStringLiteral("-keyout"), made->key, QStringLiteral("-out"), made->certificate});
    if (exit != 0)
        return false;
    QFile certificate(made->certificate);
    QFile key(made->key);
    QFile combined(made->combined);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly) ||
        !combined.open(QIODevice::WriteOnly))
        return false;
    combined.write(certificate.readAll() + key.readAll());
    return true;
}

}  // namespace pelmora::test
