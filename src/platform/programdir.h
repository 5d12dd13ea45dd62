// The folder of the running executable, beside which the programs keep
// their folders "data", "help", "languages", "progdata" and "tools".
#pragma once

#include <QString>

namespace korvalis {

// The folder, without a trailing delimiter.
QString ProgramDir();

// Points ProgramDir elsewhere (tests lay out a folder of their own); an
// empty path goes back to the executable's folder.
void SetProgramDir(const QString& path);

// ProgramDir joined with a sub-folder name.
QString ProgramSubDir(const QString& name);

}  // namespace korvalis
