/*
 * Reads a FlatBuffers file by following its offsets: root() finds the first table, a table's field
 * list (its vtable) says where each field lies, and fields lead on to values, lists and further
 * tables. Nothing is decoded in advance. Every access to a value goes through read(), which checks
 * its range with require(), and failures are thrown as ModelFormatError.
 */
#include "effects/FlatBuffer.h"

#include <cstring>
#include <limits>

FlatBuffer::FlatBuffer(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

void FlatBuffer::require(qsizetype position, qsizetype length, const char *what) const
{
    // The length is compared with what remains after the position, as adding the two could
    // overflow. In a file of 100 bytes, position 98 with length 4 fails because 4 > 2.
    if (position < 0 || length < 0 || position > m_bytes.size() || length > m_bytes.size() - position) {
        throw ModelFormatError(std::string("the model file is damaged: ") + what + " lies outside the file");
    }
}

template<typename T> T FlatBuffer::read(qsizetype position) const
{
    require(position, qsizetype(sizeof(T)), "a value");
    T value;
    // Copied rather than cast, since a position in the file need not be aligned for T.
    std::memcpy(&value, m_bytes.constData() + position, sizeof(T));
    return value; // FlatBuffers are little-endian, as is every machine this builds for
}

// Offsets count from the place where they are stored: 16 stored at 40 leads to 56. The target is
// not checked until something is read there.
qsizetype FlatBuffer::followOffset(qsizetype position) const
{
    return position + qsizetype(read<std::uint32_t>(position));
}

FlatBuffer::Table FlatBuffer::root() const
{
    return tableAtPosition(followOffset(0));
}

FlatBuffer::Table FlatBuffer::tableAtPosition(qsizetype position) const
{
    // This offset is signed and subtracted, so the field list may lie on either side of the table.
    const qsizetype vtable = position - qsizetype(read<std::int32_t>(position));
    const int vtableSize = read<std::uint16_t>(vtable);
    // The size covers its own two bytes and two for the table's size, then two per field: 10 means
    // three fields.
    if (vtableSize < 4 || vtableSize % 2 != 0) {
        throw ModelFormatError("the model file is damaged: a table has a malformed field list");
    }
    require(vtable, vtableSize, "a table's field list");
    return {position, vtable, vtableSize};
}

// Gives 0 for an absent field, which cannot clash with a present one, as its offset is at least 1.
// With a list of 10 bytes, field 2 has its entry at 8 and fits; field 3 would end at 12 and counts
// as absent.
qsizetype FlatBuffer::fieldPosition(const Table &table, int field) const
{
    const int entry = 4 + 2 * field;
    if (entry + 2 > table.vtableSize) {
        return 0;
    }
    const std::uint16_t offset = read<std::uint16_t>(table.vtable + entry);
    return offset == 0 ? 0 : table.position + offset;
}

// FlatBuffers writers may leave out a field that equals its default, so the fallback must be the
// schema's default for that field.
std::uint8_t FlatBuffer::u8(const Table &table, int field, std::uint8_t fallback) const
{
    const qsizetype position = fieldPosition(table, field);
    return position == 0 ? fallback : read<std::uint8_t>(position);
}

std::int32_t FlatBuffer::i32(const Table &table, int field, std::int32_t fallback) const
{
    const qsizetype position = fieldPosition(table, field);
    return position == 0 ? fallback : read<std::int32_t>(position);
}

std::uint32_t FlatBuffer::u32(const Table &table, int field, std::uint32_t fallback) const
{
    const qsizetype position = fieldPosition(table, field);
    return position == 0 ? fallback : read<std::uint32_t>(position);
}

// An absent table throws, unlike an absent list or string; ask has() first when the field is
// optional.
FlatBuffer::Table FlatBuffer::table(const Table &table, int field) const
{
    const qsizetype position = fieldPosition(table, field);
    if (position == 0) {
        throw ModelFormatError("the model file lacks a required table");
    }
    return tableAtPosition(followOffset(position));
}

FlatBuffer::Vector FlatBuffer::vectorAtPosition(qsizetype position, int elementSize) const
{
    const qsizetype start = followOffset(position);
    const std::uint32_t count = read<std::uint32_t>(start);
    // The cap keeps count times element size within an int, so the product below cannot overflow.
    // The element size must be above 0.
    if (count > std::uint32_t(std::numeric_limits<int>::max() / elementSize)) {
        throw ModelFormatError("the model file is damaged: a list is longer than the file");
    }
    require(start + 4, qsizetype(count) * elementSize, "a list");
    return {start + 4, qsizetype(count)};
}

FlatBuffer::Vector FlatBuffer::vector(const Table &table, int field, int elementSize) const
{
    const qsizetype position = fieldPosition(table, field);
    return position == 0 ? Vector {} : vectorAtPosition(position, elementSize);
}

std::string FlatBuffer::string(const Table &table, int field) const
{
    const qsizetype position = fieldPosition(table, field);
    if (position == 0) {
        return {};
    }
    const Vector characters = vectorAtPosition(position, 1);
    return std::string(m_bytes.constData() + characters.position, std::size_t(characters.count));
}

FlatBuffer::Table FlatBuffer::tableAt(const Vector &vector, qsizetype index) const
{
    if (index < 0 || index >= vector.count) {
        throw ModelFormatError("the model file is damaged: a list index is out of range");
    }
    // The list must have been read with an element size of 4. Each element is an offset from its
    // own slot: with elements from 100, index 2 is read at 108.
    return tableAtPosition(followOffset(vector.position + 4 * index));
}

std::int32_t FlatBuffer::i32At(const Vector &vector, qsizetype index) const
{
    if (index < 0 || index >= vector.count) {
        throw ModelFormatError("the model file is damaged: a list index is out of range");
    }
    return read<std::int32_t>(vector.position + 4 * index);
}
