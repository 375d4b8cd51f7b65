#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Raised when service data does not have the shape a model requires. The
// coding path names the member that failed ("user.createdAt", "items[3].id").
class DecodingError : public std::exception
{
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, QString codingPath, QString description);

    Kind kind() const { return m_kind; }
    const QString &codingPath() const { return m_codingPath; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
    QByteArray m_what;
};
