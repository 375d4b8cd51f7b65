#pragma once

#include "service/WorkspacesAPI.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDetail.h"

#include <QList>
#include <QString>

#include <QCoroTask>

// The transcript endpoints of a workspace, on the endpoint set's calling
// pattern: one token and one request per call, every failure (the token
// provider's, an APIError, a DecodingError, a FileSaveError) passed on
// unchanged. Ids go into paths one segment each.
class TranscriptsAPI
{
public:
    explicit TranscriptsAPI(WorkspacesAPI api);

    // The first page only, in the service's order.
    QCoro::Task<QList<Transcript>> listTranscripts(QString workspaceId, int limit) const;
    QCoro::Task<TranscriptDetail> transcriptDetail(QString workspaceId, QString transcriptId) const;
    // Saves the service's file of the transcript, byte for byte, in the
    // folder (see TranscriptFile) and returns its path. Nothing is written
    // unless the service answered with the file.
    QCoro::Task<QString> downloadTranscript(QString workspaceId, Transcript transcript, QString folder) const;

private:
    WorkspacesAPI m_api;
};
