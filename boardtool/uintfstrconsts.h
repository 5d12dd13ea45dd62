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
// A flash that stopped part way: the page it stopped at and the last page
// of the image, counted as the progress counts them.
inline const korvalis::ResourceString strFlashStopped{
    "uintfstrconsts", "strFlashStopped",
    "Das Schreiben der Firmware hat bei Seite %d von %d aufgehört. Das Board enthält jetzt eine "
    "unvollständige Firmware und bleibt in seinem Bootloader. Bitte die Firmware noch einmal "
    "schreiben."};
inline const korvalis::ResourceString strFlashStoppedStatus{
    "uintfstrconsts", "strFlashStoppedStatus",
    "Abgebrochen bei Seite %d von %d: unvollständige Firmware auf dem Board, bitte noch einmal "
    "schreiben."};
// The board answered the page but did not take all of it.
inline const korvalis::ResourceString strPageTakenShort{
    "uintfstrconsts", "strPageTakenShort",
    "Das Board hat von dieser Seite nur %d von %d Bytes angenommen."};

inline const korvalis::ResourceString strInvalidSoftwareVersion{
    "uintfstrconsts", "strInvalidSoftwareVersion", "Invalid Software Version"};
inline const korvalis::ResourceString strOptionsUpdated{"uintfstrconsts", "strOptionsUpdated",
                                                        "Options updated..."};
// A write of the options that the board did not take whole: the options
// it holds as sent, and the others.
inline const korvalis::ResourceString strOptionsNotAllSaved{
    "uintfstrconsts", "strOptionsNotAllSaved",
    "Die Optionen wurden nicht alle gespeichert. Gespeichert: %s. Nicht gespeichert: %s."};
inline const korvalis::ResourceString strNoOption{"uintfstrconsts", "strNoOption", "keine"};
inline const korvalis::ResourceString strOptionFirmwareVersion{
    "uintfstrconsts", "strOptionFirmwareVersion", "Firmware-Version"};
inline const korvalis::ResourceString strOptionProtocol{"uintfstrconsts", "strOptionProtocol",
                                                        "Protokoll"};
inline const korvalis::ResourceString strOptionIspSpeed{"uintfstrconsts", "strOptionIspSpeed",
                                                        "ISP Geschwindigkeit"};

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
