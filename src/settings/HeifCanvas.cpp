/*
 * Finds out, from a HEIF file's boxes and without decoding a pixel, whether an item is a coded
 * picture or one assembled on a canvas, and how large that canvas is. The lookup goes from the
 * top-level meta box to the item's type in iinf, and for a grid or overlay on through iloc to the
 * item's first bytes, which hold the size. Parsing runs on a cursor whose failure sticks, so
 * several reads can share one check at the end. Box bodies are views into the caller's bytes,
 * which must stay alive meanwhile.
 */
#include "settings/HeifCanvas.h"

#include <QByteArrayView>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Big-endian fields read off a range of the file; a read past its end fails
// this and every later read.
class Fields
{
public:
    explicit Fields(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at >= m_bytes.size(); }
    qsizetype position() const { return m_at; }

    // A width of zero gives 0 and moves nothing, which lets iloc leave fields out; a width above 8
    // fails. The bytes 01 00 read as 256.
    std::uint64_t read(int bytes)
    {
        if (!m_ok || bytes < 0 || bytes > 8 || m_bytes.size() - m_at < bytes) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | std::uint8_t(m_bytes[m_at++]);
        }
        return value;
    }

    QByteArrayView take(std::uint64_t bytes)
    {
        // Compared as 64-bit unsigned before any narrowing, so a huge size taken from the file
        // cannot turn negative and slip through. The cursor never passes the end, so the
        // difference is never below zero.
        if (!m_ok || bytes > std::uint64_t(m_bytes.size() - m_at)) {
            m_ok = false;
            return {};
        }
        const QByteArrayView taken = m_bytes.sliced(m_at, qsizetype(bytes));
        m_at += qsizetype(bytes);
        return taken;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

struct Box
{
    QByteArrayView type;
    QByteArrayView body;
};

// Consumes one whole box. A success moves the cursor by at least the 8 header bytes, so loops over
// boxes come to an end.
std::optional<Box> nextBox(Fields &fields)
{
    const qsizetype start = fields.position();
    std::uint64_t size = fields.read(4);
    const QByteArrayView type = fields.take(4);
    // The 64-bit size comes after the type, so the type has to be taken first.
    if (size == 1) {
        size = fields.read(8);
    }
    const std::uint64_t header = std::uint64_t(fields.position() - start);
    // The size counts the header too: 24 with an 8-byte header leaves a body of 16. Without this
    // check a smaller size, zero included, would wrap around in the subtraction below.
    if (!fields.ok() || size < header) {
        return std::nullopt;
    }
    const QByteArrayView body = fields.take(size - header);
    if (!fields.ok()) {
        return std::nullopt;
    }
    return Box {type, body};
}

// The first child of that type; a full box's version and flags are the
// caller's to skip.
std::optional<QByteArrayView> child(QByteArrayView parent, const char *type)
{
    Fields fields(parent);
    while (!fields.atEnd()) {
        const std::optional<Box> box = nextBox(fields);
        if (!box) {
            // A damaged box hides whatever follows it, since the start of the next one is unknown.
            return std::nullopt;
        }
        if (box->type == QByteArrayView(type)) {
            return box->body;
        }
    }
    return std::nullopt;
}

std::optional<QByteArrayView> itemType(QByteArrayView iinf, std::uint32_t itemId)
{
    Fields fields(iinf);
    const auto version = fields.read(1);
    fields.read(3);
    const auto count = fields.read(version == 0 ? 2 : 4);
    // The count comes from the file; checking the cursor as well ends the loop once the data runs
    // out, however large the count.
    for (std::uint64_t i = 0; i < count && fields.ok(); ++i) {
        const std::optional<Box> infe = nextBox(fields);
        if (!infe || infe->type != QByteArrayView("infe")) {
            return std::nullopt;
        }
        // Each entry gets its own cursor, so one that is too short is passed over without failing
        // the list.
        Fields entry(infe->body);
        const auto entryVersion = entry.read(1);
        entry.read(3);
        if (entryVersion < 2) {
            continue; // no item type before version 2
        }
        const auto id = entry.read(entryVersion == 2 ? 2 : 4);
        entry.read(2); // protection index
        const QByteArrayView type = entry.take(4);
        if (entry.ok() && id == itemId) {
            return type;
        }
    }
    return std::nullopt;
}

// The first bytes of the item's data, from the file or from the meta box's
// own data, extent after extent.
std::optional<QByteArray> itemData(QByteArrayView file, QByteArrayView meta, std::uint32_t itemId, qsizetype wanted)
{
    const std::optional<QByteArrayView> iloc = child(meta, "iloc");
    if (!iloc) {
        return std::nullopt;
    }
    Fields fields(*iloc);
    const auto version = fields.read(1);
    fields.read(3);
    const auto sizes = fields.read(2);
    // Four 4-bit widths packed in 16 bits: 0x4440 means 4-byte offsets, lengths and base offsets,
    // and no extent index.
    const int offsetSize = int(sizes >> 12 & 0xF);
    const int lengthSize = int(sizes >> 8 & 0xF);
    const int baseOffsetSize = int(sizes >> 4 & 0xF);
    // Version 0 gives the lowest four bits no meaning, so they must not be taken as a width.
    const int indexSize = version >= 1 ? int(sizes & 0xF) : 0;
    const auto count = fields.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && fields.ok(); ++i) {
        const auto id = fields.read(version < 2 ? 2 : 4);
        const auto constructionMethod = version >= 1 ? fields.read(2) & 0xF : 0;
        fields.read(2); // data reference
        const auto baseOffset = fields.read(baseOffsetSize);
        const auto extents = fields.read(2);
        QByteArray data;
        for (std::uint64_t e = 0; e < extents && fields.ok(); ++e) {
            fields.read(indexSize);
            const auto offset = fields.read(offsetSize);
            const auto length = fields.read(lengthSize);
            // Skipped only after its fields are read: the entries have no size of their own, so
            // the cursor must cross every extent to reach the next item.
            if (id != itemId || data.size() >= wanted) {
                continue;
            }
            std::optional<QByteArrayView> source = file;
            if (constructionMethod == 1) {
                source = child(meta, "idat");
            } else if (constructionMethod != 0) {
                return std::nullopt;
            }
            if (!source) {
                return std::nullopt;
            }
            Fields from(*source);
            from.take(baseOffset + offset);
            // A length of zero runs to the end of the source.
            const auto rest = std::uint64_t(std::max<qsizetype>(source->size() - from.position(), 0));
            // With 20 bytes wanted and 12 already gathered, the next extent adds at most 8.
            const auto left = std::uint64_t(wanted - data.size());
            data.append(from.take(std::min(length == 0 ? rest : length, left)));
            // One check covers both the jump to the offset and the read after it.
            if (!from.ok()) {
                return std::nullopt;
            }
        }
        // The result may be shorter than wanted when the item is small; canvasOf notices if a
        // field is missing.
        if (fields.ok() && id == itemId) {
            return data;
        }
    }
    return std::nullopt;
}

// A grid's data: version, flags, rows and columns less one, then the canvas;
// an overlay's: version, flags, four fill channels, then the canvas. Bit 0 of
// the flags makes each field 32 bits wide instead of 16.
std::optional<QSize> canvasOf(const QByteArray &data, bool isGrid)
{
    Fields fields(data);
    fields.read(1);
    const bool wide = (fields.read(1) & 1) != 0;
    fields.read(isGrid ? 2 : 8);
    const auto width = fields.read(wide ? 4 : 2);
    const auto height = fields.read(wide ? 4 : 2);
    // A 32-bit size past INT_MAX would become negative as an int and pass a caller's upper bound.
    if (!fields.ok() || width > std::uint64_t(INT_MAX) || height > std::uint64_t(INT_MAX)) {
        return std::nullopt;
    }
    return QSize(int(width), int(height));
}

} // namespace

HeifCanvas::Declared HeifCanvas::of(const QByteArray &file, std::uint32_t itemId)
{
    Fields top(file);
    std::optional<QByteArrayView> meta;
    // Stops at the first usable meta box, so damage in the boxes after it does not matter here.
    while (!top.atEnd() && !meta) {
        const std::optional<Box> box = nextBox(top);
        if (!box) {
            return {};
        }
        if (box->type == QByteArrayView("meta")) {
            // The meta box starts with four bytes of version and flags, which must go before its
            // children can be walked.
            meta = box->body.size() >= 4 ? std::optional(box->body.sliced(4)) : std::nullopt;
        }
    }
    const std::optional<QByteArrayView> iinf = meta ? child(*meta, "iinf") : std::nullopt;
    const std::optional<QByteArrayView> type = iinf ? itemType(*iinf, itemId) : std::nullopt;
    if (!type) {
        return {};
    }
    const bool isGrid = *type == QByteArrayView("grid");
    if (!isGrid && *type != QByteArrayView("iovl")) {
        // Every type other than grid and iovl counts as coded.
        return {Kind::coded, {}};
    }
    // Enough for the longest header: an overlay with 32-bit fields takes 1 + 1 + 8 + 4 + 4 = 18
    // bytes, a grid 12.
    const std::optional<QByteArray> data = itemData(file, *meta, itemId, 20);
    const std::optional<QSize> canvas = data ? canvasOf(*data, isGrid) : std::nullopt;
    if (!canvas) {
        return {};
    }
    return {Kind::derived, *canvas};
}
