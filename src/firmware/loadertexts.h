// The firmware loader's messages that both programs share: why a file is
// not read, and which of its lines is refused. Each program gives the two
// of its own (its strInvalidHexFile and strHexFileToBig); see loaderTexts().
#pragma once

#include "messages.h"

namespace ufirmwareload {

// After the program's strInvalidHexFile: the first bad line (number, file,
// one of the four reasons, the line made visible), how many follow, and a
// missing end record.
inline const korvalis::ResourceString strBadHexLine{"ufirmwareload", "strBadHexLine",
                                                    "Zeile %d der Datei %s %s:\n%s"};
inline const korvalis::ResourceString strLineNotARecord{"ufirmwareload", "strLineNotARecord",
                                                        "ist kein Intel-HEX-Datensatz"};
inline const korvalis::ResourceString strLineChecksumWrong{
    "ufirmwareload", "strLineChecksumWrong", "hat eine falsche Prüfsumme"};
inline const korvalis::ResourceString strLineUnsupportedType{
    "ufirmwareload", "strLineUnsupportedType",
    "hat den Datensatztyp %.2X, den der Bootloader nicht kennt"};
inline const korvalis::ResourceString strLineAfterEndRecord{
    "ufirmwareload", "strLineAfterEndRecord", "steht hinter dem Endedatensatz"};
inline const korvalis::ResourceString strMoreBadHexLines{
    "ufirmwareload", "strMoreBadHexLines", "Dazu %d weitere fehlerhafte Zeile(n)."};
inline const korvalis::ResourceString strNoEndRecord{
    "ufirmwareload", "strNoEndRecord",
    "Der Datei %s fehlt der Endedatensatz (:00000001FF); sie ist unvollständig."};
// A file that is not read at all, with the system's reason: a firmware
// file, and in the board tool also a help page.
inline const korvalis::ResourceString strFileUnreadable{
    "ufirmwareload", "strFileUnreadable", "Die Datei %s kann nicht gelesen werden: %s"};
inline const korvalis::ResourceString strNotARegularFile{
    "ufirmwareload", "strNotARegularFile",
    "%s ist keine gewöhnliche Datei, sondern ein Ordner, ein Gerät oder eine Pipe; sie wird "
    "nicht gelesen."};
inline const korvalis::ResourceString strFirmwareFileTooLarge{
    "ufirmwareload", "strFirmwareFileTooLarge",
    "Die Datei %s ist mit %d Bytes zu groß für eine Firmware-Datei (höchstens %d Bytes); sie wird "
    "nicht gelesen."};

}  // namespace ufirmwareload
