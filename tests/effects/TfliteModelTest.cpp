/*
 * Feeds whole, foreign, shortened and damaged files to the model loader and to the segmenter and
 * detector built on it. The bundled files are read as bytes, changed in memory and written to a
 * temporary directory, since the segmenter and the detector take a path. A bad file must end in a
 * ModelFormatError, and where the cause is known, the text of the error is checked too. The random
 * damage may also leave a model that still loads, so that test accepts either outcome.
 */
#include "effects/TfliteModel.h"
#include "effects/BlazeFaceDetector.h"
#include "effects/EffectModels.h"
#include "effects/FlatBuffer.h"
#include "effects/ModelFile.h"
#include "effects/ModelPersonSegmenter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Each call overwrites the same model.tflite, so a returned path stands for the bytes written
// last. The file is closed on return, before a loader opens it.
QString written(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("model.tflite"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Loading either succeeds or fails with the model error; anything else (a
// crash, a read outside the buffer under the sanitizers, another exception)
// fails the test.
template<typename Model> void expectLoadsOrRefuses(const QString &path)
{
    try {
        Model model(path);
    } catch (const ModelFormatError &failure) {
        EXPECT_STRNE(failure.what(), "");
    }
}

} // namespace

TEST(TfliteModelTest, ReadsTheBundledModels)
{
    const TfliteModel segmentation = TfliteModel::read(bytesOf(EffectModels::bundledSegmenterPath));
    ASSERT_EQ(segmentation.inputs.size(), 1U);
    // inputs and outputs hold indexes into tensors, so a shape takes two lookups.
    EXPECT_EQ(segmentation.tensors[std::size_t(segmentation.inputs[0])].shape, (std::vector<int> {1, 144, 256, 3}));
    EXPECT_EQ(segmentation.tensors[std::size_t(segmentation.outputs[0])].shape, (std::vector<int> {1, 144, 256, 1}));
    const TfliteModel faces = TfliteModel::read(bytesOf(EffectModels::bundledFaceDetectorPath));
    EXPECT_EQ(faces.outputs.size(), 2U);
    EXPECT_NO_THROW(ModelPersonSegmenter {EffectModels::bundledSegmenterPath});
    EXPECT_NO_THROW(BlazeFaceDetector {EffectModels::bundledFaceDetectorPath});
}

TEST(TfliteModelTest, RefusesFilesThatAreNoModelWithAClearError)
{
    QTemporaryDir dir;
    const struct
    {
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {QByteArray(), "not a TensorFlow Lite model"},
        {QByteArray("PNG\r\n\x1a\n and then some picture", 28), "not a TensorFlow Lite model"},
        // The right identifier with a root offset far beyond the end.
        {QByteArray("\xff\xff\xff\x7fTFL3", 8), "outside the file"},
    };
    for (const auto &c : cases) {
        try {
            ModelPersonSegmenter segmenter(written(dir, c.bytes));
            ADD_FAILURE() << "loaded a file that is no model";
        } catch (const ModelFormatError &failure) {
            // Checking the text makes sure the file was refused for the intended reason, not by
            // some other check that throws the same type. The last case, read as a little-endian
            // offset, points to byte 2147483647 of an 8-byte file.
            EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos) << failure.what();
        }
    }
    // A file that cannot be opened gives the same error type as a bad one, so one catch covers
    // both.
    EXPECT_THROW(ModelPersonSegmenter(dir.filePath(QStringLiteral("missing.tflite"))), ModelFormatError);
}

TEST(TfliteModelTest, TheWrongModelForATaskIsRefused)
{
    // Both files are well-formed models that load for their own task, so the refusal has to come
    // from comparing the model with what the task needs.
    EXPECT_THROW(ModelPersonSegmenter {EffectModels::bundledFaceDetectorPath}, ModelFormatError);
    EXPECT_THROW(BlazeFaceDetector {EffectModels::bundledSegmenterPath}, ModelFormatError);
}

TEST(TfliteModelTest, TruncatedModelsFailCleanly)
{
    QTemporaryDir dir;
    const QByteArray whole = bytesOf(EffectModels::bundledSegmenterPath);
    // The shortest length keeps the first 8 bytes, so the identifier is still there in each case.
    // The longest lacks a single byte, which must be noticed as well.
    for (const qsizetype length : {qsizetype(8), qsizetype(64), qsizetype(1000), whole.size() / 3, whole.size() / 2,
                                   whole.size() - 1000, whole.size() - 1}) {
        EXPECT_THROW(ModelPersonSegmenter(written(dir, whole.left(length))), ModelFormatError) << length;
    }
}

// Damage anywhere in the file (offsets, lengths, shapes, operator codes,
// weights) either loads or is refused; it never reads outside the file.
TEST(TfliteModelTest, GarbledModelsNeverCrash)
{
    QTemporaryDir dir;
    const QByteArray segmentation = bytesOf(EffectModels::bundledSegmenterPath);
    const QByteArray faces = bytesOf(EffectModels::bundledFaceDetectorPath);
    // The fixed seed makes the rounds repeat, so a failing round can be run again with the same
    // damage.
    std::mt19937 random(24);
    for (int round = 0; round < 60; ++round) {
        const bool isFaces = round % 2 == 1;
        QByteArray garbled = isFaces ? faces : segmentation;
        // Most of a model file is weights; aim half of the damage at the
        // structure in its first and last kilobytes.
        for (int hit = 0; hit < 8; ++hit) {
            // Both ranges start at 8 to spare the root offset and the identifier; with those
            // damaged, most files would be turned away at the first check and the deeper ones
            // would go untested.
            std::uniform_int_distribution<qsizetype> anywhere(8, garbled.size() - 1);
            std::uniform_int_distribution<qsizetype> structure(8, 1023);
            qsizetype at = anywhere(random);
            if (hit % 2 == 0) {
                // Hits 0 and 4 land in bytes 8 to 1023, hits 2 and 6 between 1024 and 9 bytes
                // before the end, and the odd hits anywhere from byte 8 on.
                at = hit % 4 == 0 ? structure(random) : garbled.size() - 1 - structure(random);
            }
            garbled[at] = char(random());
        }
        const QString path = written(dir, garbled);
        if (isFaces) {
            expectLoadsOrRefuses<BlazeFaceDetector>(path);
        } else {
            expectLoadsOrRefuses<ModelPersonSegmenter>(path);
        }
    }
}
