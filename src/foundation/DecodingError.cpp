/*
 * Builds the message up front into bytes the exception owns, so what() can return a lasting
 * pointer.
 */
#include "foundation/DecodingError.h"

DecodingError::DecodingError(Kind kind, QString codingPath, QString description)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_description(std::move(description))
{
    // Reads the member because the parameter has been moved from.
    const QString where = m_codingPath.isEmpty() ? QStringLiteral("the top level") : m_codingPath;
    m_what = QStringLiteral("%1 (at %2)").arg(m_description, where).toUtf8();
}
