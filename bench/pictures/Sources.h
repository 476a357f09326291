#pragma once
#include <QList>
#include <QString>

namespace pelmora::bench {

// A picture file the benchmark encodes.
struct Source {
    QString label;  // kind and size, e.g. "JPEG 4000×3000"
    QString path;
    bool jpeg = false;
};

// Writes the benchmark's pictures into `folder`: gradients with noise that
// compress like photographs, as JPEG (quality 92, 4:2:0, as a camera
// writes) and as a 24-bit BMP. Empty when a file cannot be written.
QList<Source> writeSources(const QString& folder);

}  // namespace pelmora::bench
