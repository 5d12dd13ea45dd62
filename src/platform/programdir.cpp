/*
 * Returns the executable's folder unless SetProgramDir stored a non-empty path in a function-local
 * static, which ProgramDir, and through it ProgramSubDir, then return instead.
 */
#include "platform/programdir.h"

#include <QCoreApplication>
#include <QDir>

namespace korvalis {
namespace {

QString& overridden() {
    static QString path;
    return path;
}

}  // namespace

QString ProgramDir() {
    if (!overridden().isEmpty()) return overridden();
    return QCoreApplication::applicationDirPath();
}

void SetProgramDir(const QString& path) { overridden() = path; }

QString ProgramSubDir(const QString& name) { return QDir(ProgramDir()).filePath(name); }

}  // namespace korvalis
