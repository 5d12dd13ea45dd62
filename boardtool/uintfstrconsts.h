// The board tool's messages (group "uintfstrconsts").
#pragma once

#include "messages.h"

namespace uintfstrconsts {

inline const korvalis::ResourceString strNoAccess{
    "uintfstrconsts", "strNoAccess",
    "An Korvalis was found but you havend access to it. Maybe you havend enougth rights."};
inline const korvalis::ResourceString strErrorConnectingToDevice{
    "uintfstrconsts", "strErrorConnectingToDevice", "Error connecting to Device"};
inline const korvalis::ResourceString strPleaseUseSpecialSoftware{
    "uintfstrconsts", "strPleaseUseSpecialSoftware",
    "Please use the Special Software for this Programmer Type"};
inline const korvalis::ResourceString strNoHelp{"uintfstrconsts", "strNoHelp", "No Help avalible"};

inline const korvalis::ResourceString strController{"uintfstrconsts", "strController", "Controller"};
inline const korvalis::ResourceString strPageSize{"uintfstrconsts", "strPageSize", "Page Size"};
inline const korvalis::ResourceString strInvalidHexFile{
    "uintfstrconsts", "strInvalidHexFile", "Invalid hexfile, check if this is in Intel hex Format"};
inline const korvalis::ResourceString strFirmwareLoadedOK{"uintfstrconsts", "strFirmwareLoadedOK",
                                                          "Firmware loaded, %d Bytes"};
inline const korvalis::ResourceString strHexFileToBig{"uintfstrconsts", "strHexFileToBig",
                                                      "Hex file does not fit in Controller"};
// A file that fails on line after line ends with this one message.
inline const korvalis::ResourceString strNoIntelHexFile{
    "uintfstrconsts", "strNoIntelHexFile", "Die Datei %s ist keine gültige Intel-HEX-Datei."};
// Bad lines past the ones shown each in a message of their own.
inline const korvalis::ResourceString strBadLinesSkipped{
    "uintfstrconsts", "strBadLinesSkipped",
    "%d weitere fehlerhafte Zeile(n) ohne eigene Meldung übersprungen."};
inline const korvalis::ResourceString strProgrammingPage{"uintfstrconsts", "strProgrammingPage",
                                                         "Programming Page %d"};
inline const korvalis::ResourceString strProgrammedOK{"uintfstrconsts", "strProgrammedOK",
                                                      "Device programmed OK ..."};
// The window was asked to close while a page writes into its board.
inline const korvalis::ResourceString strClosesAfterWriting{
    "uintfstrconsts", "strClosesAfterWriting",
    "Das Fenster schließt, sobald das Board fertig geschrieben ist."};
// An empty image, or a board that never told its page size, has no page to send.
inline const korvalis::ResourceString strNothingProgrammed{
    "uintfstrconsts", "strNothingProgrammed", "Nichts geschrieben: die Firmware ist leer."};
inline const korvalis::ResourceString strNoPageSize{
    "uintfstrconsts", "strNoPageSize",
    "Nichts geschrieben: das Board hat keine Seitengrösse gemeldet."};

inline const korvalis::ResourceString strInvalidSoftwareVersion{
    "uintfstrconsts", "strInvalidSoftwareVersion", "Invalid Software Version"};
inline const korvalis::ResourceString strOptionsUpdated{"uintfstrconsts", "strOptionsUpdated",
                                                        "Options updated..."};

inline const korvalis::ResourceString strISPSpeedUpdated{"uintfstrconsts", "strISPSpeedUpdated",
                                                         "ISP Speed updated ..."};
inline const korvalis::ResourceString strDebugPortModeUpdated{
    "uintfstrconsts", "strDebugPortModeUpdated", "Debug Port Mode updated ..."};
// The menu of the pages' logs.
inline const korvalis::ResourceString strCopy{"uintfstrconsts", "strCopy", "Kopieren"};
inline const korvalis::ResourceString strSelectAll{"uintfstrconsts", "strSelectAll",
                                                   "Alles auswählen"};

// The licence text of the info dialog: the maker, the disclaimer and the
// credits.
inline const korvalis::ResourceString strInfo{
    "uintfstrconsts", "strInfo",
    "Korvalis\n"
    "Korvalis Tool\n"
    "\n"
    "Lizenz:\n"
    "Diese Software und ihre Dokumentation werden so bereitgestellt, wie sie sind, ohne jede "
    "Gewähr.\n"
    "Da sich Fehler bei der Vielzahl unterschiedlicher Rechnerkonfigurationen nie ganz "
    "ausschließen lassen,\n"
    "wird keine Haftung für Schäden übernommen, die aus der direkten oder indirekten Nutzung "
    "entstehen,\n"
    "ausdrücklich auch nicht für entgangenen Gewinn, Betriebsunterbrechungen, den Verlust von "
    "Informationen\n"
    "und Daten oder Schäden an anderer Software.\n"
    "Für die Folgen der Nutzung haftet allein der Anwender.\n"
    "\n"
    "Erstellt mit:\n"
    "Qt\n"
    "libusb 0.1\n"
    "avrdude\n"
    "pugixml\n"
    "GNU gettext (libgettextpo)\n"
    "GIO\n"
    "libudev\n"
    "gumbo\n"
    "GoogleTest"};

}  // namespace uintfstrconsts
