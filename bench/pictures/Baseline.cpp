/*
 * Re-encodes a JPEG file the plain way. libjpeg decodes it at full size straight into QImage rows,
 * Qt scales it smoothly to the size ScaledPictureSize gives for target, and libjpeg encodes the
 * result at quality 90 with optimized coding. A file that cannot be opened, or an empty size,
 * gives an empty array.
 */
#include "Baseline.h"

#include "server/Picture.h"

#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace pelmora::bench {

namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA is QImage::Format_RGB32 only on little-endian machines");

QImage decodeFull(const QByteArray& data)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // BGRA output fills the four bytes per pixel of Format_RGB32 in its memory order, so scanlines
    // are written into the image directly.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    QImage image(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

QByteArray encode(const QImage& image)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size when compression finishes. The bytes are then copied
    // into the QByteArray and the buffer is freed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    // BGRX reads four bytes per pixel and ignores the fourth, which matches RGB32 rows. It must be
    // set before jpeg_set_defaults, whose defaults depend on it.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

}  // namespace

QByteArray fullDecodeEncode(const QString& path, int target)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QImage full = decodeFull(file.readAll());
    const QSize size = ScaledPictureSize(full.size(), target);
    if (size.isEmpty())
        return {};
    // IgnoreAspectRatio makes the scaling use the computed size exactly.
    return encode(full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace pelmora::bench
