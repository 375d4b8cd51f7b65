#pragma once

#include <QString>

#include <optional>

class LogFile;

// The logging facade: every line goes to the Qt log under "plendix.<category>"
// at info level and to the rotating log file. No levels of its own, no
// filtering; the program keeps these lines off its terminal unless asked
// (shell/ConsoleMessages).
namespace Log {

enum class Category { app, call, auth, presence, audio, share, link };

QString name(Category category);
// The category of exactly that (lower-case) name.
std::optional<Category> categoryNamed(const QString &name);

void write(Category category, const QString &message);

// The process-wide log file in the user's state folder.
LogFile &file();

} // namespace Log
