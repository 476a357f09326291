#pragma once
// Cuts the byte stream from the server into replies.
//
// An encoded reply is Base64 and so never contains "<" or "@": it ends at
// the first "@". A raw reply starts with "<". Its markup before a picture
// holds only encoded fields and numbers, so without a picture it too ends
// at the first "@"; a picture field ("null" or JPEG bytes, which may hold
// any byte) is measured by the JPEG's own segment structure, and the reply
// ends with the closing markup after it.
#include "Reply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace pelmora::phone {

class FrameReader {
public:
    void append(QByteArrayView bytes) { buffer_.append(bytes); }
    // The next complete reply, taken out of the buffer; nothing until the
    // bytes of a whole reply have arrived.
    std::optional<Reply> next();
    qsizetype bufferedBytes() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};

// Length of the JPEG image at the start of bytes, up to and including its
// end-of-image marker, found by walking its segments and scans.
inline constexpr qsizetype kJpegIncomplete = -1;
inline constexpr qsizetype kJpegInvalid = -2;
qsizetype jpegLength(QByteArrayView bytes);

}  // namespace pelmora::phone
