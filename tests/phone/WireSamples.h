#pragma once
// Byte samples shared by the phone client tests.
#include <QByteArray>

namespace pelmora::phone::test {

// A small JPEG in the form the JPEG structure allows: an application segment
// and a scan whose data hold "@" and both closing markups of the raw
// replies, a stuffed 0xFF and a restart marker.
inline QByteArray trickyJpeg()
{
    const QByteArray payload = "@</IMG></MsgIMG>@</IMG><ReadMenu_Detail_Ok>@";
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += QByteArray("\xFF\xE0", 2) + char(0) + char(payload.size() + 2) + payload;
    jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    jpeg += "ab@</IMG><ReadMenu_Detail_Ok>@</IMG></MsgIMG>@";
    jpeg += QByteArray("\xFF\x00x\xFF\xD0@@", 7);
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

}  // namespace pelmora::phone::test
