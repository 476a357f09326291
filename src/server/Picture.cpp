#include "server/Picture.h"

#include "platform/Metrics.h"
#include "platform/ProfileFile.h"
#include "platform/Tags.h"
#include "store/Settings.h"

#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace pelmora {

namespace {

// Limits that keep a huge or hostile file from taking the server down.
constexpr qint64 MaxFileBytes = 64LL * 1024 * 1024;
// Pixels of the picture as decoded and as produced.
constexpr qint64 MaxPixels = 100'000'000;
// Memory libjpeg may take for whole-image coefficient buffers (progressive
// and multi-scan files); past it decoding fails instead of allocating.
constexpr long MaxJpegWorkBytes = 256L * 1024 * 1024;
// A damaged progressive file can announce scan after scan, each a pass
// over the whole picture.
constexpr int MaxJpegScans = 500;
constexpr int JpegQuality = 90;

// libjpeg's names for the byte order of QImage::Format_RGB32 (0xffRRGGBB
// as a native 32-bit word).
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Output = JCS_EXT_BGRA;
constexpr J_COLOR_SPACE Rgb32Input = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE Rgb32Output = JCS_EXT_ARGB;
constexpr J_COLOR_SPACE Rgb32Input = JCS_EXT_XRGB;
#endif

qint64 pixelCount(QSize size)
{
    return qint64(size.width()) * size.height();
}

// A size a picture can be decoded or produced at.
bool acceptable(QSize size)
{
    return !size.isEmpty() && pixelCount(size) <= MaxPixels;
}

double roundHalfEven(double x)
{
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

// A non-empty regular file of at most MaxFileBytes, open for reading; null
// otherwise. The open does not wait on a named pipe (O_NONBLOCK), and the
// type check is made on what was opened, so directories, devices and pipes
// are refused without reading a byte.
FilePointer openRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > MaxFileBytes) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return FilePointer(file);
}

QImage scaledTo(const QImage& image, QSize size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------------
// libjpeg reports a fatal error by calling error_exit, which must not
// return; ours jumps back to the setjmp of the function running libjpeg.
// Those functions keep their libjpeg state in a struct owned by the caller
// and create no C++ object that lives across a libjpeg call, so the jump
// skips no destructor and leaves no local in doubt.

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and traces are silent; libjpeg would go on after a premature end
// of data with a grey remainder, which we count as a failure.
void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegFail(cinfo);
}

void jpegNoOutput(j_common_ptr) {}

jpeg_error_mgr* initErrorManager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = jpegFail;
    manager.base.emit_message = jpegMessage;
    manager.base.output_message = jpegNoOutput;
    return &manager.base;
}

void limitScans(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxJpegScans)
        jpegFail(cinfo);
}

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
};

// The coarsest DCT scaling (1/8, 1/4, 1/2, 1/1) whose output still covers
// `size`: the decoder then averages blocks instead of producing every pixel.
void chooseDctScale(jpeg_decompress_struct& cinfo, QSize size)
{
    cinfo.scale_num = 1;
    for (unsigned denominator : {8u, 4u, 2u, 1u}) {
        cinfo.scale_denom = denominator;
        jpeg_calc_output_dimensions(&cinfo);
        if (int(cinfo.output_width) >= size.width() && int(cinfo.output_height) >= size.height())
            return;
    }
}

// Adobe CMYK as libjpeg delivers it (inverted: 255 is no ink), turned into
// Format_RGB32 in place.
void cmykRowToRgb32(uchar* row, int width)
{
    auto* out = reinterpret_cast<QRgb*>(row);
    for (int x = 0; x < width; ++x) {
        const uchar* in = row + 4 * x;
        const int c = in[0], m = in[1], y = in[2], k = in[3];
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// Decodes a JPEG file at the coarsest DCT scale that still covers the final
// size of the picture; `finalSize` receives that size.
bool decodeJpeg(JpegDecoder& decoder, FILE* file, int target, QSize& finalSize, QImage& image)
{
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    cinfo.err = initErrorManager(decoder.errors);
    if (setjmp(decoder.errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = MaxJpegWorkBytes;
    decoder.progress.progress_monitor = limitScans;
    cinfo.progress = &decoder.progress;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    finalSize = ScaledPictureSize(QSize(int(cinfo.image_width), int(cinfo.image_height)), target);
    if (!acceptable(finalSize))
        jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : Rgb32Output;
    chooseDctScale(cinfo, finalSize);
    const int width = int(cinfo.output_width);
    if (!acceptable(QSize(width, int(cinfo.output_height))))
        jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));

    jpeg_start_decompress(&cinfo);
    image = QImage(width, int(cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull())
        jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk)
            cmykRowToRgb32(row, width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct JpegEncoder {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    unsigned char* buffer = nullptr;  // malloc'ed by libjpeg, ours to free
    unsigned long size = 0;

    JpegEncoder() = default;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    ~JpegEncoder() { std::free(buffer); }
};

// Compresses a Format_RGB32 image as a baseline JPEG into encoder.buffer.
bool compressJpeg(JpegEncoder& encoder, const QImage& image)
{
    jpeg_compress_struct& cinfo = encoder.cinfo;
    cinfo.err = initErrorManager(encoder.errors);
    if (setjmp(encoder.errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &encoder.buffer, &encoder.size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = Rgb32Input;
    jpeg_set_defaults(&cinfo);  // YCbCr, three components, sequential
    jpeg_set_quality(&cinfo, JpegQuality, TRUE);
    cinfo.optimize_coding = TRUE;  // fewer bytes to the phone; still baseline
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------------------

QImage loadJpeg(FILE* file, int target)
{
    JpegDecoder decoder;
    QImage image;
    QSize finalSize;
    if (!decodeJpeg(decoder, file, target, finalSize, image))
        return {};
    return scaledTo(image, finalSize);
}

// Formats other than JPEG, read by Qt as the extension names them. Only
// formats that announce their size are read, so the limits hold before
// any pixel is decoded.
QImage loadWithQt(FILE* file, const QByteArray& format, int target)
{
    QFile device;
    if (!device.open(file, QIODevice::ReadOnly))
        return {};
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    const QSize sourceSize = reader.size();
    const QSize finalSize = ScaledPictureSize(sourceSize, target);
    if (!acceptable(finalSize))
        return {};
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(finalSize);
    else if (pixelCount(sourceSize) > MaxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
    return scaledTo(image, finalSize);
}

// Three colour components: transparent parts are laid on white.
QImage flattenOnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage flat(premultiplied.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return {};
    for (int y = 0; y < flat.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const int clear = 255 - qAlpha(in[x]);
            out[x] = qRgb(qRed(in[x]) + clear, qGreen(in[x]) + clear, qBlue(in[x]) + clear);
        }
    }
    return flat;
}

QByteArray compress(const QImage& image)
{
    JpegEncoder encoder;
    if (!compressJpeg(encoder, image))
        return {};
    return QByteArray(reinterpret_cast<const char*>(encoder.buffer), qsizetype(encoder.size));
}

bool isJpegSuffix(const QByteArray& suffix)
{
    return suffix == "jpg" || suffix == "jpeg";
}

bool isReadableSuffix(const QByteArray& suffix)
{
    return isJpegSuffix(suffix) || (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix));
}

}  // namespace

int PictureTargetSize(int risWidth, int risHeight)
{
    return risWidth < risHeight ? risHeight : risWidth;
}

int PictureTargetSize(const Settings& settings)
{
    const std::optional<int> width = parseProfileInteger(settings.risWidthText);
    const std::optional<int> height = parseProfileInteger(settings.risHeightText);
    if (!width || !height)
        return 0;
    return PictureTargetSize(*width, *height);
}

int WebPictureTargetSize(int most, int asked)
{
    constexpr int kStep = 160;
    if (asked <= 0 || most <= 0)
        return 0;
    const int rounded = asked > most - kStep ? most : (asked + kStep - 1) / kStep * kStep;
    return std::min(rounded, most);
}

QSize ScaledPictureSize(QSize source, int target)
{
    if (source.isEmpty() || target <= 0)
        return {};
    const int longer = source.width() > source.height() ? source.width() : source.height();
    const double ratio = double(target) / longer;
    const double width = roundHalfEven(source.width() * ratio);
    const double height = roundHalfEven(source.height() * ratio);
    // Past the int range no picture could be made anyway.
    if (width > INT_MAX || height > INT_MAX)
        return {};
    return QSize(int(width), int(height));
}

QByteArray EncodePicture(const QString& path, int targetSize)
{
    if (targetSize <= 0)
        return {};
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!isReadableSuffix(suffix))
        return {};
    const FilePointer file = openRegularFile(path);
    if (!file)
        return {};
    const QImage picture = isJpegSuffix(suffix) ? loadJpeg(file.get(), targetSize)
                                                : loadWithQt(file.get(), suffix, targetSize);
    if (picture.isNull())
        return {};
    const QImage flat = flattenOnWhite(picture);
    if (flat.isNull())
        return {};
    return compress(flat);
}

QByteArray PictureField(const QByteArray& jpeg)
{
    return jpeg.isEmpty() ? QByteArrayLiteral("null") : jpeg;
}

namespace {

// The made pictures, keyed by file as it is now and target size. Costs are
// KiB; at most 32 MiB of pictures are kept, the least recently used go
// first. Worker threads and the event loop share it.
QCache<QString, QByteArray>& pictureCache()
{
    static QCache<QString, QByteArray> cache(32 * 1024);
    return cache;
}
QMutex pictureCacheLock;

// The key of the file at path as it is now: a change of its content changes
// its size, its modification or its status-change time (nanoseconds), a
// replaced file its inode. Empty when path names no regular file.
QString pictureKey(const QString& path, int targetSize)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QString();
    return QStringLiteral("%1\n%2:%3:%4:%5.%6:%7.%8:%9")
        .arg(path)
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec)
        .arg(info.st_ctim.tv_sec)
        .arg(info.st_ctim.tv_nsec)
        .arg(targetSize);
}

}  // namespace

std::optional<QByteArray> KnownPicture(const QString& path, int targetSize)
{
    const QString key = pictureKey(path, targetSize);
    // No regular file, no picture: nothing is read.
    if (key.isEmpty())
        return QByteArray();
    const QMutexLocker lock(&pictureCacheLock);
    if (const QByteArray* known = pictureCache().object(key)) {
        ++Metrics::process().picturesFromCache;
        return *known;
    }
    return std::nullopt;
}

QByteArray CachedPicture(const QString& path, int targetSize)
{
    const QString key = pictureKey(path, targetSize);
    if (key.isEmpty())
        return EncodePicture(path, targetSize);
    {
        const QMutexLocker lock(&pictureCacheLock);
        if (const QByteArray* known = pictureCache().object(key)) {
            ++Metrics::process().picturesFromCache;
            return *known;
        }
    }
    // Decoding runs unlocked: other pictures are looked up and made
    // meanwhile.
    const QByteArray jpeg = EncodePicture(path, targetSize);
    ++Metrics::process().picturesMade;
    const QMutexLocker lock(&pictureCacheLock);
    pictureCache().insert(key, new QByteArray(jpeg), std::max<qsizetype>(1, jpeg.size() / 1024));
    return jpeg;
}

PictureReply BuildPictureElement(const QByteArray& jpeg)
{
    const int counted = int(jpeg.size()) + 100;
    return {QByteArrayLiteral("<IMG>") + PictureField(jpeg) + QByteArrayLiteral("</IMG>"),
            {counted, counted}};
}

QString PictureMessagePath(const QString& chatText)
{
    return ExtractTag(chatText, u"<Path>", u"</Path>");
}

bool PathInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString resolved = file.canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty() || root.isEmpty())
        return false;
    return resolved.startsWith(root + QLatin1Char('/')) && QFileInfo(resolved).isFile();
}

PictureReply BuildPictureMessage(const QString& chatText, const QByteArray& jpeg,
                                 const EncodeField& encodeField)
{
    const QString caption = ExtractTag(chatText, u"<Text>", u"</Text>");
    const QByteArray field = PictureField(jpeg);
    const QByteArray encodedCaption = encodeField(caption);
    const int length = int(field.size());
    return {QByteArrayLiteral("<MsgIMG><Text>") + encodedCaption + QByteArrayLiteral("</Text><IMG>") +
                field + QByteArrayLiteral("</IMG></MsgIMG>"),
            {length + 30, length + 100}};
}

}  // namespace pelmora
