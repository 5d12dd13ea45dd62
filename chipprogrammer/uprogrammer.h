// The chip programmer's messages (group "uprogrammer") and the status lines
// made from them.
#pragma once

#include <cstdint>
#include <string>

#include "messages.h"
#include "targetprobe.h"

namespace uprogrammer {

// Board discovery.
inline const korvalis::ResourceString strProgrammerNotAccessable{
    "uprogrammer", "strProgrammerNotAccessable",
    "Sie besitzen keine Zugriffsrechte um auf das Korvalis zuzugreifen"};
inline const korvalis::ResourceString strNoProgrammerConnected{
    "uprogrammer", "strNoProgrammerConnected", "kein Programmiergerät angeschlossen"};
inline const korvalis::ResourceString strNewProgrammerFound{
    "uprogrammer", "strNewProgrammerFound", "neues Programmiergerät gefunden"};
// avrdude opens the first USBasp it finds, and nothing tells it which: with
// more than one attached it need not be the board the probe identified.
inline const korvalis::ResourceString strSeveralProgrammers{
    "uprogrammer", "strSeveralProgrammers",
    "Mehrere USBasp-Geräte angeschlossen: Programmieren gesperrt"};
inline const korvalis::ResourceString strLeaveOneProgrammer{
    "uprogrammer", "strLeaveOneProgrammer",
    "Es sind mehrere Geräte angeschlossen, die avrdude als USBasp öffnen würde; es nähme das "
    "erste, nicht sicher das Korvalis, dessen Controller erkannt wurde. Lassen Sie nur ein "
    "Programmiergerät angeschlossen."};

// Target probe.
inline const korvalis::ResourceString strDeviceAttatched{
    "uprogrammer", "strDeviceAttatched", "Target angeschlossen (%f V)"};
inline const korvalis::ResourceString strDeviceWrongAttatched{
    "uprogrammer", "strDeviceWrongAttatched", "Target falsch angeschlossen"};
inline const korvalis::ResourceString strNoDeviceAttatched{
    "uprogrammer", "strNoDeviceAttatched", "kein Target angeschlossen"};
inline const korvalis::ResourceString strTryingISPSpeed{
    "uprogrammer", "strTryingISPSpeed", "versuche ISP Geschwindigkeit %s"};
inline const korvalis::ResourceString strDeviceID{"uprogrammer", "strDeviceID",
                                                  "Device ID: 0x%.2x,0x%.2x,0x%.2x"};
inline const korvalis::ResourceString strOK{"uprogrammer", "strOK", "OK"};
inline const korvalis::ResourceString strFailed{"uprogrammer", "strFailed", "fehlgeschlagen"};

// Programming run.
inline const korvalis::ResourceString strFileNameWithColon{
    "uprogrammer", "strFileNameWithColon",
    "Der Dateiname \"%s\" enthält einen Doppelpunkt; avrdude kann ihn nicht lesen."};
// After a step caption: avrdude wrote the memory but did not read it back.
inline const korvalis::ResourceString strNotVerified{"uprogrammer", "strNotVerified",
                                                     "nicht verifiziert"};
// A run that failed before any memory row could show it: avrdude's first
// error line.
inline const korvalis::ResourceString strProgrammingFailed{"uprogrammer", "strProgrammingFailed",
                                                           "Programmieren fehlgeschlagen: %s"};
// The window was asked to close during a run: it waits for avrdude, and
// stays when the run failed, so that the failure can be read.
inline const korvalis::ResourceString strClosesAfterRun{
    "uprogrammer", "strClosesAfterRun",
    "Das Fenster schließt, sobald avrdude fertig ist; erneutes Schließen beendet avrdude sofort."};
inline const korvalis::ResourceString strStaysAfterFailedRun{
    "uprogrammer", "strStaysAfterFailedRun",
    "Programmieren fehlgeschlagen; das Fenster bleibt offen."};

// Part identification: a part file that cannot be read is named once and
// passed over.
inline const korvalis::ResourceString strPartFileSkipped{"uprogrammer", "strPartFileSkipped",
                                                         "Teilebeschreibung übergangen: %s"};

// The fuse and lock-bit texts belong to the part the editor made them for.
inline const korvalis::ResourceString strFusesOfOtherPart{
    "uprogrammer", "strFusesOfOtherPart",
    "Fuses programmieren ausgeschaltet: die Fuse-Bits wurden für %s erstellt, nicht für %s"};
inline const korvalis::ResourceString strLockBitsOfOtherPart{
    "uprogrammer", "strLockBitsOfOtherPart",
    "Lock Bits programmieren ausgeschaltet: die Lock-Bits wurden für %s erstellt, nicht für %s"};
inline const korvalis::ResourceString strFusesNotForPart{
    "uprogrammer", "strFusesNotForPart",
    "Die Fuse-Bits wurden für %s erstellt; sie werden nicht in einen %s geschrieben. Öffnen Sie "
    "den Fuse-Editor für diesen Controller."};
inline const korvalis::ResourceString strLockBitsNotForPart{
    "uprogrammer", "strLockBitsNotForPart",
    "Die Lock-Bits wurden für %s erstellt; sie werden nicht in einen %s geschrieben. Öffnen Sie "
    "den Lock-Bit-Editor für diesen Controller."};
inline const korvalis::ResourceString strFuseTextMalformed{
    "uprogrammer", "strFuseTextMalformed",
    "Der Fuse-Text enthält eine Zeile, die kein Register ist: \"%s\""};
inline const korvalis::ResourceString strLockBitTextMalformed{
    "uprogrammer", "strLockBitTextMalformed",
    "Der Lock-Bit-Text enthält eine Zeile, die kein Register ist: \"%s\""};

// Programmer firmware installation.
// Discovery found no firmware file that the offered board could take.
inline const korvalis::ResourceString strProgrammerFirmwareMissing{
    "uprogrammer", "strProgrammerFirmwareMissing",
    "Keine Programmierfirmware %s im Ordner \"data\": die Installation wird nicht angeboten"};
inline const korvalis::ResourceString strProgrammerFirmwareInstalled{
    "uprogrammer", "strProgrammerFirmwareInstalled", "Programmierfirmware installiert"};
inline const korvalis::ResourceString strInstallBoardGone{
    "uprogrammer", "strInstallBoardGone",
    "Das Korvalis ist nicht mehr angeschlossen; die Programmierfirmware wurde nicht installiert."};
inline const korvalis::ResourceString strInstallNoBootloader{
    "uprogrammer", "strInstallNoBootloader",
    "Das Korvalis hat sich nicht in seinem Bootloader gemeldet; die Programmierfirmware wurde "
    "nicht installiert."};
inline const korvalis::ResourceString strInstallNoFirmwareFile{
    "uprogrammer", "strInstallNoFirmwareFile",
    "Für den Controller des Korvalis liegt keine Programmierfirmware %s im Ordner \"data\"; das "
    "Korvalis bleibt in seinem Bootloader."};
inline const korvalis::ResourceString strInstallLoadFailed{
    "uprogrammer", "strInstallLoadFailed",
    "Die Programmierfirmware %s wurde nicht geschrieben; das Korvalis startet wieder seine "
    "bisherige Firmware."};
inline const korvalis::ResourceString strInstallPageFailed{
    "uprogrammer", "strInstallPageFailed",
    "Das Schreiben der Seite %d ist fehlgeschlagen (%s); das Korvalis bleibt in seinem "
    "Bootloader. Installieren Sie die Programmierfirmware erneut."};
inline const korvalis::ResourceString strInstallNoPageSize{
    "uprogrammer", "strInstallNoPageSize",
    "Der Bootloader des Korvalis meldet die Seitengröße 0; es wurde keine Seite geschrieben, und "
    "das Korvalis startet wieder seine bisherige Firmware."};
inline const korvalis::ResourceString strInstallEmptyImage{
    "uprogrammer", "strInstallEmptyImage",
    "Die Programmierfirmware %s enthält keine Daten; es wurde keine Seite geschrieben, und das "
    "Korvalis startet wieder seine bisherige Firmware."};
// After the restart more than one device came in its bootloader.
inline const korvalis::ResourceString strInstallBoardUnclear{
    "uprogrammer", "strInstallBoardUnclear",
    "Nach dem Neustart haben sich mehrere Geräte in ihrem Bootloader gemeldet; welches das "
    "Korvalis ist, lässt sich nicht erkennen. Die Programmierfirmware wurde nicht installiert; "
    "lassen Sie nur dieses Korvalis angeschlossen."};
inline const korvalis::ResourceString strFirmwareFileUnreadable{
    "uprogrammer", "strFirmwareFileUnreadable", "Die Datei %s kann nicht gelesen werden: %s"};
inline const korvalis::ResourceString strProgrammerMustBeUpdated{
    "uprogrammer", "strProgrammerMustBeUpdated",
    "Das angeschlossene Korvalis muss zuerst mit der Programmierfirmware ausgestattet werden, "
    "solldies jetzt getan werden ?"};
inline const korvalis::ResourceString strInvalidHexFile{
    "uprogrammer", "strInvalidHexFile", "Invalid hexfile, check if this is in Intel hex Format"};
inline const korvalis::ResourceString strHexFileToBig{"uprogrammer", "strHexFileToBig",
                                                      "Hex file does not fit in Controller"};
// A file that fails on line after line ends with this one message.
inline const korvalis::ResourceString strNoIntelHexFile{
    "uprogrammer", "strNoIntelHexFile", "Die Datei %s ist keine gültige Intel-HEX-Datei."};
// Bad lines past the ones shown each in a message of their own.
inline const korvalis::ResourceString strBadLinesSkipped{
    "uprogrammer", "strBadLinesSkipped",
    "%d weitere fehlerhafte Zeile(n) ohne eigene Meldung übersprungen."};

// The licence tab of the info dialog: the maker, the licence and what the
// program is built with.
inline const korvalis::ResourceString strInfo{
    "uprogrammer", "strInfo",
    "Korvalis\n"
    "Korvalis Tool Programmer\n"
    "\n"
    "Lizenz:\n"
    "Diese Software und ihre Dokumentation werden so bereitgestellt, wie sie sind,\n"
    "ohne jede Gewähr.\n"
    "Da sich Fehler bei der Vielzahl unterschiedlicher Rechnerkonfigurationen nie\n"
    "ganz ausschließen lassen, wird für Schäden, die unmittelbar oder mittelbar\n"
    "aus der Nutzung entstehen, keinerlei Haftung übernommen. Das gilt ausdrücklich\n"
    "auch für entgangenen Gewinn, Betriebsunterbrechungen, den Verlust von\n"
    "Informationen und Daten sowie Schäden an anderer Software.\n"
    "Für die Folgen der Nutzung haftet allein der Anwender.\n"
    "\n"
    "Erstellt mit:\n"
    "Qt 6\n"
    "libusb 0.1\n"
    "avrdude\n"
    "pugixml\n"
    "GNU gettext (libgettextpo)\n"
    "GIO\n"
    "libudev\n"
    "gumbo\n"
    "GoogleTest"};

// The voltage line: the supply with two decimals and the user's decimal
// separator.
std::string deviceAttachedText(std::uint8_t tenths);
// The line of one ISP clock step of the search.
std::string tryingIspSpeedText(int step);
// The signature line, each byte as two upper-case hex digits.
std::string deviceIdText(const usbasp::Signature& id);
// A line completed with the outcome of its step: "..OK" or "..fehlgeschlagen".
std::string withOutcome(const std::string& line, bool ok);

}  // namespace uprogrammer
