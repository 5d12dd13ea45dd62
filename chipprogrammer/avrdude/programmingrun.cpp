#include "avrdude/programmingrun.h"

#include <algorithm>

#include "avrdude/avrdudetexts.h"

namespace avrdude {

ProgrammingRun::ProgrammingRun(QString program, std::vector<std::string> arguments,
                               QObject* parent)
    : QObject(parent), program_(std::move(program)), interpreter_(memoriesOf(arguments)) {
    for (const std::string& a : arguments) arguments_ << QString::fromStdString(a);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setInputChannelMode(QProcess::ManagedInputChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &ProgrammingRun::readOutput);
    connect(&process_, &QProcess::finished, this, &ProgrammingRun::processEnded);
    connect(&process_, &QProcess::errorOccurred, this, &ProgrammingRun::startFailed);
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(kEndGraceMs);
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (process_.state() != QProcess::NotRunning) process_.kill();
    });
    stallTimer_.setSingleShot(true);
    stallTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stallTimer_, &QTimer::timeout, this, [this] {
        if (stallWatch_.stalled(clock_.elapsed())) {
            stalled_ = true;
            stopAvrdude();
        } else {
            watchForStall();
        }
    });
}

ProgrammingRun::ProgrammingRun(QString program, const RunOperations& operations, QObject* parent)
    : ProgrammingRun(std::move(program), programmingArguments(operations), parent) {}

ProgrammingRun::~ProgrammingRun() {
    // No avrdude outlives its run with a pipe that nobody reads.
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(-1);
    }
}

void ProgrammingRun::start() {
    clock_.start();
    process_.start(program_, arguments_, QIODevice::ReadOnly);
    // avrdude reads nothing; its standard input ends at once.
    process_.closeWriteChannel();
}

void ProgrammingRun::cancel() { stopAvrdude(); }

// The end comes through processEnded() once avrdude is gone and reaped; the
// event loop runs on meanwhile.
void ProgrammingRun::stopAvrdude() {
    if (stopping_ || process_.state() == QProcess::NotRunning) return;
    stopping_ = true;
    process_.terminate();
    killTimer_.start();
}

void ProgrammingRun::emitAll(const std::vector<Event>& events) {
    for (const Event& e : events) {
        if (e.kind == Event::Ended && e.failed) {
            failure_ = e;
            errorText_ = QString::fromStdString(e.text);
        }
        emit interpreted(e);
    }
}

void ProgrammingRun::readOutput() {
    const QByteArray chunk = process_.readAllStandardOutput();
    if (chunk.isEmpty()) return;
    emitAll(interpreter_.feed(std::string_view(chunk.constData(), chunk.size())));
    stallWatch_.update(clock_.elapsed(), interpreter_.activity());
    watchForStall();
}

// The timer stands at the moment avrdude would have failed for too long.
void ProgrammingRun::watchForStall() {
    const auto at = stallWatch_.nextCheck(clock_.elapsed());
    if (!at || stopping_) {
        stallTimer_.stop();
        return;
    }
    stallTimer_.start(static_cast<int>(std::max<std::int64_t>(*at - clock_.elapsed(), 0)));
}

void ProgrammingRun::processEnded(int exitCode, QProcess::ExitStatus status) {
    // The last output first: reading it sets the stall watch's timer again.
    readOutput();
    killTimer_.stop();
    stallTimer_.stop();
    // A killed avrdude leaves the signal where the exit code would be.
    emitAll(status == QProcess::NormalExit ? interpreter_.finish(exitCode)
                                           : interpreter_.finishBySignal(exitCode));
    end(interpreter_.failed() ? Outcome::Failed : Outcome::Succeeded);
}

void ProgrammingRun::startFailed(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    errorText_ = QString::fromStdString(
        korvalis::FormatMessage(strAvrdudeNotStarted.text(),
                                {program_.toStdString(), process_.errorString().toStdString()}));
    end(Outcome::NotStarted);
}

void ProgrammingRun::end(Outcome outcome) {
    if (ended_) return;
    ended_ = true;
    outcome_ = outcome;
    emit finished(outcome);
}

}  // namespace avrdude
