// Cutting the server's byte stream into replies: encoded replies, the three
// raw replies with their fields decoded, and picture bytes that contain "@"
// and even the closing markup.
#include "Codec.h"
#include "FrameReader.h"
#include "WireSamples.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace pelmora::phone;
using pelmora::phone::test::trickyJpeg;
using Kind = Reply::Kind;

// Lets QTest columns and QFETCH carry Reply::Kind values.
Q_DECLARE_METATYPE(Reply::Kind)

namespace {

// Encodes a field value the way the server sends text fields: Base64 of UTF-8.
QByteArray enc(const QString& text)
{
    return codec::encodeText(text);
}

// Draws a 40×30 gradient and saves it as a JPEG at quality 90 through Qt's image writer. This
// gives encoder-made bytes alongside the hand-built sample.
QByteArray realJpeg()
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// 250 characters in all: 100 ASCII letters, 100 Cyrillic letters that take two bytes each in
// UTF-8, then 50 more ASCII letters.
const QString kLongText = QString(100, QLatin1Char('a')) + QString(100, QChar(0x0416)) + QString(50, QLatin1Char('z'));

// Builds the wire bytes of an item-detail reply up to its opening BigDetail. Status and letter are
// sent as plain Latin-1, name, currency and each text piece as Base64. The pieces are numbered
// P1..Pn and KilP holds their count. detailText must stay in step with this layout.
QByteArray detailHead(const QString& status, const QString& letterK, const QList<QString>& pieces)
{
    QByteArray head = "<#>7</#><S>" + status.toLatin1() + "</S><K>" + letterK.toLatin1() + "</K><N>" +
                      enc(QStringLiteral("Кофе")) + "</N><Kil>3</Kil><C>12.50</C><V>" + enc(QStringLiteral("грн")) +
                      "</V>";
    // Pieces are numbered from 1. With an empty list no P elements are written and KilP is 0.
    for (int b = 1; b <= pieces.size(); ++b)
        head += "<P" + QByteArray::number(b) + '>' + enc(pieces[b - 1]) + "</P" + QByteArray::number(b) + '>';
    head += "<KilP>" + QByteArray::number(pieces.size()) + "</KilP><BigDetail>";
    return head;
}

// The same reply as the reader is expected to present it: every encoded field replaced by its
// decoded text in place, and the markup left as on the wire.
QString detailText(const QString& status, const QString& letterK, const QList<QString>& pieces)
{
    QString text = QStringLiteral("<#>7</#><S>%1</S><K>%2</K><N>Кофе</N><Kil>3</Kil><C>12.50</C><V>грн</V>")
                       .arg(status, letterK);
    for (int b = 1; b <= pieces.size(); ++b)
        text += QStringLiteral("<P%1>%2</P%1>").arg(b).arg(pieces[b - 1]);
    text += QStringLiteral("<KilP>%1</KilP><BigDetail>").arg(pieces.size());
    return text;
}

}  // namespace

class TestFrameReader : public QObject {
    Q_OBJECT

private slots:
    void oneReply_data();
    void oneReply();
    void severalRepliesInOneStream();
    void fieldsOfRawReplies();
    void invalidEncodingIsFlagged();
    void jpegLengthFollowsTheStructure();
};

void TestFrameReader::oneReply_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Reply::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("picture");

    // An encoded reply is its Base64 up to '@'. The reply text is the decoded markup, and no
    // picture bytes come with it.
    QTest::newRow("login request") << QByteArray("PExvZ2luUGFzcz4=@") << Kind::Encoded << QStringLiteral("<LoginPass>")
                                   << QByteArray();
    // A lone terminator still counts as one encoded reply, with empty text.
    QTest::newRow("empty reply") << QByteArray("@") << Kind::Encoded << QString() << QByteArray();
    QTest::newRow("pushed message") << enc(QStringLiteral("<Msg><Text>Привет</Text></Msg>")) + '@' << Kind::Encoded
                                    << QStringLiteral("<Msg><Text>Привет</Text></Msg>") << QByteArray();

    // A group with a submenu at position 5 and a picture at position 6.
    QTest::newRow("menu list") << "<ReadMenu_Ok><NameMainGrupa>" + enc(QStringLiteral("Меню")) +
                                      "</NameMainGrupa><S1>M</S1><K1>+</K1><N1>" + enc(QStringLiteral("Напитки")) +
                                      "</N1><#1>5</#1><S2>R</S2><K2>-</K2><N2>" + enc(QStringLiteral("Фото")) +
                                      "</N2><#2>6</#2><KilPozMenu>2</KilPozMenu><BigMenu>@"
                               << Kind::MenuList
                               << QStringLiteral("<ReadMenu_Ok><NameMainGrupa>Меню</NameMainGrupa><S1>M</S1><K1>+</K1>"
                                                 "<N1>Напитки</N1><#1>5</#1><S2>R</S2><K2>-</K2><N2>Фото</N2><#2>6</#2>"
                                                 "<KilPozMenu>2</KilPozMenu><BigMenu>")
                               << QByteArray();

    // Splits the 250 characters into pieces of 100, 100 and 50, so each piece is a separately
    // encoded field.
    const QList<QString> pieces = {kLongText.left(100), kLongText.mid(100, 100), kLongText.mid(200)};
    QTest::newRow("detail, 250 characters of text")
        << detailHead(QStringLiteral("T"), QStringLiteral("+"), pieces) + "<ReadMenu_Detail_Ok>@" << Kind::ItemDetail
        << detailText(QStringLiteral("T"), QStringLiteral("+"), pieces) + QStringLiteral("<ReadMenu_Detail_Ok>")
        << QByteArray();
    // The multi-letter status shows S is copied as is, and zero pieces give KilP 0.
    QTest::newRow("detail, no text") << detailHead(QStringLiteral("KCV"), QStringLiteral("-"), {}) + "<ReadMenu_Detail_Ok>@"
                                     << Kind::ItemDetail
                                     << detailText(QStringLiteral("KCV"), QStringLiteral("-"), {}) +
                                            QStringLiteral("<ReadMenu_Detail_Ok>")
                                     << QByteArray();

    // A single piece holding a picture path, after which the reply carries an IMG element.
    const QList<QString> path = {QStringLiteral("IMG/cup.jpg")};
    const QString pictureDetail = detailText(QStringLiteral("R"), QStringLiteral("+"), path);
    // The literal "null" in IMG means no picture: it stays in the text and the picture bytes stay
    // empty.
    QTest::newRow("detail, missing picture")
        << detailHead(QStringLiteral("R"), QStringLiteral("+"), path) + "<IMG>null</IMG><ReadMenu_Detail_Ok>@"
        << Kind::ItemDetail << pictureDetail + QStringLiteral("<IMG>null</IMG><ReadMenu_Detail_Ok>") << QByteArray();
    // The picture bytes contain "@" and both closing markups, so the reader must find their end by
    // JPEG structure. In the text they become "[N bytes]", where N is the sample's size.
    const QByteArray tricky = trickyJpeg();
    QTest::newRow("detail, picture holding the closing markup")
        << detailHead(QStringLiteral("R"), QStringLiteral("+"), path) + "<IMG>" + tricky + "</IMG><ReadMenu_Detail_Ok>@"
        << Kind::ItemDetail
        << pictureDetail + QStringLiteral("<IMG>[%1 bytes]</IMG><ReadMenu_Detail_Ok>").arg(tricky.size()) << tricky;
    const QByteArray real = realJpeg();
    QTest::newRow("detail, real jpeg")
        << detailHead(QStringLiteral("R"), QStringLiteral("-"), path) + "<IMG>" + real + "</IMG><ReadMenu_Detail_Ok>@"
        << Kind::ItemDetail
        << detailText(QStringLiteral("R"), QStringLiteral("-"), path) +
               QStringLiteral("<IMG>[%1 bytes]</IMG><ReadMenu_Detail_Ok>").arg(real.size())
        << real;

    // A pushed picture message: the caption is decoded, and the same structure-based cut applies
    // to its JPEG.
    QTest::newRow("picture message") << "<MsgIMG><Text>" + enc(QStringLiteral("Новинка")) + "</Text><IMG>" + tricky +
                                            "</IMG></MsgIMG>@"
                                     << Kind::PictureMessage
                                     << QStringLiteral("<MsgIMG><Text>Новинка</Text><IMG>[%1 bytes]</IMG></MsgIMG>")
                                            .arg(tricky.size())
                                     << tricky;
    QTest::newRow("picture message, missing file")
        << "<MsgIMG><Text>" + enc(QStringLiteral("Фото")) + "</Text><IMG>null</IMG></MsgIMG>@" << Kind::PictureMessage
        << QStringLiteral("<MsgIMG><Text>Фото</Text><IMG>null</IMG></MsgIMG>") << QByteArray();
    // Bytes that are not a JPEG end where the closing markup first appears.
    QTest::newRow("picture message, not a jpeg")
        << QByteArray("<MsgIMG><Text></Text><IMG>GIF89a@@</IMG></MsgIMG>@") << Kind::PictureMessage
        << QStringLiteral("<MsgIMG><Text></Text><IMG>[8 bytes]</IMG></MsgIMG>") << QByteArray("GIF89a@@");
    // Raw markup the reader does not recognise becomes OtherRaw, with its text kept unchanged.
    QTest::newRow("other raw markup") << QByteArray("<Unknown>1</Unknown>@") << Kind::OtherRaw
                                      << QStringLiteral("<Unknown>1</Unknown>") << QByteArray();
}

// Every way the stream can be cut into two reads gives the same one reply,
// and nothing before its last byte has come.
void TestFrameReader::oneReply()
{
    QFETCH(QByteArray, stream);
    QFETCH(Reply::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QByteArray, picture);

    // Tries every split point from 0 to the full length. The last value feeds the whole stream in
    // one append, and 0 feeds an empty first read.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        FrameReader reader;
        reader.append(stream.first(cut));
        if (cut < stream.size()) {
            // Until the final '@' has arrived, next() must return nothing, even when the cut falls
            // just after an "@" or "</IMG>" inside picture bytes.
            QVERIFY2(!reader.next(), qPrintable(QStringLiteral("reply before its end, cut at %1").arg(cut)));
            reader.append(stream.sliced(cut));
        }
        const auto reply = reader.next();
        QVERIFY2(reply, qPrintable(QStringLiteral("no reply, cut at %1").arg(cut)));
        QCOMPARE(reply->kind, kind);
        QCOMPARE(reply->text, text);
        QCOMPARE(reply->picture, picture);
        // wire holds the exact received bytes without the terminating '@'.
        QCOMPARE(reply->wire, stream.chopped(1));
        QVERIFY(reply->valid);
        // Exactly one reply per stream, and nothing may stay buffered after it.
        QVERIFY(!reader.next());
        QCOMPARE(reader.bufferedBytes(), 0);
    }
}

void TestFrameReader::severalRepliesInOneStream()
{
    const QByteArray jpeg = trickyJpeg();
    // "@@" after the picture message makes an empty encoded reply in third place. The trailing
    // "PE9w" is the start of a reply with no terminator yet.
    const QByteArray stream = "PExvZ2luUGFzcz4=@" + QByteArray("<MsgIMG><Text></Text><IMG>") + jpeg +
                              "</IMG></MsgIMG>@@" + "<ReadMenu_Ok><NameMainGrupa></NameMainGrupa><KilPozMenu>0" +
                              "</KilPozMenu><BigMenu>@" + detailHead("W", "-", {}) + "<ReadMenu_Detail_Ok>@" +
                              enc(QStringLiteral("<ERROR>")) + "@PE9w";
    FrameReader reader;
    // Feeding one byte at a time forces every boundary to be found across appends.
    for (const char byte : stream)
        reader.append(QByteArrayView(&byte, 1));

    const QList<Kind> kinds = {Kind::Encoded, Kind::PictureMessage, Kind::Encoded, Kind::MenuList, Kind::ItemDetail,
                               Kind::Encoded};
    QList<Reply> replies;
    while (auto reply = reader.next())
        replies.append(*reply);
    QCOMPARE(replies.size(), kinds.size());
    for (qsizetype i = 0; i < kinds.size(); ++i)
        QCOMPARE(replies[i].kind, kinds[i]);
    QCOMPARE(replies[1].picture, jpeg);
    // The pushed picture message is flagged as pushed, while the answer in the last reply is not.
    QVERIFY(replies[1].isPushed());
    QCOMPARE(replies[2].text, QString());
    // field() also reads plain elements of a raw reply, such as the detail status here.
    QCOMPARE(replies[4].field("S"), QStringLiteral("W"));
    QCOMPARE(replies[5].text, QStringLiteral("<ERROR>"));
    QVERIFY(!replies[5].isPushed());
    QCOMPARE(reader.bufferedBytes(), 4);  // the start of the next reply waits for its "@"
}

void TestFrameReader::fieldsOfRawReplies()
{
    FrameReader reader;
    // Two replies are appended before either is read, so next() must return them one at a time and
    // in order.
    reader.append("<ReadMenu_Ok><NameMainGrupa>" + enc(QStringLiteral("Меню")) + "</NameMainGrupa><K1>+</K1><N1>" +
                  enc(QStringLiteral("<b>&")) + "</N1><#1>12</#1><KilPozMenu>1</KilPozMenu><BigMenu>@");
    reader.append(enc(QStringLiteral("<OpenCLIENT><Msg><Text>Hi</Text></Msg><MyIP>127.0.0.5</MyIP>")) + '@');
    const auto menu = reader.next();
    QVERIFY(menu);
    QCOMPARE(menu->field(QStringLiteral("NameMainGrupa")), QStringLiteral("Меню"));
    // The decoded value is taken as text. Its "<" and "&" do not start new elements.
    QCOMPARE(menu->field(QStringLiteral("N1")), QStringLiteral("<b>&"));  // decoded text is never read as markup
    QCOMPARE(menu->field(QStringLiteral("#1")), QStringLiteral("12"));
    // A field absent from the reply gives an empty string.
    QCOMPARE(menu->field(QStringLiteral("S1")), QString());
    QVERIFY(!menu->isPushed());
    // The opening BigMenu tag has no closing one, so it is listed as an element without a value.
    const Element last = menu->elements.constLast();
    QCOMPARE(last.tag, QStringLiteral("BigMenu"));
    QVERIFY(!last.hasValue);

    const auto login = reader.next();
    QVERIFY(login);
    // For an encoded reply the fields come from the decoded text.
    QCOMPARE(login->field(QStringLiteral("MyIP")), QStringLiteral("127.0.0.5"));
    QCOMPARE(login->field(QStringLiteral("Text")), QStringLiteral("Hi"));
    QVERIFY(!login->isPushed());
}

void TestFrameReader::invalidEncodingIsFlagged()
{
    FrameReader reader;
    // The first reply is valid Base64 whose bytes are not UTF-8, as in the codec test. The second
    // is a raw reply whose Text is not Base64 at all.
    reader.append("yOLg7Q==@<MsgIMG><Text>not base64!</Text><IMG>null</IMG></MsgIMG>@");
    const auto encoded = reader.next();
    QVERIFY(encoded);
    QVERIFY(!encoded->valid);
    // When decoding fails, the text keeps the raw Base64 instead of being emptied.
    QCOMPARE(encoded->text, QStringLiteral("yOLg7Q=="));
    const auto raw = reader.next();
    QVERIFY(raw);
    QVERIFY(!raw->valid);
    // The undecodable field is returned as received, and the reply is marked invalid.
    QCOMPARE(raw->field(QStringLiteral("Text")), QStringLiteral("not base64!"));
}

void TestFrameReader::jpegLengthFollowsTheStructure()
{
    // For both samples, trailing bytes after the image, even "</IMG>", must not change the length
    // found. Every proper prefix, the empty one included, must report kJpegIncomplete rather than
    // a wrong length or kJpegInvalid.
    for (const QByteArray& jpeg : {trickyJpeg(), realJpeg()}) {
        QCOMPARE(jpegLength(jpeg + "</IMG>trailing"), jpeg.size());
        for (qsizetype n = 0; n < jpeg.size(); ++n)
            QCOMPARE(jpegLength(jpeg.first(n)), kJpegIncomplete);
    }
    // Input the parser cannot accept is reported as kJpegInvalid, which oneReply relies on to fall
    // back to cutting at the first closing markup.
    QCOMPARE(jpegLength("GIF89a"), kJpegInvalid);
    QCOMPARE(jpegLength(QByteArray("\xFF\xD8xx", 4)), kJpegInvalid);
    QCOMPARE(jpegLength(QByteArray("\xFF\xD8\xFF\x00", 4)), kJpegInvalid);
}

QTEST_GUILESS_MAIN(TestFrameReader)
#include "test_framereader.moc"
