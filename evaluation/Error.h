#pragma once

#include "ErrorNumbers.h"

#include <QString>
#include <exception>

namespace horavist {

// Every failure of the program is one of these: a number and a description,
// the two things the error reports show to the user.
class Error : public std::exception
{
public:
    Error(qint64 number, QString description)
        : m_number(number)
        , m_description(std::move(description))
        , m_what(m_description.toUtf8())
    {}

    qint64 number() const { return m_number; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    qint64 m_number;
    QString m_description;
    QByteArray m_what;
};

// A failure of the program itself (a std::exception that no step caught) as
// the error the central handler shows.
inline Error internerFehler(const std::exception &fehler)
{
    return Error(Fehlernummer::InternerFehler, QString::fromLocal8Bit(fehler.what()));
}

} // namespace horavist
