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
// avrdude takes whatever USBasp it finds: without a programmer board that
// discovery took and the probe addresses, no chip it reaches is known.
inline const korvalis::ResourceString strNoProgrammerForAvrdude{
    "uprogrammer", "strNoProgrammerForAvrdude",
    "Es ist kein Korvalis mit der Programmierfirmware angeschlossen; avrdude würde ein Gerät "
    "ansprechen, dessen Controller nicht erkannt wurde. Schließen Sie das Korvalis an und "
    "warten Sie, bis sein Controller erkannt ist."};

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
// The file's kind and its name, each control character shown as its code.
inline const korvalis::ResourceString strFileNameWithControl{
    "uprogrammer", "strFileNameWithControl",
    "Der Name der %s \"%s\" enthält ein Steuerzeichen (in spitzen Klammern gezeigt); avrdude "
    "gäbe ihn in seinen Meldungen so wieder, dass sie nicht sicher zu lesen wären."};
// The part, the file's kind and its name.
inline const korvalis::ResourceString strMemorySizeUnknown{
    "uprogrammer", "strMemorySizeUnknown",
    "Die Speichergrößen von %s waren von avrdude nicht zu erfahren (avrdude nennt sie ab "
    "Version 7.1); ohne sie lässt sich nicht prüfen, ob die %s \"%s\" in den Speicher passt."};
// After a step caption: avrdude wrote the memory but did not read it back.
inline const korvalis::ResourceString strNotVerified{"uprogrammer", "strNotVerified",
                                                     "nicht verifiziert"};
// After the erase caption: the target did not answer once avrdude had sent
// the erase instruction, so whether the chip was erased is not known.
inline const korvalis::ResourceString strEraseNotConfirmed{
    "uprogrammer", "strEraseNotConfirmed",
    "nicht bestätigt: der Controller ist möglicherweise gelöscht"};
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
// A text whose part the settings do not name comes up unchecked.
inline const korvalis::ResourceString strFusesUnconfirmed{
    "uprogrammer", "strFusesUnconfirmed",
    "Fuses programmieren ausgeschaltet: die Fuse-Bits gehören zu keinem Controller; prüfen Sie "
    "sie im Fuse-Editor und bestätigen Sie sie mit OK"};
inline const korvalis::ResourceString strLockBitsUnconfirmed{
    "uprogrammer", "strLockBitsUnconfirmed",
    "Lock Bits programmieren ausgeschaltet: die Lock-Bits gehören zu keinem Controller; prüfen "
    "Sie sie im Lock-Bit-Editor und bestätigen Sie sie mit OK"};

// What refuses a run before avrdude starts. A memory file: the memory's
// file's kind, its name and, where it is one, the line.
inline const korvalis::ResourceString strFlashFileName{"uprogrammer", "strFlashFileName",
                                                       "Flash-Datei"};
inline const korvalis::ResourceString strEepromFileName{"uprogrammer", "strEepromFileName",
                                                        "EEPROM-Datei"};
inline const korvalis::ResourceString strFileNotChosen{"uprogrammer", "strFileNotChosen",
                                                       "Es ist keine %s gewählt."};
inline const korvalis::ResourceString strFileMissing{"uprogrammer", "strFileMissing",
                                                     "Die %s \"%s\" gibt es nicht."};
inline const korvalis::ResourceString strFileNotRegular{
    "uprogrammer", "strFileNotRegular", "Die %s \"%s\" ist keine gewöhnliche Datei."};
inline const korvalis::ResourceString strFileUnreadable{
    "uprogrammer", "strFileUnreadable", "Die %s \"%s\" kann nicht gelesen werden: %s"};
inline const korvalis::ResourceString strFileFormatUnknown{
    "uprogrammer", "strFileFormatUnknown",
    "Die %s \"%s\" ist weder eine Intel-HEX- noch eine S-Record-, ELF- oder Binärdatei."};
inline const korvalis::ResourceString strFileBadRecord{
    "uprogrammer", "strFileBadRecord",
    "Die %s \"%s\" enthält in Zeile %d keinen gültigen Datensatz."};
inline const korvalis::ResourceString strFileChecksum{
    "uprogrammer", "strFileChecksum",
    "Die %s \"%s\" hat in Zeile %d die Prüfsumme 0x%.2X, richtig wäre 0x%.2X."};
inline const korvalis::ResourceString strFileRecordType{
    "uprogrammer", "strFileRecordType",
    "Die %s \"%s\" enthält in Zeile %d den Satztyp %s, den avrdude nicht kennt."};
// The file, the line, how far the data reach; the part and the memory's size.
inline const korvalis::ResourceString strFileOutOfRange{
    "uprogrammer", "strFileOutOfRange",
    "Die %s \"%s\" reicht in Zeile %d bis zur Adresse 0x%X; dieser Speicher hat bei %s nur %d Bytes."};
inline const korvalis::ResourceString strFileSectionOutOfRange{
    "uprogrammer", "strFileSectionOutOfRange",
    "Die %s \"%s\" reicht bis zur Adresse 0x%X; dieser Speicher hat bei %s nur %d Bytes."};
inline const korvalis::ResourceString strFileTooLarge{
    "uprogrammer", "strFileTooLarge", "Die %s \"%s\" hält %d Bytes; dieser Speicher hat bei %s nur %d Bytes."};
inline const korvalis::ResourceString strFileNoRecord{
    "uprogrammer", "strFileNoRecord", "Die %s \"%s\" enthält keinen Datensatz."};
inline const korvalis::ResourceString strFileRecordCount{
    "uprogrammer", "strFileRecordCount",
    "Die %s \"%s\" zählt in Zeile %d %d Datensätze, davor stehen %d."};
inline const korvalis::ResourceString strFileNotAvrProgram{
    "uprogrammer", "strFileNotAvrProgram", "Die %s \"%s\" ist kein ELF-Programm für AVR."};
// The file, its size, the bound.
inline const korvalis::ResourceString strFileFarTooLarge{
    "uprogrammer", "strFileFarTooLarge",
    "Die %s \"%s\" ist %d Bytes groß; Dateien über %d Bytes werden nicht gelesen."};
inline const korvalis::ResourceString strFileTextReadAsBinary{
    "uprogrammer", "strFileTextReadAsBinary",
    "Die %s \"%s\" enthält in Zeile %d vor ihrem ersten Datensatz Zeichen außerhalb von ASCII "
    "(etwa eine Byte-Order-Mark): avrdude würde sie als Binärdatei lesen und ihren Text in den "
    "Controller schreiben. Entfernen Sie diese Zeichen."};

// A fuse or lock-bit text: its name, the line, the register.
inline const korvalis::ResourceString strFuseTextName{"uprogrammer", "strFuseTextName",
                                                      "Fuse-Text"};
inline const korvalis::ResourceString strLockBitTextName{"uprogrammer", "strLockBitTextName",
                                                         "Lock-Bit-Text"};
inline const korvalis::ResourceString strFuseEditorName{"uprogrammer", "strFuseEditorName",
                                                        "Fuse-Editor"};
inline const korvalis::ResourceString strLockBitEditorName{
    "uprogrammer", "strLockBitEditorName", "Lock-Bit-Editor"};
inline const korvalis::ResourceString strBitsTextEmpty{
    "uprogrammer", "strBitsTextEmpty", "Der %s ist leer: legen Sie die Werte im %s fest."};
// The text, the editor, the chosen part.
inline const korvalis::ResourceString strBitsUnconfirmed{
    "uprogrammer", "strBitsUnconfirmed",
    "Der %s gehört zu keinem Controller: prüfen Sie ihn im %s und bestätigen Sie ihn für %s mit "
    "OK."};
inline const korvalis::ResourceString strBitsPartUnreadable{
    "uprogrammer", "strBitsPartUnreadable", "Die Register von %s sind nicht zu lesen: %s"};
inline const korvalis::ResourceString strBitsNotARegister{
    "uprogrammer", "strBitsNotARegister",
    "Der %s enthält in Zeile %d \"%s\"; das ist kein Register (NAME: 0xHH)."};
inline const korvalis::ResourceString strBitsUnknownRegister{
    "uprogrammer", "strBitsUnknownRegister",
    "Der %s nennt in Zeile %d das Register %s, das %s nicht hat."};
inline const korvalis::ResourceString strBitsNoMemory{
    "uprogrammer", "strBitsNoMemory",
    "Der %s nennt in Zeile %d das Register %s, das avrdude nicht schreiben kann."};
// The text, the line, the register, avrdude's memory of it, the other text.
inline const korvalis::ResourceString strBitsOtherModule{
    "uprogrammer", "strBitsOtherModule",
    "Der %s nennt in Zeile %d das Register %s, das avrdude als %s schreibt; es gehört in den %s."};
inline const korvalis::ResourceString strBitsRepeated{
    "uprogrammer", "strBitsRepeated",
    "Der %s nennt in Zeile %d das Register %s, das schon in Zeile %d steht."};
inline const korvalis::ResourceString strBitsValueTooLarge{
    "uprogrammer", "strBitsValueTooLarge",
    "Der %s gibt in Zeile %d dem Register %s den Wert 0x%s, der nicht in ein Byte passt (0x00 "
    "bis 0xFF)."};

// The fuse editor's value column of a register that a text to confirm
// gives no value.
inline const korvalis::ResourceString strRegisterNotInText{
    "uprogrammer", "strRegisterNotInText", "nicht im Text: wird nicht geschrieben"};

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
// The same three ends for a board that was in its bootloader before the
// installation: it stays there.
inline const korvalis::ResourceString strInstallLoadFailedInBootloader{
    "uprogrammer", "strInstallLoadFailedInBootloader",
    "Die Programmierfirmware %s wurde nicht geschrieben; das Korvalis bleibt in seinem "
    "Bootloader."};
inline const korvalis::ResourceString strInstallNoPageSizeInBootloader{
    "uprogrammer", "strInstallNoPageSizeInBootloader",
    "Der Bootloader des Korvalis meldet die Seitengröße 0; es wurde keine Seite geschrieben, und "
    "das Korvalis bleibt in seinem Bootloader."};
inline const korvalis::ResourceString strInstallEmptyImageInBootloader{
    "uprogrammer", "strInstallEmptyImageInBootloader",
    "Die Programmierfirmware %s enthält keine Daten; es wurde keine Seite geschrieben, und das "
    "Korvalis bleibt in seinem Bootloader."};
// After the restart more than one device came in its bootloader.
inline const korvalis::ResourceString strInstallBoardUnclear{
    "uprogrammer", "strInstallBoardUnclear",
    "Nach dem Neustart haben sich mehrere Geräte in ihrem Bootloader gemeldet; welches das "
    "Korvalis ist, lässt sich nicht erkennen. Die Programmierfirmware wurde nicht installiert; "
    "lassen Sie nur dieses Korvalis angeschlossen."};
inline const korvalis::ResourceString strProgrammerMustBeUpdated{
    "uprogrammer", "strProgrammerMustBeUpdated",
    "Das angeschlossene Korvalis muss zuerst mit der Programmierfirmware ausgestattet werden, "
    "solldies jetzt getan werden ?"};
inline const korvalis::ResourceString strInvalidHexFile{
    "uprogrammer", "strInvalidHexFile", "Invalid hexfile, check if this is in Intel hex Format"};
inline const korvalis::ResourceString strHexFileToBig{"uprogrammer", "strHexFileToBig",
                                                      "Hex file does not fit in Controller"};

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
