#pragma once
// One reply of the server as the phone reads it.
#include <QByteArray>
#include <QList>
#include <QString>

namespace pelmora::phone {

// One piece of raw markup: "<tag>value</tag>", or a lone "<tag>" (a marker
// such as "<BigMenu>" or "</MsgIMG>"), or text outside any tag.
struct Element {
    QString tag;            // "N1", "BigMenu", "/MsgIMG"; empty for bare text
    QString value;          // decoded when the field is encoded on the wire
    bool hasValue = false;  // "<tag>value</tag>" rather than a lone "<tag>"
};

struct Reply {
    enum class Kind {
        Encoded,         // Base64 of UTF-8 text
        MenuList,        // raw, "<ReadMenu_Ok>" ... "<BigMenu>"
        ItemDetail,      // raw, "<#>" ... "<ReadMenu_Detail_Ok>"
        PictureMessage,  // raw, "<MsgIMG>" ... "</IMG></MsgIMG>"
        OtherRaw,        // unencoded markup of no known kind
    };

    Kind kind = Kind::Encoded;
    // The bytes as received, without the final "@".
    QByteArray wire;
    // Encoded: the decoded text. Raw: the markup with every encoded field
    // decoded and the picture shown as "[N bytes]".
    QString text;
    // Raw replies only: the markup in order, fields decoded; the picture
    // element "IMG" holds "null" or "[N bytes]".
    QList<Element> elements;
    // The JPEG bytes of the picture field; empty when there is no picture
    // element or it holds "null".
    QByteArray picture;
    // False when the reply or one of its encoded fields was not Base64 of
    // UTF-8 text; the field then holds the bytes as they came.
    bool valid = true;

    bool isRaw() const { return kind != Kind::Encoded; }
    // A message the server sends on its own rather than as an answer: an
    // encoded "<Msg>", "<ListMsg>" or "<ChoiceMsg>" element, or a picture
    // message.
    bool isPushed() const;
    // The value of the first "<tag>value</tag>" element: for a raw reply the
    // decoded field, for an encoded one the text between the first "<tag>"
    // and the first "</tag>" after it. Empty when there is none.
    QString field(const QString& tag) const;
};

}  // namespace pelmora::phone
