// The server's wire encodings against the vector file that the browser app's
// codec tests read too (tests/data/wire-vectors.json): both ends of the
// wire are held to the same bytes. The raw replies are also read back by
// the phone peer's reader.
#include "FrameReader.h"
#include "TestPaths.h"

#include "platform/Cp1251.h"
#include "server/Codec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace pelmora;

namespace {

QJsonObject loadVectors()
{
    QFile file(QStringLiteral(PELMORA_TEST_DATA "/wire-vectors.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject())
        qFatal("wire-vectors.json: %s", qPrintable(error.errorString()));
    return doc.object();
}

QJsonArray vectors(const char* key)
{
    static const QJsonObject all = loadVectors();
    const QJsonArray list = all.value(QLatin1String(key)).toArray();
    if (list.isEmpty())
        qFatal("wire-vectors.json has no %s", key);
    return list;
}

QByteArray name(const QJsonObject& v)
{
    return v.value(QLatin1String("name")).toString().toUtf8();
}

QString str(const QJsonObject& v, const char* key)
{
    return v.value(QLatin1String(key)).toString();
}

}  // namespace

class TestWireVectors : public QObject {
    Q_OBJECT

private slots:
    void windows1251Table();
    void windows1251Texts();
    void requestFrames();
    void encodedReplies();
    void rawReplies();
};

void TestWireVectors::windows1251Table()
{
    const QString upper = loadVectors().value(QLatin1String("windows1251_upper_half")).toString();
    QCOMPARE(upper.size(), 128);
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    QCOMPARE(cp1251::decode(bytes), upper);
    QCOMPARE(cp1251::encode(upper), bytes);
}

void TestWireVectors::windows1251Texts()
{
    for (const QJsonValue value : vectors("encode1251")) {
        const QJsonObject v = value.toObject();
        QVERIFY2(cp1251::encode(str(v, "text")).toHex() == str(v, "hex").toLatin1(), name(v));
    }
}

// What a phone sends: the server reads it back to the same markup.
void TestWireVectors::requestFrames()
{
    for (const QJsonValue value : vectors("frames")) {
        const QJsonObject v = value.toObject();
        const QString markup = str(v, "markup");
        const QByteArray frame = str(v, "frame").toLatin1();
        QVERIFY2(frame.endsWith('@'), name(v));
        QVERIFY2(cp1251::encode(markup).toBase64() + '@' == frame, name(v));
        QVERIFY2(cp1251::decode(codec::decodeFrame(frame.chopped(1))) == markup, name(v));
    }
}

void TestWireVectors::encodedReplies()
{
    for (const QJsonValue value : vectors("replies")) {
        const QJsonObject v = value.toObject();
        QVERIFY2(codec::encodeReply(str(v, "text")) + '@' == str(v, "wire").toLatin1(), name(v));
    }
}

// A raw reply as the server builds it: its markup as it is, its text
// fields through the server's encoder, its picture bytes unchanged.
void TestWireVectors::rawReplies()
{
    for (const QJsonValue value : vectors("raw")) {
        const QJsonObject v = value.toObject();
        QByteArray built;
        for (const QJsonValue partValue : v.value(QLatin1String("parts")).toArray()) {
            const QJsonObject part = partValue.toObject();
            if (part.contains(QLatin1String("markup")))
                built += str(part, "markup").toLatin1();
            else if (part.contains(QLatin1String("field")))
                built += codec::encodeReply(str(part, "field"));
            else
                built += QByteArray::fromHex(str(part, "hex").toLatin1());
        }
        const QByteArray wire = QByteArray::fromBase64(str(v, "wire_base64").toLatin1());
        QVERIFY2(built == wire, name(v));

        phone::FrameReader reader;
        reader.append(wire);
        const auto reply = reader.next();
        QVERIFY2(reply && reply->valid, name(v));
        QCOMPARE(reader.bufferedBytes(), 0);
        for (const QJsonValue fieldValue : v.value(QLatin1String("fields")).toArray()) {
            const QJsonArray field = fieldValue.toArray();
            const QString tag = field.at(0).toString();
            if (tag == QLatin1String("IMG"))
                continue;  // the phone peer shows the picture field by its size
            QVERIFY2(reply->field(tag) == field.at(1).toString(), name(v) + ": " + tag.toUtf8());
        }
        const QJsonValue picture = v.value(QLatin1String("picture_hex"));
        QVERIFY2(reply->picture == QByteArray::fromHex(picture.toString().toLatin1()), name(v));
    }
}

QTEST_GUILESS_MAIN(TestWireVectors)
#include "test_wirevectors.moc"
