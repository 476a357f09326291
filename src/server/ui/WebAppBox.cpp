/*
 * Builds the box that tells phones where to open the browser app: a caption, the address in bold
 * selectable text, and a QR code of that address beside them. setUrl stores the address, refreshes
 * both labels and shows the box only while the address is non-empty. qrCode turns any text into a
 * white image with one black square per dark module, using libqrencode, and returns a null image
 * when there is nothing to encode or encoding fails.
 */
#include "server/ui/WebAppBox.h"

#include "platform/Language.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>

namespace pelmora {

namespace {

// Modules of light margin around a code, as readers expect.
constexpr int kQuietZone = 4;
// Pixels per module on the screen: big enough for a phone's camera at arm's
// length.
constexpr int kModulePixels = 4;

}  // namespace

WebAppBox::WebAppBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WebAppBox"));
    caption_ = new QLabel(tr2(QStringLiteral("Phones open the app at:"),
                              QStringLiteral("Телефоны открывают приложение по адресу:")));
    WebAppAddress = new QLabel;
    WebAppAddress->setObjectName(QStringLiteral("WebAppAddress"));
    WebAppAddress->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont big = WebAppAddress->font();
    big.setBold(true);
    WebAppAddress->setFont(big);
    WebAppQrCode = new QLabel;
    WebAppQrCode->setObjectName(QStringLiteral("WebAppQrCode"));

    auto* text = new QVBoxLayout;
    text->addWidget(caption_);
    text->addWidget(WebAppAddress);
    text->addStretch();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addLayout(text, 1);
    row->addWidget(WebAppQrCode);
    // Starts hidden; only setUrl with a non-empty address makes it visible.
    setVisible(false);
}

void WebAppBox::setUrl(const QString& url)
{
    url_ = url;
    WebAppAddress->setText(url);
    const QImage code = qrCode(url, kModulePixels);
    // A failed encoding sets an empty pixmap, so a code for the previous address never stays on
    // screen.
    WebAppQrCode->setPixmap(code.isNull() ? QPixmap() : QPixmap::fromImage(code));
    WebAppQrCode->setAccessibleName(tr2(QStringLiteral("QR code of "), QStringLiteral("QR-код адреса ")) + url);
    setVisible(!url.isEmpty());
}

QImage WebAppBox::qrCode(const QString& text, int scale)
{
    if (text.isEmpty() || scale < 1)
        return QImage();
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return QImage();
    // For a 25-module symbol: 25 + 2 × 4 = 33 modules, so at scale 4 the image is 132 pixels
    // square.
    const int modules = code->width + 2 * kQuietZone;
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // In libqrencode's data, bit 0 of each byte marks a dark module; the other bits are
            // ignored here.
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale, scale, Qt::black);
        }
    }
    return image;
}

}  // namespace pelmora
