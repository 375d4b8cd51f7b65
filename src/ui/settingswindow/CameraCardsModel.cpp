#include "ui/settingswindow/CameraCardsModel.h"

#include "effects/BackgroundLibrary.h"
#include "settings/AvatarPicker.h"
#include "settings/PictureFile.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

// A chosen picture is read at its own size, so that the stored one is reduced
// from its true measures, and HEIC cannot be read smaller anyway. A background
// is shown at most 1920 pixels wide, so nothing is gained from a picture
// larger than the largest photos cameras take (48 megapixels, 8064 × 6048);
// the size the file declares is checked before anything is decoded, so that a
// few hundred bytes that claim a vast picture cost nothing.
constexpr PictureFile::Limits kChosenPictureLimits {50'000'000, 0};

const QString kFirstPreset = QStringLiteral("office");

} // namespace

CameraCardsModel::CameraCardsModel(QObject *parent)
    : QObject(parent)
    , m_tiles(new BackgroundTileListModel(this))
    , m_filters(new CameraFilterListModel(this))
{
    m_tiles->setHasCustomImage(QFileInfo::exists(BackgroundLibrary::customImagePath()));
}

void CameraCardsModel::setPreferences(PreferencesStore *preferences)
{
    if (m_preferences == preferences) {
        return;
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_preferencesConnections)) {
        disconnect(connection);
    }
    m_preferencesConnections.clear();
    m_preferences = preferences;
    if (preferences) {
        m_preferencesConnections = {
            connect(preferences, &PreferencesStore::preferencesChanged, this, &CameraCardsModel::effectsChanged),
            // A refusal arrives as a revert and then an error; a second one
            // in a row may bring the revert alone.
            connect(preferences, &PreferencesStore::preferencesChanged, this, &CameraCardsModel::followRefusedSave),
            connect(preferences, &PreferencesStore::lastErrorChanged, this, &CameraCardsModel::followRefusedSave),
        };
    }
    emit preferencesChanged();
    emit effectsChanged();
}

void CameraCardsModel::setSession(CallSession *session)
{
    if (m_session != session) {
        m_session = session;
        emit sessionChanged();
    }
}

QString CameraCardsModel::kindName(BackgroundEffect::Kind kind)
{
    switch (kind) {
    case BackgroundEffect::Kind::none: return QStringLiteral("none");
    case BackgroundEffect::Kind::blur: return QStringLiteral("blur");
    case BackgroundEffect::Kind::image: return QStringLiteral("image");
    }
    return {};
}

std::optional<BackgroundEffect::Kind> CameraCardsModel::kindNamed(const QString &name)
{
    for (const BackgroundEffect::Kind kind :
         {BackgroundEffect::Kind::none, BackgroundEffect::Kind::blur, BackgroundEffect::Kind::image}) {
        if (kindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

QString CameraCardsModel::pictureNameFilter()
{
    return AvatarPicker::nameFilter();
}

bool CameraCardsModel::isFilterDisabled(const CameraEffectsPreferences &effects)
{
    return effects.background.kind() != BackgroundEffect::Kind::none || effects.autoFaceFraming;
}

CameraEffectsPreferences CameraCardsModel::effects() const
{
    return m_preferences ? m_preferences->preferences().cameraEffects : CameraEffectsPreferences();
}

void CameraCardsModel::set(const std::function<void(CameraEffectsPreferences &)> &change)
{
    if (!m_preferences) {
        return;
    }
    CameraEffectsPreferences changed = effects();
    change(changed);
    if (m_session) {
        m_session->cameraEffects()->apply(changed);
    }
    m_preferences->update([changed](Preferences &stored) { stored.cameraEffects = changed; });
}

// A save the service refuses is undone in the store, and the cards show the
// restored effects: the live camera follows them, rather than keep showing
// what nobody kept. The refused save may have waited behind another one, long
// after its change was pushed, so the store's revert is what is followed.
void CameraCardsModel::followRefusedSave()
{
    if (!m_preferences || !m_session || m_preferences->lastError().isEmpty()) {
        return;
    }
    const CameraEffectsPreferences kept = effects();
    const CameraEffectsPreferences live = m_session->cameraEffects()->effects().effects();
    if (kept == live) {
        return;
    }
    if (kept.background.kind() == BackgroundEffect::Kind::image
        && kept.background.source() != live.background.source()) {
        handOverPicture(kept.background.source());
    }
    m_session->cameraEffects()->apply(kept);
}

void CameraCardsModel::chooseBackgroundKind(const QString &kind)
{
    const std::optional<BackgroundEffect::Kind> chosen = kindNamed(kind);
    if (!chosen) {
        return;
    }
    switch (*chosen) {
    case BackgroundEffect::Kind::none:
        set([](CameraEffectsPreferences &effects) { effects.background = BackgroundEffect(); });
        return;
    case BackgroundEffect::Kind::blur:
        set([](CameraEffectsPreferences &effects) { effects.background = BackgroundEffect::blur(); });
        return;
    case BackgroundEffect::Kind::image:
        if (effects().background.kind() != BackgroundEffect::Kind::image) {
            pickSource(kFirstPreset);
        }
        return;
    }
}

void CameraCardsModel::setFraming(bool isOn)
{
    set([isOn](CameraEffectsPreferences &effects) { effects.autoFaceFraming = isOn; });
}

void CameraCardsModel::chooseFilter(const QString &filter)
{
    const std::optional<CameraFilter> chosen = CameraFilters::fromRawValue(filter);
    if (chosen) {
        set([chosen](CameraEffectsPreferences &effects) { effects.filter = *chosen; });
    }
}

void CameraCardsModel::pickSource(const QString &source)
{
    handOverPicture(source);
    pick(source);
}

void CameraCardsModel::handOverPicture(const QString &source)
{
    if (m_session) {
        m_session->cameraEffects()->effects().setBackgroundImage(BackgroundLibrary::picture(source));
    }
}

void CameraCardsModel::pick(const QString &source)
{
    set([source](CameraEffectsPreferences &effects) { effects.background = BackgroundEffect::image(source); });
}

void CameraCardsModel::useBackgroundFile(const QUrl &file)
{
    if (!file.isLocalFile()) {
        setBackgroundError(true);
        return;
    }
    const bool wasReading = isReadingBackground();
    const quint64 reading = ++m_readingBackground;
    if (!wasReading) {
        emit isReadingBackgroundChanged();
    }
    storeBackgroundFile(this, reading, file.toLocalFile());
}

// A large photo takes long enough to decode to freeze every window. One
// thread stores them all, so that the file written last is the one chosen
// last.
QCoro::Task<> CameraCardsModel::storeBackgroundFile(QPointer<CameraCardsModel> self, quint64 reading, QString path)
{
    static QThreadPool *const storing = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    QFuture<QImage> stored = QtConcurrent::run(storing, [path] {
        return BackgroundLibrary::saveCustomImage(
            PictureFile::read(path, PictureFile::readableFormats(), kChosenPictureLimits));
    });
    const QImage picture = co_await stored;
    if (!self || reading != self->m_readingBackground) {
        co_return;
    }
    self->m_backgroundReadsEnded = reading;
    self->useStoredBackground(picture);
    emit self->isReadingBackgroundChanged();
}

void CameraCardsModel::useStoredBackground(const QImage &stored)
{
    if (stored.isNull()) {
        setBackgroundError(true);
        return;
    }
    setBackgroundError(false);
    m_tiles->setHasCustomImage(QFileInfo::exists(BackgroundLibrary::customImagePath()));
    ++m_customImageRevision;
    emit customImageChanged();
    if (m_session) {
        m_session->cameraEffects()->effects().setBackgroundImage(stored);
    }
    pick(BackgroundLibrary::kCustomSource);
}

void CameraCardsModel::setBackgroundError(bool hasError)
{
    if (m_backgroundError != hasError) {
        m_backgroundError = hasError;
        emit backgroundErrorChanged();
    }
}
