/*
 * Reads one registry value as text: open the key, query, convert, close. A key that does not open,
 * or a value that is absent or too long, gives found = false.
 */
#include "Registry.h"

#include <QtEndian>

namespace horavist {

namespace {
constexpr qsizetype BufferSize = 1024;
}

KeyValue GetKeyValue(Registry &registry, Registry::Root root, const QString &keyPath, const QString &valueName)
{
    const auto key = registry.openKey(root, keyPath);
    if (!key)
        return {};

    KeyValue result;
    const auto value = registry.queryValue(*key, valueName);
    if (value && value->data.size() <= BufferSize) {
        QByteArray data = value->data;
        // Set before the conversion, so a double word shorter than four bytes counts as found with
        // an empty text.
        result.found = true;
        switch (value->type) {
        case Registry::ValueType::Text:
            // the closing NUL is not part of the text; a double word keeps all four bytes
            if (data.endsWith('\0'))
                data.chop(1);
            result.value = QString::fromLatin1(data);
            break;
        case Registry::ValueType::DoubleWord:
            // The lowest byte comes first: 10 01 00 00 (hex) becomes "272".
            if (data.size() >= 4)
                result.value = QString::number(qFromLittleEndian<quint32>(data.constData()));
            break;
        case Registry::ValueType::Other: break;
        }
    }
    registry.closeKey(*key);
    return result;
}

} // namespace horavist
