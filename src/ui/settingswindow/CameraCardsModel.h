#pragma once

#include "call/CallSession.h"
#include "ui/settingswindow/BackgroundTileListModel.h"
#include "ui/settingswindow/CameraFilterListModel.h"
#include "workspace/CameraEffectsPreferences.h"
#include "workspace/PreferencesStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// The camera cards' state and actions over the account's camera effects.
// Every change is pushed to the call engine at once (the running camera or
// the next one shows it) and then saved through the preference store; the
// outcome of the save never reaches the engine. The cards read the store's
// current value, so a load or a revert shows at once. Made with the cards:
// the upload error starts cleared each time.
class CameraCardsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(CallSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // "none", "blur" or "image".
    Q_PROPERTY(QString backgroundKind READ backgroundKind NOTIFY effectsChanged)
    // The image background's source; empty for the other kinds.
    Q_PROPERTY(QString selectedSource READ selectedSource NOTIFY effectsChanged)
    Q_PROPERTY(bool isFramingOn READ isFramingOn NOTIFY effectsChanged)
    // The filter's raw value.
    Q_PROPERTY(QString filter READ filter NOTIFY effectsChanged)
    Q_PROPERTY(bool isFilterDisabled READ isFilterDisabled NOTIFY effectsChanged)
    Q_PROPERTY(bool hasCustomImage READ hasCustomImage NOTIFY customImageChanged)
    // The open dialog offers only the picture types this build can decode.
    Q_PROPERTY(QString pictureNameFilter READ pictureNameFilter CONSTANT)
    // Raised whenever a new custom picture is stored, so its tile reads it again.
    Q_PROPERTY(int customImageRevision READ customImageRevision NOTIFY customImageChanged)
    Q_PROPERTY(bool backgroundError READ backgroundError NOTIFY backgroundErrorChanged)
    Q_PROPERTY(bool isReadingBackground READ isReadingBackground NOTIFY isReadingBackgroundChanged)
    Q_PROPERTY(BackgroundTileListModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(CameraFilterListModel *filters READ filters CONSTANT)

public:
    explicit CameraCardsModel(QObject *parent = nullptr);

    PreferencesStore *preferences() const { return m_preferences; }
    void setPreferences(PreferencesStore *preferences);
    CallSession *session() const { return m_session; }
    void setSession(CallSession *session);

    static QString kindName(BackgroundEffect::Kind kind);
    static std::optional<BackgroundEffect::Kind> kindNamed(const QString &name);
    // Filters only grade the plain picture: a background effect or face
    // framing turns the picker off.
    static bool isFilterDisabled(const CameraEffectsPreferences &effects);

    CameraEffectsPreferences effects() const;
    QString backgroundKind() const { return kindName(effects().background.kind()); }
    QString selectedSource() const { return effects().background.source(); }
    bool isFramingOn() const { return effects().autoFaceFraming; }
    QString filter() const { return CameraFilters::rawValue(effects().filter); }
    bool isFilterDisabled() const { return isFilterDisabled(effects()); }
    bool hasCustomImage() const { return m_tiles->hasCustomImage(); }
    static QString pictureNameFilter();
    int customImageRevision() const { return m_customImageRevision; }
    bool backgroundError() const { return m_backgroundError; }
    bool isReadingBackground() const { return m_readingBackground != m_backgroundReadsEnded; }
    BackgroundTileListModel *tiles() const { return m_tiles; }
    CameraFilterListModel *filters() const { return m_filters; }

    // An image background that is already one keeps its source; any other
    // kind becomes an image of the first preset, whose picture the live
    // effects get first.
    Q_INVOKABLE void chooseBackgroundKind(const QString &kind);
    Q_INVOKABLE void setFraming(bool isOn);
    // An unknown raw value changes nothing.
    Q_INVOKABLE void chooseFilter(const QString &filter);
    // A tile: hands the source's picture to the live effects, then stores it.
    Q_INVOKABLE void pickSource(const QString &source);
    // The file the user chose: read and stored, reduced, off the GUI thread
    // as the custom picture, then used; a file that is no usable picture
    // raises the error line and changes nothing else. Of files chosen in
    // quick turn the last one counts.
    Q_INVOKABLE void useBackgroundFile(const QUrl &file);

signals:
    void preferencesChanged();
    void sessionChanged();
    void effectsChanged();
    void customImageChanged();
    void backgroundErrorChanged();
    void isReadingBackgroundChanged();

private:
    void set(const std::function<void(CameraEffectsPreferences &)> &change);
    void followRefusedSave();
    void handOverPicture(const QString &source);
    void pick(const QString &source);
    void setBackgroundError(bool hasError);
    static QCoro::Task<> storeBackgroundFile(QPointer<CameraCardsModel> self, quint64 reading, QString path);
    void useStoredBackground(const QImage &stored);

    QPointer<PreferencesStore> m_preferences;
    QPointer<CallSession> m_session;
    QList<QMetaObject::Connection> m_preferencesConnections;
    BackgroundTileListModel *m_tiles;
    CameraFilterListModel *m_filters;
    int m_customImageRevision = 0;
    bool m_backgroundError = false;
    // Files chosen so far, and the last whose reading has ended.
    quint64 m_readingBackground = 0;
    quint64 m_backgroundReadsEnded = 0;
};
