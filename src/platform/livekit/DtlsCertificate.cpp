/*
 * Makes a self-signed P-256 certificate when shared() is first called, and keeps it as PEM text
 * together with its SHA-256 fingerprint. The constructor runs the helpers in turn: key,
 * certificate, PEM, fingerprint. The two results are kept together or not at all, and
 * describedIn() writes the fingerprint into session descriptions only when there is one.
 */
#include "platform/livekit/DtlsCertificate.h"

#include "foundation/Log.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <QRegularExpression>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Memory = std::unique_ptr<BIO, decltype(&BIO_free)>;

// A media connection lives as long as its process, which a desktop client
// keeps for weeks; its peers check the certificate against the description's
// fingerprint, not its dates.
constexpr long kValidSeconds = 365L * 24 * 60 * 60;

// Returns null if a step fails. The key remains the caller's.
Certificate selfSigned(EVP_PKEY *key)
{
    Certificate certificate(X509_new(), X509_free);
    unsigned char serial[8] = {};
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1) {
        return {nullptr, X509_free};
    }
    serial[0] &= 0x7f; // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The chain stops at the first step that fails. Version 2 means X.509 v3, as versions count
    // from zero, and the start lies a day back so that a peer whose clock runs behind does not see
    // a date in the future. Issuer equals subject because the certificate signs itself, and
    // signing comes last because the signature covers the fields set before it.
    const bool made = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()))
        && X509_set_version(certificate.get(), 2) && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds)
        && X509_set_pubkey(certificate.get(), key)
        && X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>("plendix"), -1, -1, 0)
        && X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()))
        && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    BN_free(number);
    return made ? std::move(certificate) : Certificate(nullptr, X509_free);
}

QByteArray pemOf(X509 *certificate, EVP_PKEY *key)
{
    Memory memory(BIO_new(BIO_s_mem()), BIO_free);
    // The certificate comes first and its key after it in one text, the key unencrypted since no
    // cipher is given.
    if (!memory || !PEM_write_bio_X509(memory.get(), certificate)
        || !PEM_write_bio_PrivateKey(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
        return {};
    }
    char *data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    // Copies the text, as data points into memory that the BIO frees on return.
    return QByteArray(data, qsizetype(size));
}

QString fingerprintOf(X509 *certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    if (!X509_digest(certificate, EVP_sha256(), digest, &size)) {
        return {};
    }
    // Two digits a byte with colons between: bytes 0x0a 0xff become "0A:FF", and the 32 bytes of a
    // SHA-256 digest 95 characters.
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex(':').toUpper();
    return QStringLiteral("sha-256 ") + QString::fromLatin1(hex);
}

} // namespace

const DtlsCertificate &DtlsCertificate::shared()
{
    // The language runs this initialisation once, even if several threads get here together.
    static const DtlsCertificate certificate;
    return certificate;
}

DtlsCertificate::DtlsCertificate()
{
    const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const Certificate certificate = key ? selfSigned(key.get()) : Certificate(nullptr, X509_free);
    if (certificate) {
        m_pem = pemOf(certificate.get(), key.get());
        m_fingerprint = fingerprintOf(certificate.get());
    }
    // A fingerprint without its certificate would have peers expect one that the handshake does
    // not present, so if either is missing both are dropped.
    if (m_pem.isEmpty() || m_fingerprint.isEmpty()) {
        // GStreamer's own certificate serves then, only slower to hand over.
        m_pem.clear();
        m_fingerprint.clear();
        Log::write(Log::Category::call, QStringLiteral("media connections: no certificate of our own could be made"));
    }
}

QString DtlsCertificate::describedIn(const QString &sdp) const
{
    if (m_fingerprint.isEmpty()) {
        return sdp;
    }
    // Stops before the carriage return or line feed, so line endings survive, and the replacement
    // reaches the attribute in each media section.
    static const QRegularExpression fingerprintLine(QStringLiteral("a=fingerprint:[^\r\n]*"));
    QString described = sdp;
    described.replace(fingerprintLine, QStringLiteral("a=fingerprint:") + m_fingerprint);
    return described;
}
