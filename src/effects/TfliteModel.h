#pragma once

#include "effects/FlatBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// The parts of a TensorFlow Lite model file that the camera effects' networks
// use: one graph of tensors and operators, and the constant data of tensors.
// Every index and size is checked on reading, so the network builder may
// trust what it gets here.
struct TfliteModel
{
    enum class TensorType { float32 = 0, float16 = 1, int32 = 2 };

    struct Tensor
    {
        std::vector<int> shape;
        TensorType type = TensorType::float32;
        std::string name;
        // Empty for a tensor the graph computes; the element count times the
        // element size otherwise.
        QByteArray data;

        qsizetype elementCount() const;
    };

    // The options of an operator, read on demand by field index; the file's
    // table is already validated as a table.
    struct Operator
    {
        int builtinCode = 0;
        std::string customCode;
        std::vector<int> inputs; // -1 for an absent optional input
        std::vector<int> outputs;
        bool hasOptions = false;
        FlatBuffer::Table options;
        QByteArray customOptions;
    };

    explicit TfliteModel(FlatBuffer bytes)
        : file(std::move(bytes))
    {
    }

    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;
    FlatBuffer file;

    // Throws ModelFormatError naming what is wrong.
    static TfliteModel read(QByteArray bytes);

    std::int32_t optionInt(const Operator &op, int field, std::int32_t fallback) const;
    std::uint8_t optionByte(const Operator &op, int field, std::uint8_t fallback) const;
};

// The built-in operator codes the networks use.
namespace TfliteOp {
inline constexpr int add = 0;
inline constexpr int concatenation = 2;
inline constexpr int conv2d = 3;
inline constexpr int depthwiseConv2d = 4;
inline constexpr int dequantize = 6;
inline constexpr int logistic = 14;
inline constexpr int maxPool2d = 17;
inline constexpr int mul = 18;
inline constexpr int relu = 19;
inline constexpr int relu6 = 21;
inline constexpr int reshape = 22;
inline constexpr int resizeBilinear = 23;
inline constexpr int custom = 32;
inline constexpr int pad = 34;
inline constexpr int mean = 40;
inline constexpr int hardSwish = 117;
} // namespace TfliteOp
