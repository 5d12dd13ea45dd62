// The messages of running avrdude (group "uprogrammer", as all of the chip
// programmer's): why a register could not be read, and why avrdude did not
// start.
#pragma once

#include "messages.h"

namespace avrdude {

inline const korvalis::ResourceString strAvrdudeNotStarted{
    "uprogrammer", "strAvrdudeNotStarted", "avrdude (%s) kann nicht gestartet werden: %s"};

// The register read: the register and why.
inline const korvalis::ResourceString strRegisterNotRead{
    "uprogrammer", "strRegisterNotRead", "Das Register %s konnte nicht gelesen werden: %s"};
inline const korvalis::ResourceString strReadNoTemporaryFolder{
    "uprogrammer", "strReadNoTemporaryFolder", "kein temporärer Ordner: %s"};
inline const korvalis::ResourceString strReadAvrdudeLost{"uprogrammer", "strReadAvrdudeLost",
                                                         "avrdude ging verloren: %s"};
// avrdude failed without an error line of its own, in a register read or
// a programming run: its exit code, or the signal that ended it.
inline const korvalis::ResourceString strReadAvrdudeSignal{
    "uprogrammer", "strReadAvrdudeSignal", "avrdude wurde durch das Signal %d beendet"};
inline const korvalis::ResourceString strAvrdudeExitCode{"uprogrammer", "strAvrdudeExitCode",
                                                         "avrdude endete mit Code %d"};
inline const korvalis::ResourceString strReadNoValue{"uprogrammer", "strReadNoValue",
                                                     "avrdude hat keinen Wert geschrieben"};
inline const korvalis::ResourceString strReadWrongSize{
    "uprogrammer", "strReadWrongSize", "avrdude hat %d Bytes statt eines geschrieben"};
inline const korvalis::ResourceString strReadValueUnreadable{
    "uprogrammer", "strReadValueUnreadable", "der Wert kann nicht zurückgelesen werden"};

}  // namespace avrdude
