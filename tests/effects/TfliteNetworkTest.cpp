/*
 * Takes the bundled segmentation model, spoils one detail of it in memory and checks that building
 * a TfliteNetwork from it is refused. The damage is done after TfliteModel::read, so it gets past
 * the parser and reaches the checks of the network builder. Helpers find the operator or tensor to
 * spoil and return references into the model, so a change made through them is seen by the
 * builder. A last test builds the untouched model, which shows that those checks do not refuse
 * good shapes.
 */
#include "effects/TfliteNetwork.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

TfliteModel segmentation()
{
    QFile file(QStringLiteral(":/effects/models/selfie_segmentation_landscape.tflite"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return TfliteModel::read(file.readAll());
}

// The first operator of the kind the test damages; the bundled model has
// every kind these tests use.
TfliteModel::Operator &first(TfliteModel &model, const std::function<bool(const TfliteModel::Operator &)> &matches)
{
    // The loop must go by reference, since callers edit the operator they get back.
    for (TfliteModel::Operator &op : model.operators) {
        if (matches(op)) {
            return op;
        }
    }
    // Damage is applied outside the try block of the test, so this ends the test as an error and
    // cannot pass for a refusal.
    throw std::logic_error("the bundled model has no such operator");
}

std::function<bool(const TfliteModel::Operator &)> code(int builtinCode)
{
    return [builtinCode](const TfliteModel::Operator &op) { return op.builtinCode == builtinCode; };
}

TfliteModel::Tensor &tensor(TfliteModel &model, int index)
{
    return model.tensors[std::size_t(index)];
}

} // namespace

// A model the loader accepts can still describe shapes that do not fit one
// another; the builder relates every shape it uses to the data it describes
// and refuses the model, instead of reading past a buffer or computing a
// size that overflows.
TEST(TfliteNetworkTest, ShapesThatDoNotFitTheirDataAreRefused)
{
    const struct
    {
        const char *damage;
        std::function<void(TfliteModel &)> apply;
        const char *expected;
    } cases[] = {
        {"half-precision weights smaller than the weights they stand for",
         [](TfliteModel &model) {
             // One element of half precision takes 2 bytes, so the spoilt tensor agrees with its
             // own data. The mismatch shows only against the tensor that dequantize writes.
             TfliteModel::Tensor &half = tensor(model, first(model, code(TfliteOp::dequantize)).inputs[0]);
             half.shape = {1, 1, 1, 1};
             half.data.truncate(2);
         },
         "dequantize changes the size"},
        {"a product whose picture has lost its dimensions",
         [](TfliteModel &model) { tensor(model, first(model, code(TfliteOp::mul)).inputs[0]).shape.clear(); },
         "changes the size of its operand"},
        {"an activation whose result is larger than its operand",
         [](TfliteModel &model) { tensor(model, first(model, code(TfliteOp::hardSwish)).outputs[0]).shape[1] += 1; },
         "activation changes the size"},
        {"a convolution whose result is larger than its window gives",
         [](TfliteModel &model) { tensor(model, first(model, code(TfliteOp::conv2d)).outputs[0]).shape[2] *= 2; },
         "convolution's result does not have the size"},
        {"a transposed convolution with a stride that overflows its size",
         [](TfliteModel &model) {
             // This operator is a custom one, so it is found by its name and not by a builtin
             // code.
             TfliteModel::Operator &up = first(
                 model, [](const TfliteModel::Operator &op) { return op.customCode == "Convolution2DTransposeBias"; });
             // The last two values are the largest a 32-bit int can hold, so multiplying them by
             // any size above 1 overflows. QByteArray copies the bytes, which lets the array go
             // out of scope.
             const std::int32_t options[3] = {0, 0x7fffffff, 0x7fffffff};
             up.customOptions = QByteArray(reinterpret_cast<const char *>(options), sizeof(options));
         },
         "transposed convolution's size is not supported"},
        {"a mask the model gives as one long row",
         [](TfliteModel &model) {
             // The number of elements stays the same, so a check that compares counts alone would
             // let this through.
             TfliteModel::Tensor &mask = tensor(model, model.outputs.front());
             mask.shape = {int(mask.elementCount())};
         },
         "size"},
    };
    for (const auto &c : cases) {
        // Each case reads a fresh model, so the damage of one does not carry over into the next.
        TfliteModel model = segmentation();
        c.apply(model);
        try {
            TfliteNetwork network(model);
            ADD_FAILURE() << "built a network from " << c.damage;
        } catch (const ModelFormatError &failure) {
            EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos)
                << c.damage << ": " << failure.what();
        }
    }
}

TEST(TfliteNetworkTest, TheBundledModelBuildsWithItsOwnShapes)
{
    TfliteModel model = segmentation();
    const TfliteNetwork network(model);
    // The input shape comes without the leading 1 that the model's tensor has, while the output
    // shapes below are compared with the tensor's full shape.
    EXPECT_EQ(network.inputShape(), (std::vector<int> {144, 256, 3}));
    ASSERT_EQ(network.outputShapes().size(), 1U);
    EXPECT_EQ(network.outputShapes().front(), tensor(model, model.outputs.front()).shape);
}
