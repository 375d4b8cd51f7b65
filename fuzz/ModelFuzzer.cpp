// The camera effects' model files: the loader and the network builder
// together, as a damaged or hostile file meets them. Either step may refuse
// the file with ModelFormatError, nothing else; a model that builds gives a
// network whose input and outputs have the model's shapes.
#include "FuzzCheck.h"

#include "effects/TfliteModel.h"
#include "effects/TfliteNetwork.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzCheck::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const TfliteModel model = TfliteModel::read(FuzzCheck::bytes(data, size));
        const TfliteNetwork network(model);
        const std::vector<int> &input = model.tensors[std::size_t(model.inputs.front())].shape;
        FUZZ_CHECK(input.size() == 4);
        FUZZ_CHECK(network.inputShape() == std::vector<int>(input.begin() + 1, input.end()));
        FUZZ_CHECK(network.outputShapes().size() == model.outputs.size());
        for (std::size_t i = 0; i < model.outputs.size(); ++i) {
            FUZZ_CHECK(network.outputShapes()[i] == model.tensors[std::size_t(model.outputs[i])].shape);
        }
    } catch (const ModelFormatError &) {
    }
    return 0;
}
