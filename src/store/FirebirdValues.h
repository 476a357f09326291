#pragma once
// The values of a statement as Firebird messages: parameters from
// QVariants into an input message of our own, columns of an output message
// back into QVariants (texts in Windows-1251, exact numerics by their scale,
// blobs read whole). Private to the store's Firebird wrapper.
#include "store/FirebirdCalls.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

namespace pelmora::fb::detail {

struct InputMessage {
    Ref<FB::IMessageMetadata> metadata;
    std::vector<unsigned char> buffer;
};

// Fills `message` with the values for the statement's parameters; the
// engine converts each to the type of its parameter.
void buildInput(FB::IStatement* statement, const QVariantList& params, InputMessage& message);

struct OutputColumn {
    unsigned type;
    int subType;
    int scale;
    unsigned length;
    unsigned offset;
    unsigned nullOffset;
};

// The columns of an output message, with their names and decimal scales.
std::vector<OutputColumn> describeOutput(FB::IMessageMetadata* meta, QStringList& names, QVector<int>& scales);
// One column's value in a fetched row (a blob is read in `transaction`).
QVariant readValue(const OutputColumn& column, const unsigned char* row, FB::IAttachment* attachment,
                   FB::ITransaction* transaction);

}  // namespace pelmora::fb::detail
