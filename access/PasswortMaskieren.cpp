#include "PasswortMaskieren.h"

#include <QHash>

#include <array>
#include <cerrno>
#include <iconv.h>

namespace horavist {

namespace {

// Windows-1252 as glibc's iconv knows it, turned into a table once. The five
// codes the code page leaves undefined map to the control character of the
// same number, as Windows does.
struct Cp1252
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, unsigned char> fromUnicode;

    Cp1252()
    {
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
        for (int code = 0; code < 256; ++code) {
            char16_t decoded = char16_t(code);
            if (cd != iconv_t(-1)) {
                char in = char(code);
                char out[4] = {};
                char *inPtr = &in;
                char *outPtr = out;
                size_t inLeft = 1, outLeft = sizeof out;
                if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1) && outLeft == 2)
                    decoded = char16_t((unsigned char)out[0] | ((unsigned char)out[1] << 8));
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
            toUnicode[code] = decoded;
            fromUnicode.insert(decoded, (unsigned char)code);
        }
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};

const Cp1252 &codePage()
{
    static const Cp1252 table;
    return table;
}

} // namespace

QString PasswortMaskieren(const QString &text, unsigned char konstante)
{
    const Cp1252 &cp = codePage();
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        unsigned char code = cp.fromUnicode.value(c.unicode(), (unsigned char)'?');
        result.append(QChar(cp.toUnicode[code ^ konstante]));
    }
    return result;
}

} // namespace horavist
