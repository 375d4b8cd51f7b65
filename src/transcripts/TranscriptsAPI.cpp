/*
 * Builds the request paths for a workspace's transcripts, sends them through the shared
 * WorkspacesAPI and decodes the replies. A download skips decoding and hands the raw bytes to
 * TranscriptFile, which names and writes the file.
 */
#include "transcripts/TranscriptsAPI.h"

#include "service/Paginated.h"
#include "service/PathSegment.h"
#include "transcripts/TranscriptFile.h"

namespace {

const QString kGet = QStringLiteral("GET");

// The id is encoded on its own, before the fixed parts are joined on, so the slashes between
// segments stay separators.
QString transcriptsPath(const QString &workspaceId)
{
    return QStringLiteral("/workspaces/") + PathSegment::encode(workspaceId) + QStringLiteral("/transcripts");
}

QString transcriptPath(const QString &workspaceId, const QString &transcriptId)
{
    return transcriptsPath(workspaceId) + QLatin1Char('/') + PathSegment::encode(transcriptId);
}

} // namespace

TranscriptsAPI::TranscriptsAPI(WorkspacesAPI api)
    : m_api(std::move(api))
{
}

QCoro::Task<QList<Transcript>> TranscriptsAPI::listTranscripts(QString workspaceId, int limit) const
{
    const QString path = transcriptsPath(workspaceId) + QStringLiteral("?limit=") + QString::number(limit);
    co_return WorkspacesAPI::decode<Paginated<Transcript>>(co_await m_api.request(kGet, path)).items;
}

QCoro::Task<TranscriptDetail> TranscriptsAPI::transcriptDetail(QString workspaceId, QString transcriptId) const
{
    const QString path = transcriptPath(workspaceId, transcriptId);
    co_return WorkspacesAPI::decode<TranscriptDetail>(co_await m_api.request(kGet, path));
}

// The arguments are taken by value because the coroutine reads transcript and folder after it has
// been suspended; references to a caller's temporaries could be dangling by then.
QCoro::Task<QString> TranscriptsAPI::downloadTranscript(QString workspaceId, Transcript transcript,
                                                        QString folder) const
{
    const QString path = transcriptPath(workspaceId, transcript.id) + QStringLiteral("/download");
    const QByteArray bytes = co_await m_api.request(kGet, path);
    co_return TranscriptFile::saveUnique(folder, TranscriptFile::fileName(transcript.roomName, transcript.startedAt),
                                         bytes);
}
