#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// Base of every error the system raises on purpose. The message is what the
// operator (through the error dialog) or the log gets to see.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Raised for anything the database or the query layer refused. A transient
// error (the database busy or locked, the connection lost or not to be had)
// may go away by itself: the same work can be tried again from its start.
class DatabaseError : public Error
{
public:
    explicit DatabaseError(QString message, bool transient = false)
        : Error(std::move(message)), m_transient(transient)
    {}
    bool transient() const noexcept { return m_transient; }

private:
    bool m_transient = false;
};

// Ends an operation after the user has already been told why: handlers drop it
// without showing anything.
class SilentAbort : public Error
{
public:
    SilentAbort() : Error(QStringLiteral("Operation aborted")) {}
};

// The text of any exception, for handlers that only have an exception_ptr.
QString messageOf(const std::exception_ptr &error);

} // namespace platform
