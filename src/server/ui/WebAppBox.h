#pragma once
// Where phones open the browser app: the address on this computer's
// network and a QR code of it to scan, shown while the web port serves.
#include <QString>
#include <QWidget>

class QLabel;

namespace pelmora {

class WebAppBox : public QWidget {
    Q_OBJECT
public:
    explicit WebAppBox(QWidget* parent = nullptr);

    // The address to show; empty hides the box.
    void setUrl(const QString& url);
    QString url() const { return url_; }

    // The QR code of `text`, each module `scale` pixels square with the
    // usual four-module quiet zone; a null image when it cannot be made.
    static QImage qrCode(const QString& text, int scale);

private:
    QString url_;
    QLabel* caption_;
    QLabel* WebAppAddress;
    QLabel* WebAppQrCode;
};

}  // namespace pelmora
