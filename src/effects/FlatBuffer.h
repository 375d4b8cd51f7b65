#pragma once

#include <QByteArray>

#include <cstdint>
#include <stdexcept>
#include <string>

// A read-only view of one FlatBuffers file in which every offset and length
// is checked against the bytes before it is followed: a damaged or hostile
// file ends in a ModelFormatError, never in a read outside the buffer.
class ModelFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FlatBuffer
{
public:
    struct Table
    {
        qsizetype position = 0;
        qsizetype vtable = 0;
        int vtableSize = 0;
    };

    struct Vector
    {
        qsizetype position = 0; // of the first element
        qsizetype count = 0;
    };

    explicit FlatBuffer(QByteArray bytes);

    const QByteArray &bytes() const { return m_bytes; }
    Table root() const;

    bool has(const Table &table, int field) const { return fieldPosition(table, field) != 0; }
    std::uint8_t u8(const Table &table, int field, std::uint8_t fallback) const;
    std::int32_t i32(const Table &table, int field, std::int32_t fallback) const;
    std::uint32_t u32(const Table &table, int field, std::uint32_t fallback) const;

    // An absent table or vector reads as empty; an absent string as "".
    Table table(const Table &table, int field) const;
    Vector vector(const Table &table, int field, int elementSize) const;
    std::string string(const Table &table, int field) const;

    Table tableAt(const Vector &vector, qsizetype index) const;
    std::int32_t i32At(const Vector &vector, qsizetype index) const;

private:
    qsizetype fieldPosition(const Table &table, int field) const;
    Table tableAtPosition(qsizetype position) const;
    Vector vectorAtPosition(qsizetype position, int elementSize) const;
    qsizetype followOffset(qsizetype position) const;
    void require(qsizetype position, qsizetype length, const char *what) const;
    template<typename T> T read(qsizetype position) const;

    QByteArray m_bytes;
};
