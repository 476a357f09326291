/*
 * Writes the benchmark's source pictures. writeSources walks a fixed list of sizes and formats and
 * passes each to writeJpeg or writeBmp, and both of those fill rows from a fresh Painter. Painter
 * computes each pixel from its position, plus grain from a seeded xorshift generator whose state
 * advances with every channel. The same size therefore always gives the same pixels, as long as
 * rows are painted from top to bottom, as both writers do. writeJpeg streams the rows through
 * libjpeg one scanline at a time; writeBmp fills a whole QImage and lets Qt save it.
 */
#include "Sources.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace pelmora::bench {

namespace {

// Deterministic pixels: three gradients, a soft wave and grain.
class Painter {
public:
    Painter(int width, int height) : width_(width), height_(height) {}

    // Fills one row of 3-byte RGB pixels; `rgb` must hold 3 × width bytes. At x = 0, y = 0 both u
    // and v are 0 and the wave is 0, so red and green are only grain clamped to 0..16, and blue is
    // 128 plus grain.
    void row(int y, unsigned char* rgb)
    {
        const double v = double(y) / height_;
        for (int x = 0; x < width_; ++x) {
            const double u = double(x) / width_;
            const double wave = 40 * std::sin(u * 37 + v * 23) * std::cos(v * 29 - u * 11);
            rgb[3 * x] = clamp(255 * u + wave + grain());
            rgb[3 * x + 1] = clamp(255 * v - wave + grain());
            rgb[3 * x + 2] = clamp(128 + 100 * (u - v) + wave / 2 + grain());
        }
    }

private:
    // A 32-bit xorshift step; `state_ % 33 - 16` gives grain in -16..16. Each call advances the
    // state, so the pixels depend on the order of the calls.
    int grain()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return int(state_ % 33) - 16;
    }

    // Saturates to 0..255, then truncates the fraction, so 254.9 becomes 254.
    static unsigned char clamp(double value)
    {
        return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
    }

    int width_;
    int height_;
    quint32 state_ = 2463534242u;
};

bool writeJpeg(const QString& path, int width, int height)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // a failure ends the benchmark
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Runs after in_color_space is set, because libjpeg picks its default JPEG colour space and
    // sampling from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Painter painter(width, height);
    // A single row buffer, reused for each scanline, so memory stays one row even for 8000 × 6000.
    std::vector<unsigned char> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        painter.row(int(cinfo.next_scanline), row.data());
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

bool writeBmp(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    Painter painter(width, height);
    for (int y = 0; y < height; ++y)
        painter.row(y, image.scanLine(y));
    return image.save(path, "BMP");
}

}  // namespace

QList<Source> writeSources(const QString& folder)
{
    struct Plan {
        int width;
        int height;
        bool jpeg;
    };
    // Three JPEG sizes and one BMP of the middle size. The extension keeps the 4000x3000 JPEG and
    // BMP apart in the folder.
    const Plan plans[] = {{640, 480, true}, {4000, 3000, true}, {8000, 6000, true}, {4000, 3000, false}};
    QList<Source> sources;
    for (const Plan& plan : plans) {
        const QString kind = plan.jpeg ? QStringLiteral("JPEG") : QStringLiteral("BMP");
        const QString path = QStringLiteral("%1/%2x%3.%4")
                                 .arg(folder)
                                 .arg(plan.width)
                                 .arg(plan.height)
                                 .arg(plan.jpeg ? QStringLiteral("jpg") : QStringLiteral("bmp"));
        const bool written = plan.jpeg ? writeJpeg(path, plan.width, plan.height)
                                       : writeBmp(path, plan.width, plan.height);
        // One failed file makes the whole list empty, and the files already written stay in the
        // folder.
        if (!written)
            return {};
        sources.append({QStringLiteral("%1 %2×%3").arg(kind).arg(plan.width).arg(plan.height), path,
                        plan.jpeg});
    }
    return sources;
}

}  // namespace pelmora::bench
