/*
 * Runs each secret operation as one QtKeychain job: makeJob() sets it up, run() starts it and
 * waits, and the caller then turns the job's error into a value, nothing or a thrown
 * KeychainFailure.
 */
#include "service/KeychainSecretStore.h"

#include "service/SharedOutcome.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter
{
    // Deferred to the event loop, so the job outlives its own finished signal even if the waiting
    // coroutine ends while that signal is being delivered.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename JobType> std::unique_ptr<JobType, JobDeleter> makeJob(const SecretItem &item)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(item.service));
    // A job deletes itself after finishing by default; here the unique_ptr owns it, and its error
    // and data are still read after run() ends.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(item.account);
    return job;
}

// Starts the job and ends when it has finished; the caller reads its error.
// Connected before the start, so a job that finishes at once is not missed.
QCoro::Task<> run(QKeychain::Job &job)
{
    const auto finished = SharedOutcome<>::create();
    QObject::connect(&job, &QKeychain::Job::finished, &job, [finished] {
        // Keeps a repeated signal from settling the outcome twice.
        if (!finished->isSettled()) {
            finished->resolve();
        }
    });
    job.start();
    co_await finished->wait();
}

[[noreturn]] void fail(const QKeychain::Job &job)
{
    throw KeychainFailure(static_cast<qint32>(job.error()));
}

} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(SecretItem item)
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(item);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError: co_return job->binaryData();
    case QKeychain::EntryNotFound: co_return std::nullopt;
    default: fail(*job);
    }
}

QCoro::Task<> KeychainSecretStore::write(SecretItem item, QByteArray value)
{
    const auto job = makeJob<QKeychain::WritePasswordJob>(item);
    job->setBinaryData(value);
    co_await run(*job);
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
}

QCoro::Task<> KeychainSecretStore::remove(SecretItem item)
{
    const auto job = makeJob<QKeychain::DeletePasswordJob>(item);
    co_await run(*job);
    // A missing item counts as removed, so removing the same account twice succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail(*job);
    }
}
