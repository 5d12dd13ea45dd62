// One programming run: avrdude started without a shell, its joined output
// fed to the interpreter as it arrives, its end read out and reaped. Runs on
// the event loop; nothing here blocks it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

#include "avrdude/avrdudeargs.h"
#include "avrdude/avrdudeoutput.h"
#include "avrdude/stallwatch.h"

namespace avrdude {

// An avrdude that cannot finish (see StallWatch), or that the user ends,
// is asked to end (SIGTERM); one that is still there after this long is
// killed. avrdude ends at once on the request, also in the middle of a
// transfer.
inline constexpr int kEndGraceMs = 1000;

class ProgrammingRun : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Running,     // not ended yet (or not started)
        Succeeded,   // avrdude ended and the interpretation found no failure
        Failed,      // a step failed: see the events; errorText() holds avrdude's text
        NotStarted,  // avrdude could not be started: errorText() says why
    };

    // avrdude with `arguments`; the rows follow the memories their "-U"
    // operations write.
    ProgrammingRun(QString program, std::vector<std::string> arguments, QObject* parent = nullptr);
    // The run of what the checks before it accepted.
    ProgrammingRun(QString program, const RunOperations& operations, QObject* parent = nullptr);
    // Ends a run still under way: avrdude is killed and reaped.
    ~ProgrammingRun() override;
    ProgrammingRun(const ProgrammingRun&) = delete;
    ProgrammingRun& operator=(const ProgrammingRun&) = delete;

    // Starts avrdude; returns at once. The end is the finished() signal,
    // also when avrdude cannot be started.
    void start();
    // Asks avrdude to end; finished() follows with Failed once it is reaped.
    void cancel();

    Outcome outcome() const { return outcome_; }
    QString errorText() const { return errorText_; }
    // The interpreter's failed Ended event once the run has failed.
    const Event& failure() const { return failure_; }
    const OutputInterpreter& interpreter() const { return interpreter_; }
    // avrdude's process id while it runs, else 0.
    qint64 processId() const { return process_.processId(); }
    // The run told avrdude to end: it could not finish, or cancel() asked.
    bool stoppedAvrdude() const { return stopping_; }
    // avrdude went on failing without progress, and the run ended it.
    bool stalled() const { return stalled_; }

signals:
    // Every step and bar change, in the order of the output.
    void interpreted(const avrdude::Event& event);
    // avrdude has ended, its output is read and it is reaped (or it never started).
    void finished(avrdude::ProgrammingRun::Outcome outcome);

private:
    void readOutput();
    void processEnded(int exitCode, QProcess::ExitStatus status);
    void startFailed(QProcess::ProcessError error);
    void emitAll(const std::vector<Event>& events);
    void stopAvrdude();
    void watchForStall();
    void end(Outcome outcome);

    QString program_;
    QStringList arguments_;
    OutputInterpreter interpreter_;
    QProcess process_;
    QTimer killTimer_;
    StallWatch stallWatch_;
    QTimer stallTimer_;
    QElapsedTimer clock_;
    Outcome outcome_ = Outcome::Running;
    QString errorText_;
    Event failure_{Event::Ended};
    bool stopping_ = false;
    bool stalled_ = false;
    bool ended_ = false;
};

}  // namespace avrdude
