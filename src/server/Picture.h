#pragma once
// Pictures sent to phones: loading, scaling and JPEG compression of a
// picture file, and the two markups that carry the result (the picture
// element of an item detail and the picture message), and a cache of the
// made pictures. The session server makes pictures on its worker threads,
// supplies the field encoder and adds the returned traffic amounts to its
// counters.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace pelmora {

// The length T of the longer side of a picture sent to phones, from the
// picture size settings: RIS_HEIGHT when RIS_WIDTH < RIS_HEIGHT, else
// RIS_WIDTH.
int PictureTargetSize(int risWidth, int risHeight);

struct Settings;

// T from the settings as they stand: 0, for which EncodePicture gives no
// picture, when either field is not an integer.
int PictureTargetSize(const Settings& settings);

// T for the browser app, which asks for its screen's width in device
// pixels: that width rounded up to a multiple of 160 (fewer sizes to make
// and cache), at most `most` (WEBPICTURE); 0 when it asked for none.
int WebPictureTargetSize(int most, int asked);

// The size of a picture of size `source` scaled so that its longer side
// (the width when it is greater than the height, else the height) becomes
// `target`: each side times target / longer side, rounded to the nearest
// integer with halves to the even one. Small pictures are enlarged. An
// empty size when source is empty or target is not positive; a side may
// round to 0, which EncodePicture refuses.
QSize ScaledPictureSize(QSize source, int target);

// The picture file at `path` scaled to ScaledPictureSize(its size,
// targetSize) and compressed as a baseline JPEG of quality 90 with three
// colour components (transparent parts are laid on white). The format
// follows the extension, in any letter case: .jpg and .jpeg are read as
// JPEG, .bmp as Windows bitmap, any other extension naming a format Qt can
// read as that format. Large JPEGs are decoded at the coarsest DCT scale
// (1/8, 1/4, 1/2) that still covers the output. An empty array on any
// failure: a path that is not a non-empty regular file of at most 64 MiB,
// another extension, undecodable or truncated data, a target that is not
// positive, a side that rounds to 0, or a picture that would need more
// than 100 million pixels as decoded or as produced.
QByteArray EncodePicture(const QString& path, int targetSize);

// EncodePicture through a cache of the results kept by file (path, inode,
// size, modification and status-change times) and target size: a picture
// already made for the file as it is now costs no decoding. Safe to call
// from several threads at once.
QByteArray CachedPicture(const QString& path, int targetSize);

// What CachedPicture(path, targetSize) gives when that needs no decoding:
// the cached JPEG, or an empty array when path names no regular file.
// Nothing when the picture still has to be made.
std::optional<QByteArray> KnownPicture(const QString& path, int targetSize);

// The picture field of a markup: the JPEG bytes, or "null" when there are
// none.
QByteArray PictureField(const QByteArray& jpeg);

// Amounts the session server adds to TotalOut and to the session's
// TrafficOut for one picture.
struct PictureTraffic {
    int totalOut = 0;
    int trafficOut = 0;
};

// Markup that goes out unencoded inside a raw reply, with the traffic its
// picture counts for. The markup is never re-encoded: JPEG bytes, "@"
// included, travel as they are.
struct PictureReply {
    QByteArray markup;
    PictureTraffic traffic;
};

// Encodes one text field of a raw reply and counts it: the session
// server's EncodeText bound to the session's address.
using EncodeField = std::function<QByteArray(const QString& text)>;

// The picture element of an item detail: "<IMG>" picture field "</IMG>"
// for the JPEG made of the item's picture (empty: none). Counts the JPEG
// length (0 without a picture) + 100 in both counters.
PictureReply BuildPictureElement(const QByteArray& jpeg);

// The picture file of a picture message: the CHAT_TEXT value's <Path>
// element.
QString PictureMessagePath(const QString& chatText);

// True when `path` names an existing regular file inside `folder` once
// every link and ".." of both is resolved (a relative path counts from the
// current folder, as the picture is read).
bool PathInsideFolder(const QString& path, const QString& folder);

// The picture message for a CHAT_TEXT value: "<MsgIMG><Text>" encoded
// caption "</Text><IMG>" picture field "</IMG></MsgIMG>", the picture being
// the JPEG made of the file PictureMessagePath names (empty: none) and the
// caption the text's <Text> element. The caption goes through encodeField
// (which counts it); the picture counts the field length + 30 in TotalOut
// and + 100 in TrafficOut.
PictureReply BuildPictureMessage(const QString& chatText, const QByteArray& jpeg,
                                 const EncodeField& encodeField);

}  // namespace pelmora
