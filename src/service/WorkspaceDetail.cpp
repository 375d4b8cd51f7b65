/*
 * Decodes a workspace and the roles of its members. One table pairs each role with its text and is
 * searched in both directions, so writing and reading a role agree.
 */
#include "service/WorkspaceDetail.h"

#include <array>
#include <utility>

namespace {

// A new role needs a row here, or toText runs into Q_UNREACHABLE.
constexpr std::array<std::pair<WorkspaceRole, const char *>, 3> kRoleTexts {{
    {WorkspaceRole::member, "MEMBER"},
    {WorkspaceRole::admin, "ADMIN"},
    {WorkspaceRole::owner, "OWNER"},
}};

} // namespace

QString toText(WorkspaceRole role)
{
    for (const auto &[candidate, text] : kRoleTexts) {
        if (candidate == role) {
            return QLatin1String(text);
        }
    }
    Q_UNREACHABLE();
}

WorkspaceRole workspaceRoleFromJson(const JsonReader &json, const QString &key)
{
    const QString text = json.string(key);
    for (const auto &[role, roleText] : kRoleTexts) {
        // The comparison is case-sensitive: "owner" matches no row and ends in the throw below.
        if (text == QLatin1String(roleText)) {
            return role;
        }
    }
    // Under a reader at "members" the error names "members.role", at the root just "role".
    const QString codingPath = json.codingPath().isEmpty() ? key : json.codingPath() + QLatin1Char('.') + key;
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath,
                        QStringLiteral("not a workspace role: ") + text);
}

WorkspaceDetail::Membership WorkspaceDetail::Membership::fromJson(const JsonReader &json)
{
    return {workspaceRoleFromJson(json, QStringLiteral("role"))};
}

WorkspaceDetail WorkspaceDetail::fromJson(const JsonReader &json)
{
    return {
        json.string(QStringLiteral("id")),
        json.string(QStringLiteral("name")),
        json.string(QStringLiteral("slug")),
        json.list<Membership>(QStringLiteral("members"), &Membership::fromJson),
    };
}
