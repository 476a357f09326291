// Pictures for phones: the size rule, the JPEG produced from each kind of
// source, refusal of bad files, and the markups that carry the bytes.
#include "server/Codec.h"
#include "server/Picture.h"
#include "store/Settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <jpeglib.h>

using namespace pelmora;

namespace {

// Gradients with noise, so that JPEG data looks like a photograph's.
QImage noisyPattern(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed makes every run produce the same bytes, which keeps photo_'s '@' byte and every
    // encoded size stable between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(64u));
            // The gradients reach at most 190 and the noise adds up to 63. Red and green therefore
            // stay within 0..253, while blue wraps around through the & 255.
            line[x] = qRgb((x * 191 / size.width() + noise) & 255,
                           (y * 191 / size.height() + noise) & 255, (x + y + noise) & 255);
        }
    }
    // The drawing is always done in RGB32 through scanLine as QRgb words, and only this final
    // conversion gives greyscale or indexed variants.
    return image.convertToFormat(format);
}

// Four flat quadrants: top left, top right, bottom left, bottom right.
QImage quadrants(QSize size, const QList<QRgb>& colours, QImage::Format format)
{
    // Built as ARGB32 so the alpha of translucent colours survives until the conversion to the
    // requested format.
    QImage image(size, QImage::Format_ARGB32);
    const int halfW = size.width() / 2, halfH = size.height() / 2;
    // The colour index is 0 or 2 for the top or bottom half plus 0 or 1 for the left or right
    // half. On 800 x 800, pixel (500, 100) takes colours[1], the top right.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, colours[(y < halfH ? 0 : 2) + (x < halfW ? 0 : 1)]);
    return image.convertToFormat(format);
}

// Encodes at quality 95 into memory, so each fixture's bytes come straight from Qt's writers
// without a temporary file.
QByteArray saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// An Adobe CMYK JPEG (inverted samples, as Photoshop writes them) of
// quadrants given as RGB: C, M, Y = 255 - R, G, B and no black ink.
QByteArray cmykJpeg(const QImage& rgb)
{
    // Zero-initialised libjpeg structs; the library's standard error manager handles failures.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    // Four input components declared as CMYK make libjpeg store the samples exactly as given, with
    // no colour conversion.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    QByteArray row(rgb.width() * 4, '\0');
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, int(cinfo.next_scanline));
            // The inverted convention stores 255 minus the ink, so writing R, G, B unchanged
            // encodes C, M, Y = 255 - R, G, B. The fourth byte of 255 means zero black ink.
            const char inverted[4] = {char(qRed(p)), char(qGreen(p)), char(qBlue(p)), char(255)};
            std::memcpy(row.data() + 4 * x, inverted, 4);
        }
        JSAMPROW pointer = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the output buffer itself, so the bytes are copied into a QByteArray
    // before the buffer is freed.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// A greyscale JPEG of any size whose every 8x8 block is flat mid grey,
// written directly: with one-code Huffman tables a block costs two zero
// bits (baseline) or one (progressive, DC scan only), so even 30000 x 30000
// pixels take 3.5 MB. A progressive decoder must still hold every block's
// coefficients: 128 bytes per block.
QByteArray flatGreyJpeg(int width, int height, bool progressive = false)
{
    // JPEG header fields are big-endian 16-bit words. For example, 30000 becomes the bytes 0x75
    // and 0x30.
    auto word = [](int value) {
        QByteArray bytes;
        bytes += char(value >> 8);
        bytes += char(value & 255);
        return bytes;
    };
    const QByteArray oneCodeTable = QByteArray(1, '\1') + QByteArray(15, '\0') + QByteArray(1, '\0');
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\1');
    jpeg += QByteArray(progressive ? "\xFF\xC2\x00\x0B\x08" : "\xFF\xC0\x00\x0B\x08", 5) +
            word(height) + word(width) + QByteArray("\x01\x01\x11\x00", 4);
    jpeg += QByteArray("\xFF\xC4\x00\x14\x00", 5) + oneCodeTable;
    jpeg += QByteArray("\xFF\xC4\x00\x14\x10", 5) + oneCodeTable;
    // One scan of the only component: spectral range 0..63, or 0..0.
    jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00", 8) + char(progressive ? 0 : 63) + '\0';
    // One code per 8x8 block, counted on block-rounded sides. For 30000 x 30000 that is 3750 *
    // 3750 = 14,062,500 blocks. At 2 bits each this gives 28,125,000 bits, which is 3,515,625
    // bytes of zeros.
    const qint64 bits = (progressive ? 1LL : 2LL) * ((width + 7) / 8) * ((height + 7) / 8);
    jpeg += QByteArray(qsizetype(bits / 8), '\0');
    // A partial last byte is padded with 1 bits as JPEG requires. With 3 leftover bits, 0xFF >> 3
    // = 0x1F gives three zero bits followed by five ones.
    if (bits % 8)
        jpeg += char(0xFF >> (bits % 8));
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

// Only the frame type and the component count are read, which is what producedJpeg checks on the
// encoder's output.
struct FrameHeader {
    int marker = 0;      // 0xC0 baseline, 0xC2 progressive, ...
    int components = 0;
};

// The start-of-frame segment, found by walking the marker segments.
FrameHeader frameHeader(const QByteArray& jpeg)
{
    // Reads an unsigned byte, so values of 0x80 and above do not come back negative.
    const auto byte = [&](qsizetype i) { return int(uchar(jpeg.at(i))); };
    qsizetype pos = 2;
    // Walks from just after the start-of-image marker. The pos + 10 bound keeps byte(pos + 9)
    // inside the data, and a byte other than 0xFF ends the walk with a zero header.
    while (pos + 10 <= jpeg.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        // Every 0xC0..0xCF marker is a frame start except the Huffman table, arithmetic
        // conditioning and reserved ones. The component count sits after the marker, length,
        // precision, height and width, at pos + 9.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, byte(pos + 9)};
        // Skips the marker's two bytes plus the segment's big-endian length, which counts the
        // length field itself.
        pos += 2 + (byte(pos + 2) << 8 | byte(pos + 3));
    }
    return {};
}

bool near(QRgb actual, QRgb expected)
{
    // Each channel may differ by up to 12, which absorbs JPEG loss at flat colours and the small
    // offsets of colour conversion.
    const int tolerance = 12;
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance &&
           qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QString colourText(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255),
           White = qRgb(255, 255, 255), Black = qRgb(0, 0, 0);

// Kinds of filesystem entry that refused() creates before calling EncodePicture. Missing creates
// nothing at all.
enum class Entry { File, Directory, DeviceLink, Fifo, Missing };

}  // namespace

// Needed so that Entry can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Entry)

class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void targetSize_data();
    void targetSize();
    void targetFromSettings_data();
    void targetFromSettings();
    void scaledSize_data();
    void scaledSize();
    void producedJpeg_data();
    void producedJpeg();
    void colours_data();
    void colours();
    void flatGrey_data();
    void flatGrey();
    void refused_data();
    void refused();

    void pictureElement_data();
    void pictureElement();
    void pictureMessage_data();
    void pictureMessage();

private:
    QString write(const QString& name, const QByteArray& bytes);

    QTemporaryDir dir_;
    QString photo_;  // a 640 x 480 JPEG whose picture for T = 100 holds '@'
};

// Writes inside the temporary directory and returns the full path. qFatal aborts the whole run
// because a helper that returns a value cannot use QVERIFY.
QString TestPicture::write(const QString& name, const QByteArray& bytes)
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestPicture::initTestCase()
{
    QVERIFY(dir_.isValid());
    photo_ = write(QStringLiteral("photo.jpg"), saved(noisyPattern({640, 480}), "JPEG"));
    // Checked once up front so that the markup tests, which put photo_'s bytes beside a caption
    // holding '@', fail here first if the encoder output changes.
    QVERIFY2(EncodePicture(photo_, 100).contains('@'), "the fixture should produce an '@' byte");
}

void TestPicture::targetSize_data()
{
    QTest::addColumn<int>("risWidth");
    QTest::addColumn<int>("risHeight");
    QTest::addColumn<int>("target");
    QTest::newRow("width larger") << 100 << 80 << 100;
    QTest::newRow("height larger") << 120 << 160 << 160;
    QTest::newRow("equal") << 100 << 100 << 100;
    // Each row gives a result equal to the larger of the two sides. A 0 in one side leaves the
    // other side as the target, and two zeros give 0.
    QTest::newRow("height not a number (0)") << 100 << 0 << 100;
    QTest::newRow("both not numbers") << 0 << 0 << 0;
}

void TestPicture::targetSize()
{
    QFETCH(int, risWidth);
    QFETCH(int, risHeight);
    QFETCH(int, target);
    QCOMPARE(PictureTargetSize(risWidth, risHeight), target);
}

void TestPicture::targetFromSettings_data()
{
    QTest::addColumn<QString>("risWidth");
    QTest::addColumn<QString>("risHeight");
    QTest::addColumn<int>("target");
    QTest::newRow("defaults") << "100" << "100" << 100;
    QTest::newRow("height larger") << "120" << "160" << 160;
    QTest::newRow("width not a number") << "abc" << "100" << 0;
    QTest::newRow("height empty") << "100" << "" << 0;
}

// A field that is not an integer gives no picture, whatever the other says.
void TestPicture::targetFromSettings()
{
    QFETCH(QString, risWidth);
    QFETCH(QString, risHeight);
    QFETCH(int, target);
    Settings settings;
    settings.risWidthText = risWidth;
    settings.risHeightText = risHeight;
    QCOMPARE(PictureTargetSize(settings), target);
    // Ties the rule to encoding: a target of 0 must yield empty bytes, and any other target must
    // yield a picture.
    QCOMPARE(EncodePicture(photo_, PictureTargetSize(settings)).isEmpty(), target == 0);
}

void TestPicture::scaledSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QSize>("expected");
    // The longer side becomes the target and the shorter one scales in proportion: 480 * 100 / 640
    // = 75.
    QTest::newRow("640x480 reduced") << QSize(640, 480) << 100 << QSize(100, 75);
    QTest::newRow("800x600 to 160") << QSize(800, 600) << 160 << QSize(160, 120);
    QTest::newRow("40x60 enlarged, 66.67 up") << QSize(40, 60) << 100 << QSize(67, 100);
    QTest::newRow("square enlarged") << QSize(50, 50) << 100 << QSize(100, 100);
    // Exact halves round to even: 5 * 4 / 8 = 2.5 gives 2, while 7 * 4 / 8 = 3.5 gives 4.
    QTest::newRow("2.5 to even 2") << QSize(8, 5) << 4 << QSize(4, 2);
    QTest::newRow("3.5 to even 4") << QSize(8, 7) << 4 << QSize(4, 4);
    QTest::newRow("1.5 to even 2, portrait") << QSize(3, 8) << 4 << QSize(2, 4);
    // 1 * 5 / 10 = 0.5 rounds to 0, so an empty side is returned rather than being raised to 1.
    // refused() expects that case to yield no picture.
    QTest::newRow("0.5 to even 0") << QSize(10, 1) << 5 << QSize(5, 0);
    QTest::newRow("no target") << QSize(640, 480) << 0 << QSize();
    QTest::newRow("no picture") << QSize(0, 480) << 100 << QSize();
}

void TestPicture::scaledSize()
{
    QFETCH(QSize, source);
    QFETCH(int, target);
    QFETCH(QSize, expected);
    QCOMPARE(ScaledPictureSize(source, target), expected);
}

void TestPicture::producedJpeg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("target");
    QTest::addColumn<QSize>("expected");

    // 1600 x 1200 gives 200 x 150 at 1/8, 400 x 300 at 1/4 and 800 x 600 at 1/2.
    const QByteArray large = saved(noisyPattern({1600, 1200}), "JPEG");
    // 1/8, 1/4 and 1/2 DCT scaling land exactly on or above the size; then
    // full decoding and enlarging.
    QTest::newRow("jpg, 1/8 exact") << "a.jpg" << large << 200 << QSize(200, 150);
    // 1/8 gives a long side of 200, below 300, so decoding takes 1/4 (400) and then reduces to 300
    // x 225.
    QTest::newRow("jpg, 1/4 then scaled") << "a.jpg" << large << 300 << QSize(300, 225);
    // 1/4 gives 400, which is below 700, so decoding takes 1/2 (800) and then reduces.
    QTest::newRow("jpg, 1/2 then scaled") << "a.jpg" << large << 700 << QSize(700, 525);
    QTest::newRow("jpg, full then scaled") << "a.jpg" << large << 1000 << QSize(1000, 750);
    QTest::newRow("jpg, enlarged") << "a.jpg" << large << 2000 << QSize(2000, 1500);
    QTest::newRow("JPEG upper case, 640x480 with 100/80")
        << "B.JPEG" << saved(noisyPattern({640, 480}), "JPEG")
        << PictureTargetSize(100, 80) << QSize(100, 75);
    // A one-channel source must still come out as three components, as producedJpeg checks.
    QTest::newRow("jpg, greyscale 40x60")
        << "g.jpg" << saved(noisyPattern({40, 60}, QImage::Format_Grayscale8), "JPEG") << 100
        << QSize(67, 100);
    QTest::newRow("bmp, 800x600 with 120/160")
        << "c.bmp" << saved(noisyPattern({800, 600}), "BMP") << PictureTargetSize(120, 160)
        << QSize(160, 120);
    QTest::newRow("bmp, 8-bit indexed 50x50 enlarged")
        << "d.bmp" << saved(noisyPattern({50, 50}, QImage::Format_Indexed8), "BMP") << 100
        << QSize(100, 100);
    QTest::newRow("bmp, 2.5 to 2") << "e.bmp" << saved(noisyPattern({8, 5}), "BMP") << 4
                                   << QSize(4, 2);
    QTest::newRow("jpg, 3.5 to 4") << "f.jpg" << saved(noisyPattern({8, 7}), "JPEG") << 4
                                   << QSize(4, 4);
    QTest::newRow("png") << "h.png" << saved(noisyPattern({300, 200}), "PNG") << 60
                         << QSize(60, 40);
}

void TestPicture::producedJpeg()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, target);
    QFETCH(QSize, expected);

    const QByteArray jpeg = EncodePicture(write(name, content), target);
    QVERIFY(!jpeg.isEmpty());
    const FrameHeader frame = frameHeader(jpeg);
    // Every source in the data, whatever its format, must give a baseline three-component JPEG.
    QCOMPARE(frame.marker, 0xC0);  // baseline, not progressive (0xC2)
    QCOMPARE(frame.components, 3);
    const QImage image = QImage::fromData(jpeg, "JPEG");
    QCOMPARE(image.size(), expected);
}

void TestPicture::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QRgb>>("expected");

    const QSize size(800, 800);
    const QList<QRgb> rgbw{Red, Green, Blue, White};
    QTest::newRow("jpg") << "q.jpg" << saved(quadrants(size, rgbw, QImage::Format_RGB32), "JPEG")
                         << rgbw;
    QTest::newRow("bmp") << "q.bmp" << saved(quadrants(size, rgbw, QImage::Format_RGB32), "BMP")
                         << rgbw;
    QTest::newRow("cmyk jpg") << "k.jpg" << cmykJpeg(quadrants(size, rgbw, QImage::Format_RGB32))
                              << rgbw;
    const QList<QRgb> greys{qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170), White};
    QTest::newRow("greyscale jpg")
        << "g.jpg" << saved(quadrants(size, greys, QImage::Format_Grayscale8), "JPEG") << greys;
    // Transparent, half transparent black, opaque: laid on white.
    const QList<QRgb> translucent{qRgba(255, 0, 0, 0), qRgba(0, 0, 0, 128), Blue, Black};
    // Composited over white: full transparency shows white, and black at alpha 128 gives 255 *
    // (255 - 128) / 255 = 127 in each channel.
    QTest::newRow("png with alpha")
        << "t.png" << saved(quadrants(size, translucent, QImage::Format_ARGB32), "PNG")
        << QList<QRgb>{White, qRgb(127, 127, 127), Blue, Black};
}

void TestPicture::colours()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QList<QRgb>, expected);

    const QImage image = QImage::fromData(EncodePicture(write(name, content), 100), "JPEG");
    QCOMPARE(image.size(), QSize(100, 100));
    // Each probe is the centre of one quadrant in the 100 x 100 output, in the same order as the
    // quadrants.
    const QPoint probes[4] = {{25, 25}, {75, 25}, {25, 75}, {75, 75}};
    for (int i = 0; i < 4; ++i) {
        const QRgb actual = image.pixel(probes[i]);
        QVERIFY2(near(actual, expected[i]),
                 qPrintable(QStringLiteral("quadrant %1: %2, expected %3")
                                .arg(i)
                                .arg(colourText(actual), colourText(expected[i]))));
    }
}

void TestPicture::flatGrey_data()
{
    QTest::addColumn<QByteArray>("content");
    // 900 million pixels: decoded at 1/8 scale, never whole.
    QTest::newRow("30000 x 30000 baseline") << flatGreyJpeg(30000, 30000);
    QTest::newRow("4000 x 4000 progressive") << flatGreyJpeg(4000, 4000, true);
}

void TestPicture::flatGrey()
{
    QFETCH(QByteArray, content);
    const QString path = write(QStringLiteral("flat.jpg"), content);
    const QImage image = QImage::fromData(EncodePicture(path, 100), "JPEG");
    QCOMPARE(image.size(), QSize(100, 100));
    // The encoded grey level of every block decodes to mid grey, so the centre pixel must be near
    // 128.
    QVERIFY(near(image.pixel(50, 50), qRgb(128, 128, 128)));
}

void TestPicture::refused_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("target");

    QFile photoFile(photo_);
    QVERIFY(photoFile.open(QIODevice::ReadOnly));
    const QByteArray photo = photoFile.readAll();
    // A 64 x 48 PNG: with a target of 20000 it would become 20000 x 15000, which is 300 Mpx.
    const QByteArray png = saved(noisyPattern({64, 48}), "PNG");

    QTest::newRow("missing file") << Entry::Missing << "missing.jpg" << QByteArray() << 100;
    QTest::newRow("directory") << Entry::Directory << "folder.jpg" << QByteArray() << 100;
    QTest::newRow("link to /dev/zero") << Entry::DeviceLink << "zero.jpg" << QByteArray() << 100;
    QTest::newRow("named pipe") << Entry::Fifo << "pipe.jpg" << QByteArray() << 100;
    QTest::newRow("empty file") << Entry::File << "empty.jpg" << QByteArray() << 100;
    QTest::newRow("text named .jpg") << Entry::File << "text.jpg" << QByteArray("not a picture\n")
                                     << 100;
    QTest::newRow("truncated jpg") << Entry::File << "half.jpg" << photo.left(photo.size() / 2)
                                   << 100;
    QTest::newRow("jpg bytes named .bmp") << Entry::File << "photo.bmp" << photo << 100;
    QTest::newRow("png named .txt") << Entry::File << "picture.txt" << png << 100;
    QTest::newRow("no extension") << Entry::File << "picture" << png << 100;
    QTest::newRow("target 0") << Entry::File << "ok.jpg" << photo << 0;
    // 10 x 1 toward 5 gives 5 x 0 by the even rounding shown in scaledSize, so there is nothing to
    // encode.
    QTest::newRow("side rounds to 0") << Entry::File << "thin.bmp"
                                      << saved(noisyPattern({10, 1}), "BMP") << 5;
    QTest::newRow("output over 100 Mpx") << Entry::File << "ok.png" << png << 20000;
    // 7000 x 7000 needs the full 12000 x 12000 (1/2 gives 6000): 144 Mpx.
    QTest::newRow("decoding over 100 Mpx")
        << Entry::File << "big.jpg" << flatGreyJpeg(12000, 12000) << 7000;
    // 2.25 million blocks of coefficients: 288 MB.
    QTest::newRow("progressive over 256 MB of coefficients")
        << Entry::File << "deep.jpg" << flatGreyJpeg(12000, 12000, true) << 100;
}

void TestPicture::refused()
{
    QFETCH(Entry, entry);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, target);

    const QString path = dir_.filePath(name);
    switch (entry) {
    case Entry::File:
        write(name, content);
        break;
    case Entry::Directory:
        QVERIFY(QDir(dir_.path()).mkdir(name));
        break;
    case Entry::DeviceLink:
        // A symbolic link whose target is an endless device rather than a regular file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Entry::Fifo:
        // Creates a named pipe that only its owner can read or write. A reader that opened it
        // would block with no writer.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Entry::Missing:
        break;
    }
    // Every kind of refusal must give an empty byte array, not partial data.
    QCOMPARE(EncodePicture(path, target), QByteArray());
}

void TestPicture::pictureElement_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("picture") << photo_ << EncodePicture(photo_, 100);
    // A file that cannot be read is sent as the literal text null inside the element.
    QTest::newRow("missing file") << dir_.filePath(QStringLiteral("none.jpg")) << QByteArray("null");
}

void TestPicture::pictureElement()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, field);

    const PictureReply reply = BuildPictureElement(CachedPicture(path, 100));
    QCOMPARE(reply.markup, "<IMG>" + field + "</IMG>");
    // The element's traffic is the picture's byte count plus 100. The null placeholder counts as 0
    // bytes here.
    const int counted = (field == "null" ? 0 : int(field.size())) + 100;
    QCOMPARE(reply.traffic.totalOut, counted);
    QCOMPARE(reply.traffic.trafficOut, counted);
}

void TestPicture::pictureMessage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("totalOut");
    QTest::addColumn<int>("trafficOut");
    const QByteArray jpeg = EncodePicture(photo_, 100);
    // In a message totalOut adds 30 and trafficOut adds 100 to the field size. The missing row's
    // 34 and 104 count the four bytes of null.
    QTest::newRow("picture") << photo_ << jpeg << int(jpeg.size()) + 30 << int(jpeg.size()) + 100;
    QTest::newRow("missing file") << dir_.filePath(QStringLiteral("none.jpg")) << QByteArray("null")
                                  << 34 << 104;
}

void TestPicture::pictureMessage()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, field);
    QFETCH(int, totalOut);
    QFETCH(int, trafficOut);

    const QString caption = QStringLiteral("Новинка: <b>@</b>");
    const QString chatText = QStringLiteral("<Text>") + caption + QStringLiteral("</Text><Path>") +
                             path + QStringLiteral("</Path></MsgIMG>");
    QStringList encoded;
    // The path is taken from the Path element of the chat text.
    QCOMPARE(PictureMessagePath(chatText), path);
    const PictureReply reply = BuildPictureMessage(chatText, CachedPicture(path, 100), [&](const QString& text) {
        encoded << text;
        return codec::encodeReply(text);
    });
    // Only the caption passes through the encoding callback, exactly once. The path and the
    // picture bytes never do.
    QCOMPARE(encoded, QStringList{caption});
    QCOMPARE(reply.markup, "<MsgIMG><Text>" + codec::encodeReply(caption) + "</Text><IMG>" + field +
                               "</IMG></MsgIMG>");
    QCOMPARE(reply.traffic.totalOut, totalOut);
    QCOMPARE(reply.traffic.trafficOut, trafficOut);
}

QTEST_GUILESS_MAIN(TestPicture)
#include "test_picture.moc"
