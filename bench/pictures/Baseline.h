#pragma once
#include <QByteArray>
#include <QString>

namespace pelmora::bench {

// The same work as EncodePicture for a JPEG file without DCT scaling: the
// whole picture decoded at full size by libjpeg-turbo, scaled to the same
// size with Qt's smooth scaling and encoded with the same settings
// (baseline, quality 90, optimised Huffman tables). A libjpeg error ends
// the process.
QByteArray fullDecodeEncode(const QString& path, int target);

}  // namespace pelmora::bench
