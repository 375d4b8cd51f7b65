/*
 * Translates a TfliteModel into an OpenCV network and runs it. Builder walks the operators in file
 * order; for each one it looks up where the operands come from, checks the declared shapes, adds
 * one or more layers and records where the result can be found. Pictures are channel-last in the
 * model but channel-first in OpenCV, so every recorded value carries its layout and is permuted
 * only where the order of values matters. The constructor builds the network and tries it once;
 * run() then feeds it one blob at a time and checks each result against the model's shapes.
 */
#include "effects/TfliteNetwork.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace {

// nchw means the layer holds the picture channel-first although the model declares the shape as
// NHWC; plain means the values lie in the model's own order. Declared shapes are never rewritten,
// so code that reads a shape always sees NHWC.
enum class Layout { nchw, plain };

// Where a tensor's values can be found in the OpenCV network: the layer, which of its outputs, and
// the order of the values. Layer 0 is the network's input.
struct Value
{
    int layerId = 0;
    int output = 0;
    Layout layout = Layout::plain;
};

// Fused activations and padding kinds as the schema numbers them.
constexpr int kActivationNone = 0, kActivationRelu = 1, kActivationRelu6 = 3;
constexpr int kPaddingSame = 0;
constexpr int kMaxInputSide = 1024;

// Widens a 16-bit float. A normal number is (1024 + mantissa) * 2^(exponent - 25): 0x3C00 has
// exponent 15 and mantissa 0, so 1024 * 2^-10 = 1. Exponent 0 holds zero and the subnormal
// numbers, mantissa * 2^-24 without the hidden bit; exponent 31 holds infinity and NaN.
float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half >> 15) & 1U;
    const std::uint32_t exponent = (half >> 10) & 0x1fU;
    const std::uint32_t mantissa = half & 0x3ffU;
    float magnitude = 0;
    if (exponent == 0) {
        magnitude = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? INFINITY : NAN;
    } else {
        magnitude = std::ldexp(float(mantissa | 0x400U), int(exponent) - 25);
    }
    return sign ? -magnitude : magnitude;
}

// Builds one network from one model and is meant for a single build() call, as layers and recorded
// values pile up in its members. Each operator method follows the same pattern: check operands and
// shapes, fill LayerParams, add the layer, define() the output tensor.
class Builder
{
public:
    explicit Builder(const TfliteModel &model)
        : m_model(model)
    {
    }

    cv::dnn::Net build(std::vector<int> &inputShape, std::vector<std::vector<int>> &outputShapes,
                       std::vector<cv::String> &outputNames)
    {
        const TfliteModel::Tensor &input = m_model.tensors[std::size_t(m_model.inputs.front())];
        // An input that carries data would be a constant, not something a caller can feed.
        if (input.shape.size() != 4 || input.shape[0] != 1 || !input.data.isEmpty()) {
            throw ModelFormatError("the model's input is not one picture");
        }
        if (input.shape[1] > kMaxInputSide || input.shape[2] > kMaxInputSide || input.shape[3] > 4) {
            throw ModelFormatError("the model's input is larger than a camera model takes");
        }
        // The batch of 1 is dropped: callers get height, width, channels.
        inputShape = {input.shape[1], input.shape[2], input.shape[3]};
        m_net.setInputsNames({"input"});
        // The input blob arrives channel-first, so the model's input tensor is layer 0 in nchw.
        // This must be recorded before the first operator looks it up.
        m_values[m_model.inputs.front()] = Value {0, 0, Layout::nchw};
        for (const TfliteModel::Operator &op : m_model.operators) {
            addOperator(op);
        }
        for (const int output : m_model.outputs) {
            Value value = valueOf(output);
            const std::vector<int> &shape = m_model.tensors[std::size_t(output)].shape;
            // With a single channel both layouts store the values in the same order, {1, 1, H, W}
            // against {1, H, W, 1}, so a one-channel result needs no Permute layer. Any other
            // picture is turned back into the model's order, because callers read it by the
            // model's shape.
            if (value.layout == Layout::nchw && (shape.size() != 4 || shape[3] != 1)) {
                value = toPlain(value, output);
            }
            outputShapes.push_back(shape);
            outputNames.push_back(layerName(value.layerId));
        }
        return m_net;
    }

private:
    // Only negative indices need a test here, the mark of an absent operand; the upper bound was
    // checked when the model was read.
    const TfliteModel::Tensor &tensor(int index) const
    {
        if (index < 0) {
            throw ModelFormatError("an operator lacks an operand it needs");
        }
        return m_model.tensors[std::size_t(index)];
    }

    // The NHWC shape of a picture with a batch of 1: [1] is the height, [2] the width, [3] the
    // channels.
    const std::vector<int> &shape4(int index) const
    {
        const std::vector<int> &shape = tensor(index).shape;
        if (shape.size() != 4 || shape[0] != 1) {
            throw ModelFormatError("an operator expects one picture");
        }
        return shape;
    }

    // Checks only how many operands are listed. One that is listed but absent (-1) is caught when
    // its tensor or value is looked up.
    void requireOperands(const TfliteModel::Operator &op, std::size_t count) const
    {
        if (op.inputs.size() < count) {
            throw ModelFormatError("an operator lacks an operand it needs");
        }
    }

    // Every operator's result must have the shape its operands and options
    // give: the next operator reads its operands by their declared shapes, and
    // OpenCV trusts those sizes when it fills its buffers.
    static void requireShape(const std::vector<int> &declared, const std::vector<std::int64_t> &computed,
                             const char *what)
    {
        // The form with both ends also fails on different lengths, so a result of the wrong rank
        // is refused too.
        if (!std::equal(declared.begin(), declared.end(), computed.begin(), computed.end())) {
            throw ModelFormatError(std::string(what) + "'s result does not have the size its operands give");
        }
    }

    // Operators are taken in file order, so each operand must have been defined by the input or an
    // earlier operator. Constants are never recorded here: a constant given where a computed value
    // is needed throws as well.
    Value valueOf(int index) const
    {
        const auto found = m_values.find(index);
        if (found == m_values.end()) {
            throw ModelFormatError("the model uses a tensor before it is computed");
        }
        return found->second;
    }

    // The constant's values in float, the model's own (NHWC / OHWI) order.
    cv::Mat constant(int index) const
    {
        // Results of a dequantize have no data of their own in the file, so the folded constants
        // are looked up first.
        const auto folded = m_constants.find(index);
        if (folded != m_constants.end()) {
            return folded->second;
        }
        const TfliteModel::Tensor &t = tensor(index);
        if (t.data.isEmpty()) {
            throw ModelFormatError("an operator expects constant data for \"" + t.name + "\"");
        }
        // One row with all elements; callers split it up by the tensor's declared shape.
        cv::Mat values(1, int(t.elementCount()), CV_32F);
        if (t.type == TfliteModel::TensorType::float32) {
            std::memcpy(values.ptr<float>(), t.data.constData(), std::size_t(t.data.size()));
        } else if (t.type == TfliteModel::TensorType::float16) {
            for (int i = 0; i < values.cols; ++i) {
                std::uint16_t half;
                // Copied through memcpy because the bytes carry no promise of alignment for wider
                // types.
                std::memcpy(&half, t.data.constData() + 2 * i, 2);
                values.at<float>(i) = halfToFloat(half);
            }
        } else {
            for (int i = 0; i < values.cols; ++i) {
                std::int32_t whole;
                std::memcpy(&whole, t.data.constData() + 4 * i, 4);
                values.at<float>(i) = float(whole);
            }
        }
        return values;
    }

    // Reads small integer operands such as axes, sizes and paddings. They are needed while
    // building, so they must be constants in the file and cannot be the result of another layer.
    std::vector<int> integers(int index) const
    {
        const TfliteModel::Tensor &t = tensor(index);
        if (t.type != TfliteModel::TensorType::int32 || t.data.isEmpty()) {
            throw ModelFormatError("an operator expects constant integers for \"" + t.name + "\"");
        }
        std::vector<int> values(std::size_t(t.elementCount()));
        std::memcpy(values.data(), t.data.constData(), values.size() * sizeof(int));
        return values;
    }

    static std::string layerName(int id) { return "layer" + std::to_string(id); }

    // Adds a layer and connects inputs[i] to its input number i. Names are counted here while
    // OpenCV hands out the ids, both starting at 1 after the input layer. The check keeps them in
    // step, because build() turns a layer id back into a name to request the outputs; a mismatch
    // would fetch the wrong layer.
    int addLayer(const std::string &type, cv::dnn::LayerParams params, const std::vector<Value> &inputs)
    {
        params.name = "layer" + std::to_string(m_nextName++);
        params.type = type;
        const int id = m_net.addLayer(params.name, type, params);
        if (id < 0 || params.name != layerName(id)) {
            throw ModelFormatError("OpenCV refused a layer of type " + type);
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            m_net.connect(inputs[i].layerId, inputs[i].output, id, int(i));
        }
        return id;
    }

    // A fused activation becomes a layer of its own. The returned value points to that layer, so
    // it is this one, not the one passed in, that must be defined as the operator's result.
    Value withActivation(Value value, int activation)
    {
        switch (activation) {
        case kActivationNone: return value;
        case kActivationRelu: return {addLayer("ReLU", {}, {value}), 0, value.layout};
        case kActivationRelu6: return {addLayer("ReLU6", {}, {value}), 0, value.layout};
        default: throw ModelFormatError("the model uses a fused activation that is not supported");
        }
    }

    Value toPlain(Value value, int tensorIndex)
    {
        if (value.layout == Layout::plain) {
            return value;
        }
        if (tensor(tensorIndex).shape.size() != 4) {
            throw ModelFormatError("a picture tensor has lost its dimensions");
        }
        cv::dnn::LayerParams params;
        // Entry i names the source axis that becomes axis i: a blob {1, 8, 4, 6} in NCHW becomes
        // {1, 4, 6, 8} in NHWC.
        const int order[] = {0, 2, 3, 1};
        params.set("order", cv::dnn::DictValue::arrayInt(order, 4));
        return {addLayer("Permute", params, {value}), 0, Layout::plain};
    }

    // Kernel, stride, dilation and padding of a convolution or pooling, used both to set up the
    // layer and to predict the size of its result.
    struct Window
    {
        int kernelH, kernelW, strideH, strideW, dilationH, dilationW, paddingKind;

        // The result's side along one axis, as the format computes it.
        static std::int64_t side(std::int64_t in, std::int64_t kernel, std::int64_t stride, std::int64_t dilation,
                                 bool same)
        {
            // SAME rounds in / stride up, whatever the kernel: 7 with stride 2 gives (7 - 1) / 2 +
            // 1 = 4. VALID counts only full windows: a kernel of 3 gives (7 - 3) / 2 + 1 = 3, and
            // with dilation 2 it covers 5 pixels and gives 2.
            const std::int64_t covered = same ? 1 : (kernel - 1) * dilation + 1;
            // An input smaller than the window gives 0, which no declared shape can match since
            // extents are positive. The stride must not be 0 here, so setWindow() has to run
            // first.
            return in >= covered ? (in - covered) / stride + 1 : 0;
        }

        // The picture's height and width behind this window.
        std::vector<std::int64_t> result(const std::vector<int> &in, std::int64_t channels) const
        {
            const bool same = paddingKind == kPaddingSame;
            return {1, side(in[1], kernelH, strideH, dilationH, same), side(in[2], kernelW, strideW, dilationW, same),
                    channels};
        }
    };

    // OpenCV's "SAME" pads as the format does: an odd total puts the extra
    // pixel at the end.
    static void setWindow(cv::dnn::LayerParams &params, const Window &window)
    {
        if (window.strideW <= 0 || window.strideH <= 0 || window.dilationW <= 0 || window.dilationH <= 0
            || window.kernelH <= 0 || window.kernelW <= 0) {
            throw ModelFormatError("an operator has a window of no size");
        }
        params.set("kernel_h", window.kernelH);
        params.set("kernel_w", window.kernelW);
        params.set("stride_h", window.strideH);
        params.set("stride_w", window.strideW);
        params.set("dilation_h", window.dilationH);
        params.set("dilation_w", window.dilationW);
        params.set("pad_mode", window.paddingKind == kPaddingSame ? "SAME" : "VALID");
    }

    // The bias is operand 2 and may be left out; zeros then stand in, so the layers can always be
    // set up with a bias term. There must be one value per output channel.
    cv::Mat bias(const TfliteModel::Operator &op, int channels)
    {
        if (op.inputs.size() < 3 || op.inputs[2] < 0) {
            return cv::Mat::zeros(1, channels, CV_32F);
        }
        cv::Mat values = constant(op.inputs[2]);
        if (values.cols != channels) {
            throw ModelFormatError("a bias does not match its layer");
        }
        return values;
    }

    // Weights OHWI (depthwise: 1HW(C·m)) reordered to OpenCV's OIHW.
    static cv::Mat reorderWeights(const cv::Mat &ohwi, int outputs, int kernelH, int kernelW, int inputs)
    {
        // Moves the input axis from last to second. With 1 output, a 2 by 2 kernel and 3 inputs,
        // the weight at y = 1, x = 0, i = 2 goes from index (1 * 2 + 0) * 3 + 2 = 8 to (2 * 2 + 1)
        // * 2 + 0 = 10. Callers must pass sizes whose product is the number of weights, as nothing
        // is checked here.
        const int size[] = {outputs, inputs, kernelH, kernelW};
        cv::Mat oihw(4, size, CV_32F);
        const float *source = ohwi.ptr<float>();
        float *target = oihw.ptr<float>();
        for (int o = 0; o < outputs; ++o) {
            for (int y = 0; y < kernelH; ++y) {
                for (int x = 0; x < kernelW; ++x) {
                    for (int i = 0; i < inputs; ++i) {
                        target[((o * inputs + i) * kernelH + y) * kernelW + x]
                            = source[((o * kernelH + y) * kernelW + x) * inputs + i];
                    }
                }
            }
        }
        return oihw;
    }

    // Handles the normal and the depthwise convolution, which differ in the order of their weights
    // and in the numbering of their option fields. An activation named in the options follows as a
    // separate layer.
    void convolution(const TfliteModel::Operator &op, bool depthwise)
    {
        requireOperands(op, 2);
        const std::vector<int> &in = shape4(op.inputs[0]);
        const std::vector<int> &kernel = shape4IgnoringBatch(op.inputs[1]);
        const std::vector<int> &out = shape4(op.outputs[0]);
        const int channelsIn = in[3];
        const int channelsOut = out[3];
        cv::dnn::LayerParams params;
        const cv::Mat weights = constant(op.inputs[1]);
        // Depthwise options carry the depth multiplier in field 3, which
        // moves the dilations one field on.
        const int dilationField = depthwise ? 5 : 4;
        // The options list width before height while Window takes height first, so field 2 is read
        // before field 1 and the dilation fields are swapped likewise.
        const Window window {kernel[1],
                             kernel[2],
                             m_model.optionInt(op, 2, 1),
                             m_model.optionInt(op, 1, 1),
                             m_model.optionInt(op, dilationField + 1, 1),
                             m_model.optionInt(op, dilationField, 1),
                             m_model.optionByte(op, 0, 0)};
        setWindow(params, window);
        // The channel count is taken from the declared result, so this compares height and width
        // only; the channels are held against the weights just below.
        requireShape(out, window.result(in, channelsOut), "a convolution");
        if (depthwise) {
            // Every input channel has its own filters, so the output channels must be a whole
            // multiple of the input channels: 8 in and 16 out is two filters each.
            if (kernel[0] != 1 || kernel[3] != channelsOut || channelsOut % channelsIn != 0) {
                throw ModelFormatError("a depthwise convolution's weights do not match its picture");
            }
            // Depthwise weights 1HW(C·m) are OHWI with one input per group.
            cv::Mat perOutput = weights.reshape(1, kernel[1] * kernel[2]).t();
            // The weights are viewed as one row per kernel position and one column per output
            // channel, then transposed: a 3 by 3 kernel with 8 channels goes from 9x8 to 8x9 and
            // is flattened to 72 values. With one input per filter the reordering keeps this order
            // and only adds the four dimensions.
            params.blobs.push_back(reorderWeights(perOutput.reshape(1, 1), channelsOut, kernel[1], kernel[2], 1));
            // One group per input channel is what makes OpenCV treat the convolution as depthwise.
            params.set("group", channelsIn);
        } else {
            if (kernel[0] != channelsOut || kernel[3] != channelsIn) {
                throw ModelFormatError("a convolution's weights do not match its picture");
            }
            params.blobs.push_back(reorderWeights(weights, channelsOut, kernel[1], kernel[2], channelsIn));
        }
        // OpenCV expects the weights as the first blob and the bias as the second.
        params.blobs.push_back(bias(op, channelsOut));
        params.set("num_output", channelsOut);
        params.set("bias_term", true);
        // The activation also sits one field later for the depthwise kind.
        const int activation = m_model.optionByte(op, depthwise ? 4 : 3, 0);
        const Value input = inPicture(op.inputs[0]);
        define(op.outputs[0], withActivation({addLayer("Convolution", params, {input}), 0, Layout::nchw}, activation));
    }

    // For weights, whose first dimension is a number of filters and may be other than 1.
    const std::vector<int> &shape4IgnoringBatch(int index) const
    {
        const std::vector<int> &shape = tensor(index).shape;
        if (shape.size() != 4) {
            throw ModelFormatError("a convolution's weights are not four-dimensional");
        }
        return shape;
    }

    // The custom operator "Convolution2DTransposeBias": weights OHWI, a bias,
    // and its options as three 32-bit numbers (padding, stride w, stride h).
    void transposedConvolution(const TfliteModel::Operator &op)
    {
        requireOperands(op, 3);
        // Three 32-bit numbers take 12 bytes; a shorter block would be read past its end by the
        // copy below.
        if (op.customOptions.size() < 12) {
            throw ModelFormatError("a transposed convolution lacks its options");
        }
        std::int32_t options[3];
        std::memcpy(options, op.customOptions.constData(), sizeof(options));
        // The padding kind in options[0] is not used; the padding is worked out from the sizes
        // instead.
        const int strideW = options[1];
        const int strideH = options[2];
        const std::vector<int> &in = shape4(op.inputs[0]);
        const std::vector<int> &kernel = shape4IgnoringBatch(op.inputs[1]);
        const std::vector<int> &out = shape4(op.outputs[0]);
        if (kernel[0] != out[3] || kernel[3] != in[3] || strideW <= 0 || strideH <= 0) {
            throw ModelFormatError("a transposed convolution's weights do not match its picture");
        }
        // Without padding the result would be (in - 1) * stride + kernel long; the excess is what
        // must be cut off to reach the declared size. For in 8, stride 2, kernel 4 and out 16 that
        // is 14 + 4 - 16 = 2, one pixel on each side.
        const std::int64_t excessH = std::int64_t(in[1] - 1) * strideH + kernel[1] - out[1];
        const std::int64_t excessW = std::int64_t(in[2] - 1) * strideW + kernel[2] - out[2];
        // The format pads a transposed convolution by less than its window.
        if (excessH < 0 || excessW < 0 || excessH >= kernel[1] || excessW >= kernel[2] || excessH % 2 != 0
            || excessW % 2 != 0) {
            throw ModelFormatError("a transposed convolution's size is not supported");
        }
        // OpenCV keeps deconvolution weights input-major: IOHW.
        const cv::Mat oihw = reorderWeights(constant(op.inputs[1]), kernel[0], kernel[1], kernel[2], kernel[3]);
        const int size[] = {kernel[3], kernel[0], kernel[1], kernel[2]};
        cv::Mat iohw(4, size, CV_32F);
        const int plane = kernel[1] * kernel[2];
        for (int o = 0; o < kernel[0]; ++o) {
            for (int i = 0; i < kernel[3]; ++i) {
                // Swaps the two outer axes by copying whole kernel planes, as the order inside a
                // plane is the same in both layouts.
                std::memcpy(iohw.ptr<float>() + (i * kernel[0] + o) * plane,
                            oihw.ptr<float>() + (o * kernel[3] + i) * plane, std::size_t(plane) * sizeof(float));
            }
        }
        cv::dnn::LayerParams params;
        params.blobs = {iohw, bias(op, out[3])};
        params.set("kernel_h", kernel[1]);
        params.set("kernel_w", kernel[2]);
        params.set("stride_h", strideH);
        params.set("stride_w", strideW);
        // The same amount is cut on both sides, which is why an odd excess was refused above.
        params.set("pad_h", int(excessH / 2));
        params.set("pad_w", int(excessW / 2));
        params.set("num_output", out[3]);
        params.set("bias_term", true);
        define(op.outputs[0], {addLayer("Deconvolution", params, {inPicture(op.inputs[0])}), 0, Layout::nchw});
    }

    // For layers that tell channels from height and width. A tensor that went through a reshape or
    // a concatenation is plain and is refused here, even if its shape has four dimensions.
    Value inPicture(int index) const
    {
        const Value value = valueOf(index);
        if (value.layout != Layout::nchw) {
            throw ModelFormatError("an operator expects a picture");
        }
        return value;
    }

    // Later operators find the tensor through this record; an operator that skips it makes them
    // fail in valueOf().
    void define(int index, Value value) { m_values[index] = value; }

    // Works on each value alone, so either layout will do and the result keeps that of its
    // operand.
    void activation(const TfliteModel::Operator &op, const std::string &type)
    {
        requireOperands(op, 1);
        const Value input = valueOf(op.inputs[0]);
        if (tensor(op.inputs[0]).shape != tensor(op.outputs[0]).shape) {
            throw ModelFormatError("an activation changes the size of its operand");
        }
        define(op.outputs[0], {addLayer(type, {}, {input}), 0, input.layout});
    }

    void mean(const TfliteModel::Operator &op)
    {
        requireOperands(op, 2);
        const std::vector<int> axes = integers(op.inputs[1]);
        const bool keepsDimensions = m_model.optionByte(op, 0, 0) != 0;
        // Axes 1 and 2 are height and width in NHWC. Together with kept dimensions this is exactly
        // global average pooling, with the result {1, 1, 1, C}; other axes, even in another order,
        // are refused.
        if (axes != std::vector<int> {1, 2} || !keepsDimensions) {
            throw ModelFormatError("only a mean over the picture is supported");
        }
        requireShape(tensor(op.outputs[0]).shape, {1, 1, 1, shape4(op.inputs[0])[3]}, "a mean");
        cv::dnn::LayerParams params;
        params.set("pool", "ave");
        params.set("global_pooling", true);
        define(op.outputs[0], {addLayer("Pooling", params, {inPicture(op.inputs[0])}), 0, Layout::nchw});
    }

    // Adds or multiplies two computed tensors. Two forms are supported: operands of equal shape,
    // and a multiplication of a picture by one factor per channel, with the picture as the first
    // operand.
    void elementwise(const TfliteModel::Operator &op, bool multiply)
    {
        requireOperands(op, 2);
        const Value first = valueOf(op.inputs[0]);
        const Value second = valueOf(op.inputs[1]);
        const std::vector<int> &firstShape = tensor(op.inputs[0]).shape;
        const std::vector<int> &secondShape = tensor(op.inputs[1]).shape;
        Value result;
        // Equal shapes are not enough: in different layouts the same position would hold different
        // pixels, and the layer would combine the wrong values without an error.
        if (firstShape == secondShape && first.layout == second.layout) {
            cv::dnn::LayerParams params;
            params.set("operation", multiply ? "prod" : "sum");
            result = {addLayer("Eltwise", params, {first, second}), 0, first.layout};
        } else if (multiply && first.layout == Layout::nchw && second.layout == Layout::nchw && firstShape.size() == 4
                   && secondShape == std::vector<int> {1, 1, 1, firstShape.back()}) {
            // A per-channel factor broadcast over the picture.
            result = {addLayer("Scale", {}, {first, second}), 0, Layout::nchw};
        } else {
            throw ModelFormatError("an element-wise operator's broadcast is not supported");
        }
        // Both supported forms give a result of the first operand's size.
        if (tensor(op.outputs[0]).shape != firstShape) {
            throw ModelFormatError("an element-wise operator's result does not have its operand's size");
        }
        define(op.outputs[0], withActivation(result, m_model.optionByte(op, 0, 0)));
    }

    void resizeBilinear(const TfliteModel::Operator &op)
    {
        requireOperands(op, 2);
        const std::vector<int> size = integers(op.inputs[1]);
        const std::vector<int> &out = shape4(op.outputs[0]);
        // The target size comes from a constant of two numbers, height then width, and must agree
        // with the declared result; a resize cannot change the channels.
        if (size != std::vector<int> {out[1], out[2]} || out[3] != shape4(op.inputs[0])[3]) {
            throw ModelFormatError("a resize does not match its result");
        }
        cv::dnn::LayerParams params;
        params.set("interpolation", "bilinear");
        params.set("height", out[1]);
        params.set("width", out[2]);
        // These two flags decide which source points a target pixel is blended from, so they are
        // handed on as the model has them; a wrong one would shift the picture slightly.
        params.set("align_corners", m_model.optionByte(op, 2, 0) != 0);
        params.set("half_pixel_centers", m_model.optionByte(op, 3, 0) != 0);
        define(op.outputs[0], {addLayer("Resize", params, {inPicture(op.inputs[0])}), 0, Layout::nchw});
    }

    void pad(const TfliteModel::Operator &op)
    {
        requireOperands(op, 2);
        // Eight numbers: a count before and a count after for each axis, in NHWC order.
        const std::vector<int> paddings = integers(op.inputs[1]);
        if (shape4(op.inputs[0]).size() != 4 || paddings.size() != 8) {
            throw ModelFormatError("a padding does not match its picture");
        }
        // NHWC pairs reordered to NCHW.
        const int order[] = {0, 3, 1, 2};
        int nchw[8];
        for (int axis = 0; axis < 4; ++axis) {
            // Padding {0,0, 0,1, 0,2, 0,0}, one row below and two columns on the right, becomes
            // {0,0, 0,0, 0,1, 0,2}: the channel pair moves ahead of height and width.
            nchw[2 * axis] = paddings[std::size_t(2 * order[axis])];
            nchw[2 * axis + 1] = paddings[std::size_t(2 * order[axis] + 1)];
        }
        const std::vector<int> &in = tensor(op.inputs[0]).shape;
        const std::vector<int> &out = shape4(op.outputs[0]);
        for (std::size_t axis = 0; axis < 4; ++axis) {
            const int before = paddings[2 * axis];
            const int after = paddings[2 * axis + 1];
            // Checked with the original NHWC pairs, because the declared shapes are NHWC too. The
            // sum is taken in 64 bits so that a huge padding cannot overflow.
            if (before < 0 || after < 0 || std::int64_t(in[axis]) + before + after != out[axis]) {
                throw ModelFormatError("a padding does not match its result");
            }
        }
        cv::dnn::LayerParams params;
        params.set("paddings", cv::dnn::DictValue::arrayInt(nchw, 8));
        define(op.outputs[0], {addLayer("Padding", params, {inPicture(op.inputs[0])}), 0, Layout::nchw});
    }

    void maxPool(const TfliteModel::Operator &op)
    {
        requireOperands(op, 1);
        cv::dnn::LayerParams params;
        params.set("pool", "max");
        // Rounds the size of the result down, as Window::side() does.
        params.set("ceil_mode", false);
        // The kernel falls back to 0, so a pooling that names no window is refused by setWindow()
        // instead of running with a made-up size.
        const Window window {m_model.optionInt(op, 4, 0),
                             m_model.optionInt(op, 3, 0),
                             m_model.optionInt(op, 2, 1),
                             m_model.optionInt(op, 1, 1),
                             1,
                             1,
                             m_model.optionByte(op, 0, 0)};
        setWindow(params, window);
        const std::vector<int> &in = shape4(op.inputs[0]);
        // Pooling keeps the number of channels, so the input's count is the expected one.
        requireShape(tensor(op.outputs[0]).shape, window.result(in, in[3]), "a pooling");
        const Value pooled {addLayer("Pooling", params, {inPicture(op.inputs[0])}), 0, Layout::nchw};
        define(op.outputs[0], withActivation(pooled, m_model.optionByte(op, 5, 0)));
    }

    void reshape(const TfliteModel::Operator &op)
    {
        requireOperands(op, 1);
        // The values must be in the model's order before they are cut up anew. Turning {1, 2, 2,
        // 3} into {1, 12} must start with the three channels of the first pixel; channel-first
        // data would start with four values of the first channel.
        const Value input = toPlain(valueOf(op.inputs[0]), op.inputs[0]);
        const std::vector<int> &shape = tensor(op.outputs[0]).shape;
        if (tensor(op.inputs[0]).elementCount() != tensor(op.outputs[0]).elementCount()) {
            throw ModelFormatError("a reshape changes the number of values");
        }
        cv::dnn::LayerParams params;
        // The target shape is the declared shape of the result; a second operand that repeats it
        // is not read.
        params.set("dim", cv::dnn::DictValue::arrayInt(shape.data(), int(shape.size())));
        define(op.outputs[0], {addLayer("Reshape", params, {input}), 0, Layout::plain});
    }

    // Joins its operands along one axis. All of them are brought into the model's order first, so
    // the axis can be used exactly as the model numbers it, and the result is plain.
    void concatenation(const TfliteModel::Operator &op)
    {
        requireOperands(op, 1);
        std::vector<Value> inputs;
        for (const int index : op.inputs) {
            inputs.push_back(toPlain(valueOf(index), index));
        }
        const auto rank = int(tensor(op.outputs[0]).shape.size());
        int axis = m_model.optionInt(op, 0, 0);
        if (axis < 0) {
            // A negative axis counts from the end: -1 in a tensor of three dimensions means axis
            // 2.
            axis += rank;
        }
        if (axis < 0 || axis >= rank) {
            throw ModelFormatError("a concatenation names an axis that does not exist");
        }
        const std::vector<int> &first = tensor(op.inputs[0]).shape;
        // Starts from the first operand's shape with the joined axis set to 0, then adds each
        // operand's extent there, the first one included: {1, 5, 4} and {1, 3, 4} along axis 1
        // give {1, 8, 4}.
        std::vector<std::int64_t> joinedShape(first.begin(), first.end());
        // Brings the shape to the result's rank so that the axis is a valid index even when the
        // first operand has another rank; the loop then refuses such an operand.
        joinedShape.resize(std::size_t(rank));
        joinedShape[std::size_t(axis)] = 0;
        for (const int index : op.inputs) {
            const std::vector<int> &shape = tensor(index).shape;
            if (shape.size() != joinedShape.size()) {
                throw ModelFormatError("a concatenation joins operands of another rank");
            }
            for (std::size_t dimension = 0; dimension < shape.size(); ++dimension) {
                if (int(dimension) != axis && shape[dimension] != joinedShape[dimension]) {
                    throw ModelFormatError("a concatenation joins operands of different sizes");
                }
            }
            joinedShape[std::size_t(axis)] += shape[std::size_t(axis)];
        }
        requireShape(tensor(op.outputs[0]).shape, joinedShape, "a concatenation");
        cv::dnn::LayerParams params;
        params.set("axis", axis);
        const Value joined {addLayer("Concat", params, inputs), 0, Layout::plain};
        define(op.outputs[0], withActivation(joined, m_model.optionByte(op, 1, 0)));
    }

    // Sends each operator to the method that translates it. Whatever is not listed throws, so a
    // model is either translated completely or refused. To support another operator, add its case
    // here and a method that ends in define().
    void addOperator(const TfliteModel::Operator &op)
    {
        switch (op.builtinCode) {
        case TfliteOp::dequantize:
            requireOperands(op, 1);
            if (tensor(op.inputs[0]).shape != tensor(op.outputs[0]).shape) {
                throw ModelFormatError("a dequantize changes the size of its constant");
            }
            // Adds no layer: the stored constant, typically float16 weights, is widened to float
            // once while building, and constant() finds it under the index of the result.
            m_constants[op.outputs[0]] = constant(op.inputs[0]);
            return;
        case TfliteOp::conv2d: return convolution(op, false);
        case TfliteOp::depthwiseConv2d: return convolution(op, true);
        case TfliteOp::hardSwish: return activation(op, "HardSwish");
        case TfliteOp::logistic: return activation(op, "Sigmoid");
        case TfliteOp::relu: return activation(op, "ReLU");
        case TfliteOp::relu6: return activation(op, "ReLU6");
        case TfliteOp::mean: return mean(op);
        case TfliteOp::mul: return elementwise(op, true);
        case TfliteOp::add: return elementwise(op, false);
        case TfliteOp::resizeBilinear: return resizeBilinear(op);
        case TfliteOp::pad: return pad(op);
        case TfliteOp::maxPool2d: return maxPool(op);
        case TfliteOp::reshape: return reshape(op);
        case TfliteOp::concatenation: return concatenation(op);
        case TfliteOp::custom:
            // All custom operators share one builtin code, so only the name tells them apart.
            if (op.customCode == "Convolution2DTransposeBias") {
                return transposedConvolution(op);
            }
            throw ModelFormatError("the model uses the custom operator \"" + op.customCode
                                   + "\", which is not supported");
        default:
            throw ModelFormatError("the model uses operator " + std::to_string(op.builtinCode)
                                   + ", which is not supported");
        }
    }

    // Only a reference: the model must outlive the builder. The constants are copied into the
    // layers' blobs, and the builder itself is gone once the network is built.
    const TfliteModel &m_model;
    cv::dnn::Net m_net;
    // Computed tensors by their index in the model, filled as the operators are translated.
    std::map<int, Value> m_values;
    std::map<int, cv::Mat> m_constants;
    // Starts at 1 because the network's input layer already has id 0; see addLayer().
    int m_nextName = 1;
};

} // namespace

TfliteNetwork::TfliteNetwork(const TfliteModel &model)
{
    // The camera's pictures are small: spreading one over OpenCV's thread
    // pool costs more in waking and spinning threads than it saves, and
    // one thread keeps the effects' cost to one predictable share of a core.
    // OpenCV serves the camera effects alone in this process.
    cv::setNumThreads(1);
    try {
        // Fills the shapes and the output names as well, which run() needs, so this has to come
        // before the trial run.
        m_net = Builder(model).build(m_inputShape, m_outputShapes, m_outputNames);
        m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // One run on a blank picture: OpenCV works out its shapes only then,
        // and a network that does not run is refused here, not on a frame.
        const int size[] = {1, m_inputShape[2], m_inputShape[0], m_inputShape[1]};
        std::vector<cv::Mat> outputs;
        // The stored shape is height, width, channels while the blob is channel-first, hence the
        // index order 2, 0, 1. A result of the wrong shape throws ModelFormatError from run()
        // itself, which passes the catch below unchanged.
        run(cv::Mat(4, size, CV_32F, cv::Scalar(0)), outputs);
    } catch (const cv::Exception &failure) {
        throw ModelFormatError(std::string("OpenCV could not build the network: ") + failure.what());
    }
}

// Callers read the results by the model's shapes, so a network that gives
// anything else throws instead.
void TfliteNetwork::run(const cv::Mat &inputBlob, std::vector<cv::Mat> &outputs)
{
    m_net.setInput(inputBlob);
    // The results come back in the order of the names, so outputs[i] belongs to m_outputShapes[i].
    m_net.forward(outputs, m_outputNames);
    for (std::size_t i = 0; i < m_outputShapes.size(); ++i) {
        std::size_t expected = 1;
        for (const int extent : m_outputShapes[i]) {
            expected *= std::size_t(extent);
        }
        // Compares the number of values, not the dimensions, since a one-channel result arrives as
        // {1, 1, H, W} for a declared {1, H, W, 1}. Being continuous floats, the values can be
        // read through a single pointer. The count of outputs is tested first, so a short list is
        // never indexed.
        if (i >= outputs.size() || outputs[i].total() != expected || outputs[i].type() != CV_32F
            || !outputs[i].isContinuous()) {
            throw ModelFormatError("the network's result does not have the model's shape");
        }
    }
}
