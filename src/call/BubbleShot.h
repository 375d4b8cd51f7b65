#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// A photo taken on the own bubble: the payload the avatar is saved from, and
// the picture as captured, for review. Two shots are the same photo when
// their payloads are.
struct BubbleShot
{
    QString dataURL;
    QImage preview;

    bool operator==(const BubbleShot &other) const { return dataURL == other.dataURL; }
};

// Where the own bubble's photo stands: counting down, waiting for the user to
// keep or drop it (and saving it), saved, or not taken.
class BubbleShotState
{
    Q_GADGET
    QML_VALUE_TYPE(bubbleShotState)
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(bool isIdle READ isIdle)
    Q_PROPERTY(int remaining READ remaining)
    Q_PROPERTY(bool isSaving READ isSaving)
    Q_PROPERTY(bool hasFailed READ hasFailed)
    // The QImage under review, in a variant for views to hand along.
    Q_PROPERTY(QVariant preview READ previewVariant)

public:
    enum class Kind { idle, countdown, review, saved, captureFailed };

    BubbleShotState() = default;
    static BubbleShotState countdown(int remaining);
    static BubbleShotState review(const BubbleShot &shot, bool isSaving, bool hasFailed);
    static BubbleShotState saved();
    static BubbleShotState captureFailed();

    Kind kind() const { return m_kind; }
    // "idle", "countdown", "review", "saved" or "captureFailed".
    QString kindName() const;
    bool isIdle() const { return m_kind == Kind::idle; }
    bool isCountdown() const { return m_kind == Kind::countdown; }
    bool isReview() const { return m_kind == Kind::review; }
    // The number shown while counting down; 0 otherwise.
    int remaining() const { return m_remaining; }
    // The photo under review; none in every other state.
    const std::optional<BubbleShot> &shot() const { return m_shot; }
    bool isSaving() const { return m_isSaving; }
    bool hasFailed() const { return m_hasFailed; }
    QImage preview() const { return m_shot ? m_shot->preview : QImage(); }
    QVariant previewVariant() const { return preview(); }

    // The same review, saving or failed as told; other states are kept.
    BubbleShotState withSaving(bool isSaving, bool hasFailed) const;

    bool operator==(const BubbleShotState &) const = default;

private:
    Kind m_kind = Kind::idle;
    int m_remaining = 0;
    std::optional<BubbleShot> m_shot;
    bool m_isSaving = false;
    bool m_hasFailed = false;
};

Q_DECLARE_METATYPE(BubbleShotState)
