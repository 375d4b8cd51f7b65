/*
 * Reads a TensorFlow Lite file into plain lists of tensors and operators, and throws
 * ModelFormatError at the first thing that does not fit. The order matters: operator codes and
 * tensors come first, because operators refer to both by index and each index is checked against
 * the finished lists. Operator options stay in the file and are fetched later through optionInt()
 * and optionByte(), which is why the model keeps the file's bytes. Counts and sizes are capped so
 * that a damaged file cannot cause huge allocations.
 */
#include "effects/TfliteModel.h"

#include <limits>

namespace {

// Field indices of the schema's tables.
namespace ModelField {
constexpr int operatorCodes = 1, subgraphs = 2, buffers = 4;
}
namespace CodeField {
constexpr int deprecatedBuiltin = 0, custom = 1, builtin = 3;
}
namespace GraphField {
constexpr int tensors = 0, inputs = 1, outputs = 2, operators = 3;
}
namespace TensorField {
constexpr int shape = 0, type = 1, buffer = 2, name = 3;
}
namespace OperatorField {
constexpr int opcode = 0, inputs = 1, outputs = 2, options = 4, customOptions = 5;
}

// Far above what a camera model holds (its largest tensor has about 150 000
// values), low enough that a damaged shape cannot ask for gigabytes.
constexpr qsizetype kMaxElements = qsizetype(1) << 22;
constexpr int kMaxRank = 6;
constexpr qsizetype kMaxCount = 10000;
// All tensors together: the network holds each of them at once (the camera
// models need a few million values).
constexpr qsizetype kMaxTotalElements = qsizetype(1) << 25;

// Returns the count so that a loop can use it as its bound; an oversized list then throws before
// the first element is read.
qsizetype checkedCount(const FlatBuffer::Vector &vector, const char *what)
{
    if (vector.count > kMaxCount) {
        throw ModelFormatError(std::string("the model has too many ") + what);
    }
    return vector.count;
}

// Reads a list of tensor indices, each checked against the number of tensors. With allowAbsent, -1
// passes through unchanged as the mark of an omitted optional operand, so whoever uses the list
// must test for it before indexing.
std::vector<int> indices(const FlatBuffer &file, const FlatBuffer::Vector &vector, qsizetype tensorCount,
                         bool allowAbsent)
{
    std::vector<int> result;
    for (qsizetype i = 0; i < checkedCount(vector, "operands"); ++i) {
        const std::int32_t index = file.i32At(vector, i);
        const bool absent = allowAbsent && index == -1;
        if (!absent && (index < 0 || index >= tensorCount)) {
            throw ModelFormatError("the model names a tensor that does not exist");
        }
        result.push_back(index);
    }
    return result;
}

int elementSize(TfliteModel::TensorType type)
{
    return type == TfliteModel::TensorType::float16 ? 2 : 4;
}

TfliteModel::TensorType tensorType(std::uint8_t raw)
{
    switch (raw) {
    case 0: return TfliteModel::TensorType::float32;
    case 1: return TfliteModel::TensorType::float16;
    case 2: return TfliteModel::TensorType::int32;
    default: throw ModelFormatError("the model uses a tensor type the camera effects do not support");
    }
}

// Reads one tensor: shape first, then type and name, then its constant data. An empty buffer is no
// error: it marks a tensor whose values come from the input or from an operator.
TfliteModel::Tensor readTensor(const FlatBuffer &file, const FlatBuffer::Table &table,
                               const FlatBuffer::Vector &buffers)
{
    TfliteModel::Tensor tensor;
    const FlatBuffer::Vector shape = file.vector(table, TensorField::shape, 4);
    if (shape.count > kMaxRank) {
        throw ModelFormatError("the model has a tensor of too many dimensions");
    }
    for (qsizetype i = 0; i < shape.count; ++i) {
        const std::int32_t extent = file.i32At(shape, i);
        // A zero or negative extent would make the element count meaningless, so shapes left open
        // until run time are refused here.
        if (extent <= 0) {
            throw ModelFormatError("the model has a tensor without a fixed size");
        }
        tensor.shape.push_back(extent);
    }
    if (tensor.elementCount() > kMaxElements) {
        throw ModelFormatError("the model has a tensor too large for a camera effect");
    }
    tensor.type = tensorType(file.u8(table, TensorField::type, 0));
    tensor.name = file.string(table, TensorField::name);
    const std::uint32_t buffer = file.u32(table, TensorField::buffer, 0);
    // By the format's convention buffer 0 is the empty one, so a tensor without this field passes
    // as one without data.
    if (buffer >= std::uint32_t(buffers.count)) {
        throw ModelFormatError("the model names a data buffer that does not exist");
    }
    const FlatBuffer::Vector data = file.vector(file.tableAt(buffers, buffer), 0, 1);
    if (data.count == 0) {
        return tensor;
    }
    // The byte count must fit exactly: a float16 tensor of shape {3, 3, 8} has 72 elements and
    // needs 144 bytes. Later code copies the data by element count and relies on this.
    if (data.count != tensor.elementCount() * elementSize(tensor.type)) {
        throw ModelFormatError("the model's data for tensor \"" + tensor.name + "\" does not match its size");
    }
    tensor.data = file.bytes().mid(data.position, data.count);
    return tensor;
}

// Resolves the operator's code through the table of codes and checks its operands. Absent operands
// are allowed among the inputs only; an operator must have at least one output, so op.outputs[0]
// can be used later without a test.
TfliteModel::Operator readOperator(const FlatBuffer &file, const FlatBuffer::Table &table,
                                   const std::vector<std::pair<int, std::string>> &codes, qsizetype tensorCount)
{
    TfliteModel::Operator op;
    const std::uint32_t opcode = file.u32(table, OperatorField::opcode, 0);
    if (opcode >= codes.size()) {
        throw ModelFormatError("the model names an operator code that does not exist");
    }
    op.builtinCode = codes[opcode].first;
    op.customCode = codes[opcode].second;
    op.inputs = indices(file, file.vector(table, OperatorField::inputs, 4), tensorCount, true);
    op.outputs = indices(file, file.vector(table, OperatorField::outputs, 4), tensorCount, false);
    if (op.outputs.empty()) {
        throw ModelFormatError("the model has an operator without a result");
    }
    op.hasOptions = file.has(table, OperatorField::options);
    if (op.hasOptions) {
        op.options = file.table(table, OperatorField::options);
    }
    const FlatBuffer::Vector custom = file.vector(table, OperatorField::customOptions, 1);
    op.customOptions = file.bytes().mid(custom.position, custom.count);
    return op;
}

} // namespace

// Multiplies the extents, and stops just above the limit instead of going on. Before each step the
// count is at most 2^22 and an extent is below 2^31, so the product stays below 2^53 and cannot
// overflow 64 bits. An empty shape, a single number, counts as 1.
qsizetype TfliteModel::Tensor::elementCount() const
{
    qsizetype count = 1;
    for (const int extent : shape) {
        count *= extent;
        if (count > kMaxElements) {
            return kMaxElements + 1;
        }
    }
    return count;
}

TfliteModel TfliteModel::read(QByteArray bytes)
{
    // A FlatBuffers file starts with a four-byte root offset, followed by the four-byte
    // identifier; hence the minimum of 8 bytes and the test at position 4.
    if (bytes.size() < 8 || bytes.mid(4, 4) != "TFL3") {
        throw ModelFormatError("the file is not a TensorFlow Lite model");
    }
    // The bytes move into the model here, so everything below reads them through model.file.
    TfliteModel model(FlatBuffer(std::move(bytes)));
    const FlatBuffer &file = model.file;
    const FlatBuffer::Table root = file.root();

    std::vector<std::pair<int, std::string>> codes;
    const FlatBuffer::Vector codeTables = file.vector(root, ModelField::operatorCodes, 4);
    for (qsizetype i = 0; i < checkedCount(codeTables, "operator codes"); ++i) {
        const FlatBuffer::Table code = file.tableAt(codeTables, i);
        const int deprecated = std::int8_t(file.u8(code, CodeField::deprecatedBuiltin, 0));
        const int builtin = file.i32(code, CodeField::builtin, 0);
        // Old files store the code in a signed byte only; newer ones add a 32-bit field and put a
        // placeholder of 127 in the byte when the code does not fit. The larger of the two is
        // right in both cases: 117 and 0 give 117, 127 and 130 give 130.
        codes.emplace_back(std::max(deprecated, builtin), file.string(code, CodeField::custom));
    }

    const FlatBuffer::Vector graphs = file.vector(root, ModelField::subgraphs, 4);
    if (graphs.count != 1) {
        throw ModelFormatError("the model does not hold exactly one graph");
    }
    const FlatBuffer::Table graph = file.tableAt(graphs, 0);
    const FlatBuffer::Vector buffers = file.vector(root, ModelField::buffers, 4);
    checkedCount(buffers, "data buffers");

    const FlatBuffer::Vector tensorTables = file.vector(graph, GraphField::tensors, 4);
    qsizetype totalElements = 0;
    qsizetype totalData = 0;
    for (qsizetype i = 0; i < checkedCount(tensorTables, "tensors"); ++i) {
        model.tensors.push_back(readTensor(file, file.tableAt(tensorTables, i), buffers));
        // Each tensor is capped on its own already; these sums also catch many tensors that are
        // acceptable one by one.
        totalElements += model.tensors.back().elementCount();
        totalData += model.tensors.back().data.size();
        // Tensors sharing one buffer would copy it again and again.
        if (totalElements > kMaxTotalElements || totalData > file.bytes().size()) {
            throw ModelFormatError("the model's tensors are larger than a camera model holds");
        }
    }
    const auto tensorCount = qsizetype(model.tensors.size());
    model.inputs = indices(file, file.vector(graph, GraphField::inputs, 4), tensorCount, false);
    model.outputs = indices(file, file.vector(graph, GraphField::outputs, 4), tensorCount, false);
    if (model.inputs.size() != 1 || model.outputs.empty()) {
        throw ModelFormatError("the model does not take exactly one picture");
    }
    const FlatBuffer::Vector operatorTables = file.vector(graph, GraphField::operators, 4);
    for (qsizetype i = 0; i < checkedCount(operatorTables, "operators"); ++i) {
        model.operators.push_back(readOperator(file, file.tableAt(operatorTables, i), codes, tensorCount));
    }
    return model;
}

// The fallback serves both an operator without options and a table that leaves the field out. The
// operator must come from this same model, since its options are looked up in this model's file.
std::int32_t TfliteModel::optionInt(const Operator &op, int field, std::int32_t fallback) const
{
    return op.hasOptions ? file.i32(op.options, field, fallback) : fallback;
}

std::uint8_t TfliteModel::optionByte(const Operator &op, int field, std::uint8_t fallback) const
{
    return op.hasOptions ? file.u8(op.options, field, fallback) : fallback;
}
