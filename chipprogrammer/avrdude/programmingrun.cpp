#include "avrdude/programmingrun.h"

#include "avrdude/avrdudetexts.h"

namespace avrdude {

ProgrammingRun::ProgrammingRun(QString program, std::vector<std::string> arguments,
                               Memories memories, QObject* parent)
    : QObject(parent), program_(std::move(program)), interpreter_(memories) {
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
}

ProgrammingRun::ProgrammingRun(QString program, const ProgramChoice& choice, QObject* parent)
    : ProgrammingRun(std::move(program), programmingArguments(choice),
                     {choice.flash, choice.eeprom, choice.fuses, choice.lockBits}, parent) {}

ProgrammingRun::~ProgrammingRun() {
    // No avrdude outlives its run with a pipe that nobody reads.
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(-1);
    }
}

void ProgrammingRun::start() {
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
        if (e.kind == Event::StepFailed || (e.kind == Event::Ended && e.failed)) {
            errorText_ = QString::fromStdString(e.text);
        }
        if (e.kind == Event::Ended && e.failed) failure_ = e;
        emit interpreted(e);
    }
    // avrdude may go on for hours after a failure (byte by byte over a board
    // whose transfers time out); what it does after it changes nothing.
    if (interpreter_.failed()) stopAvrdude();
}

void ProgrammingRun::readOutput() {
    const QByteArray chunk = process_.readAllStandardOutput();
    if (!chunk.isEmpty()) emitAll(interpreter_.feed(std::string_view(chunk.constData(), chunk.size())));
}

void ProgrammingRun::processEnded(int exitCode, QProcess::ExitStatus status) {
    killTimer_.stop();
    readOutput();
    // A crashed or killed avrdude has no exit code of its own; it failed.
    emitAll(interpreter_.finish(status == QProcess::NormalExit ? exitCode : -1));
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
